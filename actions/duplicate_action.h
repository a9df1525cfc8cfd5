#pragma once
// The six things a run can do to the duplicates in the original file, and
// the copy plan each one makes of the duplicates that passed the content
// check.
#include <cstdint>
#include <string>
#include <unordered_set>

#include "pst/messaging/pst_copier.h"
#include "pst/messaging/pst_reader.h"

namespace quillmere::actions {

enum class DuplicateAction : int32_t {
  kDelete = 0,
  kMarkExpired = 1,
  kMoveToDeletedItems = 2,
  kPutFlag = 3,
  kCopyToSubfolder = 4,
  kMoveToSubfolder = 5,
};

// The entry of the criteria page's action list, as the report quotes it.
const char* ActionText(DuplicateAction action);
bool NeedsSubfolder(DuplicateAction action);

struct ActionPlan {
  pst::CopyPlan copy;
  uint64_t actedOn = 0;          // duplicates the new file changes
  uint64_t alreadyInPlace = 0;   // duplicates already in Deleted Items, left where they are
};

// The plan for `duplicates` (message NIDs) of the file at `path`, which
// `reader` reads.
// `startTime` (Unix seconds) is the expiry time "Mark as expire" sets.
// Throws pst::FormatError when the store does not name its Deleted Items
// folder (for kMoveToDeletedItems) or a duplicate cannot be found.
ActionPlan MakeActionPlan(const std::string& path, pst::PstReader& reader, const std::unordered_set<uint32_t>& duplicates,
                          DuplicateAction action, const std::string& subfolderName, int64_t startTime);

// The folder the message store names as its Deleted Items
// (PidTagIpmWastebasketEntryId).
uint32_t DeletedItemsFolder(pst::PstReader& reader);

}  // namespace quillmere::actions
