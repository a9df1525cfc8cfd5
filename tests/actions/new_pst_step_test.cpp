/*
 * Tests the step that runs after a duplicate search and writes a copy of the source PST without
 * the duplicates it chose. Each test builds a Mailbox and runs RunDuplicateSearch through StepRun,
 * with NewPstStep plugged in. The copy function is either a fake that hands over a prepared file
 * or misbehaves, or the library's pst::CopyPst. The checks cover the plan's leaveOut set, the
 * report lines after the file's duplicate total, the sink's records of new files and message
 * boxes, the run totals, and what the output folder holds at the end.
 */
#include "actions/new_pst_step.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "actions/plan_review.h"
#include "app/app_texts.h"
#include "detect/run_driver.h"
#include "store/fast/fast_store.h"
#include "tests/actions/made_files.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/recording_run_sink.h"

namespace quillmere::actions {
namespace {

using namespace quillmere::testing_support;
using Lines = std::vector<std::string>;

// Records the new files the step reports.
class Sink : public fakes::RecordingRunSink {
 public:
  // Every run in these tests leaves exactly one record here, even when no file was made, because
  // of a Cancel or a failure.
  std::vector<detect::NewPstRecord> newFiles;
  void OnNewPstFile(const detect::NewPstRecord& r) override { newFiles.push_back(r); }
};

// The source: an Inbox whose messages 5 and 6 repeat message 1 exactly, and
// whose message 4 repeats message 2 by the default criteria (subject, sender
// address, attachments) but says something else.
struct Mailbox {
  // The source and the output live in separate folders, so the output folder holds only what the
  // step made and Names can be compared exactly.
  TempFolder files{"step-files"};
  TempFolder out{"step-out"};
  std::string source = files.Path("a.pst");
  std::vector<uint32_t> nids;

  // Messages by index: 0 "lunch", 1 "Re: lunch"/"Noon?", 2 "other", 3 "Re: lunch"/"One?", 4 and 5
  // "lunch". Because NIDs ascend in the order messages are added, nids[i] is message i.
  Mailbox() {
    WriteInbox(source, {Note("lunch"), Note("Re: lunch", "Noon?"), Note("other"), Note("Re: lunch", "One?"),
                        Note("lunch"), Note("lunch")});
    nids = MessageNids(source);
  }
  // What a copy leaving out `kept` of the six should hold: the writer gives
  // NIDs in order, so the kept messages come first and the left-out ones
  // are not in it.
  std::string Expected(std::vector<pst::Message> kept) {
    // The kept count is part of the name, so two expected files made from the same Mailbox would
    // not share a path.
    const std::string path = files.Path("expected-" + std::to_string(kept.size()) + ".pst");
    WriteInbox(path, kept);
    return path;
  }
};

// A copier that hands over a prepared file, as the real one would make it.
CopyFunction HandOver(const std::string& prepared, pst::CopyPlan* seen = nullptr) {
  // The fake ignores the source and copies the prepared file to dest; std::filesystem::copy_file
  // throws if dest already exists, so the step must hand it a fresh name. The copied count is read
  // back from dest, so it always matches the file.
  return [prepared, seen](const std::string&, const std::string& dest, const pst::CopyPlan& plan,
                          pst::CopyProgress* progress) {
    if (seen) *seen = plan;
    std::filesystem::copy_file(prepared, dest);
    progress->OnProgress(1, 2);
    progress->OnProgress(2, 2);
    pst::CopyResult r;
    r.messagesCopied = MessageNids(dest).size();
    r.messagesLeftOut = plan.leaveOut.size();
    return r;
  };
}

struct StepRun {
  Sink sink;
  // A fixed clock keeps any time-dependent output the same on every run.
  fakes::FakeClock clock{{2024, 3, 6, 14, 5, 9}};
  store::FastSessionFactory sessions;
  // The run goes on while this is 1; setting it to 0 is how a test asks for a stop.
  std::atomic<int> running{1};
  detect::RunTotals totals;

  // Output mode 1, a whole-file scope and the default criteria come from WholeFileRequest. The
  // destination folder is copied into the request, and the step is passed in so the driver runs it
  // after the scan.
  detect::RunEnd Run(const std::string& source, NewPstOptions options, CopyFunction copy) {
    detect::RunRequest request = WholeFileRequest(source, 1);
    request.newPstFolder = options.folder;
    NewPstStep step(options, sink, std::move(copy));
    return detect::RunDuplicateSearch(request, {sessions, sink, nullptr, clock, &step}, running, &totals);
  }
  // The lines from the file's duplicate total on.
  Lines Tail() const { return LinesAfterFileTotals(sink.lines); }
};

// With the content check, message 3 matches message 1 by the criteria but has a different body, so
// only 4 and 5 are left out. That gives 4 copied, 2 left out and 1 kept.
TEST(NewPstStepTest, TheContentCheckKeepsADuplicateThatSaysSomethingElse) {
  Mailbox box;
  StepRun run;
  pst::CopyPlan plan;
  const std::string expected =
      box.Expected({Note("lunch"), Note("Re: lunch", "Noon?"), Note("other"), Note("Re: lunch", "One?")});
  ASSERT_EQ(run.Run(box.source, {box.out.Path(), true, false}, HandOver(expected, &plan)), detect::RunEnd::kCompleted);
  EXPECT_EQ(plan.leaveOut, (std::unordered_set<uint32_t>{box.nids[4], box.nids[5]}));
  const std::string made = box.out.Path("a-deduplicated.pst");
  const Lines tail = {
      "New PST file: " + made,
      "Number of items copied to the new PST file: 4",
      "Number of duplicate items left out: 2",
      "Number of duplicate items kept because their content differs: 1",
      kCompletedText,
  };
  EXPECT_EQ(run.Tail(), tail);
  EXPECT_EQ(box.out.Names(), Lines{"a-deduplicated.pst"});
  ASSERT_EQ(run.sink.newFiles.size(), 1u);
  EXPECT_EQ(run.sink.newFiles[0].newPath, made);
  // Kept items are reported as NIDs in eight upper-case hex digits, so a NID of 0x200024 would
  // show as "00200024".
  char id[16];
  std::snprintf(id, sizeof id, "%08X", box.nids[3]);
  EXPECT_EQ(run.sink.newFiles[0].keptItemIds, Lines{id});
  // Progress ends at 1000 of 1000 once the copier has reported 2 of 2.
  EXPECT_EQ(run.sink.progressHigh, 1000);
  EXPECT_EQ(run.sink.progressPosition, 1000);
}

TEST(NewPstStepTest, WithoutTheContentCheckEveryDuplicateIsLeftOutAndAnOldFileStays) {
  Mailbox box;
  // An earlier file with the first name pushes the new one to "-2", and the earlier file must
  // survive untouched.
  std::ofstream(box.out.Path("a-deduplicated.pst")) << "an earlier file";
  StepRun run;
  pst::CopyPlan plan;
  const std::string expected = box.Expected({Note("lunch"), Note("Re: lunch", "Noon?"), Note("other")});
  // With the second flag false there is no content check, so message 3 is also left out: 3 copied,
  // 3 left out, 0 kept. The third flag true adds the mail-profile line.
  run.Run(box.source, {box.out.Path(), false, true}, HandOver(expected, &plan));
  EXPECT_EQ(plan.leaveOut, (std::unordered_set<uint32_t>{box.nids[3], box.nids[4], box.nids[5]}));
  const Lines tail = {
      "New PST file: " + box.out.Path("a-deduplicated-2.pst"),
      "Number of items copied to the new PST file: 3",
      "Number of duplicate items left out: 3",
      "Number of duplicate items kept because their content differs: 0",
      "Add PST File in Outlook Profile: there is no mail profile on this system; open the new file in your mail "
      "program yourself.",
      kCompletedText,
  };
  EXPECT_EQ(run.Tail(), tail);
  EXPECT_EQ(box.out.Names(), (Lines{"a-deduplicated-2.pst", "a-deduplicated.pst"}));
}

// A review answering as a user would, and what it was shown.
class ScriptedReview : public detect::DuplicateReview {
 public:
  // A nullopt answer acts as Cancel and returns a default choice. Otherwise the review accepts
  // with the given NIDs ticked.
  explicit ScriptedReview(std::optional<std::unordered_set<uint32_t>> answer) : m_answer(std::move(answer)) {}
  detect::ReviewChoice Review(const detect::ReviewRequest& request) override {
    shown.push_back(request);
    if (!m_answer) return {};
    return {true, *m_answer};
  }
  std::vector<detect::ReviewRequest> shown;

 private:
  std::optional<std::unordered_set<uint32_t>> m_answer;
};

// The review sees each duplicate with the check's result before the copy;
// the copy leaves out only what it chose, and Cancel makes no file.
TEST(NewPstStepTest, TheReviewChoosesWhatTheNewFileLeavesOut) {
  struct Case {
    const char* name;
    std::optional<std::vector<int>> chosen;  // message indexes; none: Cancel
    std::vector<int> leftOut;
    Lines tail;
  };
  const std::string kept = "Number of duplicate items kept because their content differs: ";
  const std::string byUser = "Number of duplicate items kept because they were not ticked in the review: ";
  // With only 5 ticked, 4 stays because the user did not tick it and 3 stays because its content
  // differs. Ticking 3, 4 and 5 overrides the check, so 0 are kept and no line about the review
  // appears.
  const Case cases[] = {
      {"cancel", std::nullopt, {}, {kNotApplied, kCompletedText}},
      {"one unticked", std::vector<int>{5}, {5}, {"Number of duplicate items left out: 1", kept + "1", byUser + "1"}},
      {"the differing one ticked too", std::vector<int>{3, 4, 5}, {3, 4, 5},
       {"Number of duplicate items left out: 3", kept + "0"}},
  };
  for (const Case& c : cases) {
    Mailbox box;
    StepRun run;
    std::optional<std::unordered_set<uint32_t>> answer;
    if (c.chosen) {
      answer.emplace();
      for (int i : *c.chosen) answer->insert(box.nids[size_t(i)]);
    }
    ScriptedReview review(answer);
    pst::CopyPlan plan;
    bool copied = false;
    NewPstOptions options{box.out.Path(), true, false, &review};
    // The copier records the plan and then hands the real work to the library copier.
    run.Run(box.source, options,
            [&](const std::string& source, const std::string& dest, const pst::CopyPlan& p, pst::CopyProgress* progress) {
              plan = p;
              copied = true;
              return pst::CopyPst(source, dest, p, progress);
            });
    // The review is shown once and sees three duplicates, the differing pair (3, 1) first with its
    // check result.
    ASSERT_EQ(review.shown.size(), 1u) << c.name;
    const auto& shown = review.shown[0].duplicates;
    ASSERT_EQ(shown.size(), 3u) << c.name;
    EXPECT_EQ(shown[0].pair, (detect::DuplicatePair{box.nids[3], box.nids[1]})) << c.name;
    EXPECT_EQ(shown[0].check, detect::ContentCheck::kDiffers) << c.name;
    EXPECT_EQ(shown[1].check, detect::ContentCheck::kSame) << c.name;
    EXPECT_EQ(shown[2].check, detect::ContentCheck::kSame) << c.name;
    ASSERT_EQ(run.sink.newFiles.size(), 1u) << c.name;
    // Cancel means the copier never runs, the record is marked declined and the folder stays
    // empty.
    if (!c.chosen) {
      EXPECT_FALSE(copied) << c.name;
      EXPECT_TRUE(run.sink.newFiles[0].declined) << c.name;
      EXPECT_TRUE(box.out.Names().empty()) << c.name;
      EXPECT_EQ(run.Tail(), c.tail) << c.name;
      continue;
    }
    std::unordered_set<uint32_t> leftOut;
    for (int i : c.leftOut) leftOut.insert(box.nids[size_t(i)]);
    EXPECT_EQ(plan.leaveOut, leftOut) << c.name;
    // Every message not left out is in the new file.
    EXPECT_EQ(MessageNids(box.out.Path("a-deduplicated.pst")).size(), 6 - c.leftOut.size()) << c.name;
    Lines tail = run.Tail();
    ASSERT_GE(tail.size(), 3u) << c.name;
    // Dropping the path and count lines at the front, and the completion line at the end, leaves
    // only the lines the case is about.
    tail.erase(tail.begin(), tail.begin() + 2);  // the new file's name and its item count
    tail.pop_back();
    EXPECT_EQ(tail, c.tail) << c.name;
  }
}

// A file without duplicates gets no copy, and the report says so.
TEST(NewPstStepTest, AFileWithoutDuplicatesGetsALineAndNoFile) {
  TempFolder files("step-none"), out("step-none-out");
  const std::string source = files.Path("a.pst");
  WriteInbox(source, {Note("one"), Note("two")});
  StepRun run;
  // The real copier is passed, but no file may appear, since there is nothing to leave out.
  run.Run(source, {out.Path(), true, true}, pst::CopyPst);
  EXPECT_EQ(run.Tail(), (Lines{"No new PST file was made: no duplicates were found in " + source + ".", kCompletedText}));
  EXPECT_TRUE(out.Names().empty());
}

// What a damaged source could not give is counted in the report, never
// dropped silently.
TEST(NewPstStepTest, WhatTheCopyCouldNotReadIsCounted) {
  Mailbox box;
  StepRun run;
  const std::string expected = box.Expected({Note("lunch"), Note("Re: lunch", "Noon?"), Note("other")});
  run.Run(box.source, {box.out.Path(), true, false},
          [&](const std::string& source, const std::string& dest, const pst::CopyPlan& plan, pst::CopyProgress* p) {
            pst::CopyResult r = HandOver(expected)(source, dest, plan, p);
            // The unreadable counts in the copier's result become report lines of their own, and
            // the record carries the message count.
            r.messagesUnreadable = 1;  // "One?" could not be read
            r.otherNodesUnreadable = 2;
            return r;
          });
  const Lines tail = {
      "New PST file: " + box.out.Path("a-deduplicated.pst"),
      "Number of items copied to the new PST file: 3",
      "Number of duplicate items left out: 2",
      "Number of duplicate items kept because their content differs: 1",
      "Number of items that could not be read and were not copied: 1",
      "Number of other parts of the file that could not be read and were not copied: 2",
      kCompletedText,
  };
  EXPECT_EQ(run.Tail(), tail);
  ASSERT_EQ(run.sink.newFiles.size(), 1u);
  EXPECT_EQ(run.sink.newFiles[0].messagesUnreadable, 1u);
}

// Whatever goes wrong, the folder ends as it was, the report and a message
// box name the cause, and the run does not close as a success.
TEST(NewPstStepTest, FailuresLeaveNothingBehindAndSaySo) {
  struct Case {
    const char* name;
    std::function<CopyFunction(Mailbox&)> copier;
    std::string line;  // the start of the report line
  };
  // Four failures: a write error, a read error, a copy that keeps all 6 messages where 6 - 2 = 4
  // were expected, and output that is not a PST file. Only each line's start is compared, because
  // the rest names the cause.
  const Case cases[] = {
      {"the disk fills up",
       [](Mailbox&) -> CopyFunction {
         return [](const std::string&, const std::string&, const pst::CopyPlan&, pst::CopyProgress*) -> pst::CopyResult {
           throw pst::CopyError("cannot write the new file: No space left on device");
         };
       },
       "The new PST file was not made: cannot write the new file: No space left on device."},
      {"the source turns unreadable",
       [](Mailbox&) -> CopyFunction {
         return [](const std::string&, const std::string&, const pst::CopyPlan&, pst::CopyProgress*) -> pst::CopyResult {
           throw pst::FormatError("NBT page 0x4400: CRC mismatch");
         };
       },
       "The new PST file was not made: our PST reader cannot read "},
      {"the copy holds every message", [](Mailbox& box) { return HandOver(box.source); },
       "The new PST file was not made: the copy did not pass its check: it holds 6 messages where 4 were expected."},
      {"the copy is not a PST file",
       [](Mailbox&) -> CopyFunction {
         return [](const std::string&, const std::string& dest, const pst::CopyPlan&, pst::CopyProgress*) {
           std::ofstream(dest) << "not a PST file";
           return pst::CopyResult{};
         };
       },
       "The new PST file was not made: the copy did not pass its check: it does not read back: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mailbox box;
    StepRun run;
    run.Run(box.source, {box.out.Path(), true, false}, c.copier(box));
    const Lines tail = run.Tail();
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0].rfind(c.line, 0), 0u) << tail[0];
    EXPECT_EQ(tail[1], kCompletedWithFailureText);
    // The failure line and the closing text are also shown as message boxes, in that order.
    EXPECT_EQ(run.sink.messages, (Lines{tail[0], kCompletedWithFailureText}));
    EXPECT_EQ(run.totals.stepsFailed, 1);
    // Google Test streams the message only when the check fails, so Names()[0] is read only when
    // the folder is not empty.
    EXPECT_TRUE(box.out.Names().empty()) << box.out.Names()[0];
    ASSERT_EQ(run.sink.newFiles.size(), 1u);
    // An empty newPath in the record means no file was published.
    EXPECT_TRUE(run.sink.newFiles[0].newPath.empty());
  }
}

TEST(NewPstStepTest, AStopDuringTheCopyRemovesThePartialFileAndSaysSo) {
  Mailbox box;
  StepRun run;
  // The fake does what a copier does on a stop: it writes a partial file, sees the stop request,
  // removes the file and returns stopped. The report then calls this a stop, not a failure.
  run.Run(box.source, {box.out.Path(), true, false},
          [&](const std::string&, const std::string& dest, const pst::CopyPlan&, pst::CopyProgress* progress) {
            std::ofstream(dest) << "partial";
            run.running = 0;  // the user presses Stop
            EXPECT_TRUE(progress->StopRequested());
            std::filesystem::remove(dest);  // as the copier does on a stop
            pst::CopyResult r;
            r.stopped = true;
            return r;
          });
  EXPECT_EQ(run.Tail(), (Lines{"The new PST file was not made: the copy was stopped and the partial file removed.",
                               kCompletedText}));
  EXPECT_TRUE(run.totals.stopped);
  EXPECT_TRUE(box.out.Names().empty());
}

TEST(NewPstStepTest, ABadDestinationIsRefusedBeforeTheSourceIsRead) {
  Mailbox box;
  // The source file, which is not a folder, and a missing path must both be refused before any
  // copy, with one report line that is also shown as a message box.
  for (const std::string& destination : {box.source, box.files.Path("missing")}) {
    StepRun run;
    bool copied = false;
    EXPECT_EQ(run.Run(box.source, {destination, true, false},
                      [&](const std::string&, const std::string&, const pst::CopyPlan&, pst::CopyProgress*) {
                        copied = true;
                        return pst::CopyResult{};
                      }),
              detect::RunEnd::kStepRefused);
    EXPECT_FALSE(copied);
    ASSERT_EQ(run.sink.lines.size(), 1u);
    EXPECT_EQ(run.sink.lines[0].rfind("The folder for new PST files ", 0), 0u);
    EXPECT_EQ(run.sink.messages, run.sink.lines);
  }
}

// With the copier of our PST library: the new file holds the source minus
// what was left out, and reads back.
TEST(NewPstStepTest, TheLibraryCopierMakesAFileThatPassesItsCheck) {
  Mailbox box;
  StepRun run;
  run.Run(box.source, {box.out.Path(), true, false}, pst::CopyPst);
  // On failure the first tail line, which names the cause, is printed.
  ASSERT_EQ(run.totals.stepsFailed, 0) << run.Tail()[0];
  const std::vector<uint32_t> made = MessageNids(box.out.Path("a-deduplicated.pst"));
  // The library copier keeps the kept messages' NIDs, so the new file holds exactly messages 0 to
  // 3 of the source.
  EXPECT_EQ(made, (std::vector<uint32_t>{box.nids[0], box.nids[1], box.nids[2], box.nids[3]}));
}

}  // namespace
}  // namespace quillmere::actions
