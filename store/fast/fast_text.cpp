/*
 * Converts the text of PST properties to UTF-8. UTF-16LE is decoded in pieces: an odd byte or a
 * high surrogate left at the end of one piece is carried into the next. Decoding stops for good at
 * the first NUL unit, and Finish must end the stream. 8-bit text is decoded byte by byte for
 * windows-1252, and through iconv for the other code pages that IsKnownCodePage accepts.
 */
#include "store/fast/fast_text.h"

#include <iconv.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstring>
#include <string>

#include "app/iconv_text.h"
#include "app/utf.h"

namespace quillmere::store::fast {
namespace {

// Writes one code point as 1 to 4 UTF-8 bytes at o and returns the end; the caller must have room
// for them. Example: U+00E9 gives C3 A9.
char* PutUtf8(char* o, uint32_t cp) {
  if (cp < 0x80) {
    *o++ = char(cp);
  } else if (cp < 0x800) {
    *o++ = char(0xC0 | (cp >> 6));
    *o++ = char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *o++ = char(0xE0 | (cp >> 12));
    *o++ = char(0x80 | ((cp >> 6) & 0x3F));
    *o++ = char(0x80 | (cp & 0x3F));
  } else {
    *o++ = char(0xF0 | (cp >> 18));
    *o++ = char(0x80 | ((cp >> 12) & 0x3F));
    *o++ = char(0x80 | ((cp >> 6) & 0x3F));
    *o++ = char(0x80 | (cp & 0x3F));
  }
  return o;
}

std::string Cp1252ToUtf8(const uint8_t* data, size_t size) {
  std::string out;
  Cp1252Decoder(out).Feed(data, size);
  return out;
}

}  // namespace

std::string Utf16ToUtf8(const uint8_t* data, size_t size) {
  std::string out;
  Utf16Decoder decoder(out);
  decoder.Feed(data, size);
  decoder.Finish();
  return out;
}

void Utf16Decoder::Feed(const uint8_t* p, size_t n) {
  if (m_stopped || n == 0) return;
  const size_t old = m_out.size();
  // Each unit gives at most 3 bytes; the slack covers what a unit carried
  // over from the last piece adds.
  m_out.resize(old + (n / 2 + 4) * 3);
  char* o = m_out.data() + old;
  size_t i = 0;
  // The byte carried over is the low byte of a unit whose high byte begins this piece, since the
  // units are little-endian.
  if (m_carry >= 0) {
    o = Unit(o, uint32_t(m_carry) | (uint32_t(p[0]) << 8));
    m_carry = -1;
    i = 1;
  }
  for (; !m_stopped && i + 1 < n; i += 2) {
#ifdef __SSE2__
    // Sixteen ASCII characters at a time, the common case of a body: no unit
    // above 0x7F and none NUL.
    while (!m_high && i + 32 <= n) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
      const __m128i zero = _mm_setzero_si128();
      const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
      const __m128i notAscii = _mm_or_si128(_mm_and_si128(a, high), _mm_and_si128(b, high));
      const __m128i nul = _mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
      // Stops the bulk copy when any unit has bits above 0x7F or is zero; the unit-by-unit path
      // below then handles it.
      if (_mm_movemask_epi8(_mm_or_si128(_mm_xor_si128(_mm_cmpeq_epi16(notAscii, zero), _mm_set1_epi8(-1)), nul)) != 0)
        break;
      // Every unit is below 0x80 here, so the saturating pack just keeps each low byte, in order.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
      o += 16;
      i += 32;
    }
#endif
    // Four ASCII characters at a time.
    while (!m_high && i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      // The first test finds a unit above 0x7F. The second is the zero-lane test: a unit of 0
      // borrows on subtraction and sets its bit 15.
      if ((w & 0xFF80FF80FF80FF80ull) != 0 || ((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull) != 0) break;
      o[0] = char(p[i]);
      o[1] = char(p[i + 2]);
      o[2] = char(p[i + 4]);
      o[3] = char(p[i + 6]);
      o += 4;
      i += 8;
    }
    if (i + 1 >= n) break;
    const uint32_t u = uint32_t(p[i]) | (uint32_t(p[i + 1]) << 8);
    // Unsigned wraparound limits this to 1..0x7F: a NUL unit becomes 0xFFFFFFFF and goes to Unit,
    // which stops decoding.
    if (u - 1 < 0x7F && !m_high) {
      *o++ = char(u);
      continue;
    }
    o = Unit(o, u);
  }
  // An odd last byte is kept for the next Feed.
  if (!m_stopped && i < n) m_carry = p[i];
  m_out.resize(size_t(o - m_out.data()));
}

char* Utf16Decoder::Unit(char* o, uint32_t u) {
  if (m_high) {
    const uint32_t high = m_high;
    m_high = 0;
    // Example: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (u >= 0xDC00 && u <= 0xDFFF) return PutUtf8(o, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
    // A high surrogate without its low half becomes U+FFFD, and u is then decoded on its own.
    o = PutUtf8(o, 0xFFFD);
  }
  if (u == 0) {
    m_stopped = true;
    return o;
  }
  if (u >= 0xD800 && u <= 0xDBFF) {
    m_high = u;
    return o;
  }
  if (u >= 0xDC00 && u <= 0xDFFF) u = 0xFFFD;
  return PutUtf8(o, u);
}

void Utf16Decoder::Finish() {
  // A high surrogate still waiting at the end becomes U+FFFD; after Finish, Feed does nothing.
  if (m_high && !m_stopped) {
    char buf[4];
    m_out.append(buf, size_t(PutUtf8(buf, 0xFFFD) - buf));
  }
  m_high = 0;
  m_stopped = true;
}

void Cp1252Decoder::Feed(const uint8_t* p, size_t n) {
  if (m_stopped || n == 0) return;
  const size_t old = m_out.size();
  m_out.resize(old + n * 3);
  char* o = m_out.data() + old;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    if (b == 0) {
      m_stopped = true;
      break;
    }
    if (b < 0x80)
      *o++ = char(b);
    else
      o = PutUtf8(o, Cp1252CodePoint(b));
  }
  m_out.resize(size_t(o - m_out.data()));
}

bool IsKnownCodePage(int codepage) {
  switch (codepage) {
    case 874: case 932: case 936: case 949: case 950: case 20127:
      return true;
    default:
      return codepage >= 1250 && codepage <= 1258;
  }
}

std::string CodePageToUtf8(const uint8_t* data, size_t size, int codepage) {
  // The text ends at the first NUL or at size, whichever comes first.
  const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  if (codepage == 1252 || !IsKnownCodePage(codepage)) return Cp1252ToUtf8(data, length);
  // Example: 932 becomes "CP932"; 20127 is named "ASCII" for iconv.
  const std::string name = codepage == 20127 ? "ASCII" : "CP" + std::to_string(codepage);
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  // When iconv has no such converter, the text falls back to windows-1252.
  if (cd == iconv_t(-1)) return Cp1252ToUtf8(data, length);
  std::string out;
  AppendThroughIconv(cd, reinterpret_cast<const char*>(data), length, out);
  iconv_close(cd);
  return out;
}

}  // namespace quillmere::store::fast
