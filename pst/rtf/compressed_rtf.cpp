/*
 * Encodes and decodes compressed RTF. A value is a 16-byte header (COMPSIZE, RAWSIZE, COMPTYPE,
 * CRC) followed by contents made of control bytes. Each control byte rules the next eight tokens,
 * which are either literal bytes or 2-byte references into a 4096-byte circular dictionary seeded
 * with kInitialDictionary. DecompressRtf replays those tokens, CompressRtf produces them greedily,
 * and StoreRtfUncompressed writes the header over the raw RTF.
 */
#include "pst/rtf/compressed_rtf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "pst/ndb/bytes.h"
#include "pst/ndb/crc.h"
#include "pst/ndb/format.h"
#include "pst/ndb/structures.h"

namespace quillmere::pst::rtf {
namespace {

constexpr size_t kDictionarySize = 4096;
constexpr size_t kMaxMatch = 17;  // a reference's 4-bit length + 2
constexpr size_t kMinMatch = 3;   // a reference of 2 saves nothing

// The dictionary's first bytes (MS-OXRTFCP 3.1.1.1.1); CR LF are the bytes.
constexpr std::string_view kInitialDictionary =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript \\fdecor MS "
    "Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";

[[noreturn]] void Refuse(const std::string& what) { throw FormatError("compressed RTF: " + what); }

std::string ValueWithHeader(uint32_t compType, uint32_t rawSize, uint32_t crc, std::string_view contents) {
  std::string value(kCompressedRtfHeaderSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(value.data());
  // COMPSIZE counts the contents plus the 12 header bytes after it. For example, 3 bytes of
  // contents give 15, in a 19-byte value.
  Put32(p, uint32_t(contents.size() + 12));
  Put32(p + 4, rawSize);
  Put32(p + 8, compType);
  Put32(p + 12, crc);
  value.append(contents);
  return value;
}

}  // namespace

uint32_t CompressedRtfCrc(const uint8_t* data, size_t size) { return ndb::ComputeCrc(0, data, size); }

std::string DecompressRtf(const uint8_t* data, size_t size) {
  if (size < kCompressedRtfHeaderSize)
    Refuse("the header needs 16 bytes, the value has " + std::to_string(size));
  const uint32_t compSize = Get32(data);
  const uint32_t rawSize = Get32(data + 4);
  const uint32_t compType = Get32(data + 8);
  const uint32_t crc = Get32(data + 12);
  if (compSize < 12) Refuse("COMPSIZE " + std::to_string(compSize) + " is smaller than the rest of the header");
  // The sum is widened so a COMPSIZE near 2^32 cannot wrap past the check. Bytes after COMPSIZE +
  // 4 are ignored.
  if (uint64_t(compSize) + 4 > size)
    Refuse("COMPSIZE " + std::to_string(compSize) + " runs past the end of the value (" + std::to_string(size) +
           " bytes)");
  const uint8_t* in = data + kCompressedRtfHeaderSize;
  const size_t inSize = compSize - 12;

  // The value is stored as it is: no CRC is checked, and bytes past RAWSIZE are dropped.
  if (compType == kCompTypeUncompressed) {
    if (rawSize > inSize)
      Refuse("RAWSIZE " + std::to_string(rawSize) + " is larger than the " + std::to_string(inSize) +
             " bytes stored");
    return std::string(reinterpret_cast<const char*>(in), rawSize);
  }
  if (compType != kCompTypeCompressed) Refuse("unknown COMPTYPE " + ndb::Hex(compType));
  if (const uint32_t actual = CompressedRtfCrc(in, inSize); actual != crc)
    Refuse("CRC " + ndb::Hex(crc) + " does not match the contents (" + ndb::Hex(actual) + ")");

  std::array<uint8_t, kDictionarySize> dictionary{};
  std::memcpy(dictionary.data(), kInitialDictionary.data(), kInitialDictionary.size());
  // The write slot starts right after the seed, which is the same slot the compressor gives the
  // RTF's first byte.
  size_t write = kInitialDictionary.size();
  std::string out;
  // RAWSIZE is not trusted for the allocation: a reference gives at most
  // 17 bytes for 2 of input, so the output grows only as far as that.
  out.reserve(std::min<size_t>(rawSize, inSize * 9));
  const auto tooSmall = [&] {
    Refuse("RAWSIZE " + std::to_string(rawSize) + " is smaller than what the contents give");
  };
  size_t pos = 0;
  while (true) {
    if (pos >= inSize) Refuse("the contents end before their end marker");
    const uint8_t control = in[pos++];
    for (int bit = 0; bit < 8; ++bit) {
      if (pos >= inSize) Refuse("the contents end before their end marker");
      // Control bits are read lowest first: a clear bit means a literal byte, a set bit means a
      // reference.
      if (!(control & (1u << bit))) {
        if (out.size() >= rawSize) tooSmall();
        const uint8_t c = in[pos++];
        out.push_back(char(c));
        dictionary[write] = c;
        write = (write + 1) % kDictionarySize;
        continue;
      }
      if (pos + 2 > inSize) Refuse("the contents end inside a dictionary reference, before their end marker");
      // The word is big-endian, with 12 bits of offset followed by 4 bits of length less 2. For
      // example, bytes 0x12 0x33 give offset 0x123 and length 5.
      const uint16_t word = uint16_t(in[pos] << 8 | in[pos + 1]);
      pos += 2;
      size_t offset = word >> 4;
      const size_t length = (word & 0x0F) + 2;
      // A reference to the slot about to be written is the end marker, and its length is ignored.
      if (offset == write) {
        if (out.size() != rawSize)
          Refuse("RAWSIZE " + std::to_string(rawSize) + " is larger than the " + std::to_string(out.size()) +
                 " bytes the contents give");
        return out;
      }
      if (out.size() + length > rawSize) tooSmall();
      // Bytes are copied one at a time, so a reference may overlap what it writes. For example,
      // offset write-1 with length 5 repeats the last byte five times.
      for (size_t k = 0; k < length; ++k) {
        const uint8_t c = dictionary[offset];
        out.push_back(char(c));
        dictionary[write] = c;
        offset = (offset + 1) % kDictionarySize;
        write = (write + 1) % kDictionarySize;
      }
    }
  }
}

// Greedy LZ77 over the dictionary's prefix followed by the RTF: a byte of
// that stream at index i sits in dictionary slot i % 4096 until it is
// overwritten 4096 bytes later, so a match up to 4095 bytes back is a
// reference to its slot. Hash chains over three bytes find the matches.
std::string CompressRtf(std::string_view rtf) {
  // Position i of this stream stays in slot i % 4096, so the seed can be matched just like earlier
  // RTF.
  std::string stream(kInitialDictionary);
  stream.append(rtf);
  const size_t n = stream.size();
  constexpr size_t kHashSize = 1 << 15;
  constexpr int kChainLimit = 48;
  std::vector<int32_t> head(kHashSize, -1);
  std::vector<int32_t> previous(n, -1);
  const auto hashAt = [&](size_t i) {
    return ((uint32_t(uint8_t(stream[i])) << 10) ^ (uint32_t(uint8_t(stream[i + 1])) << 5) ^
            uint32_t(uint8_t(stream[i + 2]))) & (kHashSize - 1);
  };
  const auto insert = [&](size_t i) {
    // The last two positions have no three bytes to hash, so they are never chained.
    if (i + 2 >= n) return;
    const uint32_t h = hashAt(i);
    previous[i] = head[h];
    head[h] = int32_t(i);
  };
  for (size_t i = 0; i < kInitialDictionary.size(); ++i) insert(i);

  std::string contents;
  contents.reserve(rtf.size() / 2 + 16);
  size_t controlAt = 0;
  // Starting at 8 makes the first token open a new control byte.
  int tokens = 8;
  const auto token = [&](bool reference) {
    if (tokens == 8) {
      controlAt = contents.size();
      contents.push_back('\0');
      tokens = 0;
    }
    // Reference bits are set lowest first, the order DecompressRtf reads them; a literal leaves
    // its bit at 0.
    if (reference) contents[controlAt] = char(uint8_t(contents[controlAt]) | (1u << tokens));
    ++tokens;
  };
  const auto reference = [&](size_t offset, size_t length) {
    token(true);
    // An offset below 4096 fills the top 12 bits, and lengths 3 to 17 become 1 to 15 in the low 4
    // bits.
    const uint16_t word = uint16_t(offset << 4 | (length - 2));
    contents.push_back(char(word >> 8));
    contents.push_back(char(word & 0xFF));
  };

  size_t i = kInitialDictionary.size();
  while (i < n) {
    size_t bestLength = 0;
    size_t bestAt = 0;
    if (i + kMinMatch <= n) {
      const size_t limit = std::min(kMaxMatch, n - i);
      int chain = kChainLimit;
      for (int32_t j = head[hashAt(i)]; j >= 0 && chain-- > 0; j = previous[size_t(j)]) {
        // Chains run newest first, so the first entry 4096 or more back ends the walk. Because
        // every match is then 1 to 4095 back, its slot never equals the write slot, and no
        // reference can be read as the end marker.
        if (i - size_t(j) >= kDictionarySize) break;
        size_t length = 0;
        while (length < limit && stream[size_t(j) + length] == stream[i + length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestAt = size_t(j);
          if (length == limit) break;
        }
      }
    }
    // Matches shorter than this go out as literals.
    if (bestLength >= kMinMatch) {
      reference(bestAt % kDictionarySize, bestLength);
      // Every position the match covers is chained, so later searches can match into it.
      for (size_t k = 0; k < bestLength; ++k) insert(i + k);
      i += bestLength;
    } else {
      token(false);
      contents.push_back(stream[i]);
      insert(i);
      ++i;
    }
  }
  reference(n % kDictionarySize, 2);  // the end marker: the write position
  const uint32_t crc = CompressedRtfCrc(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
  // RAWSIZE counts the RTF alone, without the seed.
  return ValueWithHeader(kCompTypeCompressed, uint32_t(rtf.size()), crc, contents);
}

std::string StoreRtfUncompressed(std::string_view rtf) {
  // The CRC is left at 0, since DecompressRtf checks none on uncompressed values.
  return ValueWithHeader(kCompTypeUncompressed, uint32_t(rtf.size()), 0, rtf);
}

}  // namespace quillmere::pst::rtf
