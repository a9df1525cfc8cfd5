#pragma once
// PidTagRtfCompressed (PR_RTF_COMPRESSED, 0x1009): an RTF body behind a
// 16-byte header (MS-OXRTFCP 2.1.3.1)
//
//   COMPSIZE  u32  bytes after this field: 12 + the contents
//   RAWSIZE   u32  bytes of RTF the contents give
//   COMPTYPE  u32  "LZFu" (compressed) or "MELA" (stored as is)
//   CRC       u32  of the compressed contents; 0 when stored as is
//
// Compressed contents are runs of a control byte and eight tokens: a literal
// byte, or a big-endian word naming 2 to 17 bytes of a 4096-byte dictionary
// that starts with a fixed RTF prefix. A reference to the dictionary's write
// position ends the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::pst::rtf {

constexpr uint32_t kCompTypeCompressed = 0x75465A4C;    // "LZFu"
constexpr uint32_t kCompTypeUncompressed = 0x414C454D;  // "MELA"
constexpr size_t kCompressedRtfHeaderSize = 16;

// The RTF held by a PR_RTF_COMPRESSED value. A damaged value raises
// FormatError naming the field at fault: a header or contents shorter than
// COMPSIZE says, an unknown COMPTYPE, a CRC that does not match, contents
// that end before their end marker, or a RAWSIZE other than what the
// contents give. Nothing past the value is read and nothing past RAWSIZE is
// written.
std::string DecompressRtf(const uint8_t* data, size_t size);
inline std::string DecompressRtf(std::string_view value) {
  return DecompressRtf(reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

// A PR_RTF_COMPRESSED value holding `rtf`, compressed ("LZFu").
std::string CompressRtf(std::string_view rtf);
// A PR_RTF_COMPRESSED value holding `rtf` as is ("MELA").
std::string StoreRtfUncompressed(std::string_view rtf);

// The CRC of the compressed contents: CRC-32, reflected polynomial
// 0xEDB88320, started from 0, no final inversion.
uint32_t CompressedRtfCrc(const uint8_t* data, size_t size);

}  // namespace quillmere::pst::rtf
