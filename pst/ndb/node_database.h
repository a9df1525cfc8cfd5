#pragma once
// The read side of the node database for walking a whole file quickly: the
// two B-trees are searched page by page (the pages kept in a small cache)
// instead of being loaded whole, so memory stays flat however many nodes
// the file holds. Data blocks are decoded as they are read.
//
// Look-ups and reads may be made from several threads at once: the file is
// read with pread, each slot of the page cache is used under the lock of
// its stripe, and the windows that reads running in file order are served
// from belong to the reading thread (read_ahead.h).
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "pst/ndb/format.h"
#include "pst/ndb/read_buffer.h"
#include "pst/ndb/structures.h"

namespace quillmere::pst::ndb {

class NodeDatabase {
 public:
  // Opens a file read-only; throws FormatError when it is not a PST file
  // this reader can read.
  explicit NodeDatabase(const std::string& path);
  // Takes over an open descriptor (closed with the object).
  explicit NodeDatabase(int fd);
  ~NodeDatabase();
  NodeDatabase(const NodeDatabase&) = delete;
  NodeDatabase& operator=(const NodeDatabase&) = delete;

  const Header& header() const { return header_; }
  const Layout& layout() const { return layout_; }
  uint64_t fileSize() const { return fileSize_; }

  // NBT and BBT look-ups; none when the tree has no such key. A page that
  // is not what its parent says raises FormatError.
  std::optional<NbtEntry> FindNode(uint32_t nid);
  std::optional<BbtEntry> FindBlock(uint64_t bid);

  // The data of one block, inflated when compressed and decoded when
  // external; raises when the block is
  // missing or its trailer does not match the BBT.
  Bytes ReadBlock(uint64_t bid);
  // The same into `out`, whose storage is reused.
  void ReadBlockInto(uint64_t bid, ReadBuffer& out);
  // ReadBlock with the trailer's CRC checked too: a block whose bytes
  // changed since they were written raises FormatError instead of being
  // handed on as if sound.
  Bytes ReadCheckedBlock(uint64_t bid);
  // The same into `out`, whose storage is reused. Returns the trailer's CRC
  // when the bytes handed back are the ones it was checked over (not
  // inflated, not decoded): a copy that writes them as they are keeps it.
  std::optional<uint32_t> ReadCheckedBlockInto(uint64_t bid, ReadBuffer& out);
  // The size of a block's data once read: its cb, or for a compressed
  // block the size it inflates to.
  size_t BlockDataSize(uint64_t bid);
  // A block's bytes as stored (not decoded), its trailer checked against
  // the BBT entry for cb and BID; the trailer is handed back for further
  // checks.
  Bytes ReadStoredBlock(const BbtEntry& entry, BlockTrailer* trailer = nullptr);
  void ReadStoredBlockInto(const BbtEntry& entry, ReadBuffer& out, BlockTrailer* trailer = nullptr);
  // Bytes of the file; raises when they run past its end.
  void ReadAt(uint64_t offset, uint8_t* out, size_t size);
  Bytes ReadRaw(uint64_t offset, size_t size);
  // The BIDs of the data blocks of a node, in order (one for a node held in
  // a single block; the leaves of its XBLOCK or XXBLOCK otherwise).
  std::vector<uint64_t> DataBlockIds(uint64_t bidData);
  // The same into `out` (emptied first), whose storage is reused.
  void DataBlockIdsInto(uint64_t bidData, std::vector<uint64_t>& out);
  // The whole data of a node, its blocks joined.
  Bytes ReadNodeData(uint64_t bidData);
  // The subnodes of a node, sorted by NID (SIBLOCKs followed down).
  std::vector<SlEntry> ReadSubnodes(uint64_t bidSub);
  // The same into `out` (emptied first), whose storage is reused.
  void ReadSubnodesInto(uint64_t bidSub, std::vector<SlEntry>& out);

  // Every NBT entry, in key order, for whole-file walks.
  template <typename Visit>
  void ForEachNode(Visit&& visit) {
    WalkLeaves(header_.root.nbt, kPageNBT, 0, [&](const uint8_t* p) { visit(DecodeNbtEntry(layout_, p)); });
  }
  // The same walk over a damaged tree: a page that cannot be read is
  // reported to damaged (with the reason) and the walk goes on with the
  // next subtree. The entries come in key order; those below a bad page are
  // not seen.
  template <typename Visit, typename Damaged>
  void ForEachNodeSkippingDamage(Visit&& visit, Damaged&& damaged) {
    uint32_t last = 0;
    bool any = false;
    std::unordered_set<uint64_t> seen;
    WalkLeavesSkippingDamage(header_.root.nbt, kPageNBT, 0, seen, [&](const uint8_t* p) {
      const NbtEntry e = DecodeNbtEntry(layout_, p);
      // Out of order: a page from elsewhere; seen once is enough.
      if (any && e.nid <= last) return;
      any = true;
      last = e.nid;
      visit(e);
    }, damaged);
  }

 private:
  void Open();
  // A checked B-tree page from the cache; the caller holds the lock of
  // the slot's stripe.
  const uint8_t* Page(const BlockRef& ref, uint8_t ptype, size_t slot);
  size_t SlotOf(const BlockRef& ref) const { return (ref.ib / layout_.pageSize) % kCacheSlots; }
  std::mutex& LockOf(size_t slot) { return cacheLocks_[slot % kCacheLocks]; }
  // The entries of a page, copied out of the cache, and its metadata.
  Bytes PageEntries(const BlockRef& ref, uint8_t ptype, BtPageInfo& info);
  // Descends to the leaf entry with that key and copies it to `entry`
  // (room for the largest leaf entry); false when there is none.
  bool FindLeaf(const BlockRef& root, uint8_t ptype, uint64_t key, uint8_t* entry);
  template <typename Leaf>
  void WalkLeaves(const BlockRef& ref, uint8_t ptype, int depth, Leaf&& leaf);
  template <typename Leaf, typename Damaged>
  void WalkLeavesSkippingDamage(const BlockRef& ref, uint8_t ptype, int depth, std::unordered_set<uint64_t>& seen,
                                Leaf&& leaf, Damaged&& damaged);
  void CollectDataBlocks(uint64_t bid, int depth, std::vector<uint64_t>& out);
  void CollectSubnodes(uint64_t bid, int depth, std::vector<SlEntry>& out);

  // B-tree pages by file offset, direct-mapped; the bytes of a slot are
  // only touched (and so only take memory) once a page lands in it.
  static constexpr size_t kCacheSlots = 32768;
  static constexpr size_t kCacheLocks = 64;
  static constexpr size_t kMaxLeafEntry = 32;
  static constexpr int kMaxTreeDepth = 16;

  uint64_t id_;
  int fd_ = -1;
  uint64_t fileSize_ = 0;
  Header header_;
  Layout layout_;
  std::vector<uint64_t> cacheIb_;
  std::unique_ptr<uint8_t[]> cacheBytes_;
  std::array<std::mutex, kCacheLocks> cacheLocks_;
};

template <typename Leaf>
void NodeDatabase::WalkLeaves(const BlockRef& ref, uint8_t ptype, int depth, Leaf&& leaf) {
  if (depth > kMaxTreeDepth) throw FormatError("B-tree deeper than 16 levels");
  // Copied out of the cache: leaf() and the children may read other pages.
  BtPageInfo info;
  const Bytes entries = PageEntries(ref, ptype, info);
  if (info.cLevel == 0) {
    for (size_t i = 0; i < info.cEnt; ++i) leaf(entries.data() + i * info.cbEnt);
    return;
  }
  for (size_t i = 0; i < info.cEnt; ++i)
    WalkLeaves(DecodeBtEntry(layout_, entries.data() + i * info.cbEnt).child, ptype, depth + 1, leaf);
}

template <typename Leaf, typename Damaged>
void NodeDatabase::WalkLeavesSkippingDamage(const BlockRef& ref, uint8_t ptype, int depth,
                                            std::unordered_set<uint64_t>& seen, Leaf&& leaf, Damaged&& damaged) {
  std::vector<BlockRef> children;
  try {
    if (depth > kMaxTreeDepth) throw FormatError("B-tree deeper than 16 levels");
    // A damaged tree may list a page twice (or list its own parent).
    if (!seen.insert(ref.ib).second) throw FormatError("BTPAGE " + Hex(ref.bid) + " at " + Hex(ref.ib) + " is listed twice");
    BtPageInfo info;
    const Bytes entries = PageEntries(ref, ptype, info);
    if (info.cLevel == 0) {
      for (size_t i = 0; i < info.cEnt; ++i) leaf(entries.data() + i * info.cbEnt);
      return;
    }
    for (size_t i = 0; i < info.cEnt; ++i) children.push_back(DecodeBtEntry(layout_, entries.data() + i * info.cbEnt).child);
  } catch (const FormatError& e) {
    damaged(e.what());
    return;
  }
  for (const BlockRef& child : children) WalkLeavesSkippingDamage(child, ptype, depth + 1, seen, leaf, damaged);
}

}  // namespace quillmere::pst::ndb
