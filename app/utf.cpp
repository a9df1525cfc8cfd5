/*
 * UTF-8, UTF-16 and windows-1252 helpers that do not fail: malformed input becomes U+FFFD rather
 * than an error. DecodeUtf8Char is the one decoder that the conversions, trimming and sanitising
 * build on, and AppendUtf8 is the one encoder. BytesAsText uses IsValidUtf8 and Cp1252CodePoint to
 * choose between taking raw bytes as UTF-8 or reading them as windows-1252.
 */
#include "app/utf.h"

namespace quillmere {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

char32_t DecodeUtf8Char(std::string_view text, size_t& i) {
  // Precondition: i < text.size(). On return, i has moved past the bytes consumed.
  const auto b0 = static_cast<unsigned char>(text[i++]);
  if (b0 < 0x80) return b0;
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    // A missing or bad continuation byte is not consumed, so the next call starts at it. For C3
    // 28, this returns U+FFFD with i at the 28, and the next call yields "(".
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  // Overlong forms, values above U+10FFFF and surrogates are rejected after all their bytes are
  // consumed. C0 80 decodes to 0, which is below the 0x80 minimum, so it gives a single U+FFFD for
  // both bytes.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

namespace {

// windows-1252 0x80..0x9F; 0 where the code page leaves a byte undefined.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// The encoding is chosen by range. U+00E9 gives C3 A9, since 0xE9>>6 is 3 and 0xE9&0x3F is 0x29.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsValidUtf8(const unsigned char* data, size_t size) {
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = data[i];
    size_t extra = 0;
    char32_t min = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the buffer makes the whole buffer invalid.
    if (i + extra >= size) return false;
    char32_t cp = lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      if ((data[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (data[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

char32_t Cp1252CodePoint(unsigned char byte) {
  // Bytes outside 0x80..0x9F keep their value as the code point, since windows-1252 matches
  // Latin-1 there. The gaps in the table give U+FFFD.
  if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80] ? kCp1252High[byte - 0x80] : kReplacement;
  return byte;
}

std::string BytesAsText(const unsigned char* data, size_t size) {
  while (size > 0 && data[size - 1] == 0) --size;
  if (IsValidUtf8(data, size)) return std::string(reinterpret_cast<const char*>(data), size);
  // Otherwise each byte is read as windows-1252. For example, "caf" followed by E9 fails the
  // check, because E9 opens a three-byte sequence that is cut short, and it becomes "café".
  std::string out;
  out.reserve(size + size / 4);
  for (size_t i = 0; i < size; ++i) AppendUtf8(out, Cp1252CodePoint(data[i]));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = DecodeUtf8Char(text, i);
    // A supplementary code point becomes a surrogate pair. U+1F600 minus 0x10000 is 0xF600, which
    // gives D83D and then DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

bool IsWideSpace(char32_t c) {
  // The space class of the C library's Unicode locales: no-break spaces
  // (U+00A0, U+2007, U+202F) are not in it.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) ||
         (c >= 0x2008 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000 ||
         c == 0x85;
}

std::string_view TrimWhiteSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    // A malformed lead byte decodes to U+FFFD, which is not white space, so trimming stops there.
    if (!IsWideSpace(DecodeUtf8Char(text, next))) break;
    begin = next;
  }
  // From the end, a character at a time, so a long text is not decoded
  // whole. A byte that is not a continuation byte always starts a
  // character of its own, however malformed what comes before it; trailing
  // continuation bytes that no such byte takes in are characters of their
  // own, and not white space.
  const auto continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && end - start < 4 && continuation(start)) --start;
    if (continuation(start)) break;
    size_t next = start;
    // The decoded character must end exactly at end. A sequence whose decode stops short is kept
    // as text.
    if (!IsWideSpace(DecodeUtf8Char(text, next)) || next != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string SanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Every malformed sequence is rewritten as U+FFFD, so the result decodes without any replacement
  // of its own.
  for (size_t i = 0; i < text.size();) AppendUtf8(out, DecodeUtf8Char(text, i));
  return out;
}

}  // namespace quillmere
