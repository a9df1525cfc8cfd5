/*
 * Holds the data blocks of one heap-on-node, read all at once or each on first use through a
 * callback, and hands out the allocations a HID names. Each constructor and Load ends in
 * ReadHeader, which checks block 0 and takes the user root. Get splits a HID into a block index
 * and an allocation index, then bounds the allocation by that block's page map.
 */
#include "pst/ltp/heap_reader.h"

#include <string>

#include "pst/ltp/heap_writer.h"

namespace quillmere::pst::ltp {

HeapReader::HeapReader(std::vector<Bytes> blocks, uint8_t clientSig, bool fourK)
    : blockCount_(blocks.size()), fourK_(fourK) {
  blocks_.reserve(blocks.size());
  // loaded_ stays empty, so Block never calls read_.
  for (const Bytes& b : blocks) blocks_.emplace_back(b.data(), b.size());
  ReadHeader(clientSig);
}

HeapReader::HeapReader(std::vector<uint64_t> blockIds, BlockSource read, uint8_t clientSig, bool fourK)
    : blocks_(blockIds.size()), blockCount_(blockIds.size()), loaded_(blockIds.size(), false),
      blockIds_(std::move(blockIds)), read_(std::move(read)), fourK_(fourK) {
  ReadHeader(clientSig);
}

void HeapReader::Load(ndb::NodeDatabase& ndb, uint64_t bidData, uint8_t clientSig) {
  fourK_ = ndb.layout().fourK;
  loaded_.clear();
  read_ = nullptr;
  // Zeroed before any read, so if a read throws, Get rejects every nonzero HID.
  blockCount_ = 0;
  userRoot_ = 0;
  ndb.DataBlockIdsInto(bidData, blockIds_);
  if (blocks_.size() < blockIds_.size()) blocks_.resize(blockIds_.size());
  for (size_t i = 0; i < blockIds_.size(); ++i) ndb.ReadBlockInto(blockIds_[i], blocks_[i]);
  blockCount_ = blockIds_.size();
  ReadHeader(clientSig);
}

const ndb::ReadBuffer& HeapReader::Block(uint32_t index) const {
  if (!loaded_.empty() && !loaded_[index]) {
    const Bytes bytes = read_(blockIds_[index]);
    blocks_[index] = ndb::ReadBuffer(bytes.data(), bytes.size());
    loaded_[index] = true;
  }
  return blocks_[index];
}

void HeapReader::ReadHeader(uint8_t clientSig) {
  // blockCount_ is tested first so Block(0) never indexes past the blocks, and Block(0) loads
  // block 0 before blocks_[0] is read below.
  if (blockCount_ == 0 || Block(0).size() < 12) throw FormatError("HNHDR: node too short for a heap");
  const uint8_t* h = blocks_[0].data();
  if (h[2] != kHeapSignature) throw FormatError("HNHDR: bSig is not 0xEC");
  if (h[3] != clientSig) throw FormatError("HNHDR: bClientSig " + std::to_string(h[3]) + " is not the one expected");
  userRoot_ = Get32(h + 4);
}

std::span<const uint8_t> HeapReader::Get(uint32_t hid) const {
  if (hid == 0) return {};
  // hidType is the low 5 bits; bits 5 to 15 give the allocation index counted from 1, e.g. HID
  // 0x40 gives 2.
  if ((hid & 0x1F) != 0) throw FormatError("HID: hidType is not 0");
  const uint32_t blockIndex = HidBlockIndex(hid, fourK_);
  const uint32_t allocIndex = (hid >> 5) & 0x7FF;
  if (blockIndex >= blockCount_) throw FormatError("HID: block index past the heap");
  const ndb::ReadBuffer& b = Block(blockIndex);
  if (b.size() < 2) throw FormatError("HNPAGEHDR: block too short");
  const size_t ibHnpm = Get16(b.data());
  if (ibHnpm + 4 > b.size()) throw FormatError("HNPAGEMAP: ibHnpm past the block");
  const size_t cAlloc = Get16(b.data() + ibHnpm);
  if (allocIndex == 0 || allocIndex > cAlloc) throw FormatError("HID: allocation index past the page map");
  if (ibHnpm + 4 + 2 * (cAlloc + 1) > b.size()) throw FormatError("HNPAGEMAP: runs past the block");
  // cAlloc + 1 offsets follow the page map's first 4 bytes; allocation i runs from offset i - 1 to
  // offset i.
  const uint8_t* rgib = b.data() + ibHnpm + 4;
  const size_t start = Get16(rgib + 2 * (allocIndex - 1));
  const size_t end = Get16(rgib + 2 * allocIndex);
  if (start > end || end > ibHnpm) throw FormatError("HNPAGEMAP: allocation out of bounds");
  return {b.data() + start, end - start};
}

}  // namespace quillmere::pst::ltp
