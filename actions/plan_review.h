#pragma once
// The review between a file's content check and the step's action: the
// duplicates with what the check made of them go to the front end, and its
// answer narrows the plan.
#include <string>
#include <vector>

#include "actions/leave_out_plan.h"
#include "detect/duplicate_review.h"
#include "detect/file_step.h"

namespace quillmere::actions {

// The report's line when the user declined the action.
inline constexpr const char* kNotApplied = "No action was applied to the duplicate items.";

// Asks `review` (null: acts on every duplicate that passed the check) and
// narrows `plan` to the duplicates chosen. False when the user cancelled:
// then nothing is to be done to the file.
bool ReviewPlan(detect::DuplicateReview* review, const detect::ScannedFile& file, const std::string& actionText,
                bool contentChecked, LeaveOutPlan& plan);

// The item identifiers of pairs, as the store gives them.
std::vector<std::string> ItemIdsOf(const std::vector<detect::DuplicatePair>& pairs);

// The report's line for duplicates that passed but were not chosen; empty
// when there are none.
std::string KeptByUserLine(const LeaveOutPlan& plan);
// The report's lines for the duplicates a step kept: those whose content
// differs (always), those not compared and those not chosen (each when
// there are some).
std::vector<std::string> KeptLines(const LeaveOutPlan& plan);

}  // namespace quillmere::actions
