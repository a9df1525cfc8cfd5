#pragma once
// Which duplicates a new file leaves out: every one the scan found, or,
// with the content check, only those whose content equals that of the item
// they repeat.
#include <atomic>
#include <cstdint>
#include <vector>

#include "detect/file_step.h"
#include "pst/messaging/pst_copier.h"

namespace quillmere::actions {

class ContentDigester;

struct LeaveOutPlan {
  pst::CopyPlan copy;
  // Kept because their content differs from the item they repeat.
  std::vector<detect::DuplicatePair> keptDiffering;
  // Kept because one side could not be read or the store gave no NID.
  std::vector<detect::DuplicatePair> keptUnchecked;
  bool stopped = false;  // `running` turned 0 while the contents were compared
};

// `digester` null: no content check. Each item repeated by duplicates is
// digested once.
LeaveOutPlan MakeLeaveOutPlan(const std::vector<detect::DuplicatePair>& duplicates, ContentDigester* digester,
                              const std::atomic<int>& running);

}  // namespace quillmere::actions
