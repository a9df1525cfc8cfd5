/*
 * Builds the plan of which duplicate messages a new file leaves out, optionally comparing each
 * duplicate's content digest with that of the item it repeats. Pairs are sorted by the item they
 * repeat and walked in batches of kPairsAtOnce: for each batch, the digests it needs are listed in
 * order, read in parallel shares across the digesters, then taken back in the same order by the
 * comparison loop, so both loops must skip and count pairs the same way. ReviewedDuplicates turns
 * a plan into per-pair review states in scan order, and ApplyChoice rebuilds the plan from the
 * user's choice.
 */
#include "actions/leave_out_plan.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "actions/content_digest.h"
#include "pst/messaging/pst_reader.h"
#include "pst/ndb/ordered_shares.h"

namespace quillmere::actions {

namespace {

// Pairs whose digests are read side by side before they are compared: few
// enough that the digests held stay small.
constexpr size_t kPairsAtOnce = 1024;

}  // namespace

LeaveOutPlan MakeLeaveOutPlan(const std::vector<detect::DuplicatePair>& duplicates, ContentDigester* digester,
                              const std::atomic<int>& running) {
  std::vector<ContentDigester*> digesters;
  // A null digester gives an empty list, which means no content check.
  if (digester) digesters.push_back(digester);
  return MakeLeaveOutPlan(duplicates, digesters, running);
}

LeaveOutPlan MakeLeaveOutPlan(const std::vector<detect::DuplicatePair>& duplicates,
                              const std::vector<ContentDigester*>& digesters, const std::atomic<int>& running) {
  LeaveOutPlan plan;
  // By the item they repeat, so each repeated item is digested once, and
  // the digests held are those of one run of pairs, however many
  // duplicates there are.
  std::vector<detect::DuplicatePair> pairs = duplicates;
  // Sorting by (repeatsNid, nid) makes the pairs that repeat one item adjacent, so that item's
  // digest is read once for the whole run and held in `original` until the run ends.
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return std::tie(a.repeatsNid, a.nid) < std::tie(b.repeatsNid, b.nid);
  });
  // A FormatError on one item yields no digest, so the pair is kept unchecked instead of the whole
  // plan failing.
  const auto digestOf = [&](ContentDigester& digester, uint32_t nid) -> std::optional<ContentDigest> {
    try {
      return digester.Of(nid);
    } catch (const pst::FormatError&) {
      return std::nullopt;
    }
  };
  // Pairs with a zero NID, or that repeat themselves, cannot be compared; they are kept unchecked
  // and never left out, even when there is no content check.
  const auto checkable = [](const detect::DuplicatePair& pair) {
    return pair.nid != 0 && pair.repeatsNid != 0 && pair.nid != pair.repeatsNid;
  };
  uint32_t originalNid = 0;
  std::optional<ContentDigest> original;
  for (size_t first = 0; first < pairs.size(); first += kPairsAtOnce) {
    const size_t last = std::min(pairs.size(), first + kPairsAtOnce);
    // The digests these pairs need, each once, in the order they are
    // needed, read by every digester at once, each its own share.
    std::vector<uint32_t> nids;
    std::vector<std::optional<ContentDigest>> digests;
    if (!digesters.empty()) {
      // Starting from originalNid carries a run across a batch boundary: when the batch's first
      // pair repeats the item the last batch ended on, that item's digest is already held and is
      // not listed again.
      uint32_t repeated = originalNid;
      for (size_t i = first; i < last; ++i) {
        if (!checkable(pairs[i])) continue;
        // With pairs (repeats 5, nid 7), (5, 9), (8, 10), nids becomes 5, 7, 9, 8, 10.
        if (pairs[i].repeatsNid != repeated) nids.push_back(repeated = pairs[i].repeatsNid);
        nids.push_back(pairs[i].nid);
      }
      digests.resize(nids.size());
      // At least one share and never more than there are digesters or nids; with no nids, one
      // share runs over an empty range.
      const size_t shares = std::min(digesters.size(), std::max<size_t>(nids.size(), 1));
      pst::ndb::VisitInOrderedShares(
          shares, int(shares), [](size_t) { return uint64_t{1}; },
          [&](size_t share) {
            // Share s takes indices [n*s/shares, n*(s+1)/shares): five nids over two shares give
            // 0–1 and 2–4, so each digester is used by only one share.
            for (size_t i = nids.size() * share / shares; i < nids.size() * (share + 1) / shares; ++i) {
              // On a stop, the rest of this share's digests stay empty; the loop below then sees
              // `running` at 0 and returns a stopped plan before reading them.
              if (running.load() == 0) return;
              digests[i] = digestOf(*digesters[share], nids[i]);
            }
          });
    }
    // Advances exactly as entries were pushed above, one for each new repeated item and one for
    // each checkable pair.
    size_t next = 0;  // in nids and digests
    for (size_t i = first; i < last; ++i) {
      const detect::DuplicatePair& pair = pairs[i];
      if (running.load() == 0) {
        plan.stopped = true;
        return plan;
      }
      if (!checkable(pair)) {
        plan.keptUnchecked.push_back(pair);
        continue;
      }
      if (!digesters.empty()) {
        // The first pair of a new run takes the repeated item's digest, which was listed just
        // before that pair's own.
        if (pair.repeatsNid != originalNid) {
          originalNid = pair.repeatsNid;
          original = std::move(digests[next++]);
        }
        const std::optional<ContentDigest> mine = std::move(digests[next++]);
        // If either side could not be read, nothing is known, so the pair is kept.
        if (!original || !mine) {
          plan.keptUnchecked.push_back(pair);
          continue;
        }
        if (*mine != *original) {
          plan.keptDiffering.push_back(pair);
          continue;
        }
      }
      // With no digesters, every checkable pair reaches this line and is left out.
      plan.copy.leaveOut.insert(pair.nid);
    }
  }
  return plan;
}

LeaveOutPlan MakeLeaveOutPlan(const std::vector<detect::DuplicatePair>& duplicates, pst::PstReader& reader,
                              const std::string& path, bool contentCheck, const std::atomic<int>& running) {
  if (!contentCheck) return MakeLeaveOutPlan(duplicates, std::vector<ContentDigester*>{}, running);
  // A FormatError from this first digester is not caught and reaches the caller.
  ContentDigester first(reader);
  std::vector<ContentDigester*> digesters = {&first};
  std::unique_ptr<pst::PstReader> secondReader;
  std::unique_ptr<ContentDigester> second;
  // A second reader and digester are added only when UsableCores reports more than one core.
  if (pst::ndb::UsableCores(2) > 1) {
    // When the file cannot be read once more, the first digester does the
    // work alone.
    try {
      // If opening the file a second time throws, the plan is still made with the first digester
      // alone.
      secondReader = std::make_unique<pst::PstReader>(path);
      second = std::make_unique<ContentDigester>(*secondReader);
      digesters.push_back(second.get());
    } catch (const pst::FormatError&) {
    }
  }
  return MakeLeaveOutPlan(duplicates, digesters, running);
}

std::vector<detect::ReviewedDuplicate> ReviewedDuplicates(const std::vector<detect::DuplicatePair>& scanOrder,
                                                          const LeaveOutPlan& plan, bool contentChecked) {
  // The unchecked list is written last, so a NID in both lists ends up as not compared.
  std::unordered_map<uint32_t, detect::ContentCheck> kept;
  for (const auto& pair : plan.keptDiffering) kept[pair.nid] = detect::ContentCheck::kDiffers;
  for (const auto& pair : plan.keptUnchecked) kept[pair.nid] = detect::ContentCheck::kNotCompared;
  std::vector<detect::ReviewedDuplicate> reviewed;
  reviewed.reserve(scanOrder.size());
  for (const detect::DuplicatePair& pair : scanOrder) {
    // By default, same when the check ran and not run otherwise; pairs that cannot be compared are
    // always not compared.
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
    // A pair is left out only if it can be chosen, repeats a nonzero NID and is in `chosen`; the
    // rest keep their review state, and those that were the same or unchecked go to keptByUser.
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
  // All four lists are replaced, not merged, so whatever the plan held before is discarded.
  plan.copy.leaveOut = std::move(leaveOut);
  plan.keptDiffering = std::move(differing);
  plan.keptUnchecked = std::move(unchecked);
  plan.keptByUser = std::move(byUser);
}

}  // namespace quillmere::actions
