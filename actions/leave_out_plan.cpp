#include "actions/leave_out_plan.h"

#include <algorithm>
#include <optional>
#include <tuple>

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

}  // namespace quillmere::actions
