#pragma once
// Copies the objects of a file (the data and subnodes of a node: a folder,
// a message with its recipients and attachments, a table) into a new file.
// Where the source's heaps can go to the new file as they are, blocks are
// copied one by one and keep their bytes; a 4 KB-page source, whose blocks
// may be larger than a PST block and whose HIDs place the block index
// elsewhere, has its property and table contexts laid out again.
#include <cstdint>
#include <functional>
#include <map>

#include "pst/ltp/context_relayout.h"
#include "pst/ndb/data_tree_copy.h"
#include "pst/ndb/ndb_writer.h"
#include "pst/ndb/node_database.h"
#include "pst/ndb/stored_node.h"

namespace quillmere::pst {

class ObjectCopier {
 public:
  ObjectCopier(ndb::NodeDatabase& source, ndb::NdbWriter& dest, std::function<void(size_t)> onRead = {});

  // Whether the heaps of the source are laid out again.
  bool relayout() const { return relayout_; }

  // A node or subnode as it is. Raises FormatError when a block of it
  // cannot be read; what it wrote before is then given back.
  ltp::WrittenNode Copy(uint64_t bidData, uint64_t bidSub);
  // The same for a node read already (ReadStoredNode), when the heaps are
  // not laid out again: the new file gets the same blocks as from Copy.
  ltp::WrittenNode WriteStored(const ndb::StoredNode& node);
  // A property context with inline values replaced (see
  // RelayoutPropertyContext).
  ltp::WrittenNode CopyProperties(uint64_t bidData, uint64_t bidSub, const std::map<uint16_t, uint32_t>& overrides,
                                  const std::map<uint16_t, ltp::PropValue>& values = {});
  // A table context with rows edited or dropped, and rows added after them.
  ltp::WrittenNode CopyTable(uint64_t bidData, uint64_t bidSub, const ltp::RowEdit& edit,
                             const ltp::ExtraRows& extraRows = {});

 private:
  ltp::WrittenNode CopyObject(uint64_t bidData, uint64_t bidSub, int depth);
  ltp::WrittenNode CopyAsStored(uint64_t bidData, uint64_t bidSub, int depth);
  ndb::SlEntry CopySubnode(const ndb::SlEntry& sub, bool valueOnly, int depth);
  uint64_t CopySubnodeTree(uint64_t bidSub, int depth);
  ltp::WrittenNode WriteStoredTree(const ndb::StoredNode& node, const ndb::StoredNode::Tree& tree);
  template <typename Write>
  ltp::WrittenNode Undoable(Write&& write);

  ndb::NodeDatabase& source_;
  ndb::NdbWriter& dest_;
  ndb::DataTreeCopy blocks_;
  bool relayout_ = false;
};

}  // namespace quillmere::pst
