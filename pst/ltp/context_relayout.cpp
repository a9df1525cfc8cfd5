#include "pst/ltp/context_relayout.h"

#include <set>

#include "pst/ltp/heap_writer.h"
#include "pst/ltp/property_context_reader.h"

namespace quillmere::pst::ltp {
namespace {

constexpr uint16_t kPtypObject = 0x000D;

}  // namespace

bool StartsHeap(const Bytes& firstBlock, uint8_t clientSig) {
  return firstBlock.size() >= 12 && firstBlock[2] == kHeapSignature && firstBlock[3] == clientSig;
}

WrittenNode RelayoutPropertyContext(ndb::NodeDatabase& source, uint64_t bidData, uint64_t bidSub,
                                    ndb::NdbWriter& dest, const std::map<uint16_t, uint32_t>& overrides,
                                    const SubnodeCopy& copySubnode) {
  return RelayoutPropertyContext(source, bidData, bidSub, dest, overrides, {}, copySubnode);
}

WrittenNode RelayoutPropertyContext(ndb::NodeDatabase& source, uint64_t bidData, uint64_t bidSub,
                                    ndb::NdbWriter& dest, const std::map<uint16_t, uint32_t>& overrides,
                                    const std::map<uint16_t, PropValue>& values, const SubnodeCopy& copySubnode) {
  PropertyContextReader pc(source, bidData, bidSub);
  PcWriter out;
  std::set<uint32_t> valueSubnodes;
  std::set<uint32_t> replacedSubnodes;
  for (const PcEntry& e : pc.entries()) {
    if (values.count(e.id)) {
      if (!IsInlineInPc(e.type) && (e.value & 0x1F) != 0 && e.type != kPtypObject) replacedSubnodes.insert(e.value);
      continue;
    }
    if (IsInlineInPc(e.type)) {
      auto it = overrides.find(e.id);
      out.SetEntry(e.id, e.type, it != overrides.end() ? it->second : e.value);
    } else if ((e.value & 0x1F) != 0) {
      // Held in a subnode, which is copied with the others; an object's
      // subnode (an embedded message) is an object of its own.
      out.SetEntry(e.id, e.type, e.value);
      if (e.type != kPtypObject) valueSubnodes.insert(e.value);
    } else if (e.value == 0) {
      out.SetEntry(e.id, e.type, 0);
    } else {
      out.Set(e.id, PropValue{e.type, pc.ReadValue(e)});
    }
  }
  uint32_t last = 0;
  for (const ndb::SlEntry& sub : source.ReadSubnodes(bidSub)) {
    // A damaged tree may list a subnode twice; the first one counts.
    if (last != 0 && sub.nid == last) continue;
    last = sub.nid;
    out.subnodes().SkipPast(sub.nid);
    if (replacedSubnodes.count(sub.nid)) continue;
    out.subnodes().Add(copySubnode(sub, valueSubnodes.count(sub.nid) != 0));
  }
  for (const auto& [id, value] : values) out.Set(id, value);
  return out.Write(dest);
}

WrittenNode RelayoutTableContext(ndb::NodeDatabase& source, uint64_t bidData, uint64_t bidSub, ndb::NdbWriter& dest,
                                 const RowEdit& edit) {
  return RelayoutTableContext(source, bidData, bidSub, dest, edit, {});
}

WrittenNode RelayoutTableContext(ndb::NodeDatabase& source, uint64_t bidData, uint64_t bidSub, ndb::NdbWriter& dest,
                                 const RowEdit& edit, const ExtraRows& extraRows) {
  TableContextReader table(source, bidData, bidSub);
  std::vector<uint32_t> tags;
  for (const TcColumn& c : table.columns()) tags.push_back(c.tag);
  TcWriter out(dest, tags, true);
  const size_t rows = table.rowCount();
  // One map for every row: each column's cell is set from the row or taken
  // out, so the map holds exactly the row's cells, in storage kept from
  // the row before (a large table has rows by the hundred thousand).
  std::map<uint32_t, PropValue> cells;
  for (size_t row = 0; row < rows; ++row) {
    const uint32_t rowId = table.RowId(row);
    const uint8_t* bytes = table.RowBytes(row);
    for (const TcColumn& c : table.columns()) {
      if (c.tag == kTagLtpRowId) continue;
      auto cell = cells.try_emplace(c.tag).first;
      cell->second.type = uint16_t(c.tag);
      if (!table.CellBytesInto(bytes, c, cell->second.data)) cells.erase(cell);
    }
    if (edit && !edit(rowId, cells)) continue;
    out.AddRow(rowId, cells);
  }
  const std::set<uint32_t> columns(tags.begin(), tags.end());
  for (const auto& [rowId, cells] : extraRows) {
    std::map<uint32_t, PropValue> kept;
    for (const auto& [tag, value] : cells)
      if (columns.count(tag)) kept.emplace(tag, value);
    out.AddRow(rowId, kept);
  }
  return out.Write();
}

}  // namespace quillmere::pst::ltp
