#include "actions/leave_out_plan.h"

#include <gtest/gtest.h>

#include "actions/content_digest.h"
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

}  // namespace
}  // namespace quillmere::actions
