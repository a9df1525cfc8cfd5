#include "pst/ltp/bth_reader.h"

#include "pst/ltp/heap_writer.h"

namespace quillmere::pst::ltp {

BthInfo ReadBthHeader(const HeapReader& heap, uint32_t hidHeader) {
  const std::span<const uint8_t> h = heap.Get(hidHeader);
  if (h.size() < 8) throw FormatError("BTHHEADER: too short");
  if (h[0] != kClientSigBTree) throw FormatError("BTHHEADER: bType is not 0xB5");
  BthInfo info{h[1], h[2], h[3], Get32(h.data() + 4)};
  if (info.cbKey == 0 || info.cbKey > 16) throw FormatError("BTHHEADER: cbKey out of range");
  if (info.levels > detail::kMaxBthLevels) throw FormatError("BTHHEADER: too many levels");
  return info;
}

}  // namespace quillmere::pst::ltp
