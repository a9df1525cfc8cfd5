#pragma once
// Copies a node's data from one file into another that is
// being written: block by block, each block's CRC checked, decoded and
// written again for the new file (new BID, trailer and CRC). Blocks larger
// than the new file's blocks hold are cut again to its size; that keeps the
// bytes of a stream, not the block boundaries a heap relies on, so heaps
// that must be laid out again are the caller's.
#include <cstdint>
#include <functional>
#include <vector>

#include "pst/ndb/ndb_writer.h"
#include "pst/ndb/node_database.h"
#include "pst/ndb/read_buffer.h"
#include "pst/ndb/stored_node.h"

namespace quillmere::pst::ndb {

class DataTreeCopy {
 public:
  // onRead: told the size of each block read from the source, for progress.
  DataTreeCopy(NodeDatabase& source, NdbWriter& dest, std::function<void(size_t)> onRead = {})
      : source_(source), dest_(dest), onRead_(std::move(onRead)) {}

  // The new bidData; 0 stays 0. Raises FormatError when a block of the
  // source cannot be read, WriteError when the new file cannot be written.
  uint64_t CopyData(uint64_t bidData);
  // The same for the data of a tree of a node read already
  // (ReadStoredNode).
  uint64_t WriteData(const StoredNode& node, const StoredNode::Tree& tree);

 private:
  // Lays the blocks of one node out for the new file.
  class Leaves;

  NodeDatabase& source_;
  NdbWriter& dest_;
  std::function<void(size_t)> onRead_;
  ReadBuffer block_;  // the block being copied, its storage reused
};

// Subnode trees nest (an attachment's embedded message has attachments of
// its own); a damaged tree that nests deeper than this is refused.
constexpr int kMaxSubnodeDepth = 32;

}  // namespace quillmere::pst::ndb
