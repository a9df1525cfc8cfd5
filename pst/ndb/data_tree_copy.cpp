#include "pst/ndb/data_tree_copy.h"

#include <algorithm>

namespace quillmere::pst::ndb {

Bytes DataTreeCopy::ReadBlock(uint64_t bid) {
  Bytes data = source_.ReadCheckedBlock(bid);
  if (onRead_) onRead_(data.size());
  return data;
}

uint64_t DataTreeCopy::CopyData(uint64_t bidData) {
  if (bidData == 0) return 0;
  const size_t max = dest_.layout().maxBlockData;
  std::vector<std::pair<uint64_t, size_t>> leaves;
  Bytes pending;  // bytes of blocks too large for the new file, not yet written
  for (uint64_t bid : source_.DataBlockIds(bidData)) {
    const Bytes data = ReadBlock(bid);
    if (pending.empty() && data.size() <= max) {
      leaves.emplace_back(dest_.WriteBlock(data.data(), data.size()), data.size());
      continue;
    }
    pending.insert(pending.end(), data.begin(), data.end());
    size_t at = 0;
    for (; pending.size() - at >= max; at += max) leaves.emplace_back(dest_.WriteBlock(pending.data() + at, max), max);
    pending.erase(pending.begin(), pending.begin() + at);
  }
  if (!pending.empty()) leaves.emplace_back(dest_.WriteBlock(pending.data(), pending.size()), pending.size());
  return dest_.WriteDataTree(leaves);
}

}  // namespace quillmere::pst::ndb
