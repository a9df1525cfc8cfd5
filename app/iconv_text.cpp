/*
 * Converts a byte buffer through an iconv descriptor into UTF-8 appended to a string, replacing
 * each byte it cannot convert.
 */
#include "app/iconv_text.h"

#include <cerrno>
#include <cstring>

namespace quillmere {

void AppendThroughIconv(iconv_t cd, const char* data, size_t size, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // iconv does not write through its input pointer.
  char* in = const_cast<char*>(data);
  size_t inLeft = size;
  const size_t start = out.size();
  // Room is reserved up front at four output bytes per input byte plus four, then trimmed back to
  // what was written.
  out.resize(start + size * 4 + 4);
  char* o = out.data() + start;
  size_t outLeft = size * 4 + 4;
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &o, &outLeft) != size_t(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    // The offending byte is skipped and replaced, so the loop resumes at the next byte; any other
    // error ends the conversion.
    ++in;
    --inLeft;
    if (outLeft < 3) break;
    std::memcpy(o, "\xEF\xBF\xBD", 3);
    o += 3;
    outLeft -= 3;
  }
  out.resize(size_t(o - out.data()));
}

}  // namespace quillmere
