/*
 * Writes a node database front to back. Allocate hands out file offsets in rising order, and
 * blocks and pages are encoded into an in-memory buffer that starts at bufferBase_ and goes to the
 * file once it holds 256 KB; bytes that land behind the buffer are written with pwrite directly.
 * Outside the 4 KB-page format, each AMap range keeps a bitmap of 64-byte units in use. When an
 * allocation does not fit, the range is closed, which writes its AMap page and records its free
 * bytes and longest free run, and the next range opens. Finish sorts the nodes, builds the NBT and
 * BBT bottom-up from the compact block list, writes the maps and header, then sizes and closes the
 * file. MarkNow and Rollback let a caller drop the blocks written since a mark.
 */
#include "pst/ndb/ndb_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>

#include "pst/ndb/block_compression.h"
#include "pst/ndb/crc.h"

namespace quillmere::pst::ndb {
namespace {

// FlushWhenFull runs after every write into the buffer, so the buffer holds at most this much plus
// the last block or page written.
constexpr size_t kFlushThreshold = 256u << 10;
// Each time another 16 MB has been flushed, the writeback starter is told to begin writing out the
// file up to the flushed end.
constexpr uint64_t kWritebackStep = 16u << 20;

// Sets the bits of units [from, to). Example: from 3, to 10 sets 0x10, 0x08, 0x04, 0x02 and 0x01
// in byte 0 (units 3 to 7) and 0x80 and 0x40 in byte 1 (units 8 and 9).
void MarkBits(std::array<uint8_t, 496>& bits, uint64_t from, uint64_t to) {
  // from, to: 64-byte unit indices inside the range; MSB of a byte is its first unit.
  for (uint64_t u = from; u < to; ++u) bits[u / 8] |= uint8_t(0x80 >> (u % 8));
}

}  // namespace

// compress_ only takes effect for the 4 KB-page layout. With exclusive the open fails if the file
// exists; otherwise an existing file is truncated.
NdbWriter::NdbWriter(const std::string& path, FileFormat format, bool compress, bool exclusive)
    : layout_(Layout::For(format)),
      format_(format),
      compress_(compress && layout_.fourK),
      fd_(::open(path.c_str(), O_RDWR | O_CREAT | (exclusive ? O_EXCL : O_TRUNC) | O_CLOEXEC, 0644)),
      path_(path),
      writeback_(fd_) {
  if (fd_ < 0) throw WriteError("cannot create " + path + ": " + std::strerror(errno));
  // Room for a chunk and the block that takes it past the threshold, so
  // the buffer is allocated once.
  buffer_.Resize(kFlushThreshold + (64u << 10));
  // Clear leaves the buffer empty, so the first byte written lands at bufferBase_ 0.
  buffer_.Clear();
  // 4 KB-page files have no maps, so their data starts at a fixed offset; the other formats open
  // the first AMap range, which puts pos_ after that range's reserved pages.
  if (layout_.fourK)
    pos_ = kFirstDataOffset4k;
  else
    OpenRange();
}

// Finish sets fd_ to -1 once it has closed the file, so only an unfinished writer closes the file
// here.
NdbWriter::~NdbWriter() {
  writeback_.Stop();
  if (fd_ >= 0) ::close(fd_);
}

// Page BIDs run 1, 3, 5, and so on, apart from the block BIDs (4, 8, 12, …). The next one goes
// into the header as bidNextP.
uint64_t NdbWriter::NextPageBid() {
  const uint64_t bid = nextPageBid_;
  nextPageBid_ += 2;
  return bid;
}

// Starts the bitmap afresh with only the range's reserved map pages marked as used, each page
// being kPageSize / kBlockAlign units, and puts pos_ right after them.
void NdbWriter::OpenRange() {
  amapBits_.fill(0);
  const uint64_t pages = ReservedPages(amapIndex_);
  MarkBits(amapBits_, 0, pages * (kPageSize / kBlockAlign));
  const uint64_t base = AMapOffset(amapIndex_);
  pos_ = base + pages * kPageSize;
  // The PMap is deprecated; its bits stay all set. FMaps and FPMaps are
  // written at the end, when the ranges they describe are known.
  if (HasPMap(amapIndex_)) {
    std::array<uint8_t, 500> all;
    all.fill(0xFF);
    WriteMapPage(base + kPageSize, kPagePMap, all.data());
  }
}

// Counts the clear bits over all 3968 units and the longest unbroken run of them. Example: used, 3
// free, used, 5 free, then all used gives 8 free units and a longest run of 5. The free units are
// added to cbAMapFree_ in bytes.
void NdbWriter::CloseRange() {
  uint64_t freeUnits = 0, run = 0, longest = 0;
  for (size_t u = 0; u < 496 * 8; ++u) {
    if (amapBits_[u / 8] & (0x80 >> (u % 8))) {
      run = 0;
    } else {
      ++freeUnits;
      longest = std::max(longest, ++run);
    }
  }
  cbAMapFree_ += freeUnits * kBlockAlign;
  // The cap keeps the run within one byte for the FMap. There is one entry per closed range, in
  // range order, and FinishMaps reads them by AMap index.
  longestFree_.push_back(uint8_t(std::min<uint64_t>(longest, 255)));
  WriteMapPage(AMapOffset(amapIndex_), kPageAMap, amapBits_.data());
}

// The page starts zeroed, so the bytes after the 496 map bytes stay zero. SealPage is given the
// offset both as the page's BID and as its place.
void NdbWriter::WriteMapPage(uint64_t ib, uint8_t ptype, const uint8_t* bits) {
  std::array<uint8_t, kPageSize> page{};
  // ANSI map pages start with four bytes of padding.
  std::memcpy(page.data() + (layout_.unicode ? 0 : 4), bits, 496);
  SealPage(layout_, page.data(), ptype, ib, ib);
  Put(ib, page.data(), page.size());
}

// For the 4 KB-page format this only aligns and advances pos_. Otherwise it loops: when the
// aligned block fits in the current range, its units are marked and pos_ moves past it; when it
// does not, the range is closed, the next one opens and the allocation is tried again there.
uint64_t NdbWriter::Allocate(uint64_t size, uint64_t align) {
  if (layout_.fourK) {
    const uint64_t start = AlignUp(pos_, align);
    pos_ = start + size;
    return start;
  }
  for (;;) {
    const uint64_t start = AlignUp(pos_, align);
    const uint64_t base = AMapOffset(amapIndex_);
    if (start + size <= base + kAMapCoverage) {
      // Example: with start = base + 1024 and size 192, units 16 to 18 are marked (the range [16,
      // 19)).
      MarkBits(amapBits_, (start - base) / kBlockAlign, (start + size - base) / kBlockAlign);
      pos_ = start + size;
      return start;
    }
    // A range starts with up to four reserved map pages (AMap, PMap, FMap and FPMap at base plus 0
    // to 3 pages). Anything larger than what remains after them could never fit even in a fresh
    // range, and the loop would keep opening ranges.
    if (size > kAMapCoverage - 4 * kPageSize) throw FormatError("allocation larger than an AMap range");
    CloseRange();
    ++amapIndex_;
    OpenRange();
  }
}

// At or past bufferBase_ the bytes are copied into the buffer, which grows as needed. Example of
// the other case: with bufferBase_ 4096, offset 3584 and size 1024, the first 512 bytes are
// written to the file with pwrite and the other 512 go to the buffer by the recursive call.
void NdbWriter::Put(uint64_t offset, const uint8_t* data, size_t size) {
  if (offset >= bufferBase_) {
    std::memcpy(BufferAt(offset, size), data, size);
    FlushWhenFull();
    return;
  }
  // Behind the buffer (an AMap page of a range already flushed, or space
  // given back by Rollback): the part before the buffer goes straight to
  // the file.
  const size_t before = size_t(std::min<uint64_t>(size, bufferBase_ - offset));
  size_t done = 0;
  while (done < before) {
    const ssize_t n = ::pwrite(fd_, data + done, before - done, off_t(offset + done));
    // An interrupted call is retried, and a short write continues from where it stopped.
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is treated as a failure, since the loop would otherwise never end.
    if (n <= 0) throw WriteError("cannot write " + path_ + ": " + (n < 0 ? std::strerror(errno) : "nothing written"));
    done += size_t(n);
  }
  if (before < size) Put(bufferBase_, data + before, size - before);
}

// The caller must pass an offset at or past bufferBase_. Only the gap between the old end of the
// buffer and rel is zeroed; the caller fills [rel, rel + size) itself.
uint8_t* NdbWriter::BufferAt(uint64_t offset, size_t size) {
  const uint64_t rel = offset - bufferBase_;
  const size_t held = buffer_.size();
  if (held < rel + size) {
    uint8_t* bytes = buffer_.Resize(rel + size);
    if (held < rel) std::memset(bytes + held, 0, rel - held);
  }
  return buffer_.data() + rel;
}

void NdbWriter::FlushWhenFull() {
  if (buffer_.size() >= kFlushThreshold) FlushBuffer();
}

// Writes everything held at bufferBase_, with the same retry rules as Put, then moves the base
// past it. From then on, offsets below the new base go through Put's direct path.
void NdbWriter::FlushBuffer() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done, off_t(bufferBase_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw WriteError("cannot write " + path_ + ": " + (n < 0 ? std::strerror(errno) : "nothing written"));
    done += size_t(n);
  }
  bufferBase_ += buffer_.size();
  buffer_.Clear();
  // The disk starts on what is written as the copy goes on, so the fsync
  // that ends the file finds little left to write.
  if (bufferBase_ - writebackFrom_ >= kWritebackStep) {
    writeback_.StartUpTo(bufferBase_);
    writebackFrom_ = bufferBase_;
  }
}

// BIDs start at 4 and step by 4. Compression applies only to external blocks that are not empty,
// and only when compress_ is set. An empty result from DeflateBlock means the block is stored as
// it is, and cbInflated 0 marks it as not compressed.
uint64_t NdbWriter::WriteBlock(const uint8_t* data, size_t cb, bool internal, std::optional<uint32_t> crc) {
  const uint64_t bid = nextBid_ | (internal ? kBidInternal : 0);
  nextBid_ += 4;
  Bytes deflated;
  if (compress_ && !internal && cb > 0) deflated = DeflateBlock(data, cb);
  const uint16_t cbInflated = deflated.empty() ? 0 : uint16_t(cb);
  const uint8_t* stored = deflated.empty() ? data : deflated.data();
  // A CRC given by the caller describes the uncompressed bytes, so it no longer fits once the
  // stored bytes are deflated.
  if (!deflated.empty()) crc.reset();
  const size_t cbStored = deflated.empty() ? cb : deflated.size();
  const uint64_t footprint = BlockFootprint(layout_, cbStored);
  const uint64_t ib = Allocate(footprint, layout_.blockAlign);
  if (ib >= bufferBase_) {
    // Straight into the buffer, the common case.
    EncodeBlockInto(layout_, stored, cbStored, bid, ib, cbInflated, BufferAt(ib, footprint), crc);
    FlushWhenFull();
  } else {
    // The space lies behind the buffer, which can happen after a Rollback. The block is encoded
    // into its own bytes and written through Put.
    const Bytes block = EncodeBlock(layout_, stored, cbStored, bid, ib, cbInflated, crc);
    Put(ib, block.data(), block.size());
  }
  // BIDs only rise, even across Rollback, so blocks_ stays in BID order and Finish builds the BBT
  // from it without sorting.
  blocks_.push_back(Pack(bid, ib, uint16_t(cbStored), cbInflated));
  return bid;
}

// The BID is kept halved and the offset in 64-byte units, each in 32 bits. Example: bid 0x1A at ib
// 0x4C0 packs to bidHalf 0xD and ibUnits 19.
NdbWriter::WrittenBlock NdbWriter::Pack(uint64_t bid, uint64_t ib, uint16_t cb, uint16_t cbInflated) {
  // 2^31 blocks, or 256 GB of file, is past any file a mail client makes.
  if ((bid >> 1) > UINT32_MAX) throw FormatError("BBT: more blocks than the writer can list");
  if (ib % kBlockAlign != 0 || ib / kBlockAlign > UINT32_MAX)
    throw FormatError("BBT: block offset " + std::to_string(ib) + " past what the writer can list");
  return {uint32_t(bid >> 1), uint32_t(ib / kBlockAlign), cb, cbInflated};
}

BbtEntry NdbWriter::Unpack(const WrittenBlock& b) {
  return {{uint64_t(b.bidHalf) << 1, uint64_t(b.ibUnits) * kBlockAlign}, b.cb, 2, b.cbInflated};
}

// blocks_ is cut back to the mark and pos_ is reset, but nextBid_ is not, so later BIDs never
// repeat a dropped one. Bytes already in the buffer or the file stay until later writes cover
// them.
void NdbWriter::Rollback(const Mark& mark) {
  if (finished_) throw FormatError("the file is already finished");
  blocks_.resize(std::min(blocks_.size(), mark.blocks));
  pos_ = mark.pos;
  if (layout_.fourK) return;
  // Ranges closed since the mark open again; their maps are written anew
  // when they close.
  amapIndex_ = mark.amapIndex;
  amapBits_ = mark.amapBits;
  cbAMapFree_ = mark.cbAMapFree;
  // Ranges closed after the mark lose their longest-run entries. Their AMap pages, already
  // written, are written again when the range closes once more.
  longestFree_.resize(mark.closedRanges);
}

// No leaves gives one zero-byte block, and a single leaf is returned as it is. Otherwise leaves go
// into XBLOCKs of up to perX each, and if there is more than one XBLOCK, an XXBLOCK is put over
// them. Example: 2·perX + 1 leaves give three XBLOCKs holding perX, perX and 1 leaves, under one
// XXBLOCK.
uint64_t NdbWriter::WriteDataTree(const std::vector<std::pair<uint64_t, size_t>>& leaves) {
  if (leaves.empty()) return WriteBlock(nullptr, 0);
  if (leaves.size() == 1) return leaves[0].first;
  const size_t perX = layout_.MaxXBlockEntries();
  struct Group {
    uint64_t bid;
    uint64_t bytes;
  };
  std::vector<Group> xblocks;
  for (size_t i = 0; i < leaves.size(); i += perX) {
    std::vector<uint64_t> bids;
    uint64_t bytes = 0;
    for (size_t j = i; j < std::min(leaves.size(), i + perX); ++j) {
      bids.push_back(leaves[j].first);
      bytes += leaves[j].second;
    }
    // lcbTotal is stored in 32 bits, so a group above 4 GB cannot be described.
    if (bytes > UINT32_MAX) throw FormatError("XBLOCK: lcbTotal past 4 GB");
    const Bytes x = EncodeXBlock(layout_, 1, uint32_t(bytes), bids);
    xblocks.push_back({WriteBlock(x.data(), x.size(), true), bytes});
  }
  if (xblocks.size() == 1) return xblocks[0].bid;
  if (xblocks.size() > perX) throw FormatError("XXBLOCK: data too large for one node");
  std::vector<uint64_t> bids;
  uint64_t total = 0;
  for (const auto& g : xblocks) {
    bids.push_back(g.bid);
    total += g.bytes;
  }
  if (total > UINT32_MAX) throw FormatError("XXBLOCK: lcbTotal past 4 GB");
  const Bytes xx = EncodeXBlock(layout_, 2, uint32_t(total), bids);
  return WriteBlock(xx.data(), xx.size(), true);
}

// Example: with size 2·maxBlockData + 5 there are three leaves, of maxBlockData, maxBlockData and
// 5 bytes. With size 0 the loop does not run, and WriteDataTree writes a zero-byte block.
uint64_t NdbWriter::WriteData(const uint8_t* data, size_t size) {
  std::vector<std::pair<uint64_t, size_t>> leaves;
  for (size_t off = 0; off < size; off += layout_.maxBlockData) {
    const size_t n = std::min(layout_.maxBlockData, size - off);
    leaves.emplace_back(WriteBlock(data + off, n), n);
  }
  return WriteDataTree(leaves);
}

// The entries are sorted by NID. Up to MaxSLEntries fit in one SLBLOCK. Beyond that, they are
// split into SLBLOCKs of that many each, under one SIBLOCK whose entries are keyed by each
// SLBLOCK's first NID.
uint64_t NdbWriter::WriteSubnodes(std::vector<SlEntry> entries) {
  if (entries.empty()) return 0;
  std::sort(entries.begin(), entries.end(), [](const SlEntry& a, const SlEntry& b) { return a.nid < b.nid; });
  const size_t perSl = layout_.MaxSLEntries();
  if (entries.size() <= perSl) {
    const Bytes sl = EncodeSlBlock(layout_, entries);
    return WriteBlock(sl.data(), sl.size(), true);
  }
  std::vector<SiEntry> children;
  for (size_t i = 0; i < entries.size(); i += perSl) {
    std::vector<SlEntry> part(entries.begin() + i, entries.begin() + std::min(entries.size(), i + perSl));
    const Bytes sl = EncodeSlBlock(layout_, part);
    children.push_back({part.front().nid, WriteBlock(sl.data(), sl.size(), true)});
  }
  if (children.size() > layout_.MaxSIEntries()) throw FormatError("SIBLOCK: too many subnodes");
  const Bytes si = EncodeSiBlock(layout_, children);
  return WriteBlock(si.data(), si.size(), true);
}

// The leaf pages are written first, then each level of intermediate pages above them, until one
// page is left as the root. keyOf must rise with i, because each page is keyed by its first entry.
// Example: with 20 entries per page at both levels, 450 entries make 23 leaves, then 2 pages at
// level 1, then a root at level 2.
BlockRef NdbWriter::WriteBTree(uint8_t ptype, size_t count, const std::function<uint64_t(size_t)>& keyOf,
                               const std::function<void(size_t, uint8_t*)>& encode, size_t leafEntrySize) {
  struct Child {
    uint64_t key;
    BlockRef ref;
  };
  // The page starts zeroed, and the entries are packed from its first byte. Each page gets the
  // next page BID and page-aligned space.
  auto writePage = [&](const std::vector<const uint8_t*>& entries, size_t entrySize, uint8_t level) {
    Bytes page(layout_.pageSize, 0);
    const size_t maxEntries = layout_.btEntriesSize / entrySize;
    for (size_t i = 0; i < entries.size(); ++i) std::memcpy(page.data() + i * entrySize, entries[i], entrySize);
    EncodeBtPageInfo(layout_, page.data(),
                     {uint16_t(entries.size()), uint16_t(maxEntries), uint8_t(entrySize), level});
    const uint64_t bid = NextPageBid();
    const uint64_t ib = Allocate(layout_.pageSize, layout_.pageSize);
    SealPage(layout_, page.data(), ptype, bid, ib);
    Put(ib, page.data(), page.size());
    return BlockRef{bid, ib};
  };

  std::vector<Child> level;
  const size_t perLeaf = layout_.btEntriesSize / leafEntrySize;
  if (count == 0) {
    // With no entries the tree is still one empty leaf page, so its root always exists.
    level.push_back({0, writePage({}, leafEntrySize, 0)});
  }
  // One buffer holds a leaf's encoded entries and is reused for the next leaf after that page is
  // written.
  Bytes leaf(perLeaf * leafEntrySize);
  for (size_t i = 0; i < count; i += perLeaf) {
    std::vector<const uint8_t*> part;
    for (size_t j = i; j < std::min(count, i + perLeaf); ++j) {
      uint8_t* p = leaf.data() + (j - i) * leafEntrySize;
      encode(j, p);
      part.push_back(p);
    }
    level.push_back({keyOf(i), writePage(part, leafEntrySize, 0)});
  }
  uint8_t cLevel = 0;
  const size_t perNode = layout_.btEntriesSize / layout_.btEntrySize;
  while (level.size() > 1) {
    ++cLevel;
    std::vector<Child> up;
    for (size_t i = 0; i < level.size(); i += perNode) {
      std::vector<Bytes> encoded;
      std::vector<const uint8_t*> part;
      for (size_t j = i; j < std::min(level.size(), i + perNode); ++j) {
        encoded.emplace_back(layout_.btEntrySize);
        EncodeBtEntry(layout_, encoded.back().data(), {level[j].key, level[j].ref});
      }
      for (const auto& e : encoded) part.push_back(e.data());
      // A parent entry carries its child's first key, which is how FindLeaf picks the last child
      // whose key is not above the key it looks for.
      up.push_back({level[i].key, writePage(part, layout_.btEntrySize, cLevel)});
    }
    level = std::move(up);
  }
  return level.front().ref;
}

// Can run only once. The NIDs must be unique, and duplicates are only found once they are sorted.
void NdbWriter::Finish(const std::array<uint32_t, 32>& rgnid, bool sync) {
  if (finished_) throw FormatError("the file is already finished");
  finished_ = true;

  std::sort(nodes_.begin(), nodes_.end(), [](const NbtEntry& a, const NbtEntry& b) { return a.nid < b.nid; });
  for (size_t i = 1; i < nodes_.size(); ++i)
    if (nodes_[i].nid == nodes_[i - 1].nid) throw FormatError("NBT: node " + std::to_string(nodes_[i].nid) + " twice");

  Header h;
  h.format = format_;
  h.wVer = layout_.fourK ? kVersionUnicode4k : layout_.unicode ? kVersionUnicode : kVersionAnsi;
  // Only offline files come in the 4 KB-page format.
  if (layout_.fourK) h.wMagicClient = kMagicClientOst;

  // The B-tree pages are allocated before the ranges close, so their units are marked in the maps
  // that FinishMaps writes.
  h.root.nbt = WriteBTree(
      kPageNBT, nodes_.size(), [&](size_t i) { return uint64_t(nodes_[i].nid); },
      [&](size_t i, uint8_t* p) { EncodeNbtEntry(layout_, p, nodes_[i]); }, layout_.nbtEntrySize);
  h.root.bbt = WriteBTree(
      kPageBBT, blocks_.size(), [&](size_t i) { return uint64_t(blocks_[i].bidHalf) << 1; },
      [&](size_t i, uint8_t* p) { EncodeBbtEntry(layout_, p, Unpack(blocks_[i])); }, layout_.bbtEntrySize);
  if (layout_.fourK)
    FinishWithoutMaps(h);
  else
    FinishMaps(h);

  h.bidNextB = nextBid_;
  h.bidNextP = nextPageBid_;
  h.dwUnique = 1;
  h.rgnid = rgnid;
  h.crypt = CryptMethod::kNone;
  const Bytes header = EncodeHeader(h);
  // The header goes at offset 0. Once anything has been flushed, that is behind the buffer, so Put
  // writes it straight to the file.
  Put(0, header.data(), header.size());
  FlushBuffer();
  // The truncate sets the size to ibFileEof. With maps this is the start of the range after the
  // last one, so it can lengthen the file to cover the whole last range.
  if (::ftruncate(fd_, off_t(h.root.ibFileEof)) != 0)
    throw WriteError("cannot size " + path_ + ": " + std::strerror(errno));
  writeback_.Stop();
  if (sync && ::fsync(fd_) != 0) throw WriteError("cannot write " + path_ + ": " + std::strerror(errno));
  const int fd = fd_;
  // fd_ is cleared before close, so the destructor never closes it again, even when close fails.
  fd_ = -1;
  if (::close(fd) != 0) throw WriteError("cannot close " + path_ + ": " + std::strerror(errno));
}

// The 4 KB-page format keeps no maps: the file ends at the next page boundary after the data, and
// the header marks the AMaps as not valid.
void NdbWriter::FinishWithoutMaps(Header& h) {
  h.root.ibFileEof = AlignUp(pos_, layout_.pageSize);
  h.root.ibAMapLast = 0;
  h.root.cbAMapFree = 0;
  h.root.cbPMapFree = 0;
  h.root.fAMapValid = kAMapInvalid;
  h.rgbFM.fill(0xFF);
  h.rgbFP.fill(0xFF);
}

void NdbWriter::FinishMaps(Header& h) {
  // Closing the current range gives longestFree_ one entry for each AMap, which the FMaps and
  // rgbFM below read.
  CloseRange();
  const uint64_t amapCount = amapIndex_ + 1;
  h.root.ibAMapLast = AMapOffset(amapIndex_);
  h.root.ibFileEof = AMapOffset(amapCount);
  h.root.cbAMapFree = cbAMapFree_;
  h.root.cbPMapFree = 0;
  h.root.fAMapValid = kAMapValid2;

  // FMaps: the longest free run of each AMap they cover; FPMaps: all set.
  for (uint64_t k = 0; k < amapCount; ++k) {
    if (HasFMap(k)) {
      std::array<uint8_t, 500> bytes;
      bytes.fill(0xFF);
      // The FMap on AMap k lists the longest free run of the kAMapsPerFMap AMaps from k onwards.
      // Slots past the last AMap stay 0xFF.
      for (uint64_t i = 0; i < kAMapsPerFMap && k + i < amapCount; ++i) bytes[i] = longestFree_[k + i];
      WriteMapPage(AMapOffset(k) + 2 * kPageSize, kPageFMap, bytes.data());
    }
    if (HasFPMap(k)) {
      std::array<uint8_t, 500> bytes;
      bytes.fill(0xFF);
      WriteMapPage(AMapOffset(k) + 3 * kPageSize, kPageFPMap, bytes.data());
    }
  }
  h.rgbFM.fill(0xFF);
  // The header itself holds the runs of the first kAMapsInHeaderFMap AMaps.
  for (uint64_t k = 0; k < std::min<uint64_t>(amapCount, kAMapsInHeaderFMap); ++k) h.rgbFM[k] = longestFree_[k];
  h.rgbFP.fill(0xFF);

  // An empty density list at its fixed place.
  if (layout_.unicode) {
    std::array<uint8_t, kPageSize> dlist{};
    SealPage(layout_, dlist.data(), kPageDList, NextPageBid(), kDListOffset);
    Put(kDListOffset, dlist.data(), dlist.size());
  }
}

}  // namespace quillmere::pst::ndb
