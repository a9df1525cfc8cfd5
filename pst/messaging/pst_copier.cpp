#include "pst/messaging/pst_copier.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "pst/ltp/property_context_reader.h"
#include "pst/ltp/table_context_reader.h"
#include "pst/messaging/nids.h"
#include "pst/messaging/object_copier.h"
#include "pst/ndb/ndb_writer.h"
#include "pst/ndb/node_database.h"

namespace quillmere::pst {
namespace {

constexpr size_t kMaxProblems = 32;
constexpr uint16_t kPidContentCount = 0x3602;
constexpr uint16_t kPidContentUnread = 0x3603;
constexpr uint16_t kPidAssocContentCount = 0x3617;
constexpr uint16_t kPidMessageFlags = 0x0E07;
constexpr uint32_t kTagMessageFlags = 0x0E070003;
constexpr uint32_t kMsgFlagRead = 0x01;
constexpr uint64_t kProgressStep = 1u << 20;

// Thrown from deep inside a node's copy when the caller asks to stop.
struct StopSignal {};

bool IsFolder(uint32_t type) { return type == nids::kTypeNormalFolder || type == nids::kTypeSearchFolder; }
bool IsFolderTable(uint32_t type) {
  return type == nids::kTypeContentsTable || type == nids::kTypeAssocContentsTable ||
         type == nids::kTypeSearchContentsTable;
}

// What leaving rows out of a folder's tables does to its counts.
struct CountChange {
  uint32_t removed = 0;
  uint32_t removedUnread = 0;
  uint32_t assocRemoved = 0;
  // The folder's new figures, once its properties are written; the
  // parent's hierarchy table row takes the same.
  std::map<uint16_t, uint32_t> figures;
};

class Copier {
 public:
  Copier(const std::string& sourcePath, const std::string& destPath, const CopyPlan& plan, CopyProgress* progress)
      : source_(sourcePath), destPath_(destPath), plan_(plan), progress_(progress) {}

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
      CopyPlainNodes();
      if (!IsCopied(nids::kMessageStore)) throw FormatError("the message store cannot be read" + Reason(nids::kMessageStore));
      CopyFolderTables();
      CopyFolders();
      CopyHierarchyTables();
      if (!IsCopied(nids::kRootFolder)) throw FormatError("the root folder cannot be read" + Reason(nids::kRootFolder));
      writer_->Finish(source_.header().rgnid, true);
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
    if (type == nids::kTypeNormalMessage)
      ++result_.messagesUnreadable;
    else if (IsFolder(type))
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
  // is known what they list.
  void CopyPlainNodes() {
    ForEachNode([&](const ndb::NbtEntry& e) {
      CheckStop();
      const uint32_t type = nids::TypeOf(e.nid);
      if (IsFolder(type) || IsFolderTable(type) || type == nids::kTypeHierarchyTable) return;
      if (type == nids::kTypeNormalMessage && plan_.leaveOut.count(e.nid)) {
        ++result_.messagesLeftOut;
        return;
      }
      try {
        Add(e, objects_->Copy(e.bidData, e.bidSub));
        if (type == nids::kTypeNormalMessage) ++result_.messagesCopied;
      } catch (const ndb::WriteError&) {
        throw;
      } catch (const FormatError& err) {
        Lost(e.nid, err.what());
      }
    });
    SortCopied();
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
    ForEachNode([&](const ndb::NbtEntry& e) {
      CheckStop();
      const uint32_t type = nids::TypeOf(e.nid);
      if (!IsFolderTable(type)) return;
      const uint32_t folder =
          nids::WithType(e.nid, type == nids::kTypeSearchContentsTable ? nids::kTypeSearchFolder : nids::kTypeNormalFolder);
      try {
        if (!ListsMissingRows(e)) {
          Add(e, objects_->Copy(e.bidData, e.bidSub));
          return;
        }
        CountChange change;
        uint64_t dangling = 0;
        const auto w = objects_->CopyTable(e.bidData, e.bidSub, [&](uint32_t rowId, std::map<uint32_t, ltp::PropValue>& cells) {
          if (IsCopied(rowId)) return true;
          if (!plan_.leaveOut.count(rowId)) ++dangling;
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
        });
        Add(e, w);
        result_.tableRowsDropped += dangling;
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

  // A table our reader cannot take as a table context is copied as it is.
  bool ListsMissingRows(const ndb::NbtEntry& e) {
    try {
      ltp::TableContextReader table(source_, e.bidData, e.bidSub);
      const size_t rows = table.rowCount();
      for (size_t row = 0; row < rows; ++row)
        if (!IsCopied(table.RowId(row))) return true;
    } catch (const FormatError&) {
    }
    return false;
  }

  // Folders and search folders, with their counts set to what their tables
  // now list.
  void CopyFolders() {
    ForEachNode([&](const ndb::NbtEntry& e) {
      CheckStop();
      if (!IsFolder(nids::TypeOf(e.nid))) return;
      try {
        auto change = changes_.find(e.nid);
        if (change == changes_.end()) {
          Add(e, objects_->Copy(e.bidData, e.bidSub));
          return;
        }
        CountChange& c = change->second;
        std::map<uint16_t, uint32_t> figures;
        {
          ltp::PropertyContextReader pc(source_, e.bidData, e.bidSub);
          auto less = [&](uint16_t id, uint32_t by) {
            if (const ltp::PcEntry* p = pc.Find(id)) figures[id] = p->value > by ? p->value - by : 0;
          };
          less(kPidContentCount, c.removed);
          less(kPidContentUnread, c.removedUnread);
          less(kPidAssocContentCount, c.assocRemoved);
        }
        Add(e, objects_->CopyProperties(e.bidData, e.bidSub, figures));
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
          return true;
        });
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
  std::unique_ptr<ndb::NdbWriter> writer_;
  std::unique_ptr<ObjectCopier> objects_;
  CopyResult result_;
  std::vector<uint32_t> copied_;  // NIDs in the new file, sorted
  std::vector<uint32_t> added_;   // NIDs the running pass added
  std::map<uint32_t, CountChange> changes_;
  bool walked_ = false;
  uint64_t done_ = 0;
  uint64_t reported_ = 0;
};

}  // namespace

CopyResult CopyPst(const std::string& sourcePath, const std::string& destPath, const CopyPlan& plan,
                   CopyProgress* progress) {
  Copier copier(sourcePath, destPath, plan, progress);
  return copier.Run();
}

}  // namespace quillmere::pst
