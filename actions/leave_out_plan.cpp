#include "actions/leave_out_plan.h"

#include <optional>
#include <unordered_map>

#include "actions/content_digest.h"

namespace quillmere::actions {

LeaveOutPlan MakeLeaveOutPlan(const std::vector<detect::DuplicatePair>& duplicates, ContentDigester* digester,
                              const std::atomic<int>& running) {
  LeaveOutPlan plan;
  // The digests of repeated items: one entry per item that has duplicates.
  std::unordered_map<uint32_t, std::optional<ContentDigest>> originals;
  const auto digestOf = [&](uint32_t nid) -> std::optional<ContentDigest> {
    try {
      return digester->Of(nid);
    } catch (const pst::FormatError&) {
      return std::nullopt;
    }
  };
  for (const detect::DuplicatePair& pair : duplicates) {
    if (running.load() == 0) {
      plan.stopped = true;
      return plan;
    }
    if (pair.nid == 0 || pair.repeatsNid == 0 || pair.nid == pair.repeatsNid) {
      plan.keptUnchecked.push_back(pair);
      continue;
    }
    if (digester) {
      auto found = originals.find(pair.repeatsNid);
      if (found == originals.end()) found = originals.emplace(pair.repeatsNid, digestOf(pair.repeatsNid)).first;
      const std::optional<ContentDigest> mine = digestOf(pair.nid);
      if (!found->second || !mine) {
        plan.keptUnchecked.push_back(pair);
        continue;
      }
      if (*mine != *found->second) {
        plan.keptDiffering.push_back(pair);
        continue;
      }
    }
    plan.copy.leaveOut.insert(pair.nid);
  }
  return plan;
}

}  // namespace quillmere::actions
