/*
 * Reads a table context whose heap blocks load only as they are needed. The constructor checks
 * TCINFO and keeps the columns, the row size and the bitmap offset. A row matrix in the heap is
 * copied at once, while one in a subnode is mapped to its blocks on the first row asked for. Row
 * serves rows from one cached block, found by binary search on each block's first row. The row
 * index is walked down to its leaves on first use, keeping one entry per leaf.
 */
#include "pst/ltp/table_context_reader.h"

#include <algorithm>

#include "pst/ltp/bth_reader.h"
#include "pst/ltp/heap_writer.h"
#include "pst/ltp/prop_value.h"

namespace quillmere::pst::ltp {
namespace {

// 1 + 1 + 4 × 2 + 4 + 4 + 4 bytes: bType, cCols, rgib, hidRowIndex, hnidRows and hidIndex.
constexpr size_t kTcInfoSize = 22;
// Tag (4 bytes), ib (2), cb (1), iBit (1).
constexpr size_t kColumnSize = 8;
enum { kTci4b = 0, kTci2b = 1, kTci1b = 2, kTciBm = 3 };


}  // namespace

TableContextReader::TableContextReader(ndb::NodeDatabase& ndb, uint64_t bidData, uint64_t bidSub)
    : ndb_(ndb), bidSub_(bidSub) {
  // The heap's blocks are read as they are needed: a large folder's table
  // holds the texts of every row, which listing its rows never looks at.
  heap_ = std::make_unique<HeapReader>(
      ndb.DataBlockIds(bidData), [&ndb](uint64_t bid) { return ndb.ReadBlock(bid); }, kClientSigTable,
      ndb.layout().fourK);
  const std::span<const uint8_t> info = heap_->Get(heap_->userRoot());
  if (info.size() < kTcInfoSize) throw FormatError("TCINFO: too short");
  if (info[0] != kClientSigTable) throw FormatError("TCINFO: bType is not 0x7C");
  const size_t cCols = info[1];
  uint16_t rgib[4];
  for (int i = 0; i < 4; ++i) rgib[i] = Get16(info.data() + 2 + 2 * i);
  hidRowIndex_ = Get32(info.data() + 10);
  hnidRows_ = Get32(info.data() + 14);
  if (info.size() < kTcInfoSize + cCols * kColumnSize) throw FormatError("TCINFO: columns run past the allocation");
  // The offsets must rise: the ends of the 4-, 2- and 1-byte cells, then the end of the row.
  if (!(rgib[kTci4b] <= rgib[kTci2b] && rgib[kTci2b] <= rgib[kTci1b] && rgib[kTci1b] <= rgib[kTciBm]))
    throw FormatError("TCINFO: rgib out of order");
  rowSize_ = rgib[kTciBm];
  cebOffset_ = rgib[kTci1b];
  // E.g. 9 columns need 2 bitmap bytes from cebOffset_.
  if (cebOffset_ + (cCols + 7) / 8 > rowSize_) throw FormatError("TCINFO: cell existence bitmap past the row");
  for (size_t i = 0; i < cCols; ++i) {
    const uint8_t* c = info.data() + kTcInfoSize + i * kColumnSize;
    TcColumn col{Get32(c), Get16(c + 4), c[6], c[7]};
    // iBit below cCols keeps each bit inside the bitmap checked above.
    if (size_t(col.ib) + col.cb > rowSize_ || col.iBit >= cCols) throw FormatError("TCOLDESC: cell past the row");
    columns_.push_back(col);
  }
  if (rowSize_ < 4) throw FormatError("TCINFO: rows shorter than a row ID");
  if (hnidRows_ == 0) {
    rowsRead_ = true;
    return;
  }
  // A HID (hidType 0) puts the matrix in the heap, and its length in whole rows gives the count; a
  // NID is left for ReadRowBlocks.
  if ((hnidRows_ & 0x1F) == 0) {
    const auto rows = heap_->Get(hnidRows_);
    heapRows_.assign(rows.begin(), rows.end());
    rowCount_ = heapRows_.size() / rowSize_;
    rowsRead_ = true;
  }
}

// A row matrix in a subnode is only looked at when a row is read.
void TableContextReader::ReadRowBlocks() {
  if (rowsRead_) return;
  const auto subnodes = ndb_.ReadSubnodes(bidSub_);
  auto it = std::lower_bound(subnodes.begin(), subnodes.end(), hnidRows_,
                             [](const ndb::SlEntry& e, uint32_t v) { return e.nid < v; });
  if (it == subnodes.end() || it->nid != hnidRows_) throw FormatError("TC: the row matrix subnode is missing");
  std::vector<RowBlock> blocks;
  size_t count = 0;
  // Rows never span blocks, so each block holds its data size over rowSize_ rows; e.g. blocks of
  // 8000 bytes with 40-byte rows start at rows 0, 200 and 400.
  for (uint64_t bid : ndb_.DataBlockIds(it->bidData)) {
    blocks.push_back({bid, count});
    count += ndb_.BlockDataSize(bid) / rowSize_;
  }
  // Stored only once every block was sized, so a throw leaves rowsRead_ false and the next call
  // tries again.
  rowBlocks_ = std::move(blocks);
  rowCount_ = count;
  rowsRead_ = true;
}

size_t TableContextReader::rowCount() {
  ReadRowBlocks();
  return rowCount_;
}

const uint8_t* TableContextReader::Row(size_t row) {
  ReadRowBlocks();
  if (row >= rowCount_) throw FormatError("TC: row past the table");
  if (rowBlocks_.empty()) return heapRows_.data() + row * rowSize_;
  // The block before the first one whose firstRow exceeds row holds it: with firstRows 0, 200 and
  // 400, row 250 gives block 1 at offset 50 × rowSize_.
  auto it = std::upper_bound(rowBlocks_.begin(), rowBlocks_.end(), row,
                             [](size_t r, const RowBlock& b) { return r < b.firstRow; });
  const size_t index = size_t(it - rowBlocks_.begin()) - 1;
  if (index != cachedBlock_) {
    // Marked empty before the read, so if the read throws, the next call reads the block again
    // instead of using a half-filled buffer.
    cachedBlock_ = SIZE_MAX;
    ndb_.ReadBlockInto(rowBlocks_[index].bid, cachedRows_);
    cachedBlock_ = index;
  }
  const size_t at = (row - rowBlocks_[index].firstRow) * rowSize_;
  if (at + rowSize_ > cachedRows_.size()) throw FormatError("TC: row past its block");
  return cachedRows_.data() + at;
}

uint32_t TableContextReader::RowId(size_t row) { return Get32(Row(row)); }

void TableContextReader::ReadIndexLeaves(uint32_t hid, uint8_t level, int depth) {
  // The depth cap and the check for an inner node seen twice stop HIDs that loop back from
  // recursing without end.
  if (depth > 8) throw FormatError("TC: row index nested too deep");
  const std::span<const uint8_t> node = heap_->Get(hid);
  if (level == 0) {
    if (node.size() % indexRecord_ != 0) throw FormatError("TC: row index leaf does not hold whole records");
    // Empty leaves are not listed, so IndexRowId's search never lands on one.
    if (node.empty()) return;
    indexLeaves_.push_back({hid, indexCount_});
    indexCount_ += node.size() / indexRecord_;
    return;
  }
  if (node.size() % 8 != 0) throw FormatError("TC: row index node does not hold whole records");
  if (std::find(indexNodes_.begin(), indexNodes_.end(), hid) != indexNodes_.end())
    throw FormatError("TC: a row index node is listed twice");
  indexNodes_.push_back(hid);
  // Inner records are 8 bytes: a key, then the child's HID at offset 4.
  for (size_t at = 0; at < node.size(); at += 8) ReadIndexLeaves(Get32(node.data() + at + 4), uint8_t(level - 1), depth + 1);
}

size_t TableContextReader::indexCount() {
  if (!indexRead_) {
    indexLeaves_.clear();
    indexNodes_.clear();
    indexCount_ = 0;
    if (hidRowIndex_ != 0) {
      const BthInfo info = ReadBthHeader(*heap_, hidRowIndex_);
      // Each record is the row ID (4 bytes), then dwRowIndex of 2 or 4 bytes.
      if (info.cbKey != 4 || (info.cbEnt != 2 && info.cbEnt != 4)) throw FormatError("TC: row index records are not 4 + 2 or 4 + 4 bytes");
      indexRecord_ = size_t(info.cbKey) + info.cbEnt;
      if (info.hidRoot != 0) ReadIndexLeaves(info.hidRoot, info.levels, 0);
      // The inner nodes served only the check against loops; their storage is freed.
      std::vector<uint32_t>().swap(indexNodes_);
    }
    indexRead_ = true;
  }
  return indexCount_;
}

uint32_t TableContextReader::IndexRowId(size_t ordinal) {
  if (ordinal >= indexCount()) throw FormatError("TC: ordinal past the row index");
  // The leaf before the first one whose starting ordinal exceeds ordinal holds the record; the row
  // ID is its first 4 bytes.
  auto it = std::upper_bound(indexLeaves_.begin(), indexLeaves_.end(), ordinal,
                             [](size_t o, const IndexLeaf& l) { return o < l.first; });
  const IndexLeaf& leaf = *(it - 1);
  const std::span<const uint8_t> node = heap_->Get(leaf.hid);
  return Get32(node.data() + (ordinal - leaf.first) * indexRecord_);
}

std::optional<uint32_t> TableContextReader::Cell32(size_t row, uint32_t tag) {
  auto col = std::find_if(columns_.begin(), columns_.end(), [&](const TcColumn& c) { return c.tag == tag; });
  if (col == columns_.end()) return std::nullopt;
  const uint8_t* r = Row(row);
  // Bit iBit of the bitmap, counted from the top of each byte, says whether the cell is set.
  if (!(r[cebOffset_ + col->iBit / 8] & (0x80 >> (col->iBit % 8)))) return std::nullopt;
  switch (col->cb) {
    case 1: return r[col->ib];
    case 2: return Get16(r + col->ib);
    case 4: return Get32(r + col->ib);
    default: return std::nullopt;
  }
}

std::optional<Bytes> TableContextReader::CellBytes(size_t row, const TcColumn& column) {
  Bytes out;
  if (!CellBytesInto(row, column, out)) return std::nullopt;
  return out;
}

bool TableContextReader::CellBytesInto(size_t row, const TcColumn& column, Bytes& out) {
  return CellBytesInto(Row(row), column, out);
}

bool TableContextReader::CellBytesInto(const uint8_t* r, const TcColumn& column, Bytes& out) {
  // out is left untouched when the cell is not set.
  if (!(r[cebOffset_ + column.iBit / 8] & (0x80 >> (column.iBit % 8)))) return false;
  if (!IsVariableSize(uint16_t(column.tag & 0xFFFF))) {
    out.assign(r + column.ib, r + column.ib + column.cb);
    return true;
  }
  if (column.cb != 4) throw FormatError("TCOLDESC: a variable-size cell is not an HNID");
  const uint32_t hnid = Get32(r + column.ib);
  // HNID 0 is an empty value, not a missing one.
  if (hnid == 0) {
    out.clear();
    return true;
  }
  if ((hnid & 0x1F) == 0) {
    const auto bytes = heap_->Get(hnid);
    out.assign(bytes.begin(), bytes.end());
    return true;
  }
  // Low 5 bits other than 0 make the HNID a NID; the subnode list is read again on each such call.
  const auto subnodes = ndb_.ReadSubnodes(bidSub_);
  auto it = std::lower_bound(subnodes.begin(), subnodes.end(), hnid,
                             [](const ndb::SlEntry& e, uint32_t v) { return e.nid < v; });
  if (it == subnodes.end() || it->nid != hnid) throw FormatError("TC: a cell's subnode is missing");
  out = ndb_.ReadNodeData(it->bidData);
  return true;
}

}  // namespace quillmere::pst::ltp
