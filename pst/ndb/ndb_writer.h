#pragma once
// Writes the node database of a PST file in one pass: data blocks go to the
// file as they come, in file order; the allocation maps of the ranges left
// behind are written as soon as a range is full. What stays in memory are
// the B-tree entries (one per node and one per block) and one byte per AMap.
// Finish() writes the two B-trees, the maps and the header.
//
// 4 KB-page files are written without allocation maps (the header marks
// them invalid); their external data blocks are deflated when that saves
// space and compress is set.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pst/ndb/format.h"
#include "pst/ndb/read_buffer.h"
#include "pst/ndb/structures.h"
#include "pst/ndb/writeback_starter.h"

namespace quillmere::pst::ndb {

// The new file cannot be made or written; the message carries the system's
// reason ("No space left on device").
class WriteError : public FormatError {
 public:
  using FormatError::FormatError;
};

class NdbWriter {
 public:
  // exclusive: the file must not exist yet (O_EXCL), so nothing that is
  // there is ever overwritten.
  NdbWriter(const std::string& path, FileFormat format, bool compress = false, bool exclusive = false);
  ~NdbWriter();
  NdbWriter(const NdbWriter&) = delete;
  NdbWriter& operator=(const NdbWriter&) = delete;

  const Layout& layout() const { return layout_; }

  // One block of at most layout().maxBlockData bytes; returns its BID.
  // Internal blocks (XBLOCK, SLBLOCK) carry the fInternal bit. crc: the
  // CRC of the bytes when it is known already (a block copied as it is).
  uint64_t WriteBlock(const uint8_t* data, size_t cb, bool internal = false, std::optional<uint32_t> crc = std::nullopt);
  // A node's data of any size: one block, or data blocks under an XBLOCK
  // (or XXBLOCK). Returns the BID to put in bidData; empty data still gets
  // a block of zero bytes.
  uint64_t WriteData(const uint8_t* data, size_t size);
  // The tree over data blocks already written (BID and size of each leaf).
  uint64_t WriteDataTree(const std::vector<std::pair<uint64_t, size_t>>& leaves);
  // A node's subnodes as SLBLOCK (or SIBLOCK over SLBLOCKs); 0 when empty.
  uint64_t WriteSubnodes(std::vector<SlEntry> entries);

  void AddNode(const NbtEntry& entry) { nodes_.push_back(entry); }

  // A point to come back to: Rollback forgets every block written since
  // the mark and frees their space, so a node whose copy failed half-way
  // leaves nothing behind (the bytes already in the file are overwritten
  // or lie in free space).
  struct Mark {
    size_t blocks = 0;
    uint64_t pos = 0;
    uint64_t amapIndex = 0;
    std::array<uint8_t, 496> amapBits{};
    uint64_t cbAMapFree = 0;
    size_t closedRanges = 0;
  };
  Mark MarkNow() const { return {blocks_.size(), pos_, amapIndex_, amapBits_, cbAMapFree_, longestFree_.size()}; }
  void Rollback(const Mark& mark);

  // Writes the B-trees, the maps and the header, and closes the file.
  // rgnid: the next free nidIndex of each NID type. sync: the file's bytes
  // reach the disk before it returns.
  void Finish(const std::array<uint32_t, 32>& rgnid, bool sync = false);

  uint64_t bytesWritten() const { return pos_; }

 private:
  uint64_t Allocate(uint64_t size, uint64_t align);
  void OpenRange();
  void CloseRange();
  void Put(uint64_t offset, const uint8_t* data, size_t size);
  // Room in the buffer for bytes at offset (not before the buffer).
  uint8_t* BufferAt(uint64_t offset, size_t size);
  void FlushWhenFull();
  void FlushBuffer();
  void WriteMapPage(uint64_t ib, uint8_t ptype, const uint8_t* bits);
  // A B-tree over count leaf entries, entry i encoded in place by encode(i, p)
  // and its key given by keyOf(i): no entry is held twice.
  BlockRef WriteBTree(uint8_t ptype, size_t count, const std::function<uint64_t(size_t)>& keyOf,
                      const std::function<void(size_t, uint8_t*)>& encode, size_t leafEntrySize);
  uint64_t NextPageBid();
  void FinishMaps(Header& h);
  void FinishWithoutMaps(Header& h);

  Layout layout_;
  FileFormat format_;
  bool compress_ = false;
  int fd_ = -1;
  std::string path_;
  WritebackStarter writeback_;
  bool finished_ = false;

  uint64_t nextBid_ = 4;
  uint64_t nextPageBid_ = 1;
  // What the BBT will need of each block written, in 12 bytes rather than
  // a BbtEntry's 24: a large file lists millions of blocks. The BID keeps
  // its internal bit (bit 0 is always clear); the offset is kept in units of
  // the 64-byte block alignment.
  struct WrittenBlock {
    uint32_t bidHalf = 0;
    uint32_t ibUnits = 0;
    uint16_t cb = 0;
    uint16_t cbInflated = 0;
  };
  static WrittenBlock Pack(uint64_t bid, uint64_t ib, uint16_t cb, uint16_t cbInflated);
  static BbtEntry Unpack(const WrittenBlock& b);

  // Deques: they grow without holding twice what they hold for a while.
  std::deque<WrittenBlock> blocks_;
  std::deque<NbtEntry> nodes_;

  // The range the current AMap covers.
  uint64_t amapIndex_ = 0;
  std::array<uint8_t, 496> amapBits_{};
  uint64_t pos_ = 0;
  uint64_t cbAMapFree_ = 0;
  std::vector<uint8_t> longestFree_;  // per closed AMap, in 64-byte units, capped at 255

  // What is not yet handed to the file, from bufferBase_ on; its storage is
  // kept from one chunk to the next and never zero-filled as a whole, only
  // where a gap opens between what is written into it.
  ReadBuffer buffer_;
  uint64_t bufferBase_ = 0;
  uint64_t writebackFrom_ = 0;  // the file before it has been handed to the disk
};

}  // namespace quillmere::pst::ndb
