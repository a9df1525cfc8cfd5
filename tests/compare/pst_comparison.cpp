/*
 * Compares a PST file made from a source against that source, allowing for an expected set of
 * edits, and gathers counts and listed differences in a PstComparison. Comparer opens each file
 * twice: through libpff's raw objects for properties, and through PstReader for nodes, blocks and
 * tables. It merges the two NID-sorted node lists and hands each node to OnlyInSource, OnlyInCopy
 * or InBoth, holding folders and tables back until the edits are resolved in the copy. Left-out,
 * moved, copied and damaged messages change what tables and folder counts must show, so contents
 * tables are compared first to fill per-folder tallies, and hierarchy rows and folder properties
 * are held to the source's counts adjusted by them. A failed read of the source is noted as its
 * own damage rather than a difference, and ReadLeftOutList and ReadExpectedEdits parse the
 * line-based inputs that drive all this.
 */
#include "tests/compare/pst_comparison.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "pst/ltp/prop_value.h"
#include "pst/messaging/nids.h"
#include "pst/messaging/pst_reader.h"
#include "pst/ndb/bytes.h"
#include "pst/ndb/crc.h"
#include "pst/ndb/structures.h"
#include "store/libpff/libpff_properties.h"
#include "tests/compare/named_property_names.h"

namespace quillmere::testing {

namespace {

using store::libpff::RawFile;
using store::libpff::RawObject;
using store::libpff::RawProperties;
using store::libpff::RawProperty;
namespace nids = pst::nids;

// Property IDs and full column tags: a column tag carries the property ID in its upper 16 bits and
// the type in its lower 16, as ObjectCell splits it, so each *Column constant pairs with the ID
// constant of the same name.
constexpr uint16_t kContentCount = 0x3602;
constexpr uint16_t kContentUnread = 0x3603;
constexpr uint16_t kAssocContentCount = 0x3617;
constexpr uint16_t kSubfolders = 0x360A;
constexpr uint32_t kSubfoldersColumn = 0x360A000B;
constexpr uint32_t kContentCountColumn = 0x36020003;
constexpr uint32_t kContentUnreadColumn = 0x36030003;
constexpr uint32_t kAssocContentCountColumn = 0x36170003;
constexpr uint32_t kMessageFlagsColumn = 0x0E070003;
constexpr uint16_t kMessageFlags = 0x0E07;
constexpr uint16_t kDisplayName = 0x3001;
constexpr uint32_t kRowIdColumn = 0x67F20003;
constexpr uint32_t kRowVersionColumn = 0x67F30003;
// Bit of a message flags value that marks a message as read; a row or object without it counts as
// unread in the tallies.
constexpr uint32_t kMsgFlagRead = 0x1;
// Cap on how many differences and damage notes are kept as text; differenceCount keeps rising past
// it, and Text reports the rest as a number.
constexpr size_t kMaxListed = 300;
// Limit on the depth of embedded messages compared and on the nesting of subnode lists
// CheckSubnodes walks.
constexpr int kMaxEmbeddingDepth = 16;

// A NID as 8 upper-case hex digits, the form the input files use: 0x21 gives 00000021.
std::string Id(uint32_t nid) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", nid);
  return text;
}

// At most the first 16 bytes as hex, with ... after them when there are more, so a 20-byte value
// shows as 32 digits and then ....
std::string HexPreview(const std::string& bytes) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < bytes.size() && i < 16; ++i) {
    std::snprintf(b, sizeof b, "%02X", uint8_t(bytes[i]));
    out += b;
  }
  if (bytes.size() > 16) out += "...";
  return out;
}

// Both sizes and previews plus the index of the first unequal byte: for 01 02 03 against 01 04,
// first is 1. When one value is a prefix of the other, first is the shorter length.
std::string ValueDifference(const std::string& a, const std::string& b) {
  size_t first = 0;
  while (first < a.size() && first < b.size() && a[first] == b[first]) ++first;
  return std::to_string(a.size()) + " bytes " + HexPreview(a) + " against " +
         std::to_string(b.size()) + " bytes " + HexPreview(b) + ", first difference at byte " +
         std::to_string(first);
}

// Key under which the properties of two files are matched: a named property goes by its name and
// type, not its numeric ID; otherwise by ID and type. An empty name gives e.g. 0E07:0003, a name
// of ? gives unnamed 8005:001F, a name Foo gives Foo:001F; the buffer holds the longest of these.
std::string PropertyKey(const RawProperty& p) {
  char text[24];
  if (p.name.empty() || p.name == "?") {
    std::snprintf(text, sizeof text, "%s%04X:%04X", p.name.empty() ? "" : "unnamed ", p.id, p.type);
    return text;
  }
  std::snprintf(text, sizeof text, ":%04X", p.type);
  return p.name + text;
}

// A 4-byte value read as a signed count; a value of any other size gives 0.
int32_t Int32Of(const std::string& v) {
  return v.size() == 4 ? int32_t(pst::Get32(reinterpret_cast<const uint8_t*>(v.data()))) : 0;
}

// The reverse of Int32Of, for writing an adjusted count back into a value or cell, low byte first:
// 9 gives 09 00 00 00.
std::string Int32Bytes(int32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
  return out;
}

// A count less what went, never below 0 (a count the source kept too
// low stays 0).
int32_t Less(int32_t count, int32_t by) { return uint32_t(count) > uint32_t(by) ? count - by : 0; }

// What left a folder's tables, and what came into its contents table.
struct Tally {
  // Rows of normal messages that left the folder's contents table: left out, damaged in the source
  // and not copied, or moved away.
  int32_t count = 0;
  // Of those rows, the ones whose message flags cell lacked the read bit.
  int32_t unread = 0;
  // Rows of damaged associated messages the copy's associated contents table does not hold; only
  // the associated count loses these.
  int32_t assoc = 0;  // associated messages
  // Rows the copy's contents table gained, messages moved or copied in. E.g. a source count of 10
  // with count 2 and added 1 must show 9.
  int32_t added = 0;
  // Of the gained rows, those whose message in the copy lacks the read bit.
  int32_t addedUnread = 0;
};

// A count as the copy must show it.
int32_t Follow(int32_t count, int32_t less, int32_t more) { return Less(count, less) + more; }

// A node of a node B-tree; vectors of these are sorted and searched by nid alone, so each search
// passes 0 for the parent.
struct NodeEntry {
  uint32_t nid;
  uint32_t parent;
};

// Normal and associated messages are messages; IsFolder likewise takes normal and search folders.
bool IsMessage(uint32_t nid) {
  return nids::TypeOf(nid) == nids::kTypeNormalMessage ||
         nids::TypeOf(nid) == nids::kTypeAssocMessage;
}
bool IsFolder(uint32_t nid) {
  return nids::TypeOf(nid) == nids::kTypeNormalFolder ||
         nids::TypeOf(nid) == nids::kTypeSearchFolder;
}
// The four table nodes a folder owns; OnlyInCopy lets them through for a new folder and
// OnlyInSource charges them to their folder.
bool IsFolderTable(uint32_t nid) {
  switch (nids::TypeOf(nid)) {
    case nids::kTypeHierarchyTable:
    case nids::kTypeContentsTable:
    case nids::kTypeAssocContentsTable:
    case nids::kTypeSearchContentsTable:
      return true;
    default:
      return false;
  }
}
// Tables whose rows are messages, whose lost rows are tallied; the associated contents table is
// not among them, so its rows take the damaged-only branch in CompareTable.
bool ListsMessages(uint32_t tableNid) {
  return nids::TypeOf(tableNid) == nids::kTypeContentsTable ||
         nids::TypeOf(tableNid) == nids::kTypeSearchContentsTable;
}
// The owning folder's NID via nids::WithType: a search contents table belongs to a search folder,
// every other table type to a normal folder.
uint32_t FolderOfTable(uint32_t tableNid) {
  return nids::WithType(tableNid, nids::TypeOf(tableNid) == nids::kTypeSearchContentsTable
                                      ? nids::kTypeSearchFolder
                                      : nids::kTypeNormalFolder);
}

// Holds both files open and all state the comparison builds up; one Comparer serves one Run, which
// moves its result out.
class Comparer {
 public:
  // Members are initialised in declaration order, so sourcePst_ and copyPst_ exist before
  // sourceNames_ and copyNames_ read them. edits_ and leftOut_ are references, so the edits must
  // outlive the Comparer, as the callers' locals do.
  Comparer(const std::string& sourcePath, const std::string& copyPath, const ExpectedEdits& edits)
      : edits_(edits),
        leftOut_(edits.leftOut),
        sourceRaw_(Open<RawFile>(sourcePath)),
        copyRaw_(Open<RawFile>(copyPath)),
        sourcePst_(Open<pst::PstReader>(sourcePath)),
        copyPst_(Open<pst::PstReader>(copyPath)),
        sourceNames_(*sourcePst_),
        copyNames_(*copyPst_) {}

  // The steps depend on each other's state: ResolveEdits looks things up in the copy's nodes and
  // folders gathered just before it, MergeNodes uses what it resolved, MatchCopies pairs the
  // copy-only messages MergeNodes set aside, and the tables, folders and new folders last read the
  // tallies and expected rows all of these record.
  PstComparison Run() {
    // A source in the 4k Unicode format may become a plain Unicode copy; any other change of
    // format is a difference.
    if (sourcePst_->format() != copyPst_->format() &&
        !(sourcePst_->format() == pst::FileFormat::kUnicode4k &&
          copyPst_->format() == pst::FileFormat::kUnicode))
      Difference("the copy's format is not the source's");
    CompareStore();
    // Source nodes come back sorted by NID, so the left-out and edit checks below use binary
    // search on them.
    const auto source = Nodes(*sourcePst_, true);
    copyNodes_ = Nodes(*copyPst_, false);
    // Only folders go into copyChildren_, which Resolve and ChildrenNamed walk to find folders by
    // name.
    for (const NodeEntry& e : copyNodes_)
      if (IsFolder(e.nid)) copyChildren_.emplace(e.parent, e.nid);
    for (uint32_t nid : leftOut_)
      if (!std::binary_search(source.begin(), source.end(), NodeEntry{nid, 0}, ByNid))
        Difference("the left-out list names " + Id(nid) + ", which the source does not hold");
    // An edit must name a message the source holds; a folder or an absent NID is a difference,
    // though its edit is still resolved below.
    auto checkNamed = [&](uint32_t nid, const char* what) {
      if (!std::binary_search(source.begin(), source.end(), NodeEntry{nid, 0}, ByNid) || !IsMessage(nid))
        Difference(std::string("the edits ") + what + " " + Id(nid) + ", which is no message of the source");
    };
    for (const auto& [nid, props] : edits_.changed) checkNamed(nid, "set properties of");
    for (const auto& [nid, to] : edits_.moved) checkNamed(nid, "move");
    for (const auto& [nid, to] : edits_.copied) checkNamed(nid, "copy");
    ResolveEdits(source);
    MergeNodes(source, copyNodes_);
    MatchCopies();
    // Contents tables first: what they lose and gain makes the counts the
    // folders and the hierarchy tables must show.
    for (uint32_t nid : tables_)
      if (nids::TypeOf(nid) != nids::kTypeHierarchyTable) CompareTable(nid);
    // New folders' tables go after the contents tables, once matched copies and moves have filled
    // incomingRows_, and before CompareNewFolder, which reads the tallies TakeIncomingRows fills
    // here.
    for (const auto& [nid, expected] : newFolders_) CompareNewFolderTables(nid);
    // Hierarchy tables come after every contents table, because AdjustFolderCounts applies the
    // tallies those filled to each folder's row.
    for (uint32_t nid : tables_)
      if (nids::TypeOf(nid) == nids::kTypeHierarchyTable) CompareTable(nid);
    // Folder properties are held to the same adjusted counts as their hierarchy rows.
    for (uint32_t nid : folders_) CompareFolder(nid);
    for (const auto& [nid, expected] : newFolders_) CompareNewFolder(nid, *expected);
    return std::move(result_);
  }

 private:
  // Opens either kind of reader on a path, adding the path to any failure so the message says
  // which file could not be opened; main turns that into exit code 2.
  template <class File>
  static std::unique_ptr<File> Open(const std::string& path) {
    try {
      return std::make_unique<File>(path);
    } catch (const std::exception& e) {
      throw std::runtime_error("cannot open " + path + ": " + e.what());
    }
  }

  // Order of NodeEntry by NID alone, for the sorts and every binary search.
  static bool ByNid(const NodeEntry& a, const NodeEntry& b) { return a.nid < b.nid; }

  // During a Trial, trial_ points at its counter and a difference is only counted, neither listed
  // nor added to the result.
  void Difference(std::string text) {
    if (trial_) {
      ++*trial_;
      return;
    }
    ++result_.differenceCount;
    // Past kMaxListed the count still grows but the text is dropped.
    if (result_.differences.size() < kMaxListed) result_.differences.push_back(std::move(text));
  }
  // Damage notes never add to differenceCount, and trial_ does not divert them, so Trial trims any
  // it appended.
  void SourceUnreadable(std::string text) {
    if (result_.sourceUnreadable.size() < kMaxListed)
      result_.sourceUnreadable.push_back(std::move(text));
  }

  // A read of the source that fails is noted as the source's damage; a
  // read of the copy that fails is a difference.
  template <class Read>
  auto FromSource(const std::string& at, Read&& read) -> std::optional<decltype(read())> {
    // A failing read of the source becomes a damage note prefixed with at, and the caller gets no
    // value. A read returning a pointer can also yield a present but null value, which callers
    // test apart.
    try {
      return read();
    } catch (const std::exception& e) {
      SourceUnreadable(at + ": " + e.what());
      return std::nullopt;
    }
  }
  template <class Read>
  auto FromCopy(const std::string& at, Read&& read) -> std::optional<decltype(read())> {
    // As FromSource, but a failing read of the copy counts as a difference.
    try {
      return read();
    } catch (const std::exception& e) {
      Difference(at + ": cannot be read in the copy: " + e.what());
      return std::nullopt;
    }
  }

  // Every node of the file's node B-tree with its parent; a walk that fails keeps the nodes
  // collected so far and is noted as damage for the source or as a difference for the copy.
  std::vector<NodeEntry> Nodes(pst::PstReader& reader, bool isSource) {
    std::vector<NodeEntry> out;
    try {
      reader.ndb().ForEachNode([&](const pst::ndb::NbtEntry& e) {
        out.push_back({uint32_t(e.nid), uint32_t(e.nidParent)});
      });
    } catch (const std::exception& e) {
      if (isSource)
        SourceUnreadable(std::string("the node B-tree: ") + e.what());
      else
        Difference(std::string("the copy's node B-tree: ") + e.what());
    }
    // Sorted even after a failed walk, so binary searches work on whatever was read.
    std::sort(out.begin(), out.end(), ByNid);
    return out;
  }

  // Walks both sorted lists once, as a merge does, each step handing one entry to OnlyInSource,
  // OnlyInCopy or InBoth. When j has reached the end of the copy, i is still in range, since the
  // loop runs only while one side has entries left.
  void MergeNodes(const std::vector<NodeEntry>& source, const std::vector<NodeEntry>& copy) {
    size_t i = 0, j = 0;
    while (i < source.size() || j < copy.size()) {
      if (j == copy.size() || (i < source.size() && source[i].nid < copy[j].nid)) {
        OnlyInSource(source[i++]);
      } else if (i == source.size() || copy[j].nid < source[i].nid) {
        OnlyInCopy(copy[j++]);
      } else {
        // Equal NIDs: a node both files hold, whatever their parents.
        InBoth(source[i++], copy[j++]);
      }
    }
  }

  // ---- what the edits name, found in the copy --------------------------------

  // A folder's name as the copy stores it; none when it cannot be read.
  std::optional<pst::Bytes> CopyFolderName(uint32_t nid) {
    // A failed read, or a folder without a display name, gives none, which never equals a wanted
    // name, so such a folder is never matched.
    try {
      const auto pc = copyPst_->OpenProperties(nid);
      const pst::ltp::PcEntry* e = pc->Find(kDisplayName);
      if (!e) return std::nullopt;
      return pc->ReadValue(*e);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // The name in the bytes the copy stores strings in, ANSI for an ANSI file and Unicode for both
  // Unicode formats, so it compares byte for byte with CopyFolderName.
  pst::Bytes StoredName(const std::string& utf8) const {
    return pst::ltp::PropValue::String(utf8, copyPst_->format() == pst::FileFormat::kAnsi
                                                 ? pst::FileFormat::kAnsi
                                                 : pst::FileFormat::kUnicode)
        .data;
  }

  // The copy's folders of that name under a folder.
  std::vector<uint32_t> ChildrenNamed(uint32_t parent, const std::string& name) {
    // Candidates are the folders copyChildren_ lists under parent; the result is sorted, so
    // made[0] in ResolveEdits is the lowest NID.
    const pst::Bytes wanted = StoredName(name);
    std::vector<uint32_t> out;
    const auto [from, to] = copyChildren_.equal_range(parent);
    for (auto it = from; it != to; ++it)
      if (CopyFolderName(it->second) == wanted) out.push_back(it->second);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Presence in the copy by binary search over copyNodes_, which Run fills before ResolveEdits.
  bool InCopy(uint32_t nid) const {
    return std::binary_search(copyNodes_.begin(), copyNodes_.end(), NodeEntry{nid, 0}, ByNid);
  }

  // A reference as text: a NID alone, a quoted path from the root, or a quoted path under a NID.
  static std::string FolderText(const FolderRef& ref) {
    if (ref.path.empty()) return "folder " + Id(ref.nid);
    return "\"" + ref.path + "\"" + (ref.nid ? " under " + Id(ref.nid) : "");
  }

  // The copy's folder a reference names; 0, with the reason, when there is
  // none or more than one.
  uint32_t Resolve(const FolderRef& ref, std::string* why) {
    // Starts at the named folder or the root folder and follows each backslash-separated step,
    // each of which must match exactly one child. For {0, Inbox\Done} it finds the one Inbox under
    // the root, then the one Done under that; an empty path returns the start folder itself.
    uint32_t at = ref.nid ? ref.nid : nids::kRootFolder;
    if (!InCopy(at)) {
      *why = Id(at) + " is not in the copy";
      return 0;
    }
    size_t start = 0;
    // <= lets a path without a trailing backslash still yield its last step; after that step start
    // passes the size and the loop ends. Empty steps, as from a doubled backslash, are skipped.
    while (start <= ref.path.size()) {
      size_t end = ref.path.find('\\', start);
      if (end == std::string::npos) end = ref.path.size();
      const std::string name = ref.path.substr(start, end - start);
      start = end + 1;
      if (name.empty()) continue;
      const auto found = ChildrenNamed(at, name);
      if (found.size() != 1) {
        *why = std::to_string(found.size()) + " folders named \"" + name + "\" under " + Id(at);
        return 0;
      }
      at = found[0];
    }
    return at;
  }

  // Turns the edits into NIDs of the copy before MergeNodes needs them: each new folder, each
  // move's target and each copy's target, recording which table must gain which rows.
  void ResolveEdits(const std::vector<NodeEntry>& source) {
    auto inSource = [&](uint32_t nid) {
      return std::binary_search(source.begin(), source.end(), NodeEntry{nid, 0}, ByNid);
    };
    std::string why;
    for (const auto& folder : edits_.newFolders) {
      const uint32_t parent = Resolve(folder.parent, &why);
      const std::string at = "the new folder \"" + folder.name + "\"";
      if (!parent) {
        Difference(at + ": its parent " + FolderText(folder.parent) + " cannot be found: " + why);
        continue;
      }
      // A new folder is a folder of that name under the parent that the source does not hold; a
      // source folder of the same name does not count.
      const auto named = ChildrenNamed(parent, folder.name);
      std::vector<uint32_t> made;
      for (uint32_t nid : named)
        if (!inSource(nid)) made.push_back(nid);
      // More than one folder of the name is a difference, yet the lowest new one is still taken so
      // the rest of the comparison goes on.
      if (named.size() > 1)
        Difference(at + " under " + Id(parent) + " is made once, but the copy has " +
                   std::to_string(named.size()) + " folders of that name there");
      if (made.empty()) {
        Difference(at + " under " + Id(parent) + " is not in the copy" +
                   (named.empty() ? "" : " (the folder of that name is the source's)"));
        continue;
      }
      // With its NID recorded, OnlyInCopy accepts the folder and its tables, the parent must show
      // a sub folder, and the parent's hierarchy table must gain its row.
      newFolders_.emplace(made[0], &folder);
      gainsSubfolder_.insert(parent);
      incomingRows_[pst::PstReader::HierarchyTableOf(parent)].push_back(made[0]);
    }
    // A target that cannot be found is stored as 0, which InBoth takes as no target: it skips the
    // parent check and the row bookkeeping.
    for (const auto& [nid, to] : edits_.moved) {
      const uint32_t folder = Resolve(to, &why);
      if (!folder)
        Difference("message " + Id(nid) + " is to move into " + FolderText(to) +
                   ", which cannot be found in the copy: " + why);
      moveTarget_[nid] = folder;
    }
    // Copies are matched by content in MatchCopies, so each target folder collects the source
    // messages to be copied into it; the source parent is kept for libpff's lookup in CompareCopy.
    for (const auto& [nid, to] : edits_.copied) {
      const uint32_t folder = Resolve(to, &why);
      if (!folder)
        Difference("message " + Id(nid) + " is to be copied into " + FolderText(to) +
                   ", which cannot be found in the copy: " + why);
      else
        copiesExpected_[folder].push_back(nid);
      const auto e = std::lower_bound(source.begin(), source.end(), NodeEntry{nid, 0}, ByNid);
      if (e != source.end() && e->nid == nid) sourceParent_[nid] = e->parent;
    }
    // Sorted so MatchCopies tries source messages in NID order.
    for (auto& [folder, nids] : copiesExpected_) std::sort(nids.begin(), nids.end());
  }

  // A node only the copy holds: a copy the edits make, a new folder or
  // one of its tables; anything else is a difference.
  void OnlyInCopy(const NodeEntry& node) {
    // A new folder and its tables are checked by CompareNewFolderTables and CompareNewFolder
    // instead.
    if (IsFolder(node.nid) && newFolders_.count(node.nid)) return;
    if (IsFolderTable(node.nid) && newFolders_.count(FolderOfTable(node.nid))) return;
    // Only normal messages under a folder that expects copies are set aside for MatchCopies; an
    // associated message, or a message in any other folder, is a difference.
    if (nids::TypeOf(node.nid) == nids::kTypeNormalMessage && copiesExpected_.count(node.parent)) {
      copyOnly_[node.parent].push_back(node.nid);
      return;
    }
    Difference("node " + Id(node.nid) + " (under " + Id(node.parent) + ") is only in the copy");
  }

  // The properties the edits set on a message, or null when none; an empty map counts as none, so
  // messagesChanged does not rise for it.
  const std::map<uint32_t, std::optional<pst::Bytes>>* ChangesOf(uint32_t sourceNid) const {
    const auto it = edits_.changed.find(sourceNid);
    return it == edits_.changed.end() || it->second.empty() ? nullptr : &it->second;
  }

  // How many differences a comparison would find, none of them listed.
  template <class Compare>
  uint64_t Trial(Compare&& compare) {
    // Runs a comparison in counting mode and undoes its effects on the result: the
    // embedded-message count and any damage notes it appended. Other counters are not restored;
    // CompareCopy, the comparison passed here, raises no other.
    uint64_t found = 0;
    const uint64_t embedded = result_.embeddedMessagesCompared;
    const size_t unreadable = result_.sourceUnreadable.size();
    trial_ = &found;
    compare();
    trial_ = nullptr;
    result_.embeddedMessagesCompared = embedded;
    result_.sourceUnreadable.resize(unreadable);
    return found;
  }

  // Each message only the copy holds in a folder that is to get copies is
  // paired with the source message it repeats whole; what is left over on
  // either side is a difference.
  void MatchCopies() {
    // Greedy pairing: each copy-only message takes the still-open source message with the fewest
    // differences, stopping early at a perfect match. With open {A, B} and Trial giving 3 for A
    // and 0 for B, B is taken and closed, so a later copy-only message can only be held to A.
    for (const auto& [folder, expected] : copiesExpected_) {
      std::vector<uint32_t> open = expected;
      const auto found = copyOnly_.find(folder);
      const std::vector<uint32_t> copies = found == copyOnly_.end() ? std::vector<uint32_t>() : found->second;
      for (uint32_t copyNid : copies) {
        uint32_t best = 0;
        uint64_t fewest = UINT64_MAX;
        for (uint32_t sourceNid : open) {
          const uint64_t n = Trial([&] { CompareCopy(sourceNid, copyNid, folder); });
          if (n < fewest) {
            fewest = n;
            best = sourceNid;
          }
          if (n == 0) break;
        }
        // No source message left open: the folder holds more copy-only messages than copies
        // expected.
        if (!best) {
          Difference("node " + Id(copyNid) + " (under " + Id(folder) +
                     ") is only in the copy: the folder gets no more copies");
          continue;
        }
        // The nearest source message is compared again, this time listing, so the report shows
        // why; it stays open and may later be reported as having no copy.
        if (fewest > 0) {
          Difference("message " + Id(copyNid) + " in " + Id(folder) +
                     " is no copy of a message to be copied there; nearest is " + Id(best) + ":");
          CompareCopy(best, copyNid, folder);
          continue;
        }
        // A matched copy closes its source message and must appear as a new row of the folder's
        // contents table.
        std::erase(open, best);
        incomingRows_[pst::PstReader::ContentsTableOf(folder)].push_back(copyNid);
        ++result_.copiesCompared;
      }
      // Source messages that no copy-only message matched.
      for (uint32_t sourceNid : open)
        Difference("message " + Id(sourceNid) + " has no copy in " + Id(folder));
    }
  }

  // Holds a copy to its source message with the source's property edits applied; a source message
  // that cannot be found ends the comparison with no difference.
  void CompareCopy(uint32_t sourceNid, uint32_t copyNid, uint32_t folder) {
    const std::string at = "the copy " + Id(copyNid) + " of message " + Id(sourceNid);
    const auto parent = sourceParent_.find(sourceNid);
    auto s = FromSource(at, [&] {
      return sourceRaw_->Find(sourceNid, parent == sourceParent_.end() ? 0 : parent->second);
    });
    if (!s || !*s) return;
    auto c = FromCopy(at, [&] { return copyRaw_->Find(copyNid, folder); });
    if (!c) return;
    if (!*c) {
      Difference(at + ": libpff finds no such item in the copy");
      return;
    }
    CompareMessage(**s, **c, at, 0, ChangesOf(sourceNid));
  }

  // A node the copy lacks is allowed when it is a left-out normal message or is damaged in the
  // source; otherwise it is a difference.
  void OnlyInSource(const NodeEntry& node) {
    const std::string at = "node " + Id(node.nid);
    if (nids::TypeOf(node.nid) == nids::kTypeNormalMessage && leftOut_.count(node.nid)) {
      ++result_.messagesLeftOut;
      return;
    }
    // What the source itself cannot give whole is not lost by the copy: a
    // node with a block that fails its check, or an object libpff cannot
    // read. A message of that kind is missed in the tables and counts like
    // a left-out one.
    // What lies in or below a folder the source cannot give goes with it.
    const uint32_t owner = IsFolderTable(node.nid) ? FolderOfTable(node.nid) : node.parent;
    // Lost with its owner only when that owner was marked already, which depends on the merge
    // reaching the owner first, as it walks by ascending NID.
    if (damagedMissing_.count(owner)) {
      SourceUnreadable(at + " is not in the copy: it lies in " + Id(owner));
      damagedMissing_.insert(node.nid);
      ++result_.lostWithTheirFolder;
      return;
    }
    // Block checks come first; a message or folder whose blocks pass is also looked up through
    // libpff, and one libpff cannot find counts as damaged too. Other nodes get the block checks
    // only.
    std::optional<std::string> damage = DamageOf(node.nid);
    if (!damage && (IsMessage(node.nid) || IsFolder(node.nid))) {
      const bool found = FromSource(at, [&] {
                           return sourceRaw_->Find(node.nid, node.parent) != nullptr;
                         }).value_or(false);
      if (!found) damage = "libpff cannot read it";
    }
    if (!damage) {
      Difference(at + " (under " + Id(node.parent) + ") is missing from the copy");
      return;
    }
    SourceUnreadable(at + " is not in the copy; in the source: " + *damage);
    // Only normal messages count as damaged and missing. damagedMissing_ lets CompareTable drop
    // and tally their rows, and a lost folder makes the parent's sub folder flag the copy's own.
    if (nids::TypeOf(node.nid) == nids::kTypeNormalMessage) ++result_.damagedMessagesMissing;
    damagedMissing_.insert(node.nid);
    if (IsFolder(node.nid)) lostChild_.insert(node.parent);
  }

  // Why a node of the source cannot be read whole: a block of its data or
  // of a subnode's (subnodes of subnodes included) is missing or fails its
  // CRC; none when every block is sound.
  std::optional<std::string> DamageOf(uint32_t nid) {
    // The first missing block or failed CRC throws and its message is the reason; a node the
    // source's node B-tree lacks gets its own reason.
    try {
      const auto node = sourcePst_->ndb().FindNode(nid);
      if (!node) return "it is not in the node B-tree";
      CheckData(node->bidData);
      CheckSubnodes(node->bidSub, 0);
      return std::nullopt;
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  }

  // Reads the block as stored with its trailer, and recomputes the CRC over the stored bytes with
  // a seed of 0 to compare with the trailer's.
  void CheckBlock(uint64_t bid) {
    auto& ndb = sourcePst_->ndb();
    const auto entry = ndb.FindBlock(bid);
    if (!entry)
      throw std::runtime_error("block " + pst::ndb::Hex(bid) + " is not in the block B-tree");
    pst::ndb::BlockTrailer trailer;
    const pst::Bytes raw = ndb.ReadStoredBlock(*entry, &trailer);
    if (trailer.dwCRC != pst::ndb::ComputeCrc(0, raw.data(), raw.size()))
      throw std::runtime_error("block " + pst::ndb::Hex(bid) + ": its CRC does not match");
  }

  // A block ID of 0 means no data. An internal block ID names a tree of data blocks: the tree
  // block is checked itself, then each data block DataBlockIds lists.
  void CheckData(uint64_t bidData) {
    if (bidData == 0) return;
    if (bidData & pst::ndb::kBidInternal) CheckBlock(bidData);
    for (uint64_t bid : sourcePst_->ndb().DataBlockIds(bidData)) CheckBlock(bid);
  }

  // Checks the subnode list's block, then each subnode's data and its own subnodes, throwing past
  // kMaxEmbeddingDepth levels.
  void CheckSubnodes(uint64_t bidSub, int depth) {
    if (bidSub == 0) return;
    if (depth > kMaxEmbeddingDepth) throw std::runtime_error("subnodes nested too deep");
    CheckBlock(bidSub);
    for (const auto& sub : sourcePst_->ndb().ReadSubnodes(bidSub)) {
      CheckData(sub.bidData);
      CheckSubnodes(sub.bidSub, depth + 1);
    }
  }

  // A node both files hold: a left-out message must not be there, a moved message must lie under
  // its target, and any other node must keep its parent.
  void InBoth(const NodeEntry& s, const NodeEntry& c) {
    const std::string at = "node " + Id(s.nid);
    if (nids::TypeOf(s.nid) == nids::kTypeNormalMessage && leftOut_.count(s.nid)) {
      Difference("message " + Id(s.nid) + " is left out but is in the copy");
      return;
    }
    const auto move = moveTarget_.find(s.nid);
    if (move != moveTarget_.end()) {
      // Only a found target is checked; a target of 0 was reported in ResolveEdits.
      if (move->second && c.parent != move->second)
        Difference(at + ": it lies in " + Id(c.parent) + ", not in " + Id(move->second) +
                   " where it was to move");
      // A move within the same folder changes no table. A real move adds a row to the target's
      // contents table, and movedAway_ takes the row out of the old folder's.
      if (move->second && move->second != s.parent) {
        incomingRows_[pst::PstReader::ContentsTableOf(move->second)].push_back(s.nid);
        movedAway_.insert(s.nid);
      }
      // messagesMoved counts only moves that landed where they were to go.
      if (move->second && c.parent == move->second) ++result_.messagesMoved;
    } else if (s.parent != c.parent) {
      Difference(at + ": its parent is " + Id(s.parent) + " against " + Id(c.parent));
    }
    // Messages are compared at once; folders and tables wait, in NID order, until MatchCopies has
    // filled incomingRows_.
    if (IsMessage(s.nid))
      CompareMessageNode(s.nid, s.parent, c.parent);
    else if (IsFolder(s.nid))
      folders_.push_back(s.nid);
    else if (IsFolderTable(s.nid))
      tables_.push_back(s.nid);
  }

  // ---- properties ----------------------------------------------------------

  // changes: properties the copy's object takes in place of the source's.
  void CompareProperties(const RawProperties& source, const RawProperties& copy,
                         const std::string& at,
                         const std::map<uint32_t, std::optional<pst::Bytes>>* changes = nullptr) {
    // Properties are matched by PropertyKey, so named properties compare by name; when two on one
    // side share a key, emplace keeps the first.
    std::map<std::string, const RawProperty*> s, c;
    for (const auto& p : source) s.emplace(PropertyKey(p), &p);
    for (const auto& p : copy) c.emplace(PropertyKey(p), &p);
    // Each set property is checked alone and then taken out of both maps, so the general pass
    // neither holds it to the source nor reports it as only in the copy. A value of none accepts
    // any value as long as the property is there. The key comes from the source's names.
    if (changes)
      for (const auto& [tag, value] : *changes) {
        const std::string key = sourceNames_.KeyOf(tag);
        const auto it = c.find(key);
        if (it == c.end())
          Difference(at + ": property " + key + " was to be set but is not in the copy");
        else if (value && it->second->value != std::string(value->begin(), value->end()))
          Difference(at + ": property " + key + " was to be set to " +
                     ValueDifference(std::string(value->begin(), value->end()), it->second->value));
        s.erase(key);
        c.erase(key);
      }
    // Each remaining source property must be in the copy with the same bytes; then each copy
    // property the source lacks is reported.
    for (const auto& [key, p] : s) {
      auto it = c.find(key);
      if (it == c.end())
        Difference(at + ": property " + key + " is missing from the copy");
      else if (p->value != it->second->value)
        Difference(at + ": property " + key + ": " + ValueDifference(p->value, it->second->value));
    }
    for (const auto& [key, p] : c)
      if (!s.count(key)) Difference(at + ": property " + key + " is only in the copy");
  }

  // The message store's properties, with no edits; when the source's store cannot be read, nothing
  // is compared.
  void CompareStore() {
    const auto s = FromSource("the message store", [&] { return sourceRaw_->StoreProperties(); });
    if (!s) return;
    const auto c = FromCopy("the message store", [&] { return copyRaw_->StoreProperties(); });
    if (c) CompareProperties(*s, *c, "the message store");
  }

  // ---- messages ------------------------------------------------------------

  void CompareMessageNode(uint32_t nid, uint32_t sourceParent, uint32_t copyParent) {
    // A message both files hold; one libpff cannot find in the source is noted as damage, not a
    // difference.
    const std::string at = "message " + Id(nid);
    auto s = FromSource(at, [&] { return sourceRaw_->Find(nid, sourceParent); });
    if (!s || !*s) {
      SourceUnreadable(at + ": libpff finds no such item in the source");
      return;
    }
    auto c = FromCopy(at, [&] { return copyRaw_->Find(nid, copyParent); });
    if (!c) return;
    if (!*c) {
      Difference(at + ": libpff finds no such item in the copy");
      return;
    }
    ++result_.messagesCompared;
    const auto* changes = ChangesOf(nid);
    if (changes) ++result_.messagesChanged;
    CompareMessage(**s, **c, at, 0, changes);
  }

  // Compares properties, then recipients and attachments by position, then embedded messages
  // recursively. Property edits apply at the top level only, as the embedded call passes none.
  void CompareMessage(RawObject& s, RawObject& c, const std::string& at, int depth,
                      const std::map<uint32_t, std::optional<pst::Bytes>>* changes = nullptr) {
    if (auto sp = FromSource(at, [&] { return s.Properties(); }))
      if (auto cp = FromCopy(at, [&] { return c.Properties(); }))
        CompareProperties(*sp, *cp, at, changes);

    if (auto sr = FromSource(at + " recipients", [&] { return s.Recipients(); }))
      if (auto cr = FromCopy(at + " recipients", [&] { return c.Recipients(); })) {
        // Differing recipient counts are reported once, and the leading recipients both have are
        // still compared one by one.
        if (sr->size() != cr->size())
          Difference(at + ": " + std::to_string(sr->size()) + " recipients against " +
                     std::to_string(cr->size()));
        for (size_t r = 0; r < sr->size() && r < cr->size(); ++r)
          CompareProperties((*sr)[r], (*cr)[r], at + " recipient " + std::to_string(r + 1));
      }

    const auto sa = FromSource(at + " attachments", [&] { return s.AttachmentCount(); });
    // Without both attachment counts nothing below can be compared.
    if (!sa) return;
    const auto ca = FromCopy(at + " attachments", [&] { return c.AttachmentCount(); });
    if (!ca) return;
    if (*sa != *ca)
      Difference(at + ": " + std::to_string(*sa) + " attachments against " + std::to_string(*ca));
    for (int a = 0; a < *sa && a < *ca; ++a) {
      const std::string att = at + " attachment " + std::to_string(a + 1);
      if (auto sp = FromSource(att, [&] { return s.AttachmentProperties(a); }))
        if (auto cp = FromCopy(att, [&] { return c.AttachmentProperties(a); }))
          CompareProperties(*sp, *cp, att);
      auto se = FromSource(att, [&] { return s.EmbeddedMessage(a); });
      if (!se) continue;
      auto ce = FromCopy(att, [&] { return c.EmbeddedMessage(a); });
      if (!ce) continue;
      // One side embeds a message and the other does not. When both do, the comparison recurses up
      // to kMaxEmbeddingDepth levels; deeper ones are skipped and not counted.
      if (bool(*se) != bool(*ce)) {
        Difference(
            att + ": " +
            (*se ? "the embedded message is missing from the copy" : "the copy embeds a message"));
      } else if (*se && depth < kMaxEmbeddingDepth) {
        ++result_.embeddedMessagesCompared;
        CompareMessage(**se, **ce, att + " embedded message", depth + 1);
      }
    }
  }

  // ---- folders -------------------------------------------------------------

  void CompareFolder(uint32_t nid) {
    // A folder both files hold: its properties must equal the source's once its counts are
    // adjusted for what left and came, and its sub folder flag for what was gained or lost.
    const std::string at = "folder " + Id(nid);
    auto s = FromSource(at, [&] { return sourceRaw_->Find(nid); });
    if (!s || !*s)
      return;  // libpff reads no such folder of the source: nothing to hold the copy to
    auto c = FromCopy(at, [&] { return copyRaw_->Find(nid); });
    if (!c) return;
    if (!*c) {
      Difference(at + ": libpff finds no such folder in the copy");
      return;
    }
    ++result_.foldersCompared;
    auto sp = FromSource(at, [&] { return (*s)->Properties(); });
    if (!sp) return;
    auto cp = FromCopy(at, [&] { return (*c)->Properties(); });
    if (!cp) return;
    // The counts the copy must show: the source's, less what left, more
    // what came.
    if (auto t = tallies_.find(nid); t != tallies_.end())
      for (auto& p : *sp) {
        // Only 4-byte values are adjusted. The content count loses the rows that left and gains
        // those that came, the unread count does likewise for unread ones, and the associated
        // count only loses damaged rows. E.g. source unread 4, one unread left out, two unread
        // copied in: 5.
        if (p.value.size() != 4) continue;
        const Tally& n = t->second;
        if (p.id == kContentCount) p.value = Int32Bytes(Follow(Int32Of(p.value), n.count, n.added));
        if (p.id == kContentUnread)
          p.value = Int32Bytes(Follow(Int32Of(p.value), n.unread, n.addedUnread));
        if (p.id == kAssocContentCount) p.value = Int32Bytes(Less(Int32Of(p.value), n.assoc));
      }
    // A folder that gained a sub folder says it has one.
    if (gainsSubfolder_.count(nid)) {
      auto has = [](const RawProperties& props) {
        return std::any_of(props.begin(), props.end(), [](const RawProperty& p) {
          return p.id == kSubfolders &&
                 std::any_of(p.value.begin(), p.value.end(), [](char b) { return b != 0; });
        });
      };
      // The copy must show a nonzero sub folder value; the property is then dropped from both
      // sides, as the source's value may differ.
      if (!has(*cp)) Difference(at + ": it gained a sub folder but does not say it has sub folders");
      for (auto* props : {&*sp, &*cp})
        std::erase_if(*props, [](const RawProperty& p) { return p.id == kSubfolders; });
    }
    // Whether it has sub folders is the copy's own when one was lost.
    if (lostChild_.count(nid))
      for (auto* props : {&*sp, &*cp})
        std::erase_if(*props, [](const RawProperty& p) { return p.id == kSubfolders; });
    CompareProperties(*sp, *cp, at);
  }

  // ---- tables --------------------------------------------------------------

  using Cells = std::vector<std::optional<pst::Bytes>>;

  // A source table our reader cannot open passes when its stored bytes equal the copy's, and is
  // otherwise noted as damage. Columns are paired by key across the files, the copy's incoming
  // rows are set aside, and the remaining copy rows must follow the source's rows in order,
  // skipping rows of messages that left.
  void CompareTable(uint32_t nid) {
    const std::string at = "table " + Id(nid);
    std::unique_ptr<pst::ltp::TableContextReader> opened;
    try {
      opened = sourcePst_->OpenTable(nid);
    } catch (const std::exception& e) {
      // A table our reader does not take (a layout it does not know) can
      // only have been copied as stored: the same bytes.
      if (!SameStoredBytes(nid))
        SourceUnreadable(at + ": " + e.what() + "; the copy's bytes are not the source's");
      return;
    }
    // A null table means the source has none of that NID; nothing is compared.
    if (!opened) return;
    auto s = std::optional<std::unique_ptr<pst::ltp::TableContextReader>>(std::move(opened));
    auto c = FromCopy(at, [&] { return copyPst_->OpenTable(nid); });
    if (!c) return;
    if (!*c) {
      Difference(at + " is missing from the copy");
      return;
    }
    pst::ltp::TableContextReader& st = **s;
    pst::ltp::TableContextReader& ct = **c;

    // Columns are keyed through each file's own names, so a named column whose tags differ between
    // the files still pairs up.
    std::map<std::string, pst::ltp::TcColumn> sColumns, cColumns;
    for (const auto& col : st.columns()) sColumns.emplace(sourceNames_.KeyOf(col.tag), col);
    for (const auto& col : ct.columns()) cColumns.emplace(copyNames_.KeyOf(col.tag), col);
    // common and names run side by side: the k-th column pair and its key, indexing the cells
    // ReadCells returns.
    std::vector<std::pair<pst::ltp::TcColumn, pst::ltp::TcColumn>> common;
    std::vector<std::string> names;
    for (const auto& [key, col] : sColumns) {
      auto it = cColumns.find(key);
      if (it == cColumns.end()) {
        Difference(at + ": column " + key + " is missing from the copy");
        continue;
      }
      common.emplace_back(col, it->second);
      names.push_back(key);
    }
    for (const auto& [key, col] : cColumns)
      if (!sColumns.count(key)) Difference(at + ": column " + key + " is only in the copy");

    const bool listsMessages = ListsMessages(nid);
    const bool listsFolders = nids::TypeOf(nid) == nids::kTypeHierarchyTable;
    const auto sRows = FromSource(at, [&] { return st.rowCount(); });
    if (!sRows) return;
    const auto cRows = FromCopy(at, [&] { return ct.rowCount(); });
    if (!cRows) return;
    // The copy's rows of what came into the table's folder are held to
    // what they list; the others follow the source's rows in order.
    std::vector<size_t> ordered;
    // After this, ordered holds the copy's row indices that are not incoming, in table order; j
    // walks it as source rows are matched.
    if (!TakeIncomingRows(ct, *cRows, nid, at, &ordered)) return;
    // Only a plain contents table loses rows of moved messages; a search contents table keeps
    // them.
    const bool movesAway = nids::TypeOf(nid) == nids::kTypeContentsTable;
    size_t j = 0;
    for (size_t i = 0; i < *sRows; ++i) {
      const std::string rowAt = at + " row " + std::to_string(i + 1);
      const auto sId = FromSource(rowAt, [&] { return st.RowId(i); });
      if (!sId) return;
      // A row of a message that left this table is expected to be gone: it is tallied for the
      // folder, as unread when its flags cell reads without the read bit, and uses up no copy row.
      if (listsMessages && (leftOut_.count(*sId) || damagedMissing_.count(*sId) ||
                            (movesAway && movedAway_.count(*sId)))) {
        Tally& t = tallies_[FolderOfTable(nid)];
        ++t.count;
        const auto flags = FromSource(rowAt, [&] { return st.Cell32(i, kMessageFlagsColumn); });
        if (flags && *flags && !(**flags & kMsgFlagRead)) ++t.unread;
        continue;
      }
      // Rows of what the damaged source could not give (associated
      // messages, folders) go with it.
      if (damagedMissing_.count(*sId)) {
        if (nids::TypeOf(nid) == nids::kTypeAssocContentsTable)
          ++tallies_[FolderOfTable(nid)].assoc;
        continue;
      }
      // The copy has run out of rows; the rest would all be reported, so the table stops here.
      if (j >= ordered.size()) {
        Difference(at + ": the row of " + Id(*sId) +
                   " and those after it are missing from the copy");
        return;
      }
      const size_t cRow = ordered[j];
      const auto cId = FromCopy(rowAt, [&] { return ct.RowId(cRow); });
      if (!cId) return;
      // A misaligned row stops the table, so one missing or extra row is reported once rather than
      // as every row after it.
      if (*cId != *sId) {
        Difference(at + ": row " + std::to_string(cRow + 1) + " of the copy is " + Id(*cId) +
                   " where the source has " + Id(*sId));
        return;
      }
      auto sCells = FromSource(rowAt, [&] { return ReadCells(st, i, common, true); });
      if (!sCells) return;
      const auto cCells = FromCopy(rowAt, [&] { return ReadCells(ct, cRow, common, false); });
      if (!cCells) return;
      ++j;
      ++result_.tableRowsCompared;
      // A hierarchy row's count cells get the same adjustment CompareFolder gives the folder's
      // properties.
      if (listsFolders) AdjustFolderCounts(*sId, common, *sCells);
      // Where a sub folder was lost, the expected sub folder cell is the copy's own.
      if (listsFolders && lostChild_.count(*sId))
        for (size_t k = 0; k < common.size(); ++k)
          if (common[k].first.tag == kSubfoldersColumn) (*sCells)[k] = (*cCells)[k];
      // Where a sub folder was gained, the copy's cell must be present and nonzero, and then
      // becomes the expected value.
      if (listsFolders && gainsSubfolder_.count(*sId))
        for (size_t k = 0; k < common.size(); ++k) {
          if (common[k].first.tag != kSubfoldersColumn) continue;
          const auto& cell = (*cCells)[k];
          if (!cell || std::all_of(cell->begin(), cell->end(), [](uint8_t b) { return b == 0; }))
            Difference(rowAt + " (" + Id(*sId) +
                       "): the folder gained a sub folder but its row does not say so");
          (*sCells)[k] = cell;
        }
      // Where the edits set a property, the row agrees with the message.
      if (const auto* changes = listsMessages ? ChangesOf(*sId) : nullptr)
        for (const auto& [tag, value] : *changes)
          for (size_t k = 0; k < common.size(); ++k)
            if (names[k] == sourceNames_.KeyOf(tag))
              (*sCells)[k] = CopyObjectCell(*sId, common[k].second.tag);
      // Cells compare as optionals, so a cell absent on both sides counts as equal.
      for (size_t k = 0; k < common.size(); ++k) {
        const auto& a = (*sCells)[k];
        const auto& b = (*cCells)[k];
        if (a == b) continue;
        if (!a || !b)
          Difference(rowAt + " (" + Id(*sId) + ") column " + names[k] + ": " +
                     (a ? "not set in the copy" : "set only in the copy"));
        else
          Difference(rowAt + " (" + Id(*sId) + ") column " + names[k] + ": " +
                     ValueDifference(std::string(a->begin(), a->end()),
                                     std::string(b->begin(), b->end())));
      }
    }
    // Copy rows left after every source row was matched.
    if (j < ordered.size())
      Difference(at + ": the copy has " + std::to_string(ordered.size() - j) + " rows more");
  }

  // A value of an object's property context as a table row holds it: a
  // fixed-size value in its own size, none where the object has no
  // property of the column's ID and type.
  static std::optional<pst::Bytes> ObjectCell(pst::ltp::PropertyContextReader& pc, uint32_t tag) {
    // The tag's upper 16 bits pick the property and its lower 16 must match its type. A fixed-size
    // value is resized to the row cell size so it compares with what CellBytes gives.
    const pst::ltp::PcEntry* p = pc.Find(uint16_t(tag >> 16));
    if (!p || p->type != uint16_t(tag)) return std::nullopt;
    pst::Bytes value = pc.ReadValue(*p);
    if (!pst::ltp::IsVariableSize(p->type)) value.resize(pst::ltp::RowCellSize(p->type));
    return value;
  }

  // The copy object's cell for a column tag; a failed read gives none, as does a property of
  // another type.
  std::optional<pst::Bytes> CopyObjectCell(uint32_t nid, uint32_t tag) {
    try {
      const auto pc = copyPst_->OpenProperties(nid);
      return ObjectCell(*pc, tag);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // A row agrees with the object it lists, cell for cell.
  void CompareRowWithObject(pst::ltp::TableContextReader& table, size_t row, uint32_t nid,
                            const std::string& rowAt) {
    // For incoming rows, which have no source row to follow: each cell must match the copy's
    // object, save the row ID and row version columns, which are skipped.
    std::unique_ptr<pst::ltp::PropertyContextReader> pc;
    try {
      pc = copyPst_->OpenProperties(nid);
    } catch (const std::exception& e) {
      Difference(rowAt + " (" + Id(nid) + "): the object cannot be read in the copy: " + e.what());
      return;
    }
    for (const auto& column : table.columns()) {
      if (column.tag == kRowIdColumn || column.tag == kRowVersionColumn) continue;
      const auto cell = FromCopy(rowAt, [&] { return table.CellBytes(row, column); });
      if (!cell) return;
      const auto object = FromCopy(rowAt, [&] { return ObjectCell(*pc, column.tag); });
      // An object cell that could not be read was already reported through FromCopy.
      if (!object || *cell == *object) continue;
      const std::string at = rowAt + " (" + Id(nid) + ") column " + copyNames_.KeyOf(column.tag) + ": ";
      if (!*cell)
        Difference(at + "not set, though the object has the property");
      else if (!*object)
        Difference(at + "set, though the object has no such property");
      else
        Difference(at + "the row against the object: " +
                   ValueDifference(std::string((*cell)->begin(), (*cell)->end()),
                                   std::string((*object)->begin(), (*object)->end())));
    }
  }

  // Takes the copy's rows of what came into a table (messages moved or
  // copied into a folder, new sub folders): each is held to its object
  // and counted for the folder. The other rows' indices go to `others`.
  // False when the copy's table cannot be read.
  bool TakeIncomingRows(pst::ltp::TableContextReader& table, size_t rows, uint32_t tableNid,
                        const std::string& at, std::vector<size_t>* others) {
    // expected is a set, so a NID listed twice in incomingRows_ is expected once. A row whose ID
    // is not expected goes to others; a second row of an expected ID is a difference and is not
    // counted.
    std::set<uint32_t> expected, seen;
    if (const auto in = incomingRows_.find(tableNid); in != incomingRows_.end())
      expected.insert(in->second.begin(), in->second.end());
    const bool contents = nids::TypeOf(tableNid) == nids::kTypeContentsTable;
    for (size_t row = 0; row < rows; ++row) {
      const std::string rowAt = at + " row " + std::to_string(row + 1);
      const auto id = FromCopy(rowAt, [&] { return table.RowId(row); });
      if (!id) return false;
      if (!expected.count(*id)) {
        others->push_back(row);
        continue;
      }
      if (!seen.insert(*id).second) {
        Difference(rowAt + ": a second row of " + Id(*id));
        continue;
      }
      ++result_.tableRowsCompared;
      CompareRowWithObject(table, row, *id, rowAt);
      // Only contents tables feed the tallies; a new sub folder's row in a hierarchy table is only
      // held to its object.
      if (!contents) continue;
      Tally& t = tallies_[FolderOfTable(tableNid)];
      ++t.added;
      // Unread means a 4-byte flags value without the read bit; no flags, or another size, counts
      // as read.
      const auto flags = CopyObjectCell(*id, kMessageFlagsColumn);
      if (flags && flags->size() == 4 && !(pst::Get32(flags->data()) & kMsgFlagRead)) ++t.addedUnread;
    }
    // Each expected row must have been seen.
    for (uint32_t id : expected)
      if (!seen.count(id))
        Difference(at + ": no row of " + Id(id) + ", which came into its folder");
    return true;
  }

  // A new folder's tables: its contents and hierarchy tables list exactly
  // what came into it, its associated contents table nothing.
  void CompareNewFolderTables(uint32_t folder) {
    // A new folder has no source tables, so all its rows must be incoming; incomingRows_ never
    // lists any for its associated contents table, so any row there is a difference.
    const std::string at = "the new folder " + Id(folder);
    for (uint32_t type : {nids::kTypeContentsTable, nids::kTypeHierarchyTable, nids::kTypeAssocContentsTable}) {
      const uint32_t nid = nids::WithType(folder, type);
      const std::string tableAt = at + " table " + Id(nid);
      auto table = FromCopy(tableAt, [&] { return copyPst_->OpenTable(nid); });
      if (!table) continue;
      if (!*table) {
        Difference(tableAt + " is not in the copy");
        continue;
      }
      const auto rows = FromCopy(tableAt, [&] { return (*table)->rowCount(); });
      if (!rows) continue;
      std::vector<size_t> others;
      if (!TakeIncomingRows(**table, *rows, nid, tableAt, &others)) continue;
      for (size_t row : others) {
        const auto id = FromCopy(tableAt, [&] { return (*table)->RowId(row); });
        if (id) Difference(tableAt + " row " + std::to_string(row + 1) + " lists " + Id(*id) + ", which was not to come there");
      }
    }
  }

  // A new folder: its name, and counts of what came into it.
  void CompareNewFolder(uint32_t folder, const ExpectedEdits::NewFolder& expected) {
    // A new folder must be found by libpff and carry content and unread counts equal to the tally
    // its contents table gave; operator[] gives a zero tally when nothing came in, so an empty new
    // folder must show 0.
    const std::string at = "the new folder \"" + expected.name + "\" (" + Id(folder) + ")";
    ++result_.foldersMade;
    const auto found = FromCopy(at, [&] { return copyRaw_->Find(folder) != nullptr; });
    if (found && !*found) Difference(at + ": libpff finds no such folder in the copy");
    std::unique_ptr<pst::ltp::PropertyContextReader> pc;
    try {
      pc = copyPst_->OpenProperties(folder);
    } catch (const std::exception& e) {
      Difference(at + " cannot be read: " + e.what());
      return;
    }
    const Tally& t = tallies_[folder];
    auto count = [&](uint16_t id, int32_t want, const char* what) {
      const pst::ltp::PcEntry* e = pc->Find(id);
      // The count is taken straight from the entry's value, so only an Integer32 entry is
      // accepted.
      if (!e || e->type != pst::ltp::kPtypInteger32)
        Difference(at + ": it has no " + what);
      else if (int32_t(e->value) != want)
        Difference(at + ": its " + what + " is " + std::to_string(int32_t(e->value)) + ", but " +
                   std::to_string(want) + " came into it");
    };
    count(kContentCount, t.added, "content count");
    count(kContentUnread, t.addedUnread, "unread count");
  }

  // Whether a node's data and subnodes hold the same bytes in both files.
  bool SameStoredBytes(uint32_t nid) {
    // Compares the node's data and its first-level subnodes, by NID and data, in both files; a
    // node missing from either file or any failed read gives false.
    try {
      auto& sdb = sourcePst_->ndb();
      auto& cdb = copyPst_->ndb();
      const auto s = sdb.FindNode(nid);
      const auto c = cdb.FindNode(nid);
      if (!s || !c || sdb.ReadNodeData(s->bidData) != cdb.ReadNodeData(c->bidData)) return false;
      const auto ss = s->bidSub ? sdb.ReadSubnodes(s->bidSub) : std::vector<pst::ndb::SlEntry>();
      const auto cs = c->bidSub ? cdb.ReadSubnodes(c->bidSub) : std::vector<pst::ndb::SlEntry>();
      if (ss.size() != cs.size()) return false;
      for (size_t i = 0; i < ss.size(); ++i)
        if (ss[i].nid != cs[i].nid ||
            sdb.ReadNodeData(ss[i].bidData) != cdb.ReadNodeData(cs[i].bidData))
          return false;
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  // Reads a row's cells in the order of the column pairs, taking each pair's first column for the
  // source and its second for the copy, so index k lines up across the files.
  static Cells ReadCells(
      pst::ltp::TableContextReader& table, size_t row,
      const std::vector<std::pair<pst::ltp::TcColumn, pst::ltp::TcColumn>>& columns, bool source) {
    Cells out;
    for (const auto& [s, c] : columns) out.push_back(table.CellBytes(row, source ? s : c));
    return out;
  }

  // Applies a folder's tally to its hierarchy row: content and unread counts lose what left and
  // gain what came, and the associated count loses damaged rows. Absent cells and cells not 4
  // bytes long stay; with no tally nothing changes.
  void AdjustFolderCounts(
      uint32_t folder,
      const std::vector<std::pair<pst::ltp::TcColumn, pst::ltp::TcColumn>>& columns, Cells& cells) {
    auto t = tallies_.find(folder);
    if (t == tallies_.end()) return;
    for (size_t k = 0; k < columns.size(); ++k) {
      auto& cell = cells[k];
      if (!cell || cell->size() != 4) continue;
      int32_t less = 0, more = 0;
      if (columns[k].first.tag == kContentCountColumn) less = t->second.count, more = t->second.added;
      if (columns[k].first.tag == kContentUnreadColumn)
        less = t->second.unread, more = t->second.addedUnread;
      if (columns[k].first.tag == kAssocContentCountColumn) less = t->second.assoc;
      if (!less && !more) continue;
      const std::string v = Int32Bytes(Follow(int32_t(pst::Get32(cell->data())), less, more));
      cell = pst::Bytes(v.begin(), v.end());
    }
  }

  // References into the caller's edits, which must outlive the Comparer.
  const ExpectedEdits& edits_;
  const std::unordered_set<uint32_t>& leftOut_;
  // Each file is opened twice: through libpff for objects and properties, and through PstReader
  // for nodes, blocks and tables.
  std::unique_ptr<RawFile> sourceRaw_;
  std::unique_ptr<RawFile> copyRaw_;
  std::unique_ptr<pst::PstReader> sourcePst_;
  std::unique_ptr<pst::PstReader> copyPst_;
  // Each file's tags are turned into keys through its own names, for columns and set properties.
  NamedPropertyNames sourceNames_;
  NamedPropertyNames copyNames_;
  // Folders and tables both files hold, in NID order, compared only after the edits and copies are
  // matched.
  std::vector<uint32_t> folders_;
  std::vector<uint32_t> tables_;
  std::unordered_set<uint32_t>
      damagedMissing_;  // damaged messages and folders of the source the copy does not hold
  std::unordered_set<uint32_t> lostChild_;       // folders with such a sub folder
  std::unordered_map<uint32_t, Tally> tallies_;  // by folder NID: what left its contents, what came
  std::vector<NodeEntry> copyNodes_;               // sorted by NID
  std::multimap<uint32_t, uint32_t> copyChildren_;  // the copy's folders by parent
  // The edits, found in the copy.
  std::map<uint32_t, const ExpectedEdits::NewFolder*> newFolders_;  // by the new folder's NID
  std::unordered_set<uint32_t> gainsSubfolder_;     // folders of the source a new folder lies under
  std::unordered_map<uint32_t, uint32_t> moveTarget_;  // by message: its folder in the copy (0: not found)
  std::unordered_set<uint32_t> movedAway_;          // messages whose old folder loses their row
  std::map<uint32_t, std::vector<uint32_t>> copiesExpected_;  // by folder: the messages copied into it
  std::map<uint32_t, std::vector<uint32_t>> copyOnly_;  // by folder: the messages only the copy holds
  std::unordered_map<uint32_t, uint32_t> sourceParent_;  // of the messages to be copied
  // By table: the rows it gains (messages moved or copied into its folder,
  // new sub folders).
  std::unordered_map<uint32_t, std::vector<uint32_t>> incomingRows_;
  // Non-null only while Trial runs.
  uint64_t* trial_ = nullptr;  // counts differences instead of listing them
  // Filled through Difference, SourceUnreadable and the counters, and moved out by Run.
  PstComparison result_;
};

}  // namespace

// The listed differences one a line, plus a line for those past the cap: 305 differences with 300
// listed end in ... and 5 more differences.
std::string PstComparison::Text() const {
  std::string t;
  for (const auto& d : differences) t += d + "\n";
  if (differenceCount > differences.size())
    t += "... and " + std::to_string(differenceCount - differences.size()) + " more differences\n";
  return t;
}

// One ID a line; trailing carriage returns and spaces are trimmed and blank lines skipped, but
// anything else, leading spaces or lower-case digits included, throws with the line number. A
// repeated ID is kept once.
std::unordered_set<uint32_t> ReadLeftOutList(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the left-out list " + path);
  std::unordered_set<uint32_t> ids;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    const bool valid = line.size() == 8 && std::all_of(line.begin(), line.end(), [](char ch) {
                         return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F');
                       });
    if (!valid)
      throw std::runtime_error(path + " line " + std::to_string(number) + ": \"" + line +
                               "\" is not an item id of 8 upper-case hex digits");
    ids.insert(uint32_t(std::stoul(line, nullptr, 16)));
  }
  return ids;
}

namespace {

// True for a nonempty string of 0-9 and A-F only.
bool IsUpperHex(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F');
  });
}

// A line of an edits file, taken apart word by word.
class EditLine {
 public:
  // at_ is the read position; each word read uses up the one space after it.
  EditLine(std::string text, std::string where) : text_(std::move(text)), where_(std::move(where)) {}

  // Throws with the file and line and the line's whole text, which ReadExpectedEdits lets
  // propagate to the caller.
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(where_ + ": \"" + text_ + "\": " + what);
  }
  // The text up to the next space; two spaces in a row give an empty word, as does reading past
  // the end. at_ never passes the end.
  std::string Word() {
    const size_t end = std::min(text_.find(' ', at_), text_.size());
    std::string word = text_.substr(at_, end - at_);
    at_ = std::min(end + 1, text_.size());
    return word;
  }
  // Everything left, spaces included, so a folder path may contain spaces.
  std::string Rest() {
    std::string rest = text_.substr(at_);
    at_ = text_.size();
    return rest;
  }
  // One word that must be exactly 8 upper-case hex digits.
  uint32_t Hex32(const std::string& what) {
    const std::string word = Word();
    if (word.size() != 8 || !IsUpperHex(word))
      Fail("\"" + word + "\" is not " + what + " of 8 upper-case hex digits");
    return uint32_t(std::stoul(word, nullptr, 16));
  }
  // Takes the rest of the line: a leading backslash starts a path from the root, so \Inbox\Done
  // gives {0, Inbox\Done}; otherwise 8 hex digits name a folder, optionally followed by a
  // backslash and a path under it, so 00008082\Done gives {0x8082, Done}.
  FolderRef Folder() {
    const std::string text = Rest();
    if (text.empty()) Fail("no folder");
    if (text[0] == '\\') return {0, text.substr(1)};
    const std::string nid = text.substr(0, 8);
    if (nid.size() != 8 || !IsUpperHex(nid) || (text.size() > 8 && text[8] != '\\'))
      Fail("a folder is a NID of 8 upper-case hex digits or a path that starts with a backslash");
    return {uint32_t(std::stoul(nid, nullptr, 16)), text.size() > 8 ? text.substr(9) : ""};
  }
  // Fails when text remains unread.
  void End() {
    if (at_ < text_.size()) Fail("more than the edit takes");
  }

 private:
  std::string text_;
  std::string where_;
  size_t at_ = 0;
};

// Two upper-case hex digits a byte, so 0A1B gives 0A 1B; an odd length or any other character
// fails the line.
pst::Bytes HexBytes(EditLine& line, const std::string& hex) {
  if (hex.size() % 2 || !IsUpperHex(hex)) line.Fail("a value is upper-case hex digits, two a byte");
  pst::Bytes out;
  for (size_t i = 0; i < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

// Reads one edit a line after trimming trailing carriage returns and spaces and skipping blank
// lines; each kind reads its words, and End then rejects anything left over.
ExpectedEdits ReadExpectedEdits(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the edits " + path);
  ExpectedEdits edits;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) continue;
    EditLine line(text, path + " line " + std::to_string(number));
    const std::string kind = line.Word();
    if (kind == "left-out") {
      edits.leftOut.insert(line.Hex32("a NID"));
    } else if (kind == "set") {
      const uint32_t message = line.Hex32("a NID");
      const uint32_t tag = line.Hex32("a property tag");
      const std::string value = line.Word();
      if (value.empty()) line.Fail("no value");
      edits.changed[message][tag] =
          value == "*" ? std::nullopt : std::optional<pst::Bytes>(HexBytes(line, value));
    } else if (kind == "move" || kind == "copy") {
      // move and copy take a NID and then a folder; a later line for the same message and kind
      // replaces an earlier one.
      const uint32_t message = line.Hex32("a NID");
      (kind == "move" ? edits.moved : edits.copied)[message] = line.Folder();
    } else if (kind == "new-folder") {
      // The path's last step is the new folder's name and the rest its parent: \Inbox\Archive
      // gives parent {0, Inbox} and name Archive; 00008082\Sub gives parent {0x8082, empty path}
      // and name Sub. A bare NID has no name and fails.
      FolderRef folder = line.Folder();
      const size_t cut = folder.path.rfind('\\');
      if (folder.path.empty()) line.Fail("no name for the new folder");
      const std::string name = cut == std::string::npos ? folder.path : folder.path.substr(cut + 1);
      folder.path = cut == std::string::npos ? "" : folder.path.substr(0, cut);
      // A path ending in a backslash leaves an empty name.
      if (name.empty()) line.Fail("no name for the new folder");
      edits.newFolders.push_back({folder, name});
    } else {
      line.Fail("an edit is left-out, set, move, copy or new-folder");
    }
    line.End();
  }
  return edits;
}

// A comparison with a left-out list alone; the local edits outlive the temporary Comparer, which
// lasts only for this statement.
PstComparison ComparePstFiles(const std::string& sourcePath, const std::string& copyPath,
                              const std::unordered_set<uint32_t>& leftOut) {
  ExpectedEdits edits;
  edits.leftOut = leftOut;
  return Comparer(sourcePath, copyPath, edits).Run();
}

// As ComparePstFiles, with the full edits.
PstComparison CompareEditedPstFile(const std::string& sourcePath, const std::string& copyPath,
                                   const ExpectedEdits& edits) {
  return Comparer(sourcePath, copyPath, edits).Run();
}

}  // namespace quillmere::testing
