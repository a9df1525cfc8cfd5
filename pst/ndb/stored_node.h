#pragma once
// A node's data and subnodes read whole from a file, every block checked
// against its CRC and decoded: what a copy writes to the new file as it is,
// read ahead so that the reading and the writing can run side by side.
//
//   StoredNode node;
//   if (ReadStoredNode(source, e.bidData, e.bidSub, 2 << 20, node))
//     WrittenNode w = copier.WriteStored(node);
//
// The node is held flat (one buffer of bytes, two lists), so reading one
// node after another into the same StoredNode reuses its storage.
#include <cstdint>
#include <optional>
#include <vector>

#include "pst/ndb/format.h"
#include "pst/ndb/node_database.h"

namespace quillmere::pst::ndb {

struct StoredNode {
  // The node (trees[0]) and its subnodes. A tree's subnodes are listed
  // side by side, by NID, each NID once; its blocks too, in order.
  struct Tree {
    uint32_t nid = 0;  // a subnode's NID; 0 for the node itself
    bool hasData = false;      // its bidData was not 0
    bool hasSubnodes = false;  // its bidSub was not 0
    uint32_t firstBlock = 0, blockCount = 0;
    uint32_t firstChild = 0, childCount = 0;
  };
  struct Block {
    size_t offset = 0;  // in bytes
    uint32_t size = 0;
    std::optional<uint32_t> crc;  // the CRC of these bytes, when the source's trailer gives it
  };
  std::vector<Tree> trees;
  std::vector<Block> blocks;
  Bytes bytes;  // the data of every block, back to back

  const uint8_t* DataOf(const Block& b) const { return bytes.data() + b.offset; }
  void Clear() {
    trees.clear();
    blocks.clear();
    bytes.clear();
  }
};

// Reads the node whose data and subnode trees start at bidData and bidSub
// (0: none) into `out` (emptied first). Raises FormatError where copying it
// block by block would: a block missing or damaged, a tree out of shape,
// subnodes nested deeper than kMaxSubnodeDepth. A node holding more than
// byteLimit data bytes is not read whole: false, and the node is for a
// copy that streams it.
bool ReadStoredNode(NodeDatabase& source, uint64_t bidData, uint64_t bidSub, size_t byteLimit, StoredNode& out);

}  // namespace quillmere::pst::ndb
