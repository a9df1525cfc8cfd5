/*
 * Turns a file's duplicates into a review request and narrows the plan to the answer. The answer
 * comes from the front end, or, when there is none, from the default choice of those that passed
 * the check. The other functions build the report's kept-count lines and the item identifiers of
 * duplicate pairs.
 */
#include "actions/plan_review.h"

#include "actions/run_copy_progress.h"

namespace quillmere::actions {

bool ReviewPlan(detect::DuplicateReview* review, const detect::ScannedFile& file, const std::string& actionText,
                bool contentChecked, LeaveOutPlan& plan) {
  detect::ReviewRequest request{file.path, actionText, ReviewedDuplicates(file.duplicates, plan, contentChecked)};
  // Without a front end, ChooseThosePassing makes the choice, and that choice is then handled
  // exactly like a user's.
  const detect::ReviewChoice choice = review ? review->Review(request) : detect::ChooseThosePassing(request);
  // A declined review returns before ApplyChoice, so the plan is left as it was.
  if (!choice.apply) return false;
  ApplyChoice(plan, request.duplicates, choice.chosen);
  return true;
}

std::vector<std::string> ItemIdsOf(const std::vector<detect::DuplicatePair>& pairs) {
  std::vector<std::string> ids;
  ids.reserve(pairs.size());
  for (const auto& pair : pairs) ids.push_back(ItemIdOf(pair.nid));
  return ids;
}

std::string KeptByUserLine(const LeaveOutPlan& plan) {
  if (plan.keptByUser.empty()) return "";
  return "Number of duplicate items kept because they were not ticked in the review: " +
         std::to_string(plan.keptByUser.size());
}

// The differing-content line is added even when its count is zero; the other two are added only
// when their lists are not empty.
std::vector<std::string> KeptLines(const LeaveOutPlan& plan) {
  std::vector<std::string> lines = {"Number of duplicate items kept because their content differs: " +
                                    std::to_string(plan.keptDiffering.size())};
  if (!plan.keptUnchecked.empty())
    lines.push_back("Number of duplicate items kept because their content could not be compared: " +
                    std::to_string(plan.keptUnchecked.size()));
  if (std::string line = KeptByUserLine(plan); !line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace quillmere::actions
