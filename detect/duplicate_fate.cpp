/*
 * Decides what became of each duplicate after a step. OutcomeOf copies a step record's item-id
 * lists into sets, and FateOf looks an item id up in them. CheckWords and OutcomeWords turn the
 * resulting fate into the list's text.
 */
#include "detect/duplicate_fate.h"

namespace quillmere::detect {
namespace {

template <typename Record>
StepOutcome Common(const Record& r, bool acted, bool inPlace) {
  StepOutcome step;
  step.acted = acted;
  step.inPlace = inPlace;
  step.contentChecked = r.contentChecked;
  step.differs.insert(r.keptItemIds.begin(), r.keptItemIds.end());
  step.unchecked.insert(r.uncheckedItemIds.begin(), r.uncheckedItemIds.end());
  step.userKept.insert(r.userKeptItemIds.begin(), r.userKeptItemIds.end());
  return step;
}

}  // namespace

// A new-file step counts as acted only if it recorded a new path; the in-place one needs a backup
// path.
StepOutcome OutcomeOf(const NewPstRecord& record) { return Common(record, !record.newPath.empty(), false); }
StepOutcome OutcomeOf(const InPlaceRecord& record) { return Common(record, !record.backupPath.empty(), true); }

DuplicateFate FateOf(const StepOutcome& step, const std::string& itemId, bool folderCompleted) {
  DuplicateFate fate;
  // This is the default, and it survives only when none of the branches below sets a check. An
  // unfinished folder is tested before any set, and differs is tested before unchecked when an id
  // sits in both.
  fate.check = step.contentChecked ? "same" : "notRun";
  if (!folderCompleted) {
    fate.check = "notCompared";
    fate.why = "its folder's scan ended on a read error";
  } else if (step.differs.count(itemId) > 0) {
    fate.check = "differs";
    fate.why = "its content differs from the item it repeats";
  } else if (step.unchecked.count(itemId) > 0) {
    fate.check = "notCompared";
    fate.why = "its content could not be compared with the item it repeats";
  } else if (step.userKept.count(itemId) > 0) {
    // A duplicate the user left unticked keeps the default check but gains a reason.
    fate.why = "it was not ticked in the review";
  }
  // An item counts as acted on only when the step acted and nothing gave a reason to keep it. For
  // example, a step that acted with the id in userKept gives false.
  fate.actedOn = step.acted && fate.why.empty();
  return fate;
}

std::string CheckWords(const DuplicateFate& fate) {
  if (fate.check == "same") return "same content";
  if (fate.check == "differs") return "content differs";
  if (fate.check == "notCompared") return "content not compared";
  // Any other check, "notRun" included, reads as not checked.
  return "not checked";
}

std::string OutcomeWords(const StepOutcome& step, const DuplicateFate& fate) {
  if (fate.actedOn) return step.inPlace ? "acted on" : "left out of the new file";
  // When the step did not act, the item's own reason is not shown.
  if (!step.acted) return step.inPlace ? "left as it is: the file was not changed" : "no new file was made";
  return (step.inPlace ? "left as it is: " : "kept in the new file: ") + fate.why;
}

}  // namespace quillmere::detect
