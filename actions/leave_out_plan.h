#pragma once
// Which duplicates a new file leaves out: every one the scan found, or,
// with the content check, only those whose content equals that of the item
// they repeat.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "detect/duplicate_review.h"
#include "detect/file_step.h"
#include "pst/messaging/pst_copier.h"

namespace quillmere::pst {
class PstReader;
}

namespace quillmere::actions {

class ContentDigester;

struct LeaveOutPlan {
  pst::CopyPlan copy;
  // Kept because their content differs from the item they repeat.
  std::vector<detect::DuplicatePair> keptDiffering;
  // Kept because one side could not be read or the store gave no NID.
  std::vector<detect::DuplicatePair> keptUnchecked;
  // Passed the check but left as they are because the user did not choose them.
  std::vector<detect::DuplicatePair> keptByUser;
  bool stopped = false;  // `running` turned 0 while the contents were compared
};

// `digester` null: no content check. Each item repeated by duplicates is
// digested once.
LeaveOutPlan MakeLeaveOutPlan(const std::vector<detect::DuplicatePair>& duplicates, ContentDigester* digester,
                              const std::atomic<int>& running);
// The same with every digester reading its share of the digests at once,
// each on a thread of its own (none: no content check). The plan does not
// depend on how many there are.
LeaveOutPlan MakeLeaveOutPlan(const std::vector<detect::DuplicatePair>& duplicates,
                              const std::vector<ContentDigester*>& digesters, const std::atomic<int>& running);
// The plan for the file open in `reader` at `path`, checked or not: the
// content check digests on a second reader of the file too when the
// process may use a second core. Throws pst::FormatError when the file's
// name-to-id map cannot be read for the check.
LeaveOutPlan MakeLeaveOutPlan(const std::vector<detect::DuplicatePair>& duplicates, pst::PstReader& reader,
                              const std::string& path, bool contentCheck, const std::atomic<int>& running);

// Every duplicate of `scanOrder` with what the plan's check made of it, in
// that order, for the review.
std::vector<detect::ReviewedDuplicate> ReviewedDuplicates(const std::vector<detect::DuplicatePair>& scanOrder,
                                                          const LeaveOutPlan& plan, bool contentChecked);

// Narrows the plan to the duplicates the user chose. A chosen duplicate the
// check kept is acted on after all (the user saw why it was kept); one that
// passed but was not chosen moves to keptByUser. A NID that is not one of
// the file's duplicates, or that the step cannot act on, is ignored.
void ApplyChoice(LeaveOutPlan& plan, const std::vector<detect::ReviewedDuplicate>& reviewed,
                 const std::unordered_set<uint32_t>& chosen);

}  // namespace quillmere::actions
