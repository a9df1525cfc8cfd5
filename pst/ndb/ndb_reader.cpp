/*
 * Reads both B-trees of the node database and checks every page it reaches: trailer BID, CRC,
 * signature, level, entry size and counts, and key order. Walk recurses from a root page and hands
 * each leaf entry to a visitor. ForEachNode and ForEachBlock wrap their visitor so that NIDs or
 * BIDs must rise strictly across the whole tree, not just within one page. ReadNodes and
 * ReadBlocks collect those entries. ReadBlock and CheckBlock share ReadChecked's block checks and
 * keep per-thread buffers, so several threads can call them at once.
 */
#include "pst/ndb/ndb_reader.h"

#include <cstdio>

#include "pst/ndb/block_compression.h"
#include "pst/ndb/crc.h"

namespace quillmere::pst::ndb {

// expectLevel is -1 only for the root, whose cLevel sets the level every page below must descend
// from one step at a time.
template <typename Visit>
void NdbReader::Walk(const BlockRef& ref, uint8_t ptype, int expectLevel, uint64_t minKey, Visit& visit,
                     std::vector<PageVisit>* pages, int depth) {
  // The depth cap makes a damaged tree whose pages refer back up end in a FormatError rather than
  // in unbounded recursion.
  if (depth > 16) throw FormatError("BTPAGE " + Hex(ref.bid) + ": B-tree deeper than 16 levels");
  const Layout& l = layout();
  if (ref.ib % l.pageSize != 0) throw FormatError("BTPAGE " + Hex(ref.bid) + ": ib not on a page boundary");
  const Bytes page = ReadRaw(ref.ib, l.pageSize);
  const BtPageInfo info = CheckBtPage(l, page.data(), ref, ptype);
  const PageTrailer t = DecodePageTrailer(l, page.data());
  // The page's name is only made for a fault.
  const auto what = [&] { return "BTPAGE " + Hex(ref.bid) + " at " + Hex(ref.ib); };
  if (t.bid != ref.bid) throw FormatError(what() + ": trailer bid " + Hex(t.bid) + " differs from the reference");
  if (t.dwCRC != ComputeCrc(0, page.data(), l.pageDataSize)) throw FormatError(what() + ": trailer CRC mismatch");
  if (t.wSig != ComputeSig(ref.ib, ref.bid)) throw FormatError(what() + ": wSig mismatch");
  if (pages) pages->push_back({ref, info.cLevel});
  // A child must sit exactly one level below its parent, so every leaf of a tree is at the same
  // depth.
  if (expectLevel >= 0 && info.cLevel != expectLevel) throw FormatError(what() + ": cLevel out of step with its parent");
  const size_t leafSize = ptype == kPageNBT ? l.nbtEntrySize : l.bbtEntrySize;
  // Leaf pages hold NBT or BBT entries; inner pages hold BT entries that point at child pages.
  const size_t entrySize = info.cLevel == 0 ? leafSize : l.btEntrySize;
  if (info.cbEnt != entrySize) throw FormatError(what() + ": cbEnt " + std::to_string(info.cbEnt) + " is wrong");
  // cEntMax must be exactly how many entries fit: with 488 bytes of entries and 24-byte entries,
  // that is 20.
  if (info.cEntMax != l.btEntriesSize / entrySize) throw FormatError(what() + ": cEntMax is wrong");
  if (info.cEnt > info.cEntMax) throw FormatError(what() + ": cEnt larger than cEntMax");
  uint64_t lastKey = minKey;
  for (size_t i = 0; i < info.cEnt; ++i) {
    const uint8_t* p = page.data() + i * entrySize;
    if (info.cLevel == 0) {
      visit(p);
    } else {
      const BtEntry e = DecodeBtEntry(l, p);
      // Within one page, child keys must rise strictly.
      if (i > 0 && e.key <= lastKey) throw FormatError(what() + ": keys out of order");
      lastKey = e.key;
      // Descending before the next entry visits the leaves depth-first, in key order.
      Walk(e.child, ptype, info.cLevel - 1, e.key, visit, pages, depth + 1);
    }
  }
}

void NdbReader::ForEachNode(const std::function<void(const NbtEntry&)>& visit, std::vector<PageVisit>* pages) {
  bool first = true;
  uint32_t last = 0;
  // first and last live outside the lambda, so the order check carries across page boundaries.
  auto leaf = [&](const uint8_t* p) {
    const NbtEntry e = DecodeNbtEntry(layout(), p);
    if (!first && e.nid <= last) throw FormatError("NBT: node " + Hex(e.nid) + " out of order");
    first = false;
    last = e.nid;
    visit(e);
  };
  Walk(header().root.nbt, kPageNBT, -1, 0, leaf, pages, 0);
}

void NdbReader::ForEachBlock(const std::function<void(const BbtEntry&)>& visit, std::vector<PageVisit>* pages) {
  bool first = true;
  uint64_t last = 0;
  auto leaf = [&](const uint8_t* p) {
    const BbtEntry e = DecodeBbtEntry(layout(), p);
    if (!first && e.ref.bid <= last) throw FormatError("BBT: block " + Hex(e.ref.bid) + " out of order");
    first = false;
    last = e.ref.bid;
    visit(e);
  };
  Walk(header().root.bbt, kPageBBT, -1, 0, leaf, pages, 0);
}

std::vector<NbtEntry> NdbReader::ReadNodes(std::vector<PageVisit>* pages) {
  std::vector<NbtEntry> out;
  ForEachNode([&](const NbtEntry& e) { out.push_back(e); }, pages);
  return out;
}

std::vector<BbtEntry> NdbReader::ReadBlocks(std::vector<PageVisit>* pages) {
  std::vector<BbtEntry> out;
  ForEachBlock([&](const BbtEntry& e) { out.push_back(e); }, pages);
  return out;
}

BlockTrailer NdbReader::ReadChecked(const BbtEntry& e, ReadBuffer& stored) {
  const auto what = [&] { return "block " + Hex(e.ref.bid) + " at " + Hex(e.ref.ib); };
  if (e.ref.ib % layout().blockAlign != 0)
    throw FormatError(what() + ": ib not " + std::to_string(layout().blockAlign) + "-byte aligned");
  BlockTrailer t;
  db_.ReadStoredBlockInto(e, stored, &t);
  if (t.bid != e.ref.bid) throw FormatError(what() + ": trailer bid differs from the BBT");
  if (t.wSig != ComputeSig(e.ref.ib, e.ref.bid)) throw FormatError(what() + ": wSig mismatch");
  // The CRC covers the e.cb bytes as stored, which for a compressed block are its deflated bytes.
  if (t.dwCRC != ComputeCrc(0, stored.data(), e.cb)) throw FormatError(what() + ": trailer CRC mismatch");
  if (t.Compressed() && e.cbInflated != t.cbInflated)
    throw FormatError(what() + ": cbInflated differs between the BBT and the trailer");
  return t;
}

Bytes NdbReader::ReadBlock(const BbtEntry& e) {
  // A per-thread buffer reuses its storage between calls and keeps concurrent callers apart.
  thread_local ReadBuffer stored;
  const BlockTrailer t = ReadChecked(e, stored);
  if (t.Compressed()) return InflateBlock(stored.data(), stored.size(), t.cbInflated);
  return Bytes(stored.data(), stored.data() + stored.size());
}

size_t NdbReader::CheckBlock(const BbtEntry& e) {
  thread_local ReadBuffer stored;
  thread_local ReadBuffer inflated;
  const BlockTrailer t = ReadChecked(e, stored);
  // An uncompressed block's data size is simply its stored size.
  if (!t.Compressed()) return stored.size();
  InflateBlockInto(stored.data(), stored.size(), inflated.Resize(t.cbInflated), t.cbInflated);
  return t.cbInflated;
}

}  // namespace quillmere::pst::ndb
