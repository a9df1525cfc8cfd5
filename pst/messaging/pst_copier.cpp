#include "pst/messaging/pst_copier.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "pst/ltp/ltp_writers.h"
#include "pst/ltp/property_context_reader.h"
#include "pst/ltp/table_context_reader.h"
#include "pst/messaging/nids.h"
#include "pst/messaging/object_copier.h"
#include "pst/messaging/table_columns.h"
#include "pst/ndb/ndb_writer.h"
#include "pst/ndb/node_database.h"
#include "pst/ndb/node_read_ahead.h"

namespace quillmere::pst {
namespace {

constexpr size_t kMaxProblems = 32;
constexpr uint16_t kPidContentCount = 0x3602;
constexpr uint16_t kPidContentUnread = 0x3603;
constexpr uint16_t kPidAssocContentCount = 0x3617;
constexpr uint16_t kPidMessageFlags = 0x0E07;
constexpr uint32_t kTagMessageFlags = 0x0E070003;
constexpr uint32_t kMsgFlagRead = 0x01;
constexpr uint16_t kPidDisplayName = 0x3001;
constexpr uint16_t kPidSubfolders = 0x360A;
constexpr uint32_t kTagSubfolders = 0x360A000B;
constexpr uint16_t kPidContainerClass = 0x3613;
constexpr uint64_t kProgressStep = 1u << 20;

// Thrown from deep inside a node's copy when the caller asks to stop.
struct StopSignal {};

bool IsFolder(uint32_t type) { return type == nids::kTypeNormalFolder || type == nids::kTypeSearchFolder; }
bool IsFolderTable(uint32_t type) {
  return type == nids::kTypeContentsTable || type == nids::kTypeAssocContentsTable ||
         type == nids::kTypeSearchContentsTable;
}

// What leaving rows out of a folder's tables, or adding some, does to its
// counts.
struct CountChange {
  uint32_t removed = 0;
  uint32_t removedUnread = 0;
  uint32_t assocRemoved = 0;
  uint32_t added = 0;
  uint32_t addedUnread = 0;
  bool gainsSubfolder = false;
  // The folder's new figures, once its properties are written; the
  // parent's hierarchy table row takes the same.
  std::map<uint16_t, uint32_t> figures;
};

class Copier {
 public:
  Copier(const std::string& sourcePath, const std::string& destPath, const CopyPlan& plan, CopyProgress* progress,
         const CopyOptions& options)
      : source_(sourcePath), destPath_(destPath), plan_(plan), progress_(progress), options_(options) {}

  CopyResult Run() {
    const FileFormat format =
        source_.header().format == FileFormat::kUnicode4k ? FileFormat::kUnicode : source_.header().format;
    result_.format = format;
    try {
      writer_ = std::make_unique<ndb::NdbWriter>(destPath_, format, false, true);
    } catch (const ndb::WriteError& e) {
      throw CopyError(e.what());
    }
    try {
      objects_ = std::make_unique<ObjectCopier>(source_, *writer_, [this](size_t n) { Read(n); });
      rgnid_ = source_.header().rgnid;
      CheckNewFolders();
      CopyPlainNodes();
      if (!IsCopied(nids::kMessageStore)) throw FormatError("the message store cannot be read" + Reason(nids::kMessageStore));
      MakeCopies();
      CopyFolderTables();
      CopyFolders();
      MakeNewFolders();
      CopyHierarchyTables();
      if (!IsCopied(nids::kRootFolder)) throw FormatError("the root folder cannot be read" + Reason(nids::kRootFolder));
      writer_->Finish(rgnid_, true);
      struct stat st {};
      if (::stat(destPath_.c_str(), &st) == 0) result_.bytesWritten = uint64_t(st.st_size);
      writer_.reset();
      if (progress_) progress_->OnProgress(total(), total());
      return result_;
    } catch (const StopSignal&) {
      Discard();
      CopyResult stopped;
      stopped.stopped = true;
      stopped.format = format;
      return stopped;
    } catch (const ndb::WriteError& e) {
      Discard();
      throw CopyError(e.what());
    } catch (...) {
      Discard();
      throw;
    }
  }

 private:
  uint64_t total() const { return source_.fileSize(); }

  void Read(size_t n) {
    done_ += n;
    if (done_ - reported_ < kProgressStep) return;
    reported_ = done_;
    if (progress_) {
      progress_->OnProgress(std::min(done_, total()), total());
      if (progress_->StopRequested()) throw StopSignal{};
    }
  }

  void CheckStop() {
    if (progress_ && progress_->StopRequested()) throw StopSignal{};
  }

  void Discard() {
    writer_.reset();
    ::unlink(destPath_.c_str());
  }

  // Why a node was not copied: its problem, or that the node B-tree had
  // no such node.
  std::string Reason(uint32_t nid) const {
    for (const CopyProblem& p : result_.problems)
      if (p.nid == nid) return ": " + p.what;
    if (!result_.problems.empty() && result_.problems.front().nid == 0) return ": " + result_.problems.front().what;
    return ": the node B-tree does not list it";
  }

  void Problem(uint32_t nid, const std::string& what) {
    if (result_.problems.size() < kMaxProblems) result_.problems.push_back({nid, what});
  }

  void Lost(uint32_t nid, const std::string& what) {
    const uint32_t type = nids::TypeOf(nid);
    if (type == nids::kTypeNormalMessage) {
      ++result_.messagesUnreadable;
      unreadable_.push_back(nid);
    } else if (IsFolder(type))
      ++result_.foldersUnreadable;
    else
      ++result_.otherNodesUnreadable;
    Problem(nid, what);
  }

  // Every node of the source, its B-tree's damage counted once.
  template <typename Visit>
  void ForEachNode(Visit&& visit) {
    const bool countDamage = !walked_;
    walked_ = true;
    source_.ForEachNodeSkippingDamage(visit, [&](const std::string& what) {
      if (!countDamage) return;
      ++result_.btreePagesUnreadable;
      Problem(0, what);
    });
  }

  void Add(const ndb::NbtEntry& e, const ltp::WrittenNode& w) {
    writer_->AddNode({e.nid, w.bidData, w.bidSub, e.nidParent});
    added_.push_back(e.nid);
  }

  bool IsCopied(uint32_t nid) const { return std::binary_search(copied_.begin(), copied_.end(), nid); }
  // The nodes a pass added join the ones looked up, once the pass is done.
  void SortCopied() {
    copied_.insert(copied_.end(), added_.begin(), added_.end());
    std::vector<uint32_t>().swap(added_);
    std::sort(copied_.begin(), copied_.end());
  }

  // Messages, attachments' kin, the store, the name-to-id map and every
  // node we have no use for; folders and their tables come later, when it
  // is known what they list. Nodes copied as they are stored are read on a
  // second thread while this one writes the ones before them; the new file
  // gets the same bytes in the same order either way.
  void CopyPlainNodes() {
    std::optional<ndb::NodeReadAhead> ahead;
    if (options_.readAhead && !objects_->relayout()) ahead.emplace(source_);
    std::deque<ndb::NbtEntry> pending;  // handed to `ahead`, oldest first
    auto writeOldest = [&] {
      const ndb::NbtEntry e = pending.front();
      pending.pop_front();
      ndb::NodeReadAhead::Read read = ahead->Pop();
      CopyPlainNode(e, [&] {
        if (read.failure) std::rethrow_exception(read.failure);
        // Too large to hold: streamed block by block.
        Add(e, read.whole ? objects_->WriteStored(read.node) : objects_->Copy(e.bidData, e.bidSub));
      });
      ahead->Recycle(std::move(read));
    };
    ForEachNode([&](const ndb::NbtEntry& e) {
      CheckStop();
      const uint32_t type = nids::TypeOf(e.nid);
      if (IsFolder(type) || IsFolderTable(type) || type == nids::kTypeHierarchyTable) return;
      if (type == nids::kTypeNormalMessage && plan_.leaveOut.count(e.nid)) {
        ++result_.messagesLeftOut;
        return;
      }
      if (type == nids::kTypeNormalMessage) nextMessageIndex_ = std::max(nextMessageIndex_, (e.nid >> 5) + 1);
      const auto edit = type == nids::kTypeNormalMessage ? plan_.edits.find(e.nid) : plan_.edits.end();
      if (edit == plan_.edits.end() && ahead) {
        pending.push_back(e);
        ahead->Push(e.bidData, e.bidSub);
        if (ahead->Full()) writeOldest();
        return;
      }
      while (!pending.empty()) writeOldest();
      CopyPlainNode(e, [&] {
        if (edit == plan_.edits.end())
          Add(e, objects_->Copy(e.bidData, e.bidSub));
        else
          CopyEdited(e, edit->second);
      });
    });
    while (!pending.empty()) writeOldest();
    SortCopied();
  }

  // One node of the pass above, written and added by copy(); a node that
  // cannot be read is counted lost.
  template <typename CopyIt>
  void CopyPlainNode(const ndb::NbtEntry& e, CopyIt&& copy) {
    try {
      copy();
      if (nids::TypeOf(e.nid) == nids::kTypeNormalMessage) ++result_.messagesCopied;
    } catch (const ndb::WriteError&) {
      throw;
    } catch (const FormatError& err) {
      Lost(e.nid, err.what());
    }
  }

  static std::map<uint16_t, ltp::PropValue> ById(const std::map<uint32_t, ltp::PropValue>& set) {
    std::map<uint16_t, ltp::PropValue> out;
    for (const auto& [tag, value] : set) out[uint16_t(tag >> 16)] = value;
    return out;
  }

  // A message of the plan's edits: its properties set, its parent changed
  // when it moves; a copy is made once every source NID is known.
  void CopyEdited(const ndb::NbtEntry& e, const CopyPlan::MessageEdit& edit) {
    ndb::NbtEntry node = e;
    const bool moves = edit.moveTo != 0 && edit.moveTo != e.nidParent;
    if (moves) node.nidParent = edit.moveTo;
    Add(node, edit.set.empty() ? objects_->Copy(e.bidData, e.bidSub)
                               : objects_->CopyProperties(e.bidData, e.bidSub, {}, ById(edit.set)));
    if (!edit.set.empty()) ++result_.messagesChanged;
    if (moves) {
      moved_.insert(e.nid);
      incoming_[edit.moveTo].push_back({e.nid, e.nid});
      ++result_.messagesMoved;
    }
    if (edit.copyTo != 0) pendingCopies_.push_back({e, edit.copyTo});
  }

  // Copies of messages, each a new node with a NID above the source's.
  void MakeCopies() {
    nextMessageIndex_ = std::max(nextMessageIndex_, rgnid_[nids::kTypeNormalMessage]);
    for (const auto& [e, folder] : pendingCopies_) {
      CheckStop();
      const uint32_t nid = nids::Make(nids::kTypeNormalMessage, nextMessageIndex_++);
      const auto edit = plan_.edits.find(e.nid);
      const ltp::WrittenNode w = edit->second.set.empty()
                                     ? objects_->Copy(e.bidData, e.bidSub)
                                     : objects_->CopyProperties(e.bidData, e.bidSub, {}, ById(edit->second.set));
      Add({nid, w.bidData, w.bidSub, folder}, w);
      incoming_[folder].push_back({nid, e.nid});
      ++result_.messageCopiesMade;
    }
    rgnid_[nids::kTypeNormalMessage] = std::max(rgnid_[nids::kTypeNormalMessage], nextMessageIndex_);
    SortCopied();
  }

  // The new folders' NIDs are free, their parents are folders of the file.
  void CheckNewFolders() {
    for (const auto& f : plan_.newFolders) {
      if (nids::TypeOf(f.nid) != nids::kTypeNormalFolder || source_.FindNode(f.nid))
        throw FormatError("the NID planned for the new folder " + f.name + " is taken");
      for (uint32_t type : {nids::kTypeNormalFolder, nids::kTypeHierarchyTable, nids::kTypeContentsTable,
                            nids::kTypeAssocContentsTable})
        rgnid_[type] = std::max(rgnid_[type], (f.nid >> 5) + 1);
      newChildren_[f.parent].push_back(&f);
    }
  }

  // The row a message of the source gets in a table with these columns.
  std::map<uint32_t, ltp::PropValue> RowOf(uint32_t sourceNid, const std::vector<uint32_t>& tags) {
    std::map<uint32_t, ltp::PropValue> cells;
    const auto node = source_.FindNode(sourceNid);
    if (!node) return cells;
    ltp::PropertyContextReader pc(source_, node->bidData, node->bidSub);
    const auto edit = plan_.edits.find(sourceNid);
    for (uint32_t tag : tags) {
      if (tag == ltp::kTagLtpRowId || tag == ltp::kTagLtpRowVer) continue;
      if (edit != plan_.edits.end()) {
        if (auto set = edit->second.set.find(tag); set != edit->second.set.end()) {
          cells[tag] = set->second;
          continue;
        }
      }
      const ltp::PcEntry* p = pc.Find(uint16_t(tag >> 16));
      if (!p || p->type != uint16_t(tag)) continue;
      Bytes value = pc.ReadValue(*p);
      if (!ltp::IsVariableSize(p->type)) value.resize(ltp::RowCellSize(p->type));
      cells[tag] = ltp::PropValue{p->type, std::move(value)};
    }
    return cells;
  }

  static bool UnreadIn(const std::map<uint32_t, ltp::PropValue>& cells) {
    auto flags = cells.find(kTagMessageFlags);
    return flags != cells.end() && flags->second.data.size() >= 4 && !(Get32(flags->second.data.data()) & kMsgFlagRead);
  }

  // The rows a folder's contents table gains, counted in its change.
  ltp::ExtraRows IncomingRows(uint32_t folder, const std::vector<uint32_t>& tags) {
    ltp::ExtraRows rows;
    auto in = incoming_.find(folder);
    if (in == incoming_.end()) return rows;
    CountChange& c = changes_[folder];
    for (const auto& [nid, sourceNid] : in->second) {
      auto cells = RowOf(sourceNid, tags);
      ++c.added;
      if (cells.count(kTagMessageFlags) ? UnreadIn(cells) : UnreadInSource(sourceNid)) ++c.addedUnread;
      rows.push_back({nid, std::move(cells)});
    }
    return rows;
  }

  // A message's PR_MESSAGE_FLAGS when its row does not carry them.
  bool UnreadInSource(uint32_t nid) {
    try {
      const auto node = source_.FindNode(nid);
      if (!node) return false;
      ltp::PropertyContextReader pc(source_, node->bidData, node->bidSub);
      const ltp::PcEntry* flags = pc.Find(kPidMessageFlags);
      return flags && !(flags->value & kMsgFlagRead);
    } catch (const FormatError&) {
      return false;
    }
  }

  // Contents, associated contents and search contents tables: the rows of
  // messages that are not in the new file go.
  void CopyFolderTables() {
    std::sort(unreadable_.begin(), unreadable_.end());
    ForEachNode([&](const ndb::NbtEntry& e) {
      CheckStop();
      const uint32_t type = nids::TypeOf(e.nid);
      if (!IsFolderTable(type)) return;
      const uint32_t folder =
          nids::WithType(e.nid, type == nids::kTypeSearchContentsTable ? nids::kTypeSearchFolder : nids::kTypeNormalFolder);
      try {
        std::vector<uint32_t> tags;
        if (!ListsMissingRows(e, folder, &tags)) {
          Add(e, objects_->Copy(e.bidData, e.bidSub));
          return;
        }
        CountChange change;
        uint64_t dangling = 0, lostUnseen = 0;
        const ltp::ExtraRows extra =
            type == nids::kTypeContentsTable ? IncomingRows(folder, tags) : ltp::ExtraRows{};
        const auto w = objects_->CopyTable(e.bidData, e.bidSub, [&](uint32_t rowId, std::map<uint32_t, ltp::PropValue>& cells) {
          if (IsCopied(rowId) && !(type == nids::kTypeContentsTable && MovesAway(rowId, folder))) {
            EditCells(rowId, cells, tags);
            return true;
          }
          if (!plan_.leaveOut.count(rowId) && !moved_.count(rowId)) {
            ++dangling;
            // A message that a damaged node B-tree lost: only its folder
            // still knows it.
            if (type == nids::kTypeContentsTable && !IsCopied(rowId) &&
                !std::binary_search(unreadable_.begin(), unreadable_.end(), rowId)) {
              ++lostUnseen;
              Problem(rowId, "listed by folder " + ndb::Hex(folder) + " but not in the node B-tree");
            }
          }
          if (type == nids::kTypeAssocContentsTable) {
            ++change.assocRemoved;
            return false;
          }
          ++change.removed;
          auto flags = cells.find(kTagMessageFlags);
          const bool unread = flags != cells.end() && flags->second.data.size() >= 4
                                  ? !(Get32(flags->second.data.data()) & kMsgFlagRead)
                                  : UnreadInSource(rowId);
          if (unread) ++change.removedUnread;
          return false;
        }, extra);
        Add(e, w);
        result_.tableRowsDropped += dangling;
        result_.messagesUnreadable += lostUnseen;
        CountChange& c = changes_[folder];
        c.removed += change.removed;
        c.removedUnread += change.removedUnread;
        c.assocRemoved += change.assocRemoved;
      } catch (const ndb::WriteError&) {
        throw;
      } catch (const FormatError& err) {
        Lost(e.nid, err.what());
      }
    });
    SortCopied();
  }

  bool MovesAway(uint32_t rowId, uint32_t folder) const {
    if (!moved_.count(rowId)) return false;
    const auto edit = plan_.edits.find(rowId);
    return edit != plan_.edits.end() && edit->second.moveTo != folder;
  }

  // The plan's properties in the row's cells, where the table has their
  // column.
  void EditCells(uint32_t rowId, std::map<uint32_t, ltp::PropValue>& cells, const std::vector<uint32_t>& tags) {
    const auto edit = plan_.edits.find(rowId);
    if (edit == plan_.edits.end()) return;
    for (const auto& [tag, value] : edit->second.set)
      if (std::find(tags.begin(), tags.end(), tag) != tags.end()) cells[tag] = value;
  }

  // Whether a folder table changes: rows to drop, rows to edit, rows to
  // add. A table our reader cannot take as a table context is copied as it
  // is.
  bool ListsMissingRows(const ndb::NbtEntry& e, uint32_t folder, std::vector<uint32_t>* tags) {
    try {
      ltp::TableContextReader table(source_, e.bidData, e.bidSub);
      for (const ltp::TcColumn& c : table.columns()) tags->push_back(c.tag);
      const bool contents = nids::TypeOf(e.nid) == nids::kTypeContentsTable;
      if (contents && incoming_.count(folder)) return true;
      const size_t rows = table.rowCount();
      for (size_t row = 0; row < rows; ++row) {
        const uint32_t id = table.RowId(row);
        if (!IsCopied(id) || (contents && MovesAway(id, folder))) return true;
        if (const auto edit = plan_.edits.find(id); edit != plan_.edits.end())
          for (const auto& [tag, value] : edit->second.set)
            if (std::find(tags->begin(), tags->end(), tag) != tags->end()) return true;
      }
    } catch (const FormatError&) {
    }
    return false;
  }

  // The plan's new folders: properties, an empty hierarchy and associated
  // contents table, a contents table with the messages moved or copied
  // into them.
  void MakeNewFolders() {
    const FileFormat format = result_.format;
    for (const auto& f : plan_.newFolders) {
      CheckStop();
      if (!IsCopied(f.parent)) continue;
      ltp::TcWriter contents(*writer_, columns::Contents(format), true);
      const auto tags = columns::Contents(format);
      for (auto& [nid, cells] : IncomingRows(f.nid, tags)) contents.AddRow(nid, cells);
      const CountChange& c = changes_[f.nid];
      ltp::PcWriter pc;
      pc.Set(kPidDisplayName, ltp::PropValue::String(f.name, format));
      pc.Set(kPidContentCount, ltp::PropValue::Int32(int32_t(c.added)));
      pc.Set(kPidContentUnread, ltp::PropValue::Int32(int32_t(c.addedUnread)));
      pc.Set(kPidSubfolders, ltp::PropValue::Bool(false));
      if (const auto cls = ParentContainerClass(f.parent)) pc.Set(kPidContainerClass, *cls);
      const ltp::WrittenNode folderNode = pc.Write(*writer_);
      writer_->AddNode({f.nid, folderNode.bidData, folderNode.bidSub, f.parent});
      auto addTable = [&](uint32_t type, ltp::TcWriter& table) {
        const ltp::WrittenNode w = table.Write();
        writer_->AddNode({nids::WithType(f.nid, type), w.bidData, w.bidSub, 0});
      };
      addTable(nids::kTypeContentsTable, contents);
      ltp::TcWriter hierarchy(*writer_, columns::Hierarchy(format));
      addTable(nids::kTypeHierarchyTable, hierarchy);
      ltp::TcWriter associated(*writer_, columns::AssociatedContents(format));
      addTable(nids::kTypeAssocContentsTable, associated);
      added_.push_back(f.nid);
      ++result_.foldersMade;
    }
    SortCopied();
  }

  std::optional<ltp::PropValue> ParentContainerClass(uint32_t parent) {
    try {
      const auto node = source_.FindNode(parent);
      if (!node) return std::nullopt;
      ltp::PropertyContextReader pc(source_, node->bidData, node->bidSub);
      const ltp::PcEntry* e = pc.Find(kPidContainerClass);
      if (!e) return std::nullopt;
      return ltp::PropValue{e->type, pc.ReadValue(*e)};
    } catch (const FormatError&) {
      return std::nullopt;
    }
  }

  // The hierarchy row of a new folder, for a table with these columns.
  std::map<uint32_t, ltp::PropValue> NewFolderRow(const CopyPlan::NewFolder& f) {
    const FileFormat format = result_.format;
    const CountChange& c = changes_[f.nid];
    std::map<uint32_t, ltp::PropValue> row = {
        {columns::StringTag(kPidDisplayName, format), ltp::PropValue::String(f.name, format)},
        {0x36020003, ltp::PropValue::Int32(int32_t(c.added))},
        {0x36030003, ltp::PropValue::Int32(int32_t(c.addedUnread))},
        {kTagSubfolders, ltp::PropValue::Bool(false)},
    };
    if (const auto cls = ParentContainerClass(f.parent)) row[(uint32_t(kPidContainerClass) << 16) | cls->type] = *cls;
    return row;
  }

  // Folders and search folders, with their counts set to what their tables
  // now list.
  void CopyFolders() {
    ForEachNode([&](const ndb::NbtEntry& e) {
      CheckStop();
      if (!IsFolder(nids::TypeOf(e.nid))) return;
      try {
        if (newChildren_.count(e.nid)) changes_[e.nid].gainsSubfolder = true;
        auto change = changes_.find(e.nid);
        if (change == changes_.end()) {
          Add(e, objects_->Copy(e.bidData, e.bidSub));
          return;
        }
        CountChange& c = change->second;
        std::map<uint16_t, uint32_t> figures;
        {
          ltp::PropertyContextReader pc(source_, e.bidData, e.bidSub);
          auto follow = [&](uint16_t id, uint32_t less, uint32_t more) {
            if (const ltp::PcEntry* p = pc.Find(id)) figures[id] = (p->value > less ? p->value - less : 0) + more;
          };
          follow(kPidContentCount, c.removed, c.added);
          follow(kPidContentUnread, c.removedUnread, c.addedUnread);
          follow(kPidAssocContentCount, c.assocRemoved, 0);
        }
        std::map<uint16_t, ltp::PropValue> values;
        if (c.gainsSubfolder) values[kPidSubfolders] = ltp::PropValue::Bool(true);
        Add(e, objects_->CopyProperties(e.bidData, e.bidSub, figures, values));
        c.figures = figures;
      } catch (const ndb::WriteError&) {
        throw;
      } catch (const FormatError& err) {
        Lost(e.nid, err.what());
      }
    });
    SortCopied();
  }

  // Hierarchy tables: rows of folders that are not in the new file go, and
  // the counts a row keeps for its folder follow the folder's.
  void CopyHierarchyTables() {
    ForEachNode([&](const ndb::NbtEntry& e) {
      CheckStop();
      if (nids::TypeOf(e.nid) != nids::kTypeHierarchyTable) return;
      try {
        if (!ListsChangedFolders(e)) {
          Add(e, objects_->Copy(e.bidData, e.bidSub));
          return;
        }
        ltp::ExtraRows extra;
        if (auto children = newChildren_.find(nids::WithType(e.nid, nids::kTypeNormalFolder));
            children != newChildren_.end())
          for (const CopyPlan::NewFolder* f : children->second)
            if (IsCopied(f->nid)) extra.push_back({f->nid, NewFolderRow(*f)});
        uint64_t dangling = 0;
        const auto w = objects_->CopyTable(e.bidData, e.bidSub, [&](uint32_t rowId, std::map<uint32_t, ltp::PropValue>& cells) {
          if (!IsCopied(rowId)) {
            ++dangling;
            return false;
          }
          auto change = changes_.find(rowId);
          if (change == changes_.end()) return true;
          for (const auto& [id, value] : change->second.figures) {
            auto cell = cells.find((uint32_t(id) << 16) | ltp::kPtypInteger32);
            if (cell != cells.end()) cell->second = ltp::PropValue::Int32(int32_t(value));
          }
          if (change->second.gainsSubfolder && cells.count(kTagSubfolders))
            cells[kTagSubfolders] = ltp::PropValue::Bool(true);
          return true;
        }, extra);
        Add(e, w);
        result_.tableRowsDropped += dangling;
      } catch (const ndb::WriteError&) {
        throw;
      } catch (const FormatError& err) {
        Lost(e.nid, err.what());
      }
    });
    SortCopied();
  }

  bool ListsChangedFolders(const ndb::NbtEntry& e) {
    if (newChildren_.count(nids::WithType(e.nid, nids::kTypeNormalFolder))) return true;
    try {
      ltp::TableContextReader table(source_, e.bidData, e.bidSub);
      const size_t rows = table.rowCount();
      for (size_t row = 0; row < rows; ++row) {
        const uint32_t id = table.RowId(row);
        if (!IsCopied(id) || changes_.count(id)) return true;
      }
    } catch (const FormatError&) {
    }
    return false;
  }

  ndb::NodeDatabase source_;
  std::string destPath_;
  const CopyPlan& plan_;
  CopyProgress* progress_;
  CopyOptions options_;
  std::unique_ptr<ndb::NdbWriter> writer_;
  std::unique_ptr<ObjectCopier> objects_;
  CopyResult result_;
  std::vector<uint32_t> copied_;  // NIDs in the new file, sorted
  std::vector<uint32_t> added_;   // NIDs the running pass added
  std::vector<uint32_t> unreadable_;  // messages whose copy failed
  std::map<uint32_t, CountChange> changes_;
  std::array<uint32_t, 32> rgnid_{};
  uint32_t nextMessageIndex_ = 0;
  std::unordered_set<uint32_t> moved_;
  // By folder: the messages its contents table gains (NID in the new file,
  // NID of the source message whose properties its row takes).
  std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> incoming_;
  std::vector<std::pair<ndb::NbtEntry, uint32_t>> pendingCopies_;
  std::map<uint32_t, std::vector<const CopyPlan::NewFolder*>> newChildren_;
  bool walked_ = false;
  uint64_t done_ = 0;
  uint64_t reported_ = 0;
};

}  // namespace

namespace {

// The writer's lists of blocks and nodes grow in many small pieces; once
// the copy is done they are free but stay with the process unless handed
// back, and the check of the new file comes next.
void ReturnFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace

CopyResult CopyPstWith(const std::string& sourcePath, const std::string& destPath, const CopyPlan& plan,
                       CopyProgress* progress, const CopyOptions& options) {
  CopyResult result;
  {
    Copier copier(sourcePath, destPath, plan, progress, options);
    result = copier.Run();
  }
  ReturnFreedMemory();
  return result;
}

CopyResult CopyPst(const std::string& sourcePath, const std::string& destPath, const CopyPlan& plan,
                   CopyProgress* progress) {
  return CopyPstWith(sourcePath, destPath, plan, progress, CopyOptions{});
}

}  // namespace quillmere::pst

namespace quillmere::pst {

std::vector<uint32_t> FreeFolderNids(const std::string& path, size_t count) {
  ndb::NodeDatabase ndb(path);
  uint32_t next = std::max<uint32_t>(ndb.header().rgnid[nids::kTypeNormalFolder], nids::kFirstUserFolderIndex);
  for (uint32_t type : {nids::kTypeHierarchyTable, nids::kTypeContentsTable, nids::kTypeAssocContentsTable})
    next = std::max(next, ndb.header().rgnid[type]);
  ndb.ForEachNode([&](const ndb::NbtEntry& e) {
    const uint32_t type = nids::TypeOf(e.nid);
    if (type == nids::kTypeNormalFolder || type == nids::kTypeSearchFolder || type == nids::kTypeHierarchyTable ||
        type == nids::kTypeContentsTable || type == nids::kTypeAssocContentsTable ||
        type == nids::kTypeSearchContentsTable)
      next = std::max(next, (e.nid >> 5) + 1);
  });
  std::vector<uint32_t> out;
  for (size_t i = 0; i < count; ++i) out.push_back(nids::Make(nids::kTypeNormalFolder, next++));
  return out;
}

}  // namespace quillmere::pst
