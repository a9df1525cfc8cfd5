#include "pst/rtf/rtf_code_page.h"

#include <iconv.h>

#include <cerrno>

namespace quillmere::pst::rtf {
namespace {

// windows-1252 from 0x80 to 0x9F; the rest of the upper half is Latin-1.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0xFFFD};

uint32_t Cp1252(uint8_t byte) { return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte; }

bool IsDoubleByte(int codepage) { return codepage == 932 || codepage == 936 || codepage == 949 || codepage == 950; }

}  // namespace

int CodePageOfCharset(int charset) {
  switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    default: return 0;
  }
}

void AppendCodePoint(std::string& out, uint32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

CodePageText::~CodePageText() {
  if (m_iconv) iconv_close(static_cast<iconv_t>(m_iconv));
}

void CodePageText::SetCodePage(int codepage) {
  if (codepage <= 0) codepage = 1252;
  if (codepage == m_codepage) return;
  Flush();
  m_codepage = codepage;
}

bool CodePageText::IsLeadByte(uint8_t b) const {
  if (m_codepage == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  return b >= 0x81 && b <= 0xFE;
}

void CodePageText::Add(uint8_t byte) {
  if (!IsDoubleByte(m_codepage)) {
    m_wantsTrail = false;
  } else if (m_wantsTrail) {
    m_wantsTrail = false;
  } else {
    m_wantsTrail = IsLeadByte(byte);
  }
  m_pending.push_back(char(byte));
}

void CodePageText::Flush() {
  m_wantsTrail = false;
  if (m_pending.empty()) return;
  if (m_codepage != 1252 && m_iconvCodepage != m_codepage) {
    if (m_iconv) iconv_close(static_cast<iconv_t>(m_iconv));
    m_iconv = nullptr;
    m_iconvCodepage = m_codepage;
    const std::string name = m_codepage == 20127 ? "ASCII" : m_codepage == 10000 ? "MACINTOSH"
                                                                                 : "CP" + std::to_string(m_codepage);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd != iconv_t(-1)) m_iconv = cd;
  }
  if (m_codepage == 1252 || !m_iconv) {
    for (char c : m_pending) AppendCodePoint(m_out, Cp1252(uint8_t(c)));
    m_pending.clear();
    return;
  }
  auto cd = static_cast<iconv_t>(m_iconv);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = m_pending.data();
  size_t inLeft = m_pending.size();
  const size_t start = m_out.size();
  m_out.resize(start + inLeft * 4 + 4);
  char* o = m_out.data() + start;
  size_t outLeft = inLeft * 4 + 4;
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &o, &outLeft) != size_t(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    // A byte the code page does not map, or a lead byte without its trail.
    ++in;
    --inLeft;
    if (outLeft < 3) break;
    *o++ = char(0xEF);
    *o++ = char(0xBF);
    *o++ = char(0xBD);
    outLeft -= 3;
  }
  m_out.resize(size_t(o - m_out.data()));
  m_pending.clear();
}

}  // namespace quillmere::pst::rtf
