#pragma once
// Property and table contexts written again into a new file: the same
// properties and rows on a new heap (so with new HIDs), for a new file
// whose blocks are smaller or whose HIDs are laid out otherwise, or to
// change a few values or drop rows on the way.
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "pst/ltp/ltp_writers.h"
#include "pst/ltp/prop_value.h"
#include "pst/ltp/table_context_reader.h"
#include "pst/ndb/ndb_writer.h"
#include "pst/ndb/node_database.h"

namespace quillmere::pst::ltp {

// Copies one subnode of the object into the new file; valueOnly: the
// subnode holds the bytes of a property value (no heap, nothing to lay out
// again).
using SubnodeCopy = std::function<ndb::SlEntry(const ndb::SlEntry& subnode, bool valueOnly)>;

// A property context. Inline values (4 bytes or less) in overrides replace
// those of the properties the context has; values held in subnodes keep
// their subnode (copied through copySubnode), as do the object's other
// subnodes (its attachments and tables).
WrittenNode RelayoutPropertyContext(ndb::NodeDatabase& source, uint64_t bidData, uint64_t bidSub,
                                    ndb::NdbWriter& dest, const std::map<uint16_t, uint32_t>& overrides,
                                    const SubnodeCopy& copySubnode);
// The same, and values of any type in `values` replace (or join) the
// context's properties; a replaced value's subnode is not copied.
WrittenNode RelayoutPropertyContext(ndb::NodeDatabase& source, uint64_t bidData, uint64_t bidSub,
                                    ndb::NdbWriter& dest, const std::map<uint16_t, uint32_t>& overrides,
                                    const std::map<uint16_t, PropValue>& values, const SubnodeCopy& copySubnode);

// What to do with one row of a table: keep it (the cells may be changed)
// or drop it.
using RowEdit = std::function<bool(uint32_t rowId, std::map<uint32_t, PropValue>& cells)>;

// A table context, row by row in the order of its row matrix; rows for
// which edit returns false are left out. The columns stay the same; the
// values held in subnodes are read and written again with the table.
// Streams: a table of any length keeps a few blocks in memory.
WrittenNode RelayoutTableContext(ndb::NodeDatabase& source, uint64_t bidData, uint64_t bidSub, ndb::NdbWriter& dest,
                                 const RowEdit& edit);

// Rows a table gains after its own: row ID and cells (cells of columns the
// table lacks are not written).
using ExtraRows = std::vector<std::pair<uint32_t, std::map<uint32_t, PropValue>>>;
WrittenNode RelayoutTableContext(ndb::NodeDatabase& source, uint64_t bidData, uint64_t bidSub, ndb::NdbWriter& dest,
                                 const RowEdit& edit, const ExtraRows& extraRows);

// Whether the bytes start a heap-on-node with this client signature.
bool StartsHeap(const Bytes& firstBlock, uint8_t clientSig);

}  // namespace quillmere::pst::ltp
