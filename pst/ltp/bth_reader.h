#pragma once
// The read side of a BTree-on-heap: its records visited in key order.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "pst/ltp/heap_reader.h"

namespace quillmere::pst::ltp {

struct BthInfo {
  uint8_t cbKey = 0;
  uint8_t cbEnt = 0;
  uint8_t levels = 0;
  uint32_t hidRoot = 0;
};

BthInfo ReadBthHeader(const HeapReader& heap, uint32_t hidHeader);

// Calls visit(key, data) for every record; throws FormatError for a tree
// whose allocations do not hold whole records.
template <typename Visit>
void ForEachBthRecord(const HeapReader& heap, const BthInfo& info, Visit&& visit);

namespace detail {

constexpr uint8_t kMaxBthLevels = 8;

// Intermediate nodes seen so far: a damaged tree that lists a node twice
// would otherwise be walked again for every listing.
template <typename Visit>
void VisitBthNode(const HeapReader& heap, const BthInfo& info, uint32_t hid, uint8_t level,
                  std::vector<uint32_t>& seen, Visit& visit) {
  const std::span<const uint8_t> node = heap.Get(hid);
  const size_t record = level == 0 ? size_t(info.cbKey) + info.cbEnt : size_t(info.cbKey) + 4;
  if (node.size() % record != 0) throw FormatError("BTH: allocation does not hold whole records");
  if (level > 0) {
    if (std::find(seen.begin(), seen.end(), hid) != seen.end()) throw FormatError("BTH: a node is listed twice");
    seen.push_back(hid);
  }
  for (size_t at = 0; at < node.size(); at += record) {
    const auto key = node.subspan(at, info.cbKey);
    if (level == 0)
      visit(key, node.subspan(at + info.cbKey, info.cbEnt));
    else
      VisitBthNode(heap, info, Get32(node.data() + at + info.cbKey), uint8_t(level - 1), seen, visit);
  }
}

}  // namespace detail

template <typename Visit>
void ForEachBthRecord(const HeapReader& heap, const BthInfo& info, Visit&& visit) {
  if (info.hidRoot == 0) return;
  // Stays empty, and so allocates nothing, for a tree of one level.
  std::vector<uint32_t> seen;
  detail::VisitBthNode(heap, info, info.hidRoot, info.levels, seen, visit);
}

}  // namespace quillmere::pst::ltp
