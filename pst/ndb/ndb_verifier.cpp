#include "pst/ndb/ndb_verifier.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "pst/ndb/crc.h"
#include "pst/ndb/ndb_reader.h"
#include "pst/ndb/ordered_shares.h"
#include "pst/ndb/unit_bits.h"

namespace quillmere::pst::ndb {
namespace {

class Verifier {
 public:
  Verifier(const std::string& path, const VerifyOptions& options) : reader_(path), options_(options) {}

  VerifyReport Run() {
    const Layout& l = reader_.layout();
    const Root& root = reader_.header().root;
    if (root.ibFileEof != reader_.fileSize())
      throw FormatError("ROOT: ibFileEof " + Hex(root.ibFileEof) + " but the file has " + Hex(reader_.fileSize()));
    if (l.fourK) {
      // No allocation maps are checked here (the files we write in this
      // format mark theirs invalid), only that nothing overlaps.
      dataStart_ = kFirstDataOffset4k;
      if (root.ibFileEof < dataStart_) throw FormatError("ROOT: ibFileEof lies before the first data");
      used_.Reset((root.ibFileEof - dataStart_) / l.blockAlign + 1);
    } else {
      if (root.ibFileEof < kFirstAMapOffset || (root.ibFileEof - kFirstAMapOffset) % kAMapCoverage != 0)
        throw FormatError("ROOT: ibFileEof does not end an AMap range");
      amapCount_ = (root.ibFileEof - kFirstAMapOffset) / kAMapCoverage;
      if (root.ibAMapLast != AMapOffset(amapCount_ - 1)) throw FormatError("ROOT: ibAMapLast is not the last AMap");
      used_.Reset(amapCount_ * 496 * 8);
    }

    // The BBT is walked twice, first to count it, so the list of blocks is
    // made at its size once.
    std::vector<NdbReader::PageVisit> pages;
    size_t blockCount = 0;
    reader_.ForEachBlock([&](const BbtEntry&) { ++blockCount; });
    blocks_.reserve(blockCount);
    reader_.ForEachBlock(
        [&](const BbtEntry& b) {
          if (b.ref.bid & 1) throw FormatError("BBT: block " + Hex(b.ref.bid) + " has the reserved bit set");
          if (b.ref.ib % l.blockAlign != 0)
            throw FormatError("BBT: block " + Hex(b.ref.bid) + " at " + Hex(b.ref.ib) + " is not " +
                              std::to_string(l.blockAlign) + "-byte aligned");
          Use(b.ref.ib, BlockFootprint(l, b.cb), [&] { return "block " + Hex(b.ref.bid); });
          if (l.fourK && b.cbInflated != b.cb) ++report_.compressedBlocks;
          blocks_.push_back(Pack(b));
        },
        &pages);
    report_.bbtLevels = pages.empty() ? 0 : pages.front().level + 1;
    const size_t bbtPages = pages.size();
    report_.blocks = blocks_.size();

    // Nodes and their trees are checked as the NBT walk hands them on; the
    // data blocks are read apart from the walk. A file we wrote must refer
    // to every block it lists, so its blocks are read while the NBT is
    // walked and the counts and maps checked; in Outlook's files only the
    // blocks the walk found referenced are read, after it. The faults come
    // in the same order either way: the walk's, the blocks', the counts',
    // the maps'.
    std::atomic<bool> walkFailed{false};
    std::exception_ptr blocksFault;
    std::jthread blocksBeside;
    if (options_.exactAllocation) {
      try {
        blocksBeside = std::jthread([&] {
          try {
            CheckDataBlocks(walkFailed);
          } catch (...) {
            blocksFault = std::current_exception();
          }
        });
      } catch (const std::system_error&) {
        // No thread to spare: the blocks are read after the walk.
      }
    }
    try {
      reader_.ForEachNode(
          [&](const NbtEntry& n) {
            path_.assign(1, n.nid);
            if (n.bidData) CheckData(n.bidData, 0);
            if (n.bidSub) CheckSubnodes(n.bidSub, 0);
            ++report_.nodes;
          },
          &pages);
      report_.nbtLevels = pages.size() > bbtPages ? pages[bbtPages].level + 1 : 0;
      for (const auto& p : pages) Use(p.ref.ib, l.pageSize, [&] { return "BTPAGE " + Hex(p.ref.bid); });
      report_.btreePages = pages.size();
    } catch (...) {
      walkFailed = true;
      throw;
    }
    if (!blocksBeside.joinable()) CheckDataBlocks(walkFailed);
    std::exception_ptr laterFault;
    try {
      CheckReferenceCounts();
      if (!l.fourK) CheckMaps();
    } catch (...) {
      laterFault = std::current_exception();
    }
    if (blocksBeside.joinable()) blocksBeside.join();
    if (blocksFault) std::rethrow_exception(blocksFault);
    if (laterFault) std::rethrow_exception(laterFault);
    return report_;
  }

 private:
  // What the checks keep of a BBT entry, in 16 bytes: a large file lists
  // millions of blocks. BIDs are kept without their reserved bit 0 and
  // offsets in 64-byte units, which covers 2^33 BIDs and 256 GB of file.
  struct KnownBlock {
    uint32_t bidHalf = 0;
    uint32_t ibUnits = 0;
    uint16_t cb = 0;
    uint16_t cRef = 0;
    uint16_t cbInflated = 0;
    uint16_t refs = 0;  // the references found, held at 65,535 at most
  };
  static KnownBlock Pack(const BbtEntry& b) {
    if ((b.ref.bid >> 1) > UINT32_MAX || b.ref.ib / kBlockAlign > UINT32_MAX)
      throw FormatError("BBT: block " + Hex(b.ref.bid) + " at " + Hex(b.ref.ib) + " lies past what the check can list");
    return {uint32_t(b.ref.bid >> 1), uint32_t(b.ref.ib / kBlockAlign), b.cb, b.cRef, b.cbInflated, 0};
  }
  static BbtEntry Unpack(const KnownBlock& k) {
    return {{uint64_t(k.bidHalf) << 1, uint64_t(k.ibUnits) * kBlockAlign}, k.cb, k.cRef, k.cbInflated};
  }

  // The BBT comes in key order, so a block is found by a binary search and
  // its references counted beside it. The blocks of a tree were mostly made
  // one after the other, so they are first looked for near the block found
  // last.
  BbtEntry Find(uint64_t bid) {
    const auto byBid = [](const KnownBlock& e, uint32_t key) { return e.bidHalf < key; };
    const uint32_t key = uint32_t(bid >> 1);
    auto it = blocks_.end();
    if ((bid >> 1) <= UINT32_MAX) {
      const auto nearFirst = blocks_.begin() + std::min(lastFound_ - std::min<size_t>(lastFound_, 32), blocks_.size());
      const auto nearLast = blocks_.begin() + std::min(lastFound_ + 32, blocks_.size());
      if (nearFirst != nearLast && nearFirst->bidHalf <= key && key <= (nearLast - 1)->bidHalf)
        it = std::lower_bound(nearFirst, nearLast, key, byBid);
      else
        it = std::lower_bound(blocks_.begin(), blocks_.end(), key, byBid);
    }
    if (it == blocks_.end() || (uint64_t(it->bidHalf) << 1) != bid)
      throw FormatError(Where() + ": block " + Hex(bid) + " is not in the BBT");
    if (it->refs < UINT16_MAX) ++it->refs;
    lastFound_ = size_t(it - blocks_.begin());
    return Unpack(*it);
  }

  // cRef counts the references to a block, one more than the nodes, data
  // trees and subnode trees that list it; a block nothing lists is lost
  // space. Outlook's files keep counts of their own, so only a floor is
  // checked there.
  void CheckReferenceCounts() {
    for (const KnownBlock& b : blocks_) {
      const uint64_t refs = b.refs;
      const auto what = [&] { return "BBT: block " + Hex(uint64_t(b.bidHalf) << 1); };
      if (options_.exactAllocation) {
        if (refs == 0) throw FormatError(what() + " is referenced by nothing");
        if (b.cRef != refs + 1)
          throw FormatError(what() + ": cRef " + std::to_string(b.cRef) + " but " + std::to_string(refs) +
                            " references");
      } else if (refs > 0 && b.cRef < refs) {
        throw FormatError(what() + ": cRef " + std::to_string(b.cRef) + " but " + std::to_string(refs) + " references");
      }
    }
  }

  // The size of a data block's data as its BBT entry tells it; the block
  // pass proves that the block holds that much.
  static uint64_t DataSize(const BbtEntry& e) { return e.cbInflated != 0 && e.cbInflated != e.cb ? e.cbInflated : e.cb; }

  // Reads and checks the data blocks (the XBLOCKs and subnode blocks are
  // read as their trees are checked): every one when all must be
  // referenced, else those the walk found referenced. As many threads as
  // the cores allow, at most two, each take a run of BIDs and so of the
  // file in order; the file's first fault in BID order is raised whatever
  // the threads' timing. Only the walk writes refs, so they are only read
  // once it is over.
  void CheckDataBlocks(const std::atomic<bool>& stop) {
    const auto toCheck = [&](size_t i) {
      return !(blocks_[i].bidHalf & (kBidInternal >> 1)) && (options_.exactAllocation || blocks_[i].refs > 0);
    };
    const int threads = options_.threads > 0 ? options_.threads : UsableCores(2);
    VisitInOrderedShares(
        blocks_.size(), threads,
        [&](size_t i) { return toCheck(i) ? BlockFootprint(reader_.layout(), blocks_[i].cb) : 0; },
        [&](size_t i) {
          if (!toCheck(i) || stop.load(std::memory_order_relaxed)) return;
          const BbtEntry e = Unpack(blocks_[i]);
          if (reader_.CheckBlock(e) != DataSize(e))
            throw FormatError("block " + Hex(e.ref.bid) + " at " + Hex(e.ref.ib) +
                              ": cbInflated differs between the BBT and the trailer");
        });
  }

  // Returns the number of data bytes below bid.
  uint64_t CheckData(uint64_t bid, int depth) {
    const BbtEntry e = Find(bid);
    if (!(bid & kBidInternal)) return DataSize(e);
    const Bytes data = reader_.ReadBlock(e);
    const XBlock x = DecodeXBlock(reader_.layout(), data.data(), data.size());
    if (depth == 0 && x.cLevel > report_.deepestDataTree) report_.deepestDataTree = x.cLevel;
    if (depth > 0 && x.cLevel != 1) throw FormatError(Where() + ": XBLOCK " + Hex(bid) + " below an XBLOCK");
    uint64_t total = 0;
    for (uint64_t child : x.bids) {
      if (x.cLevel == 1 && (child & kBidInternal)) throw FormatError(Where() + ": XBLOCK lists an internal block");
      total += x.cLevel == 1 ? DataSize(Find(child)) : CheckData(child, depth + 1);
    }
    if (total != x.lcbTotal)
      throw FormatError(Where() + ": XBLOCK " + Hex(bid) + " lcbTotal " + std::to_string(x.lcbTotal) + " but its blocks hold " +
                        std::to_string(total));
    return total;
  }

  void CheckSubnodes(uint64_t bid, int depth) {
    if (depth > 8) throw FormatError(Where() + ": subnodes nested too deep");
    const BbtEntry e = Find(bid);
    if (!(bid & kBidInternal)) throw FormatError(Where() + ": subnode block " + Hex(bid) + " is not internal");
    const Bytes data = reader_.ReadBlock(e);
    const SubnodeBlock s = DecodeSubnodeBlock(reader_.layout(), data.data(), data.size());
    uint32_t last = 0;
    for (size_t i = 0; i < s.leaves.size(); ++i) {
      const auto& sl = s.leaves[i];
      if (i && sl.nid <= last) throw FormatError(Where() + ": subnodes out of order");
      last = sl.nid;
      path_.push_back(sl.nid);
      if (sl.bidData) CheckData(sl.bidData, 0);
      if (sl.bidSub) CheckSubnodes(sl.bidSub, depth + 1);
      path_.pop_back();
    }
    for (const auto& si : s.children) CheckSubnodes(si.bid, depth + 1);
  }

  // The node being checked and the subnodes down to the one at hand, as a
  // fault names them; the text is only made for a fault.
  std::string Where() const {
    std::string text = "node " + Hex(path_.empty() ? 0 : path_.front());
    for (size_t i = 1; i < path_.size(); ++i) text += " subnode " + Hex(path_[i]);
    return text;
  }

  // what() names the user of the bytes; it is only asked for a fault.
  template <typename What>
  void Use(uint64_t ib, uint64_t size, What&& what) {
    const uint64_t unit = reader_.layout().blockAlign;
    if (ib < dataStart_ || ib + size > reader_.header().root.ibFileEof)
      throw FormatError(what() + " at " + Hex(ib) + " lies outside the mapped ranges");
    const uint64_t first = (ib - dataStart_) / unit;
    const uint64_t last = (ib + size - dataStart_ + unit - 1) / unit;
    if (!used_.MarkRange(first, last)) throw FormatError(what() + " at " + Hex(ib) + " overlaps other data");
  }

  void CheckMapPage(uint64_t ib, uint8_t ptype, Bytes& page) {
    const Layout& l = reader_.layout();
    page = reader_.ReadRaw(ib, kPageSize);
    const PageTrailer t = DecodePageTrailer(l, page.data());
    const std::string what = "map page at " + Hex(ib);
    if (t.ptype != ptype) throw FormatError(what + ": ptype " + Hex(t.ptype) + ", expected " + Hex(ptype));
    if (t.dwCRC != ComputeCrc(0, page.data(), l.pageDataSize)) throw FormatError(what + ": trailer CRC mismatch");
    if (t.wSig != 0) throw FormatError(what + ": wSig is not zero");
  }

  void CheckMaps() {
    const Layout& l = reader_.layout();
    uint64_t freeBytes = 0;
    Bytes page;
    for (uint64_t k = 0; k < amapCount_; ++k) {
      const uint64_t base = AMapOffset(k);
      // The map pages reserve themselves.
      std::vector<std::pair<uint64_t, uint8_t>> maps = {{base, kPageAMap}};
      if (HasPMap(k)) maps.push_back({base + kPageSize, kPagePMap});
      if (HasFMap(k)) maps.push_back({base + 2 * kPageSize, kPageFMap});
      if (HasFPMap(k)) maps.push_back({base + 3 * kPageSize, kPageFPMap});
      for (auto [ib, ptype] : maps) {
        if (ptype != kPageAMap) CheckMapPage(ib, ptype, page);
        Use(ib, kPageSize, [] { return std::string("map page"); });
      }
      CheckMapPage(base, kPageAMap, page);
      // Eight units a byte, compared a byte at a time; the first unit at
      // fault is named.
      const uint8_t* bits = page.data() + (l.unicode ? 0 : 4);
      for (size_t i = 0; i < 496; i += 8) freeBytes += uint64_t(64 - std::popcount(Get64(bits + i))) * kBlockAlign;
      for (size_t i = 0; i < 496; ++i) {
        const uint8_t marked = bits[i];
        const uint8_t inUse = used_.ByteAt(k * 496 + i);
        const uint8_t markedFree = inUse & ~marked;
        const uint8_t markedUnused = options_.exactAllocation && i >= ReservedPages(k) ? marked & ~inUse : 0;
        if (!(markedFree | markedUnused)) continue;
        const int bit = std::countl_zero(uint8_t(markedFree | markedUnused));
        const std::string where = "AMap at " + Hex(base) + ": bytes at " + Hex(base + (i * 8 + bit) * kBlockAlign);
        if (markedFree & (0x80 >> bit)) throw FormatError(where + " are in use but marked free");
        throw FormatError(where + " are marked allocated but nothing uses them");
      }
      ++report_.amapPages;
    }
    if (options_.exactAllocation && freeBytes != reader_.header().root.cbAMapFree)
      throw FormatError("ROOT: cbAMapFree " + std::to_string(reader_.header().root.cbAMapFree) + " but the AMaps free " +
                        std::to_string(freeBytes));
  }

  NdbReader reader_;
  VerifyOptions options_;
  VerifyReport report_;
  uint64_t amapCount_ = 0;
  uint64_t dataStart_ = kFirstAMapOffset;
  UnitBits used_;
  std::vector<KnownBlock> blocks_;  // in BID order
  size_t lastFound_ = 0;
  std::vector<uint32_t> path_;  // the node being checked, then its subnodes
};

}  // namespace

VerifyReport VerifyFile(const std::string& path, const VerifyOptions& options) {
  return Verifier(path, options).Run();
}

}  // namespace quillmere::pst::ndb
