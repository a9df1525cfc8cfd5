// Fuzz target: the RTF code alone. The bytes are read as a PR_RTF_COMPRESSED
// value and, whether or not it decompresses, as an RTF document; what does
// decompress must compress and decompress back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pst/ndb/format.h"
#include "pst/rtf/compressed_rtf.h"
#include "pst/rtf/rtf_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace rtf = quillmere::pst::rtf;
  (void)rtf::ReadRtfBody(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string document;
  try {
    document = rtf::DecompressRtf(data, size);
  } catch (const quillmere::pst::FormatError&) {
    return 0;
  }
  (void)rtf::ReadRtfBody(document);
  if (rtf::DecompressRtf(rtf::CompressRtf(document)) != document) std::abort();
  return 0;
}
