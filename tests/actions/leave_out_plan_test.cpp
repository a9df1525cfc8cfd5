#include "actions/leave_out_plan.h"

#include <gtest/gtest.h>

#include "actions/content_digest.h"
#include "actions/plan_review.h"
#include "tests/actions/made_files.h"

namespace quillmere::actions {
namespace {

using namespace quillmere::testing_support;
using Pairs = std::vector<detect::DuplicatePair>;

// Messages 1 and 3 say the same, 2 says something else. A duplicate is left
// out only when its content is known to equal that of the item it repeats;
// one that cannot be compared is kept, not dropped.
TEST(LeaveOutPlanTest, OnlyADuplicateKnownToBeEqualIsLeftOut) {
  TempFolder folder("plan");
  const std::string path = folder.Path("mail.pst");
  WriteInbox(path, {Note("a", "same"), Note("a", "other"), Note("a", "same")});
  const auto n = MessageNids(path);
  const uint32_t missing = pst::nids::Make(pst::nids::kTypeNormalMessage, 0x7FFFF);
  pst::PstReader reader(path);
  ContentDigester digester(reader);
  std::atomic<int> running{1};

  const Pairs pairs = {{n[1], n[0]}, {n[2], n[0]}, {0, n[0]}, {missing, n[0]}, {n[2], missing}};
  const LeaveOutPlan checked = MakeLeaveOutPlan(pairs, &digester, running);
  EXPECT_EQ(checked.copy.leaveOut, std::unordered_set<uint32_t>{n[2]});
  EXPECT_EQ(checked.keptDiffering, (Pairs{{n[1], n[0]}}));
  EXPECT_EQ(checked.keptUnchecked.size(), 3u);
  EXPECT_FALSE(checked.stopped);

  // Without the check every identified duplicate goes.
  const LeaveOutPlan unchecked = MakeLeaveOutPlan(pairs, nullptr, running);
  EXPECT_EQ(unchecked.copy.leaveOut, (std::unordered_set<uint32_t>{n[1], n[2], missing}));
  EXPECT_EQ(unchecked.keptUnchecked, (Pairs{{0, n[0]}}));

  running = 0;
  const LeaveOutPlan stopped = MakeLeaveOutPlan(pairs, &digester, running);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_TRUE(stopped.copy.leaveOut.empty());
}

// More pairs than are digested at once, one item's duplicates running
// across the seam: two digesters, each on its own reader, make the same plan
// as one, and the plan is the one the contents call for.
TEST(LeaveOutPlanTest, TwoDigestersMakeThePlanOneMakes) {
  TempFolder folder("plan-shares");
  const std::string path = folder.Path("mail.pst");
  std::vector<pst::Message> notes;
  for (int i = 0; i < 2600; ++i) notes.push_back(Note("a", i % 7 == 3 ? "other" : "same"));
  WriteInbox(path, notes);
  const auto n = MessageNids(path);
  const uint32_t missing = pst::nids::Make(pst::nids::kTypeNormalMessage, 0x7FFFF);
  Pairs pairs;
  size_t same = 0, differs = 0;
  for (int i = 1; i < 2600; ++i) {
    const uint32_t original = i < 1500 ? n[0] : n[1500];
    if (n[i] == original) continue;
    pairs.push_back({n[i], original});
    (i % 7 == 3 ? differs : same) += 1;
  }
  pairs.push_back({missing, n[0]});
  std::atomic<int> running{1};

  pst::PstReader first(path), second(path);
  ContentDigester one(first), two(second);
  const LeaveOutPlan alone = MakeLeaveOutPlan(pairs, &one, running);
  const LeaveOutPlan shared = MakeLeaveOutPlan(pairs, std::vector<ContentDigester*>{&one, &two}, running);
  EXPECT_EQ(alone.copy.leaveOut.size(), same);
  EXPECT_EQ(alone.keptDiffering.size(), differs);
  EXPECT_EQ(alone.keptUnchecked, (Pairs{{missing, n[0]}}));
  EXPECT_EQ(shared.copy.leaveOut, alone.copy.leaveOut);
  EXPECT_EQ(shared.keptDiffering, alone.keptDiffering);
  EXPECT_EQ(shared.keptUnchecked, alone.keptUnchecked);
}

}  // namespace
}  // namespace quillmere::actions

namespace quillmere::actions {
namespace {

using Pairs = std::vector<detect::DuplicatePair>;
using detect::ContentCheck;

// Four duplicates of item 10 as the scan found them: 11 and 13 pass the
// check, 12 differs, one has no NID.
struct CheckedPlan {
  Pairs scanOrder = {{11, 10}, {12, 10}, {0, 10}, {13, 10}};
  LeaveOutPlan plan;
  CheckedPlan() {
    plan.copy.leaveOut = {11, 13};
    plan.keptDiffering = {{12, 10}};
    plan.keptUnchecked = {{0, 10}};
  }
};

TEST(ReviewChoiceTest, TheReviewSeesWhatTheCheckMadeOfEachDuplicate) {
  CheckedPlan c;
  const auto reviewed = ReviewedDuplicates(c.scanOrder, c.plan, true);
  ASSERT_EQ(reviewed.size(), 4u);
  const std::vector<ContentCheck> checks = {ContentCheck::kSame, ContentCheck::kDiffers, ContentCheck::kNotCompared,
                                            ContentCheck::kSame};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(reviewed[i].pair, c.scanOrder[i]);
    EXPECT_EQ(reviewed[i].check, checks[i]) << i;
  }
  // Without the check nothing was compared, and only the one without a NID cannot be acted on.
  const auto unchecked = ReviewedDuplicates(c.scanOrder, MakeLeaveOutPlan(c.scanOrder, nullptr, std::atomic<int>{1}),
                                            false);
  EXPECT_EQ(unchecked[0].check, ContentCheck::kNotRun);
  EXPECT_EQ(unchecked[1].check, ContentCheck::kNotRun);
  EXPECT_EQ(unchecked[2].check, ContentCheck::kNotCompared);
  EXPECT_TRUE(unchecked[0].Passes() && unchecked[0].CanBeChosen());
  EXPECT_FALSE(unchecked[2].CanBeChosen());
}

TEST(ReviewChoiceTest, OnlyTheChosenDuplicatesAreActedOn) {
  struct Case {
    const char* name;
    std::unordered_set<uint32_t> chosen;
    std::unordered_set<uint32_t> leaveOut;
    Pairs keptDiffering, keptByUser;
  };
  const Case cases[] = {
      {"as offered", {11, 13}, {11, 13}, {{12, 10}}, {}},
      {"none", {}, {}, {{12, 10}}, {{11, 10}, {13, 10}}},
      {"one unticked", {11}, {11}, {{12, 10}}, {{13, 10}}},
      {"one the check kept, ticked by the user", {11, 12, 13}, {11, 12, 13}, {}, {}},
      // Not duplicates of this file, the item repeated, no NID: nothing to act on.
      {"strangers are ignored", {99, 10, 0}, {}, {{12, 10}}, {{11, 10}, {13, 10}}},
  };
  for (const Case& k : cases) {
    CheckedPlan c;
    ApplyChoice(c.plan, ReviewedDuplicates(c.scanOrder, c.plan, true), k.chosen);
    EXPECT_EQ(c.plan.copy.leaveOut, k.leaveOut) << k.name;
    EXPECT_EQ(c.plan.keptDiffering, k.keptDiffering) << k.name;
    EXPECT_EQ(c.plan.keptByUser, k.keptByUser) << k.name;
    EXPECT_EQ(c.plan.keptUnchecked, (Pairs{{0, 10}})) << k.name;
  }
}

// A front end that asks nothing gets exactly the check's plan.
TEST(ReviewChoiceTest, WithoutAReviewEveryPassingDuplicateIsActedOn) {
  CheckedPlan c;
  const LeaveOutPlan before = c.plan;
  ASSERT_TRUE(ReviewPlan(nullptr, {"a.pst", c.scanOrder, 0}, "Delete Permanently", true, c.plan));
  EXPECT_EQ(c.plan.copy.leaveOut, before.copy.leaveOut);
  EXPECT_EQ(c.plan.keptDiffering, before.keptDiffering);
  EXPECT_TRUE(c.plan.keptByUser.empty());
  EXPECT_EQ(KeptByUserLine(c.plan), "");
}

}  // namespace
}  // namespace quillmere::actions
