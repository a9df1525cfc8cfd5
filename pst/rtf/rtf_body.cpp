#include "pst/rtf/rtf_body.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pst/rtf/rtf_code_page.h"

namespace quillmere::pst::rtf {
namespace {

// Destinations whose contents are not text of the document. A group that
// starts with one of them, or with \*, is passed over whole.
bool IsSkippedDestination(std::string_view word) {
  static const std::unordered_set<std::string_view> kSkipped = {
      "annotation", "atnauthor", "atndate", "atnicn", "atnid", "atnparent", "atnref", "atntime", "atrfend",
      "atrfstart", "author", "background", "bkmkend", "bkmkstart", "blipuid", "buptim", "category",
      "colorschememapping", "colortbl", "comment", "company", "creatim", "datafield", "datastore", "defchp",
      "defpap", "do", "doccomm", "docvar", "dptxbxtext", "falt", "fchars", "ffdeftext", "ffentrymcr",
      "ffexitmcr", "ffformat", "ffhelptext", "ffl", "ffname", "ffstattext", "filetbl", "fldinst", "fontemb",
      "fontfile", "footer", "footerf", "footerl", "footerr", "ftncn", "ftnsep", "ftnsepc", "generator",
      "header", "headerf", "headerl", "headerr", "hlinkbase", "info", "keywords", "latentstyles", "lchars",
      "levelnumbers", "leveltext", "linkval", "list", "listlevel", "listname", "listoverride",
      "listoverridetable", "listpicture", "liststylename", "listtable", "listtext", "manager", "mhtmltag",
      "mmathPr", "nextfile", "nonshppict", "objalias", "objclass", "objdata", "object", "objname", "objsect",
      "objtime", "oldcprops", "oldpprops", "oldsprops", "oldtprops", "operator", "panose", "pgdsc", "pgdsctbl",
      "pict", "pn", "pnseclvl", "pntext", "pntxta", "pntxtb", "printim", "private", "propname", "protend",
      "protstart", "protusertbl", "pxe", "revtbl", "revtim", "rsidtbl", "rxe", "shp", "shpinst", "shppict",
      "shptxt", "stylesheet", "subject", "template", "themedata", "title", "txe", "userprops", "wgrffmtfilter",
      "windowcaption", "writereservation", "writereservhash", "xe", "xform", "xmlattrname", "xmlattrvalue",
      "xmlclose", "xmlnstbl", "xmlopen"};
  return kSkipped.contains(word);
}

// Control words that stand for one character.
uint32_t CharacterWord(std::string_view word) {
  static const std::unordered_map<std::string_view, uint32_t> kWords = {
      {"tab", '\t'},        {"cell", '\t'},        {"emdash", 0x2014},    {"endash", 0x2013},
      {"bullet", 0x2022},   {"lquote", 0x2018},    {"rquote", 0x2019},    {"ldblquote", 0x201C},
      {"rdblquote", 0x201D}, {"emspace", 0x2003},  {"enspace", 0x2002},   {"qmspace", 0x2005},
      {"zwj", 0x200D},      {"zwnj", 0x200C},      {"ltrmark", 0x200E},   {"rtlmark", 0x200F}};
  const auto it = kWords.find(word);
  return it == kWords.end() ? 0 : it->second;
}

bool IsLineBreakWord(std::string_view word) {
  return word == "par" || word == "line" || word == "sect" || word == "page" || word == "row";
}

// kSkip drops everything up to the group's end; kHtmlTag text is written even where \v or \htmlrtf
// would drop kText.
enum class Destination : uint8_t { kText, kSkip, kFontTable, kHtmlTag };

// What a group changes; restored when the group ends.
struct GroupState {
  Destination destination = Destination::kText;
  bool hidden = false;   // \v
  bool htmlrtf = false;  // \htmlrtf: RTF only, not part of the encapsulated body
  uint8_t uc = 1;        // \ucN: bytes of fallback after each \uN
  int32_t font = -1;     // \fN; -1: the default font
};

class Reader {
 public:
  explicit Reader(std::string_view rtf) : m_in(rtf), m_text(m_body.content) {}

  // Stops at the brace that closes the outermost group, so bytes after the document are never
  // read; raw CR and LF are only layout in RTF and are dropped, and a text byte ends any chance
  // that the group names a destination.
  RtfBody Read() {
    while (m_pos < m_in.size() && !m_ended) {
      const auto c = uint8_t(m_in[m_pos]);
      if (c == '{') {
        ++m_pos;
        OpenGroup();
      } else if (c == '}') {
        ++m_pos;
        CloseGroup();
      } else if (c == '\\') {
        Control();
      } else if (c == '\r' || c == '\n') {
        ++m_pos;
      } else {
        ++m_pos;
        m_groupStart = m_star = false;
        TextByte(c);
      }
    }
    // Hands on buffered 8-bit bytes and a lone high surrogate when the input ends without the
    // closing brace.
    FlushText();
    return std::move(m_body);
  }

 private:
  void OpenGroup() {
    m_ucSkip = 0;
    if (m_state.destination == Destination::kSkip) {
      ++m_skippedDepth;
      return;
    }
    m_groups.push_back(m_state);
    m_groupStart = true;
    m_star = false;
  }

  // Pops the state saved by the matching {; the code page is set again because the restored group
  // may have another font.
  void CloseGroup() {
    m_ucSkip = 0;
    m_groupStart = m_star = false;
    if (m_skippedDepth > 0) {
      --m_skippedDepth;
      return;
    }
    if (m_groups.empty()) return;  // a brace too many: passed over
    m_state = m_groups.back();
    m_groups.pop_back();
    if (m_groups.empty()) m_ended = true;  // the document's own group
    UseCodePage();
  }

  void Control() {
    const size_t at = m_pos + 1;
    if (at >= m_in.size()) {
      m_pos = at;
      return;
    }
    const char c = m_in[at];
    // A control word is its letters, a parameter with a minus sign only when a digit follows it,
    // and one space that belongs to the word.
    if (IsLetter(c)) {
      size_t end = at;
      while (end < m_in.size() && IsLetter(m_in[end])) ++end;
      const std::string_view word = m_in.substr(at, end - at);
      bool hasParameter = false;
      bool negative = false;
      int64_t parameter = 0;
      if (end < m_in.size() && m_in[end] == '-' && end + 1 < m_in.size() && IsDigit(m_in[end + 1])) {
        negative = true;
        ++end;
      }
      while (end < m_in.size() && IsDigit(m_in[end])) {
        hasParameter = true;
        // Digits past the cap are consumed but no longer added, so the value cannot overflow, and
        // the clamp brings it into int32 range: \f99999999999999 gives INT32_MAX.
        if (parameter < 100'000'000'000) parameter = parameter * 10 + (m_in[end] - '0');
        ++end;
      }
      if (end < m_in.size() && m_in[end] == ' ') ++end;
      m_pos = end;
      parameter = std::clamp<int64_t>(negative ? -parameter : parameter, INT32_MIN, INT32_MAX);
      Word(word, hasParameter, int32_t(parameter));
      return;
    }
    m_pos = at + 1;
    if (c == '*') {
      m_star = true;
      return;
    }
    m_groupStart = m_star = false;
    // \'hh goes through TextByte, so it may be taken as one fallback byte; with fewer than two hex
    // digits nothing is written and the digits read are dropped.
    if (c == '\'') {
      uint8_t value = 0;
      int digits = 0;
      while (digits < 2 && m_pos < m_in.size() && HexValue(m_in[m_pos]) >= 0) {
        value = uint8_t(value << 4 | HexValue(m_in[m_pos]));
        ++m_pos;
        ++digits;
      }
      if (digits == 2) TextByte(value);
      return;
    }
    if (m_state.destination == Destination::kSkip) return;
    if (SkipFallback()) return;
    switch (c) {
      case '\\': case '{': case '}': TextByte(uint8_t(c)); break;
      case '~': Character(0x00A0); break;
      case '_': Character(0x2011); break;
      // A backslash before a raw line end counts as \par.
      case '\r': case '\n': LineBreak(); break;
      default: break;  // \- (optional hyphen), \| and \: are not text
    }
  }

  void Word(std::string_view word, bool hasParameter, int32_t parameter) {
    // \bin is handled before the skip test because its N bytes may hold braces or backslashes that
    // must not be parsed; a missing or negative N skips nothing, and an N past the end stops at
    // the end.
    if (word == "bin") {  // binary data: its bytes are never RTF
      m_groupStart = m_star = false;
      const size_t length = hasParameter && parameter > 0 ? size_t(parameter) : 0;
      m_pos += std::min(length, m_in.size() - m_pos);
      return;
    }
    if (m_state.destination == Destination::kSkip) return;
    // Only the first word after { or after \* may name a destination, and a word that names a
    // skipped one is not acted on itself.
    if (m_groupStart || m_star) {
      const bool star = m_star;
      m_groupStart = m_star = false;
      if (Destination d = DestinationOf(word, star); d != m_state.destination) {
        m_state.destination = d;
        if (d == Destination::kSkip) return;
      }
    }
    if (word == "u") {
      const bool skipped = SkipFallback();
      if (!skipped) CodeUnit(parameter >= -32768 && parameter <= 65535 ? uint16_t(parameter) : 0xFFFD);
      m_ucSkip = m_state.uc;
      return;
    }
    // From here each control word also counts as one fallback item.
    if (SkipFallback()) return;
    if (m_state.destination == Destination::kFontTable) {
      FontTableWord(word, parameter);
      return;
    }
    if (IsLineBreakWord(word)) {
      LineBreak();
    } else if (const uint32_t ch = CharacterWord(word)) {
      Character(ch);
    } else if (word == "f") {
      m_state.font = parameter;
      UseCodePage();
    } else if (word == "uc") {
      m_state.uc = uint8_t(std::clamp(parameter, 0, 255));
    } else if (word == "v") {
      // \v0 ends hidden text; \plain clears only the hidden flag, not the font.
      m_state.hidden = !hasParameter || parameter != 0;
    } else if (word == "plain") {
      m_state.hidden = false;
    } else if (word == "htmlrtf") {
      m_state.htmlrtf = !hasParameter || parameter != 0;
    } else if (word == "ansicpg") {
      if (parameter > 0) m_ansiCodePage = parameter;
      UseCodePage();
    } else if (word == "ansi" || word == "mac" || word == "pc" || word == "pca") {
      m_ansiCodePage = word == "ansi" ? 1252 : word == "mac" ? 10000 : word == "pc" ? 437 : 850;
      UseCodePage();
    } else if (word == "deff") {
      m_defaultFont = parameter;
      UseCodePage();
    } else if (m_groups.size() == 1 && word == "fromhtml" && (!hasParameter || parameter == 1)) {
      m_body.kind = RtfBodyKind::kFromHtml;
    } else if (m_groups.size() == 1 && word == "fromtext") {
      m_body.kind = RtfBodyKind::kFromText;
    }
  }

  // \htmltag is tested before the \* check, so {\*\htmltag ...} is written in a \fromhtml body but
  // skipped in any other; a word that names no destination leaves the current one.
  Destination DestinationOf(std::string_view word, bool star) const {
    if (word == "htmltag" && m_body.kind == RtfBodyKind::kFromHtml) return Destination::kHtmlTag;
    if (word == "fonttbl") return Destination::kFontTable;
    if (star || IsSkippedDestination(word)) return Destination::kSkip;
    return m_state.destination;
  }

  // Records the code page of the font whose \fN came last; a \fcharset that maps to 0 records
  // nothing, so that font follows the document's code page, and a later \cpg overrides it.
  void FontTableWord(std::string_view word, int32_t parameter) {
    if (word == "f") {
      m_fontBeingDefined = parameter;
    } else if (word == "fcharset") {
      if (const int cp = CodePageOfCharset(parameter)) m_fontCodePages[m_fontBeingDefined] = cp;
    } else if (word == "cpg" && parameter > 0) {
      m_fontCodePages[m_fontBeingDefined] = parameter;
    }
  }

  // The fallback bytes after \uN are passed over, whether a byte, an
  // escape or a control word.
  bool SkipFallback() {
    if (m_ucSkip == 0) return false;
    --m_ucSkip;
    return true;
  }

  // \htmlrtf hides text only in an encapsulated body; in a native one it has no effect.
  bool Writes() const {
    switch (m_state.destination) {
      case Destination::kHtmlTag: return true;
      case Destination::kText:
        return !m_state.hidden && !(m_state.htmlrtf && m_body.kind != RtfBodyKind::kNative);
      default: return false;
    }
  }

  // Byte 0 is never written. An ASCII byte goes straight to the text after the buffered bytes are
  // flushed, keeping their order; a byte above 0x7F, or any byte after a double-byte lead (in code
  // page 936, \'81 then '@'), goes to the code page buffer.
  void TextByte(uint8_t byte) {
    if (SkipFallback() || !Writes() || byte == 0) return;
    if (byte < 0x80 && !m_codePageText.WantsTrailByte()) {
      FlushText();
      m_text.push_back(char(byte));
    } else {
      FlushSurrogate();
      m_codePageText.Add(byte);
    }
  }

  void CodeUnit(uint16_t unit) {
    if (!Writes()) return;
    m_codePageText.Flush();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      FlushSurrogate();
      m_highSurrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF && m_highSurrogate) {
      AppendCodePoint(m_text, 0x10000 + ((uint32_t(m_highSurrogate) - 0xD800) << 10) + (unit - 0xDC00));
      m_highSurrogate = 0;
    } else if (unit != 0) {
      Character(unit);
    }
  }

  // Flushing first keeps buffered 8-bit text ahead of this character.
  void Character(uint32_t codePoint) {
    if (!Writes()) return;
    FlushText();
    AppendCodePoint(m_text, codePoint);
  }

  void LineBreak() {
    if (!Writes()) return;
    FlushText();
    m_text += "\r\n";
  }

  void FlushText() {
    m_codePageText.Flush();
    FlushSurrogate();
  }

  // A high surrogate without its low half.
  void FlushSurrogate() {
    if (!m_highSurrogate) return;
    m_highSurrogate = 0;
    AppendCodePoint(m_text, 0xFFFD);
  }

  // The current font, or \deff when none is set, picks its font table entry; a font without one
  // uses the \ansicpg code page. This runs again whenever any of these change.
  void UseCodePage() {
    const int32_t font = m_state.font >= 0 ? m_state.font : m_defaultFont;
    const auto it = m_fontCodePages.find(font);
    m_codePageText.SetCodePage(it != m_fontCodePages.end() ? it->second : m_ansiCodePage);
  }

  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::string_view m_in;
  size_t m_pos = 0;
  RtfBody m_body;
  // Refers to m_body.content, which both the reader and m_codePageText append to.
  std::string& m_text;
  CodePageText m_codePageText{m_text};
  GroupState m_state;
  std::vector<GroupState> m_groups;
  size_t m_skippedDepth = 0;  // groups inside a passed-over destination
  bool m_ended = false;
  bool m_groupStart = false;  // the next control word may name a destination
  bool m_star = false;        // \* came first: an ignorable destination
  int m_ucSkip = 0;
  // 0 when no high surrogate is waiting.
  uint16_t m_highSurrogate = 0;
  int32_t m_ansiCodePage = 1252;
  int32_t m_defaultFont = -1;
  // -1 until the font table's first \fN.
  int32_t m_fontBeingDefined = -1;
  std::unordered_map<int32_t, int> m_fontCodePages;
};

}  // namespace

RtfBody ReadRtfBody(std::string_view rtf) { return Reader(rtf).Read(); }

std::string PlainTextOfRtfBody(const RtfBody& body) {
  return body.kind == RtfBodyKind::kFromHtml ? std::string() : body.content;
}

std::string HtmlOfRtfBody(const RtfBody& body) {
  return body.kind == RtfBodyKind::kFromHtml ? body.content : std::string();
}

}  // namespace quillmere::pst::rtf
