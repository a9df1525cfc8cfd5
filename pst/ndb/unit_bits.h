#pragma once
// One bit per allocation unit of a file, laid out as an AMap lays out its
// own: eight units a byte, the first unit in the high bit. Ranges are
// marked a byte at a time where they cover whole bytes, so a file of
// millions of units is marked and compared with its maps quickly.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmere::pst::ndb {

class UnitBits {
 public:
  void Reset(uint64_t units) { bytes_.assign(size_t((units + 7) / 8), 0); }

  // Marks the units [first, last); false, with the units before the first
  // marked one set, when one of them was marked already.
  bool MarkRange(uint64_t first, uint64_t last) {
    uint64_t u = first;
    while (u < last) {
      uint8_t& byte = bytes_[size_t(u / 8)];
      if (u % 8 == 0 && last - u >= 8) {
        if (byte) return false;
        byte = 0xFF;
        u += 8;
      } else {
        const uint8_t bit = uint8_t(0x80 >> (u % 8));
        if (byte & bit) return false;
        byte |= bit;
        ++u;
      }
    }
    return true;
  }

  // The bits of units [8 * i, 8 * i + 8).
  uint8_t ByteAt(size_t i) const { return bytes_[i]; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace quillmere::pst::ndb
