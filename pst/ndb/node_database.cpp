/*
 * Reads a node database. On opening it decodes the header, refuses any crypt method other than
 * none and permute, and takes the layout the header names. Nodes and blocks are found by walking
 * the NBT and BBT through a page cache of kCacheSlots slots, each guarded by its own mutex, helped
 * by a per-thread memo of the last leaf found in each tree. Every block read checks the trailer's
 * cb and BID against the BBT, and the checked reads also check the CRC; compressed blocks are then
 * inflated and external blocks of permute-encrypted files decoded. On top of these, data trees are
 * flattened into lists of data-block BIDs and subnode trees into SLENTRY lists sorted by NID.
 */
#include "pst/ndb/node_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "pst/ndb/block_codec.h"
#include "pst/ndb/block_compression.h"
#include "pst/ndb/crc.h"
#include "pst/ndb/read_ahead.h"

namespace quillmere::pst::ndb {
namespace {

// The lowest bit of a BID is reserved; look-ups ignore it.
constexpr uint64_t kBidMask = ~uint64_t{1};

// Limits the nesting CollectSubnodes accepts for subnode blocks.
constexpr int kMaxBlockDepth = 8;

// Each database gets a number of its own, so a thread's leaf memo and read
// windows never mistake one database's bytes for another's.
std::atomic<uint64_t> g_nextDatabaseId{1};

}  // namespace

// layout_ starts as the Unicode layout and is replaced in Open by the one the header names.
NodeDatabase::NodeDatabase(const std::string& path) : id_(g_nextDatabaseId++), layout_(Layout::For(FileFormat::kUnicode)) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw FormatError("cannot open " + path + ": " + std::strerror(errno));
  Open();
}

// The object takes the descriptor over, and its destructor closes it.
NodeDatabase::NodeDatabase(int fd) : id_(g_nextDatabaseId++), fd_(fd), layout_(Layout::For(FileFormat::kUnicode)) {
  if (fd_ < 0) throw FormatError("no file to read");
  Open();
}

NodeDatabase::~NodeDatabase() {
  if (fd_ >= 0) ::close(fd_);
}

// The file must hold at least an ANSI header. Up to a Unicode header's worth is read, less when
// the file is shorter, and DecodeHeader is given the length read. All-ones in cacheIb_ marks an
// empty cache slot.
void NodeDatabase::Open() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw FormatError(std::string("cannot read the file: ") + std::strerror(errno));
  fileSize_ = uint64_t(st.st_size);
  if (fileSize_ < kHeaderSizeAnsi) throw FormatError("HEADER: file shorter than a header");
  uint8_t head[kHeaderSizeUnicode] = {};
  const size_t headSize = size_t(std::min<uint64_t>(fileSize_, kHeaderSizeUnicode));
  ReadAt(0, head, headSize);
  header_ = DecodeHeader(head, headSize);
  if (header_.crypt != CryptMethod::kNone && header_.crypt != CryptMethod::kPermute)
    throw FormatError("HEADER: bCryptMethod " + std::to_string(int(header_.crypt)) + " is not read here");
  layout_ = Layout::For(header_.format);
  cacheIb_.assign(kCacheSlots, ~uint64_t{0});
  cacheBytes_.reset(new uint8_t[kCacheSlots * layout_.pageSize]);
}

// The bounds test is written so it cannot overflow. Example: in a 1000-byte file, offset 900 with
// size 200 fails because 200 > 100.
void NodeDatabase::ReadAt(uint64_t offset, uint8_t* out, size_t size) {
  if (offset > fileSize_ || size > fileSize_ - offset)
    throw FormatError("read at " + Hex(offset) + " runs past the end of the file");
  ReadAhead(id_, fd_, fileSize_, offset, out, size);
}



// The caller holds the slot's lock. A hit is decided by the page's offset alone. The slot is
// marked empty before reading and filled only after CheckBtPage passes, so a failed read or check
// never leaves a bad page to be found later.
const uint8_t* NodeDatabase::Page(const BlockRef& ref, uint8_t ptype, size_t slot) {
  const size_t pageSize = layout_.pageSize;
  uint8_t* page = cacheBytes_.get() + slot * pageSize;
  if (cacheIb_[slot] == ref.ib) return page;
  // The fault's text is only made when there is a fault.
  auto what = [&] { return "BTPAGE " + Hex(ref.bid) + " at " + Hex(ref.ib); };
  if (ref.ib % pageSize != 0) throw FormatError(what() + ": ib not on a page boundary");
  cacheIb_[slot] = ~uint64_t{0};
  if (ref.ib > fileSize_ || pageSize > fileSize_ - ref.ib) throw FormatError(what() + ": runs past the end of the file");
  ReadAt(ref.ib, page, pageSize);
  CheckBtPage(layout_, page, ref, ptype);
  cacheIb_[slot] = ref.ib;
  return page;
}

// The entries are copied while the lock is held, so the caller keeps them after the slot holds
// another page.
Bytes NodeDatabase::PageEntries(const BlockRef& ref, uint8_t ptype, BtPageInfo& info) {
  const size_t slot = SlotOf(ref);
  std::lock_guard<std::mutex> lock(LockOf(slot));
  const uint8_t* page = Page(ref, ptype, slot);
  info = DecodeBtPageInfo(layout_, page);
  return Bytes(page, page + size_t(info.cEnt) * info.cbEnt);
}

namespace {

// The leaf page of a B-tree that a thread last found a key in. Keys are
// mostly looked up in order (a folder's messages, their blocks), so the
// next key is usually in the same leaf, which is then searched without
// walking down the tree or touching the shared cache.
struct LeafMemo {
  // 0 means the memo holds nothing, since database ids start at 1.
  uint64_t database = 0;
  uint64_t firstKey = 0;
  uint64_t lastKey = 0;
  BtPageInfo info;
  // Sized for the largest page, so a leaf of any layout fits.
  uint8_t entries[kPageSize4k];
};

// Each thread has one memo for the BBT and one shared by every other page type.
LeafMemo& LeafMemoOf(uint8_t ptype) {
  thread_local LeafMemo memos[2];
  return memos[ptype == kPageBBT ? 0 : 1];
}

// BBT keys drop the reserved low bit. NBT keys are NIDs, so only the low 32 bits of the wide value
// count.
uint64_t KeyAt(const Layout& l, const uint8_t* entries, size_t cbEnt, size_t i, uint8_t ptype) {
  const uint64_t k = GetWide(entries + i * cbEnt, l.unicode);
  return ptype == kPageBBT ? (k & kBidMask) : uint32_t(k);
}

// The last of cEnt entries whose key is not above `key` (the first when
// all are above it).
size_t LastNotAbove(const Layout& l, const uint8_t* entries, const BtPageInfo& info, uint8_t ptype, uint64_t key) {
  // lo always points at an entry whose key is not above key, or at entry 0. Example: with keys 10,
  // 20, 30, 40 and key 25 it returns 1; with key 5 it returns 0. Callers make sure cEnt is not 0.
  size_t lo = 0, hi = info.cEnt;
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (KeyAt(l, entries, info.cbEnt, mid, ptype) <= key) lo = mid; else hi = mid;
  }
  return lo;
}

}  // namespace

// A hit in the memo needs no lock and no walk. Otherwise the walk goes down from the root, locking
// one page at a time, and follows the last entry whose key is not above key.
bool NodeDatabase::FindLeaf(const BlockRef& root, uint8_t ptype, uint64_t key, uint8_t* entry) {
  const size_t leafSize = ptype == kPageBBT ? layout_.bbtEntrySize : layout_.nbtEntrySize;
  LeafMemo& memo = LeafMemoOf(ptype);
  if (memo.database == id_ && key >= memo.firstKey && key <= memo.lastKey) {
    const size_t i = LastNotAbove(layout_, memo.entries, memo.info, ptype, key);
    if (KeyAt(layout_, memo.entries, memo.info.cbEnt, i, ptype) == key) {
      std::memcpy(entry, memo.entries + i * memo.info.cbEnt, leafSize);
      return true;
    }
    // Not there: the walk from the root has the last word.
  }
  BlockRef ref = root;
  // The depth limit ends the walk when page references go round in a cycle or the tree is too
  // deep.
  for (int depth = 0; depth <= kMaxTreeDepth; ++depth) {
    const size_t slot = SlotOf(ref);
    std::lock_guard<std::mutex> lock(LockOf(slot));
    const uint8_t* page = Page(ref, ptype, slot);
    const BtPageInfo info = DecodeBtPageInfo(layout_, page);
    if (info.cEnt == 0) return false;
    const size_t i = LastNotAbove(layout_, page, info, ptype, key);
    const uint8_t* found = page + i * info.cbEnt;
    const uint64_t foundKey = KeyAt(layout_, page, info.cbEnt, i, ptype);
    if (info.cLevel == 0) {
      // The memo counts as empty while it is being rewritten, and holds this database's id only
      // once it is complete.
      memo.database = 0;
      std::memcpy(memo.entries, page, size_t(info.cEnt) * info.cbEnt);
      memo.info = info;
      memo.firstKey = KeyAt(layout_, page, info.cbEnt, 0, ptype);
      memo.lastKey = KeyAt(layout_, page, info.cbEnt, info.cEnt - 1u, ptype);
      memo.database = id_;
      if (foundKey != key) return false;
      // CheckBtPage made sure a leaf entry is at least this large.
      std::memcpy(entry, found, leafSize);
      return true;
    }
    // Even the first key on this page is above key, so no page below it can hold key.
    if (foundKey > key) return false;
    ref = DecodeBtEntry(layout_, found).child;
  }
  throw FormatError("B-tree deeper than 16 levels");
}

std::optional<NbtEntry> NodeDatabase::FindNode(uint32_t nid) {
  uint8_t entry[kMaxLeafEntry];
  if (!FindLeaf(header_.root.nbt, kPageNBT, nid, entry)) return std::nullopt;
  return DecodeNbtEntry(layout_, entry);
}

std::optional<BbtEntry> NodeDatabase::FindBlock(uint64_t bid) {
  uint8_t entry[kMaxLeafEntry];
  // The reserved bit is dropped, so two BIDs that differ only there find the same entry.
  if (!FindLeaf(header_.root.bbt, kPageBBT, bid & kBidMask, entry)) return std::nullopt;
  return DecodeBbtEntry(layout_, entry);
}

// The whole footprint is read (data, padding and trailer), then out is cut back to the cb stored
// bytes. cb is checked first, so the read is never larger than one block. Neither the CRC nor the
// data is looked at here.
void NodeDatabase::ReadStoredBlockInto(const BbtEntry& entry, ReadBuffer& out, BlockTrailer* trailer) {
  auto what = [&] { return "block " + Hex(entry.ref.bid) + " at " + Hex(entry.ref.ib); };
  if (entry.cb > layout_.maxBlockData) throw FormatError(what() + ": cb larger than a block holds");
  const uint64_t footprint = BlockFootprint(layout_, entry.cb);
  uint8_t* raw = out.Resize(footprint);
  ReadAt(entry.ref.ib, raw, footprint);
  const BlockTrailer t = DecodeBlockTrailer(layout_, raw, footprint);
  if (t.cb != entry.cb) throw FormatError(what() + ": trailer cb differs from the BBT");
  if ((t.bid & kBidMask) != (entry.ref.bid & kBidMask)) throw FormatError(what() + ": trailer bid differs from the BBT");
  if (trailer) *trailer = t;
  out.Resize(entry.cb);
}

Bytes NodeDatabase::ReadStoredBlock(const BbtEntry& entry, BlockTrailer* trailer) {
  thread_local ReadBuffer stored;
  ReadStoredBlockInto(entry, stored, trailer);
  return Bytes(stored.data(), stored.data() + stored.size());
}

void NodeDatabase::ReadBlockInto(uint64_t bid, ReadBuffer& out) {
  const auto entry = FindBlock(bid);
  if (!entry) throw FormatError("block " + Hex(bid) + " is not in the BBT");
  BlockTrailer trailer;
  ReadStoredBlockInto(*entry, out, &trailer);
  if (trailer.Compressed()) {
    // The stored bytes go aside while they are inflated into `out`; the
    // two buffers then trade places, so neither is given up.
    thread_local ReadBuffer stored;
    // The swap leaves the stored bytes in the thread's own buffer, and inflating into out sized to
    // cbInflated leaves out holding the block's data.
    std::swap(stored, out);
    InflateBlockInto(stored.data(), stored.size(), out.Resize(trailer.cbInflated), trailer.cbInflated);
  }
  // Only external blocks are encoded; XBLOCKs and subnode blocks are read as they are stored.
  if (!(bid & kBidInternal) && header_.crypt == CryptMethod::kPermute) DecodePermuted(out.data(), out.size());
}

Bytes NodeDatabase::ReadBlock(uint64_t bid) {
  thread_local ReadBuffer block;
  ReadBlockInto(bid, block);
  return Bytes(block.data(), block.data() + block.size());
}

// The CRC is computed over the stored bytes. It is returned only when the bytes in out are those
// same bytes, neither inflated nor decoded, so a caller copying the block can hand it to
// NdbWriter::WriteBlock as crc.
std::optional<uint32_t> NodeDatabase::ReadCheckedBlockInto(uint64_t bid, ReadBuffer& out) {
  const auto entry = FindBlock(bid);
  if (!entry) throw FormatError("block " + Hex(bid) + " is not in the BBT");
  BlockTrailer trailer;
  ReadStoredBlockInto(*entry, out, &trailer);
  if (trailer.dwCRC != ComputeCrc(0, out.data(), out.size()))
    throw FormatError("block " + Hex(bid) + " at " + Hex(entry->ref.ib) + ": trailer CRC mismatch");
  std::optional<uint32_t> crc = trailer.dwCRC;
  if (trailer.Compressed()) {
    thread_local ReadBuffer stored;
    std::swap(stored, out);
    InflateBlockInto(stored.data(), stored.size(), out.Resize(trailer.cbInflated), trailer.cbInflated);
    crc.reset();
  }
  if (!(bid & kBidInternal) && header_.crypt == CryptMethod::kPermute) {
    DecodePermuted(out.data(), out.size());
    crc.reset();
  }
  return crc;
}

Bytes NodeDatabase::ReadCheckedBlock(uint64_t bid) {
  thread_local ReadBuffer block;
  ReadCheckedBlockInto(bid, block);
  return Bytes(block.data(), block.data() + block.size());
}

size_t NodeDatabase::BlockDataSize(uint64_t bid) {
  const auto entry = FindBlock(bid);
  if (!entry) throw FormatError("block " + Hex(bid) + " is not in the BBT");
  // Outside the 4 KB-page format blocks are never compressed, so the BBT's cb is the size.
  if (!layout_.fourK) return entry->cb;
  // Only the trailer says how large a compressed block inflates.
  const uint64_t footprint = BlockFootprint(layout_, entry->cb);
  uint8_t trailer[32];
  // Only the trailer at the end of the footprint is read, not the block's data.
  ReadAt(entry->ref.ib + footprint - layout_.blockTrailerSize, trailer, layout_.blockTrailerSize);
  const BlockTrailer t = DecodeBlockTrailer(layout_, trailer, layout_.blockTrailerSize);
  return t.Compressed() ? t.cbInflated : entry->cb;
}

Bytes NodeDatabase::ReadRaw(uint64_t offset, size_t size) {
  Bytes out(size);
  ReadAt(offset, out.data(), size);
  return out;
}

// An external BID is a data block and is listed as it is. An internal one is an XBLOCK: at depth 0
// its cLevel must not be 0, and at depth 1 it must be 1. Example: an XXBLOCK at depth 0 lists
// XBLOCKs, which then list data blocks at depth 2.
void NodeDatabase::CollectDataBlocks(uint64_t bid, int depth, std::vector<uint64_t>& out) {
  if (!(bid & kBidInternal)) {
    out.push_back(bid);
    return;
  }
  if (depth >= 2) throw FormatError("XBLOCK " + Hex(bid) + ": nested deeper than an XXBLOCK");
  const Bytes data = ReadBlock(bid);
  const XBlock x = DecodeXBlock(layout_, data.data(), data.size());
  if (depth == 0 ? x.cLevel == 0 : x.cLevel != 1) throw FormatError("XBLOCK " + Hex(bid) + ": cLevel out of step");
  // Every block takes at least 64 bytes of the file: a tree listing more
  // blocks than that lists some of them again.
  if (out.size() + x.bids.size() > fileSize_ / layout_.blockAlign) throw FormatError("XBLOCK " + Hex(bid) + ": lists more blocks than the file holds");
  for (uint64_t child : x.bids) {
    if (x.cLevel == 1 && (child & kBidInternal)) throw FormatError("XBLOCK " + Hex(bid) + ": lists an internal block");
    if (x.cLevel == 2 && !(child & kBidInternal)) throw FormatError("XXBLOCK " + Hex(bid) + ": lists a data block");
    CollectDataBlocks(child, depth + 1, out);
  }
}

std::vector<uint64_t> NodeDatabase::DataBlockIds(uint64_t bidData) {
  std::vector<uint64_t> out;
  DataBlockIdsInto(bidData, out);
  return out;
}

void NodeDatabase::DataBlockIdsInto(uint64_t bidData, std::vector<uint64_t>& out) {
  out.clear();
  // A node without data gives an empty list.
  if (bidData == 0) return;
  CollectDataBlocks(bidData, 0, out);
}

Bytes NodeDatabase::ReadNodeData(uint64_t bidData) {
  const std::vector<uint64_t> bids = DataBlockIds(bidData);
  // A single block is returned as it is, without a second copy; otherwise the blocks are joined in
  // tree order.
  if (bids.size() == 1) return ReadBlock(bids[0]);
  Bytes out;
  for (uint64_t bid : bids) {
    const Bytes block = ReadBlock(bid);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// An SLBLOCK's entries are added to out. An SIBLOCK is accepted only at depth 0 and leads to
// SLBLOCKs at depth 1.
void NodeDatabase::CollectSubnodes(uint64_t bid, int depth, std::vector<SlEntry>& out) {
  if (depth > kMaxBlockDepth) throw FormatError("SIBLOCK " + Hex(bid) + ": nested too deep");
  thread_local ReadBuffer data;
  ReadBlockInto(bid, data);
  const SubnodeBlockHeader h = DecodeSubnodeBlockHeader(layout_, data.data(), data.size());
  const uint8_t* p = data.data() + layout_.slBlockHeader;
  if (h.cLevel == 0) {
    for (uint16_t i = 0; i < h.cEnt; ++i, p += layout_.slEntrySize) out.push_back(DecodeSlEntry(layout_, p));
    return;
  }
  // An SIBLOCK lists SLBLOCKs only.
  if (depth > 0) throw FormatError("SIBLOCK " + Hex(bid) + ": below another SIBLOCK");
  // Its entries are taken out first: reading an SLBLOCK reuses `data`.
  std::vector<uint64_t> children;
  for (uint16_t i = 0; i < h.cEnt; ++i, p += layout_.siEntrySize) children.push_back(DecodeSiEntry(layout_, p).bid);
  for (uint64_t child : children) CollectSubnodes(child, depth + 1, out);
}

std::vector<SlEntry> NodeDatabase::ReadSubnodes(uint64_t bidSub) {
  std::vector<SlEntry> out;
  ReadSubnodesInto(bidSub, out);
  return out;
}

void NodeDatabase::ReadSubnodesInto(uint64_t bidSub, std::vector<SlEntry>& out) {
  out.clear();
  if (bidSub == 0) return;
  CollectSubnodes(bidSub, 0, out);
  const auto byNid = [](const SlEntry& a, const SlEntry& b) { return a.nid < b.nid; };
  // Sorted only when needed, because the entries of SLBLOCKs under an SIBLOCK are usually already
  // in order.
  if (!std::is_sorted(out.begin(), out.end(), byNid)) std::sort(out.begin(), out.end(), byNid);
}

}  // namespace quillmere::pst::ndb
