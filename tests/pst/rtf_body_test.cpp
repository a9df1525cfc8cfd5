// RTF bodies as text: native documents converted, \fromtext and \fromhtml1
// documents de-encapsulated, with code pages, Unicode escapes, destinations
// and hidden text, malformed input and deep nesting.
#include <gtest/gtest.h>

#include <string>

#include "pst/rtf/rtf_body.h"
#include "pst/rtf/rtf_writer.h"

namespace quillmere::pst::rtf {
namespace {

// Short names for the three kinds a document can be read as.
constexpr RtfBodyKind kNative = RtfBodyKind::kNative;
constexpr RtfBodyKind kText = RtfBodyKind::kFromText;
constexpr RtfBodyKind kHtml = RtfBodyKind::kFromHtml;

// One input and what ReadRtfBody must return for it; name goes to SCOPED_TRACE so a failure names
// its case.
struct Case {
  const char* name;
  std::string rtf;
  RtfBodyKind kind;
  std::string content;
};

// Wraps body in a header that sets code page 1252 and default font f0, whose font table entry
// declares no charset, so bytes in body decode as windows-1252 and the document reads as native
// RTF.
std::string Doc(const std::string& body) {
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}" + body + "}";
}

TEST(RtfBodyTest, ReadsEachKindOfDocument) {
  // In the fromhtml case the mhtmltag84 tag is left out while its htmltag84 twin appears, \'e9
  // becomes é, the \par inside htmltag4 gives the CRLF before </p>, and text between \htmlrtf and
  // \htmlrtf0 is dropped.
  const Case cases[] = {
      {"native: destinations and their nested groups are dropped",
       "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1 Courier;}}{\\colortbl;\\red255\\green0\\blue0;}"
       "{\\stylesheet{\\s0 Normal;}}{\\info{\\title The title}{\\author Someone}}"
       "{\\*\\generator Writer 1.0;}{\\*\\unknowndest {nested} text}\\pard\\plain\\f0 Hello"
       "{\\pict\\wmetafile8 0102{\\*\\blipuid ab}03}, world}",
       kNative, "Hello, world"},
      {"native: \\par and \\line break lines, \\tab is a tab", Doc("one\\par two\\line three\\tab four\\par\r\n"),
       kNative, "one\r\ntwo\r\nthree\tfour\r\n"},
      {"native: CR and LF in the source are not text", Doc("a\r\nb\nc"), kNative, "abc"},
      {"native: hidden text is dropped until \\v0 or the group's end",
       Doc("shown {\\v hidden} shown \\v hidden\\v0  again{\\v x\\plain  plain}"), kNative,
       "shown  shown  again plain"},
      {"native: escapes and character words", Doc("\\{a\\}\\\\ b\\~c\\-d\\_e \\emdash\\bullet\\lquote x\\rquote"),
       kNative, "{a}\\ b\u00A0cd\u2011e \u2014\u2022\u2018x\u2019"},
      {"native: a field keeps its result, not its instruction",
       Doc("see {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt the page}}."), kNative,
       "see the page."},
      {"native: \\bin data is skipped whatever its bytes",
       Doc("a{\\*\\blob\\bin6 }{\\}\\ }b{\\pict\\bin3 {{{}c"), kNative, "abc"},
      {"fromtext: the encapsulated text",
       "{\\rtf1\\ansi\\ansicpg1252\\fromtext \\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}"
       "\\uc1\\pard\\plain\\f0\\fs20 Dear Ann,\\par\r\nThe {\\htmlrtf RTF only }report.\\par\r\n}",
       kText, "Dear Ann,\r\nThe report.\r\n"},
      {"fromhtml: tags from \\htmltag, text outside \\htmlrtf",
       "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
       "\\uc1{\\*\\htmltag64}{\\*\\htmltag241 <html>}{\\*\\mhtmltag84 <a href=\"cid:rewritten\">}"
       "{\\*\\htmltag84 <p class=\"x\">}\\htmlrtf {\\f0\\htmlrtf0 Caf\\'e9 & co\\htmlrtf }\\htmlrtf0 "
       "{\\*\\htmltag4 \\par }{\\*\\htmltag84 </p>}\\htmlrtf \\par \\htmlrtf0 {\\*\\htmltag249 </html>}}",
       kHtml, "<html><p class=\"x\">Caf\u00e9 & co\r\n</p></html>"},
      {"fromhtml is read only in the document's header", "{\\rtf1\\ansi{\\fromhtml1 }{\\*\\htmltag84 <p>}text}",
       kNative, "text"},
      {"fromhtml with another version is native RTF",
       "{\\rtf1\\ansi\\fromhtml2 {\\*\\htmltag84 <p>}text}", kNative, "text"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE puts the case name on each failure inside the loop, since the expectations
    // carry no message of their own.
    SCOPED_TRACE(c.name);
    const RtfBody body = ReadRtfBody(c.rtf);
    EXPECT_EQ(body.kind, c.kind);
    EXPECT_EQ(body.content, c.content);
  }
}

TEST(RtfBodyTest, TakesBytesInTheCodePageInForceAndUnicodeWithItsFallback) {
  const Case cases[] = {
      {"\\'hh in the default windows-1252", Doc("caf\\'e9 \\'80 \\'93q\\'94"), kNative, "caf\u00e9 \u20ac \u201cq\u201d"},
      {"raw 8-bit bytes like \\'hh", Doc("caf\xe9"), kNative, "caf\u00e9"},
      {"\\ansicpg1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}", kNative,
       "\u041f\u0440\u0438\u0432\u0435\u0442"},
      {"\\ansicpg1253", "{\\rtf1\\ansi\\ansicpg1253 \\'e1\\'e2}", kNative, "\u03b1\u03b2"},
      {"double-byte \\ansicpg932 with an ASCII trail byte", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'83A!}", kNative,
       "\u3042\u30a2!"},
      {"the current font's \\fcharset over \\ansicpg",
       "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}"
       "\\'c4{\\f1 \\'c4}\\'c4}",
       kNative, "\u00c4\u0414\u00c4"},
      {"\\deff names a font with its own charset",
       "{\\rtf1\\ansi\\ansicpg1252\\deff1{\\fonttbl{\\f1\\fcharset161 Arial Greek;}}\\'e1}", kNative, "\u03b1"},
      {"\\uN skips one fallback byte by default", Doc("\\u8364?\\u8364\\'80 x"), kNative, "\u20ac\u20ac x"},
      {"\\uc2 and \\uc0", Doc("\\uc2\\u8364??a\\uc0\\u8364 b"), kNative, "\u20aca\u20acb"},
      {"\\ucN ends with its group", Doc("{\\uc2\\u8364 ab}\\u8364 cd"), kNative, "\u20ac\u20acd"},
      {"a control word counts as one fallback", Doc("\\u8364\\'80\\u8364\\par x"), kNative, "\u20ac\u20acx"},
      {"a negative \\uN is the unit above 32767", Doc("\\u-3913?"), kNative, "\uf0b7"},
      {"a surrogate pair", Doc("\\u-10179?\\u-8704?"), kNative, "\U0001F600"},
      {"a lone surrogate is U+FFFD", Doc("\\u-10179?x\\u-8704?"), kNative, "\ufffdx\ufffd"},
      {"a fallback is never text in a \\fromhtml1 tag either",
       "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag0 <p title=\"\\u8364?\">}}", kHtml, "<p title=\"\u20ac\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RtfBody body = ReadRtfBody(c.rtf);
    EXPECT_EQ(body.kind, c.kind);
    EXPECT_EQ(body.content, c.content);
  }
}

TEST(RtfBodyTest, MalformedDocumentsGiveTheTextReadSoFar) {
  const Case cases[] = {
      {"cut inside a group", "{\\rtf1\\ansi {\\b bold", kNative, "bold"},
      {"cut inside a control word", "{\\rtf1\\ansi text\\pa", kNative, "text"},
      {"cut inside an escape", "{\\rtf1\\ansi text\\'e", kNative, "text"},
      {"cut after a backslash", "{\\rtf1\\ansi text\\", kNative, "text"},
      {"a \\bin longer than the document", "{\\rtf1 a\\bin99999 b}", kNative, "a"},
      {"a brace too many closes nothing", "}{\\rtf1 a}}b", kNative, "a"},
      {"text after the document's end", "{\\rtf1 a}tail", kNative, "a"},
      {"\\uN out of range", "{\\rtf1 \\u99999999999999 ab\\u-40000 c}", kNative, "\ufffdb\ufffd"},
      {"\\ucN too large skips to the group's end", "{\\rtf1 {\\uc99999999999 \\u8364 abc}d}", kNative, "\u20acd"},
      {"not RTF at all", "plain words", kNative, "plain words"},
      {"NUL bytes", std::string("{\\rtf1 a\0b\\'00c}", 16), kNative, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RtfBody body = ReadRtfBody(c.rtf);
    EXPECT_EQ(body.kind, c.kind);
    EXPECT_EQ(body.content, c.content);
  }
}

// Two million nested groups: a reader that recursed once per group would need two million nested
// calls. The three strings cover groups closed in turn, groups inside a skipped \pict destination,
// and groups never closed, whose text is still kept.
TEST(RtfBodyTest, NestsToAnyDepthWithoutRecursion) {
  const size_t depth = 2'000'000;
  std::string text = "{\\rtf1 " + std::string(depth, '{') + "deep" + std::string(depth, '}') + "}";
  EXPECT_EQ(ReadRtfBody(text).content, "deep");
  // The nested groups lie inside the \pict destination, so x is dropped with them and only the
  // text around them stays.
  std::string skipped = "{\\rtf1 a{\\pict " + std::string(depth, '{') + "x" + std::string(depth, '}') + "}b}";
  EXPECT_EQ(ReadRtfBody(skipped).content, "ab");
  std::string unclosed = "{\\rtf1 " + std::string(depth, '{') + "open";
  EXPECT_EQ(ReadRtfBody(unclosed).content, "open");
}

// The text mixes braces, backslashes, CRLF, a tab, BMP characters and one past U+FFFF; the
// fromtext document must read back to exactly this text.
TEST(RtfBodyTest, WrittenDocumentsReadBackToWhatWasWritten) {
  const std::string text = "Dear {Ann} \\ C:\\temp,\r\n\tcaf\u00e9 \u20ac \u4f60\u597d \U0001F600\r\nbye";
  const RtfBody fromText = ReadRtfBody(WriteRtfFromText(text));
  EXPECT_EQ(fromText.kind, kText);
  EXPECT_EQ(fromText.content, text);
  // A lone LF is read back as CRLF, so only text already using CRLF comes back unchanged.
  EXPECT_EQ(ReadRtfBody(WriteRtfFromText("a\nb")).content, "a\r\nb");

  // The HTML holds braces and a backslash in its text and style, and a character past U+FFFF, and
  // must come back byte for byte from a fromhtml1 document.
  const std::string html =
      "<html><head><style>p {margin:0}</style></head><body><p>Caf\u00e9 &amp; {co} \\ \u4f60</p>"
      "<br><div>\U0001F600 two</div></body></html>";
  const RtfBody fromHtml = ReadRtfBody(WriteRtfFromHtml(html));
  EXPECT_EQ(fromHtml.kind, kHtml);
  EXPECT_EQ(fromHtml.content, html);

  const RtfBody native = ReadRtfBody(WriteNativeRtf(text));
  EXPECT_EQ(native.kind, kNative);
  // The native document reads back with one more CRLF after the last line than was written.
  EXPECT_EQ(native.content, text + "\r\n");
}

}  // namespace
}  // namespace quillmere::pst::rtf
