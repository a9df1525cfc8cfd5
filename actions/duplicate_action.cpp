/*
 * Turns a chosen duplicate action into a copy plan: which messages the copier leaves out, which
 * properties it sets on others, and which folder it copies or moves them to. MakeActionPlan finds
 * the Deleted Items folder through the message store when the action needs it, reuses or allocates
 * one named subfolder per folder that holds duplicates, then records one edit per duplicate.
 * ActionText and NeedsSubfolder give each action's label and whether it needs a subfolder name.
 */
#include "actions/duplicate_action.h"

#include <map>

#include "pst/messaging/nids.h"

namespace quillmere::actions {
namespace {

constexpr uint16_t kPidIpmWastebasketEntryId = 0x35E3;
constexpr uint16_t kPidDisplayName = 0x3001;
// A tag holds the property ID in its high 16 bits and the type in its low 16, as Cell reads them:
// 0x10900003 is ID 0x1090 with type 0x0003.
constexpr uint32_t kTagExpiryTime = 0x00150040;
constexpr uint32_t kTagFlagStatus = 0x10900003;
constexpr uint32_t kTagFollowupIcon = 0x10950003;
constexpr int32_t kFlagStatusFlagged = 2;
constexpr int32_t kFollowupIconRed = 6;

// A folder's child of that name (compared as the file stores names), or 0.
uint32_t ChildFolderNamed(pst::PstReader& reader, uint32_t parent, const std::string& name) {
  auto table = reader.OpenTable(pst::PstReader::HierarchyTableOf(parent));
  if (!table) return 0;
  // Any format other than ANSI is compared as Unicode, so a 4k Unicode file is matched against
  // UTF-16 names too.
  const pst::FileFormat format =
      reader.format() == pst::FileFormat::kAnsi ? pst::FileFormat::kAnsi : pst::FileFormat::kUnicode;
  // Names are compared as encoded bytes, so a name that differs only in case counts as a different
  // folder.
  const pst::Bytes wanted = pst::ltp::PropValue::String(name, format).data;
  for (size_t row = 0; row < table->rowCount(); ++row) {
    const uint32_t nid = table->RowId(row);
    // A child whose properties cannot be read is skipped instead of ending the search.
    try {
      const auto pc = reader.OpenProperties(nid);
      const pst::ltp::PcEntry* e = pc->Find(kPidDisplayName);
      if (e && pc->ReadValue(*e) == wanted) return nid;
    } catch (const pst::FormatError&) {
    }
  }
  // 0 means no match, and also a parent with no hierarchy table.
  return 0;
}

}  // namespace

const char* ActionText(DuplicateAction action) {
  switch (action) {
    case DuplicateAction::kDelete:
      return "Delete Permanently";
    case DuplicateAction::kMarkExpired:
      return "Mark as expire";
    case DuplicateAction::kMoveToDeletedItems:
      return "Move to deleted folder";
    case DuplicateAction::kPutFlag:
      return "Put flag";
    case DuplicateAction::kCopyToSubfolder:
      return "Copy to sub folder";
    case DuplicateAction::kMoveToSubfolder:
      return "Move to sub folder";
  }
  // Reached only by a value outside the listed enumerators.
  return "";
}

bool NeedsSubfolder(DuplicateAction action) {
  return action == DuplicateAction::kCopyToSubfolder || action == DuplicateAction::kMoveToSubfolder;
}

uint32_t DeletedItemsFolder(pst::PstReader& reader) {
  const auto store = reader.OpenProperties(pst::nids::kMessageStore);
  const pst::ltp::PcEntry* e = store->Find(kPidIpmWastebasketEntryId);
  if (!e) throw pst::FormatError("the message store names no Deleted Items folder");
  const pst::Bytes id = store->ReadValue(*e);
  // A PST entry ID is 4 flag bytes and a 16-byte provider UID followed by the 4-byte NID, so it
  // needs 24 bytes and the NID starts at offset 20.
  if (id.size() < 24) throw pst::FormatError("the message store's Deleted Items entry ID is too short");
  const uint32_t nid = pst::Get32(id.data() + 20);
  // The NID must both carry the normal-folder type and be present in the node tree.
  if (pst::nids::TypeOf(nid) != pst::nids::kTypeNormalFolder || !reader.ndb().FindNode(nid))
    throw pst::FormatError("the Deleted Items folder the message store names is not in the file");
  return nid;
}

ActionPlan MakeActionPlan(const std::string& path, pst::PstReader& reader, const std::unordered_set<uint32_t>& duplicates,
                          DuplicateAction action, const std::string& subfolderName, int64_t startTime) {
  ActionPlan plan;
  // Deleting only leaves the duplicates out of the copy: no edits, and every duplicate counts as
  // acted on.
  if (action == DuplicateAction::kDelete) {
    plan.copy.leaveOut = duplicates;
    plan.actedOn = duplicates.size();
    return plan;
  }
  // The store is asked for Deleted Items only for this action, so a store without one fails no
  // other action.
  const uint32_t deletedItems = action == DuplicateAction::kMoveToDeletedItems ? DeletedItemsFolder(reader) : 0;
  // Sub folders, one per folder that holds duplicates, made only where
  // the folder has none of that name.
  std::map<uint32_t, uint32_t> subfolderOf;
  std::vector<uint32_t> needNew;
  // A message's folder is its parent NID in the node tree; a duplicate missing from the tree
  // throws.
  auto folderOf = [&](uint32_t nid) {
    const auto node = reader.ndb().FindNode(nid);
    if (!node) throw pst::FormatError("a duplicate is not in the file");
    return node->nidParent;
  };
  if (NeedsSubfolder(action)) {
    for (uint32_t nid : duplicates) {
      const uint32_t folder = folderOf(nid);
      // Each parent folder is looked up once however many duplicates it holds.
      if (subfolderOf.count(folder)) continue;
      const uint32_t existing = ChildFolderNamed(reader, folder, subfolderName);
      // An existing child of that name is reused; 0 marks the folders that still need a new one.
      subfolderOf[folder] = existing;
      if (!existing) needNew.push_back(folder);
    }
    // One free NID per folder in needNew, paired by position: duplicates spread over 3 folders,
    // one of which already has the subfolder, ask for 2 NIDs.
    const std::vector<uint32_t> nids = pst::FreeFolderNids(path, needNew.size());
    for (size_t i = 0; i < needNew.size(); ++i) {
      subfolderOf[needNew[i]] = nids[i];
      plan.copy.newFolders.push_back({nids[i], needNew[i], subfolderName});
    }
  }
  for (uint32_t nid : duplicates) {
    pst::CopyPlan::MessageEdit edit;
    switch (action) {
      case DuplicateAction::kMarkExpired:
        edit.set[kTagExpiryTime] = pst::ltp::PropValue::Time(startTime);
        break;
      case DuplicateAction::kPutFlag:
        edit.set[kTagFlagStatus] = pst::ltp::PropValue::Int32(kFlagStatusFlagged);
        edit.set[kTagFollowupIcon] = pst::ltp::PropValue::Int32(kFollowupIconRed);
        break;
      case DuplicateAction::kMoveToDeletedItems:
        // A duplicate already in Deleted Items gets no edit and counts as already in place, not as
        // acted on.
        if (folderOf(nid) == deletedItems) {
          ++plan.alreadyInPlace;
          continue;
        }
        edit.moveTo = deletedItems;
        break;
      case DuplicateAction::kCopyToSubfolder:
        // at() always finds the folder, since the loop above filled subfolderOf for every
        // duplicate's folder.
        edit.copyTo = subfolderOf.at(folderOf(nid));
        break;
      case DuplicateAction::kMoveToSubfolder:
        edit.moveTo = subfolderOf.at(folderOf(nid));
        break;
      // Unreachable, since delete returns earlier; listed so the switch covers every enumerator.
      case DuplicateAction::kDelete:
        break;
    }
    plan.copy.edits[nid] = std::move(edit);
    ++plan.actedOn;
  }
  return plan;
}

}  // namespace quillmere::actions
