#pragma once
// RTF documents for message bodies, the way an encapsulating writer makes
// them (MS-OXRTFEX): plain text kept with \fromtext, HTML kept with
// \fromhtml1 and \htmltag groups, and native RTF. Compress the result with
// CompressRtf for PR_RTF_COMPRESSED.
#include <string>
#include <string_view>

namespace quillmere::pst::rtf {

// UTF-8 text as a \fromtext document; line breaks (CR LF or LF) become \par.
std::string WriteRtfFromText(std::string_view text);
// UTF-8 HTML as a \fromhtml1 document: tags in \htmltag groups, the text
// between them as RTF text, with an RTF-only \par after block ends.
std::string WriteRtfFromHtml(std::string_view html);
// UTF-8 text as a native RTF document with a font table, a colour table,
// a generator and an \info group; each line ends with \par.
std::string WriteNativeRtf(std::string_view text);

}  // namespace quillmere::pst::rtf
