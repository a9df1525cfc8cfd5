/*
 * Converts 8-bit RTF text to UTF-8: bytes collect in CodePageText until Flush decodes them through
 * the 1252 table or an iconv descriptor for the current code page. CodePageOfCharset maps
 * \fcharset values to code pages, and AppendCodePoint writes single code points.
 */
#include "pst/rtf/rtf_code_page.h"

#include <iconv.h>

#include "app/iconv_text.h"
#include "app/utf.h"

namespace quillmere::pst::rtf {
namespace {

// Only for these code pages does Add track lead and trail bytes.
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
  AppendUtf8(out, (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? char32_t(0xFFFD) : char32_t(c));
}

CodePageText::~CodePageText() {
  if (m_iconv) iconv_close(static_cast<iconv_t>(m_iconv));
}

// Bytes already collected are flushed in the old code page before the switch.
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

// A byte after a lead byte is always taken as a trail, even when it falls in the lead range
// itself.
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
  // The descriptor is opened once per code page change and kept. If iconv_open fails,
  // m_iconvCodepage still records the page, so the open is not retried and the table is used; 1251
  // opens "CP1251".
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
    for (char c : m_pending) AppendUtf8(m_out, Cp1252CodePoint(uint8_t(c)));
    m_pending.clear();
    return;
  }
  AppendThroughIconv(static_cast<iconv_t>(m_iconv), m_pending.data(), m_pending.size(), m_out);
  m_pending.clear();
}

}  // namespace quillmere::pst::rtf
