#include "pst/ndb/data_tree_copy.h"

#include <algorithm>

namespace quillmere::pst::ndb {

// Blocks no larger than the new file's go as they are; larger ones (and
// whatever follows one) are cut again to its size.
class DataTreeCopy::Leaves {
 public:
  explicit Leaves(NdbWriter& dest) : dest_(dest), max_(dest.layout().maxBlockData) {}

  // crc: the CRC of the bytes, when known.
  void Add(const uint8_t* data, size_t size, std::optional<uint32_t> crc = std::nullopt) {
    if (pending_.empty() && size <= max_) {
      leaves_.emplace_back(dest_.WriteBlock(data, size, false, crc), size);
      return;
    }
    pending_.insert(pending_.end(), data, data + size);
    size_t at = 0;
    for (; pending_.size() - at >= max_; at += max_) leaves_.emplace_back(dest_.WriteBlock(pending_.data() + at, max_), max_);
    pending_.erase(pending_.begin(), pending_.begin() + at);
  }

  uint64_t Finish() {
    if (!pending_.empty()) leaves_.emplace_back(dest_.WriteBlock(pending_.data(), pending_.size()), pending_.size());
    return dest_.WriteDataTree(leaves_);
  }

 private:
  NdbWriter& dest_;
  const size_t max_;
  std::vector<std::pair<uint64_t, size_t>> leaves_;
  Bytes pending_;  // bytes of blocks too large for the new file, not yet written
};

uint64_t DataTreeCopy::CopyData(uint64_t bidData) {
  if (bidData == 0) return 0;
  Leaves leaves(dest_);
  for (uint64_t bid : source_.DataBlockIds(bidData)) {
    const std::optional<uint32_t> crc = source_.ReadCheckedBlockInto(bid, block_);
    if (onRead_) onRead_(block_.size());
    leaves.Add(block_.data(), block_.size(), crc);
  }
  return leaves.Finish();
}

uint64_t DataTreeCopy::WriteData(const StoredNode& node, const StoredNode::Tree& tree) {
  if (!tree.hasData) return 0;
  Leaves leaves(dest_);
  for (uint32_t i = tree.firstBlock; i < tree.firstBlock + tree.blockCount; ++i) {
    const StoredNode::Block& block = node.blocks[i];
    if (onRead_) onRead_(block.size);
    leaves.Add(node.DataOf(block), block.size, block.crc);
  }
  return leaves.Finish();
}

}  // namespace quillmere::pst::ndb
