#include "actions/leave_out_plan.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "actions/content_digest.h"

namespace quillmere::actions {

LeaveOutPlan MakeLeaveOutPlan(const std::vector<detect::DuplicatePair>& duplicates, ContentDigester* digester,
                              const std::atomic<int>& running) {
  LeaveOutPlan plan;
  // By the item they repeat, so each repeated item is digested once and
  // only one digest is held at a time, however many duplicates there are.
  std::vector<detect::DuplicatePair> pairs = duplicates;
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return std::tie(a.repeatsNid, a.nid) < std::tie(b.repeatsNid, b.nid);
  });
  const auto digestOf = [&](uint32_t nid) -> std::optional<ContentDigest> {
    try {
      return digester->Of(nid);
    } catch (const pst::FormatError&) {
      return std::nullopt;
    }
  };
  uint32_t originalNid = 0;
  std::optional<ContentDigest> original;
  for (const detect::DuplicatePair& pair : pairs) {
    if (running.load() == 0) {
      plan.stopped = true;
      return plan;
    }
    if (pair.nid == 0 || pair.repeatsNid == 0 || pair.nid == pair.repeatsNid) {
      plan.keptUnchecked.push_back(pair);
      continue;
    }
    if (digester) {
      if (pair.repeatsNid != originalNid) {
        originalNid = pair.repeatsNid;
        original = digestOf(originalNid);
      }
      const std::optional<ContentDigest> mine = digestOf(pair.nid);
      if (!original || !mine) {
        plan.keptUnchecked.push_back(pair);
        continue;
      }
      if (*mine != *original) {
        plan.keptDiffering.push_back(pair);
        continue;
      }
    }
    plan.copy.leaveOut.insert(pair.nid);
  }
  return plan;
}

std::vector<detect::ReviewedDuplicate> ReviewedDuplicates(const std::vector<detect::DuplicatePair>& scanOrder,
                                                          const LeaveOutPlan& plan, bool contentChecked) {
  std::unordered_map<uint32_t, detect::ContentCheck> kept;
  for (const auto& pair : plan.keptDiffering) kept[pair.nid] = detect::ContentCheck::kDiffers;
  for (const auto& pair : plan.keptUnchecked) kept[pair.nid] = detect::ContentCheck::kNotCompared;
  std::vector<detect::ReviewedDuplicate> reviewed;
  reviewed.reserve(scanOrder.size());
  for (const detect::DuplicatePair& pair : scanOrder) {
    detect::ContentCheck check = contentChecked ? detect::ContentCheck::kSame : detect::ContentCheck::kNotRun;
    if (pair.nid == 0 || pair.repeatsNid == 0 || pair.nid == pair.repeatsNid)
      check = detect::ContentCheck::kNotCompared;
    else if (const auto k = kept.find(pair.nid); k != kept.end())
      check = k->second;
    reviewed.push_back({pair, check});
  }
  return reviewed;
}

void ApplyChoice(LeaveOutPlan& plan, const std::vector<detect::ReviewedDuplicate>& reviewed,
                 const std::unordered_set<uint32_t>& chosen) {
  std::unordered_set<uint32_t> leaveOut;
  std::vector<detect::DuplicatePair> differing, unchecked, byUser;
  for (const detect::ReviewedDuplicate& d : reviewed) {
    if (d.CanBeChosen() && d.pair.repeatsNid != 0 && chosen.count(d.pair.nid) > 0) {
      leaveOut.insert(d.pair.nid);
      continue;
    }
    if (d.check == detect::ContentCheck::kDiffers)
      differing.push_back(d.pair);
    else if (d.check == detect::ContentCheck::kNotCompared)
      unchecked.push_back(d.pair);
    else
      byUser.push_back(d.pair);
  }
  plan.copy.leaveOut = std::move(leaveOut);
  plan.keptDiffering = std::move(differing);
  plan.keptUnchecked = std::move(unchecked);
  plan.keptByUser = std::move(byUser);
}

}  // namespace quillmere::actions
