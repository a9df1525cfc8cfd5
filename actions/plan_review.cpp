#include "actions/plan_review.h"

#include "actions/run_copy_progress.h"

namespace quillmere::actions {

bool ReviewPlan(detect::DuplicateReview* review, const detect::ScannedFile& file, const std::string& actionText,
                bool contentChecked, LeaveOutPlan& plan) {
  detect::ReviewRequest request{file.path, actionText, ReviewedDuplicates(file.duplicates, plan, contentChecked)};
  const detect::ReviewChoice choice = review ? review->Review(request) : detect::ChooseThosePassing(request);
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

}  // namespace quillmere::actions
