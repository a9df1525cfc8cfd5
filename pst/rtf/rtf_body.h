#pragma once
// What an RTF message body holds, as text: the HTML or plain text an
// encapsulating writer kept in it (MS-OXRTFEX), or the text of a native
// RTF document.
#include <string>
#include <string_view>

namespace quillmere::pst::rtf {

enum class RtfBodyKind {
  kNative,    // written as RTF: `content` is its text
  kFromText,  // \fromtext: `content` is the encapsulated plain text
  kFromHtml,  // \fromhtml1: `content` is the encapsulated HTML
};

struct RtfBody {
  RtfBodyKind kind = RtfBodyKind::kNative;
  std::string content;  // UTF-8
};

// Reads an RTF document in one pass. Destinations that are not text
// (\fonttbl, \colortbl, \stylesheet, \info, \pict, \* and the like) and
// hidden text (\v) are dropped; \par and \line become CR LF, \tab a tab;
// \'hh is taken in the code page in force and \uN is taken with its \ucN
// fallback skipped. Groups nest to any depth: their state is kept in a
// list, not on the call stack. Malformed RTF never raises: unbalanced
// braces and a document cut short give the text read so far.
RtfBody ReadRtfBody(std::string_view rtf);

// What a message whose only body is this RTF gives as its plain text: the
// encapsulated text of a \fromtext body, the text of a native one, and
// nothing for a \fromhtml1 body (its HTML stands for it).
std::string PlainTextOfRtfBody(const RtfBody& body);
// The HTML a \fromhtml1 body encapsulates; empty for any other.
std::string HtmlOfRtfBody(const RtfBody& body);

}  // namespace quillmere::pst::rtf
