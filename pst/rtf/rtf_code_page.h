#pragma once
// 8-bit text of an RTF document to UTF-8: the bytes of \'hh escapes and of
// plain text above 0x7F are taken in the code page in force (\ansicpg, or
// the \fcharset of the current font).
#include <cstdint>
#include <string>

namespace quillmere::pst::rtf {

// The Windows code page of an RTF \fcharset value; 0 for the character
// sets that mean "the document's code page" (ANSI, default, symbol).
int CodePageOfCharset(int charset);

// Collects the bytes of one run of 8-bit text and appends them to `out` as
// UTF-8. Code page 1252 (and any code page iconv does not know) is read
// through a table; others through iconv. A byte the code page does not map
// becomes U+FFFD.
class CodePageText {
 public:
  explicit CodePageText(std::string& out) : m_out(out) {}
  ~CodePageText();
  CodePageText(const CodePageText&) = delete;
  CodePageText& operator=(const CodePageText&) = delete;

  // Changing the code page first hands on the bytes collected so far.
  void SetCodePage(int codepage);
  void Add(uint8_t byte);
  // True when the last byte added is the lead byte of a double-byte
  // character, so the next byte belongs to it whatever its value.
  bool WantsTrailByte() const { return m_wantsTrail; }
  // Appends the collected bytes to the output.
  void Flush();

 private:
  bool IsLeadByte(uint8_t byte) const;

  std::string& m_out;
  std::string m_pending;
  int m_codepage = 1252;
  bool m_wantsTrail = false;
  void* m_iconv = nullptr;  // iconv_t of m_iconvCodepage, opened on first use
  int m_iconvCodepage = 0;
};

// Appends a code point as UTF-8; surrogates and values past U+10FFFF
// become U+FFFD.
void AppendCodePoint(std::string& out, uint32_t codePoint);

}  // namespace quillmere::pst::rtf
