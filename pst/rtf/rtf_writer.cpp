#include "pst/rtf/rtf_writer.h"

#include <cstdint>

namespace quillmere::pst::rtf {
namespace {

// The next code point of UTF-8 text; a malformed byte reads as U+FFFD.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b = uint8_t(s[i]);
  // The lead byte alone fixes the length, and continuation bytes are not checked: C3 A9 gives
  // length 2, 0xC3 & 0x1F = 3, then 3 << 6 | 0x29 = U+00E9.
  const int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + size_t(length) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t c = length == 1 ? b : b & (0x7F >> length);
  for (int k = 1; k < length; ++k) c = c << 6 | (uint8_t(s[i + size_t(k)]) & 0x3F);
  i += size_t(length);
  return c;
}

void AppendUnit(std::string& out, uint32_t unit) {
  out += "\\u" + std::to_string(int16_t(uint16_t(unit))) + "?";
}

// Text as RTF: specials escaped, line breaks as \par, tabs as \tab, and
// everything past ASCII as \uN with a "?" fallback.
void AppendText(std::string& out, std::string_view text, bool breaks) {
  for (size_t i = 0; i < text.size();) {
    const uint32_t c = NextCodePoint(text, i);
    if (c == '\\' || c == '{' || c == '}') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c == '\r' && i < text.size() && text[i] == '\n') {
      continue;  // the LF that follows makes the break
    } else if (c == '\n' || c == '\r') {
      out += breaks ? "\\par\r\n" : "\\par ";
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x10000) {
      AppendUnit(out, c);
    } else {
      AppendUnit(out, 0xD800 + ((c - 0x10000) >> 10));
      AppendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
}

// \f1 is the font the HTML writer puts text runs in.
constexpr std::string_view kFontTable = "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fmodern Courier New;}}\r\n";

bool EndsBlock(std::string_view tag) {
  // Matched by case-sensitive prefix, so "</P>" does not end a block.
  return tag.starts_with("</p") || tag.starts_with("</div") || tag.starts_with("<br") || tag.starts_with("</h") ||
         tag.starts_with("</li") || tag.starts_with("</tr");
}

}  // namespace

std::string WriteRtfFromText(std::string_view text) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\fromtext \\deff0";
  out += kFontTable;
  out += "{\\colortbl\\red0\\green0\\blue0;}\r\n\\uc1\\pard\\plain\\f0\\fs20 ";
  AppendText(out, text, true);
  out += "}";
  return out;
}

std::string WriteRtfFromHtml(std::string_view html) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0";
  out += kFontTable;
  out += "\\uc1{\\*\\htmltag64}\r\n";
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] == '<') {
      size_t end = html.find('>', i);
      // A < with no > makes the rest of the input one tag.
      end = end == std::string_view::npos ? html.size() : end + 1;
      const std::string_view tag = html.substr(i, end - i);
      out += "{\\*\\htmltag" + std::to_string(EndsBlock(tag) ? 8 : 0) + " ";
      AppendText(out, tag, false);
      out += "}";
      // The \par sits between \htmlrtf and \htmlrtf0, so it breaks lines in the RTF view but a
      // reader of the encapsulated HTML drops it.
      if (EndsBlock(tag)) out += "\\htmlrtf \\par\r\n\\htmlrtf0 ";
      i = end;
    } else {
      size_t end = html.find('<', i);
      if (end == std::string_view::npos) end = html.size();
      // The run is written in \f1 inside a group whose braces and font word sit in \htmlrtf, so
      // only the text itself is part of the HTML.
      out += "\\htmlrtf {\\f1\\htmlrtf0 ";
      AppendText(out, html.substr(i, end - i), false);
      out += "\\htmlrtf }\\htmlrtf0 ";
      i = end;
    }
  }
  out += "}";
  return out;
}

std::string WriteNativeRtf(std::string_view text) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033";
  out += kFontTable;
  out += "{\\colortbl ;\\red31\\green73\\blue125;}\r\n{\\*\\generator Velmora Quillmere;}"
         "{\\info{\\title Message}{\\author Velmora Quillmere}}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20 ";
  AppendText(out, text, true);
  out += "\\par\r\n}\r\n";
  return out;
}

}  // namespace quillmere::pst::rtf
