/*
 * Copies a node's data and subnode tree from a source node database into an NdbWriter. Each public
 * call runs inside Undoable, so if a block cannot be read (FormatError), the writer is rolled back
 * to where the object started. When the source and destination differ in their fourK page layout,
 * property and table contexts are rebuilt by the relayout functions. Otherwise blocks pass through
 * DataTreeCopy with their bytes unchanged. Nesting of subnodes is limited to kMaxSubnodeDepth.
 */
#include "pst/messaging/object_copier.h"

#include <stdexcept>

#include "pst/ltp/heap_writer.h"

namespace quillmere::pst {

// The layouts are compared once here, and relayout_ decides the path of every later copy.
ObjectCopier::ObjectCopier(ndb::NodeDatabase& source, ndb::NdbWriter& dest, std::function<void(size_t)> onRead)
    : source_(source), dest_(dest), blocks_(source, dest, std::move(onRead)),
      relayout_(source.layout().fourK != dest.layout().fourK) {}

template <typename Write>
ltp::WrittenNode ObjectCopier::Undoable(Write&& write) {
  // A WriteError passes through without rollback. Only a FormatError rolls back to this mark and
  // is then rethrown.
  const ndb::NdbWriter::Mark mark = dest_.MarkNow();
  try {
    return write();
  } catch (const ndb::WriteError&) {
    throw;
  } catch (const FormatError&) {
    dest_.Rollback(mark);
    throw;
  }
}

ltp::WrittenNode ObjectCopier::Copy(uint64_t bidData, uint64_t bidSub) {
  return Undoable([&] { return CopyObject(bidData, bidSub, 0); });
}

ltp::WrittenNode ObjectCopier::WriteStored(const ndb::StoredNode& node) {
  // node.trees.front() is the node's top tree. Its children are the entries firstChild ..
  // firstChild + childCount - 1 of node.trees.
  if (relayout_) throw std::logic_error("a node read ahead is only written as it is stored");
  return Undoable([&] { return WriteStoredTree(node, node.trees.front()); });
}

// Children are written depth-first before their parent's subnode list, because each list entry
// needs the block IDs its child got.
ltp::WrittenNode ObjectCopier::WriteStoredTree(const ndb::StoredNode& node, const ndb::StoredNode::Tree& tree) {
  ltp::WrittenNode out;
  out.bidData = blocks_.WriteData(node, tree);
  if (tree.hasSubnodes) {
    std::vector<ndb::SlEntry> written;
    written.reserve(tree.childCount);
    for (uint32_t i = tree.firstChild; i < tree.firstChild + tree.childCount; ++i) {
      const ndb::StoredNode::Tree& sub = node.trees[i];
      const ltp::WrittenNode w = WriteStoredTree(node, sub);
      written.push_back({sub.nid, w.bidData, w.bidSub});
    }
    out.bidSub = dest_.WriteSubnodes(std::move(written));
  }
  return out;
}

ltp::WrittenNode ObjectCopier::CopyProperties(uint64_t bidData, uint64_t bidSub,
                                              const std::map<uint16_t, uint32_t>& overrides,
                                              const std::map<uint16_t, ltp::PropValue>& values) {
  return Undoable([&] {
    return ltp::RelayoutPropertyContext(source_, bidData, bidSub, dest_, overrides, values,
                                        [&](const ndb::SlEntry& sub, bool valueOnly) {
                                          // The context itself is at depth 0, so its subnodes
                                          // start at depth 1.
                                          return CopySubnode(sub, valueOnly, 1);
                                        });
  });
}

ltp::WrittenNode ObjectCopier::CopyTable(uint64_t bidData, uint64_t bidSub, const ltp::RowEdit& edit,
                                         const ltp::ExtraRows& extraRows) {
  return Undoable([&] { return ltp::RelayoutTableContext(source_, bidData, bidSub, dest_, edit, extraRows); });
}

ltp::WrittenNode ObjectCopier::CopyAsStored(uint64_t bidData, uint64_t bidSub, int depth) {
  ltp::WrittenNode out;
  out.bidData = blocks_.CopyData(bidData);
  out.bidSub = CopySubnodeTree(bidSub, depth);
  return out;
}

ltp::WrittenNode ObjectCopier::CopyObject(uint64_t bidData, uint64_t bidSub, int depth) {
  if (depth > ndb::kMaxSubnodeDepth)
    throw FormatError("subnodes nested deeper than " + std::to_string(ndb::kMaxSubnodeDepth));
  // A node with no data block, or any node when layouts match, has its blocks and subnodes copied
  // as stored.
  if (!relayout_ || bidData == 0) return CopyAsStored(bidData, bidSub, depth);
  const auto bids = source_.DataBlockIds(bidData);
  // Only the first data block is read, to check which heap signature it starts with.
  const Bytes first = bids.empty() ? Bytes() : source_.ReadCheckedBlock(bids.front());
  auto subnodeCopy = [&](const ndb::SlEntry& sub, bool valueOnly) { return CopySubnode(sub, valueOnly, depth + 1); };
  if (ltp::StartsHeap(first, ltp::kClientSigProperties))
    return ltp::RelayoutPropertyContext(source_, bidData, bidSub, dest_, {}, subnodeCopy);
  if (ltp::StartsHeap(first, ltp::kClientSigTable))
    return ltp::RelayoutTableContext(source_, bidData, bidSub, dest_, nullptr);
  // Not a property or table context: a stream of bytes, whose blocks may
  // be cut again.
  return CopyAsStored(bidData, bidSub, depth);
}

ndb::SlEntry ObjectCopier::CopySubnode(const ndb::SlEntry& sub, bool valueOnly, int depth) {
  // valueOnly subnodes are copied as stored without checking their heap. The others go through
  // CopyObject, which may rebuild them.
  if (valueOnly) {
    const ltp::WrittenNode w = CopyAsStored(sub.bidData, sub.bidSub, depth);
    return {sub.nid, w.bidData, w.bidSub};
  }
  const ltp::WrittenNode w = CopyObject(sub.bidData, sub.bidSub, depth);
  return {sub.nid, w.bidData, w.bidSub};
}

uint64_t ObjectCopier::CopySubnodeTree(uint64_t bidSub, int depth) {
  // A zero block ID means there is no subnode tree, and 0 is passed on as it is.
  if (bidSub == 0) return 0;
  if (depth > ndb::kMaxSubnodeDepth)
    throw FormatError("subnodes nested deeper than " + std::to_string(ndb::kMaxSubnodeDepth));
  std::vector<ndb::SlEntry> copied;
  for (const ndb::SlEntry& e : source_.ReadSubnodes(bidSub)) {
    // A damaged tree may list a subnode twice; the first one counts.
    if (!copied.empty() && copied.back().nid == e.nid) continue;
    // With no relayout, every subnode is copied as stored. With relayout, each one is checked for
    // a context to rebuild.
    copied.push_back(CopySubnode(e, !relayout_, depth + 1));
  }
  return dest_.WriteSubnodes(std::move(copied));
}

}  // namespace quillmere::pst
