#pragma once
// What became of each duplicate of a file once the step after its scan is
// over: the content check's result and whether the step acted on it, or
// why it was kept. The command line's marks and the run page's list of
// duplicates both read it.
#include <set>
#include <string>

#include "detect/run_sink.h"

namespace quillmere::detect {

struct StepOutcome {
  bool acted = false;  // a new file was made, or the original changed
  bool inPlace = false;
  bool contentChecked = true;
  std::set<std::string> differs, unchecked, userKept;  // item ids
};

StepOutcome OutcomeOf(const NewPstRecord& record);
StepOutcome OutcomeOf(const InPlaceRecord& record);

struct DuplicateFate {
  std::string check;  // "same", "differs", "notCompared", "notRun"
  bool actedOn = false;
  std::string why;    // why it was kept, when the step acted on others
};

// `folderCompleted`: the scan of the duplicate's folder went through (one
// that ended on a read error gave the step none of its duplicates).
DuplicateFate FateOf(const StepOutcome& step, const std::string& itemId, bool folderCompleted);

// The words for the list: the check, and what became of the duplicate.
std::string CheckWords(const DuplicateFate& fate);
std::string OutcomeWords(const StepOutcome& step, const DuplicateFate& fate);

}  // namespace quillmere::detect
