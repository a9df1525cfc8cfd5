/*
 * Tests for the duplicate-search run driver. A RecordedRun fixture holds in-memory store sessions
 * with a fault plan, a recording sink, a stop flag and run totals. Each test adds a mailbox file,
 * builds a request, runs it, and compares the report lines, message boxes, per-folder outcomes,
 * totals and button state the sink collected. Hooks on the sink (onProgress, onFileStart, onLine)
 * clear the stop flag at a chosen moment to test stops. Further tests cover the text of the run
 * choices, the size formatting, and the FileStep that the driver calls after each scanned file.
 */
#include "detect/run_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_texts.h"
#include "app/file_check.h"
#include "app/run_log.h"
#include "app/utf.h"
#include "detect/report.h"
#include "tests/detect/run_fixture.h"

namespace quillmere::detect {
namespace {

using namespace quillmere::testing_support;
using Lines = std::vector<std::string>;
// The three criteria the report names as "Subject,Sender Email,Attachment files" when the request
// carries no criteria text of its own, as the first DescribeChoices case shows.
const ComparisonCriteria kDefaults = Criteria(
    {&ComparisonCriteria::subject, &ComparisonCriteria::senderEmail, &ComparisonCriteria::attachments});

// The Inbox holds five items: three copies of "Report" (600 bytes), a blank-padded "Report" (500),
// and "report" (700). The padded one counts as a duplicate and the lower-case one does not, so the
// Inbox has 3 duplicates totalling 1700 bytes.
TEST(RunDriverTest, TheWholeReportOfARunInOrder) {
  RecordedRun run;
  // Three equal items (two duplicates, the second and third sizes counted),
  // one that differs only by blanks around the subject, one by letter case.
  run.sessions.AddFile(kFile, Mailbox({Mail("Report", "a@example.com", 600, 3), Mail("  Report\t", "a@example.com", 500),
                                       Mail("report", "a@example.com", 700)},
                                      {Mail("Report", "a@example.com", 900)}));
  // Scope 1 keeps folders apart, so the lone "Report" in Archive repeats nothing in its own folder
  // and Archive reports 0 duplicates.
  ASSERT_EQ(run.Run(run.OneFile({kInbox, kArchive}, 1, kDefaults)), RunEnd::kCompleted);
  // The full line sequence: the choice lines, the file and size lines, a block for each folder in
  // the order requested, the file totals and the closing line. A folder with no duplicates prints
  // its size as "0 (bytes)".
  const Lines expected = {
      "Duplicate Removing process starts:   Mar-06-2024_02-05-09-PM)",
      "Comparison criteria: Subject,Sender Email,Attachment files",
      "Search scope: Search Duplicate Items in Same Folder",
      "Date range: All Time",
      "/mail/a.pst is processing.",
      "File Size(Bytes):  271360",
      "Total number of folders found in source pst file: 2",
      std::string(kInbox) + " folder is processing....",
      "Total number of emails in folder: 5",
      "Number of duplicate items found: 3",
      "Size of duplicate items found in Folder: 1 kb",  // 600 + 600 + 500
      std::string(kArchive) + " folder is processing....",
      "Total number of emails in folder: 1",
      "Number of duplicate items found: 0",
      "Size of duplicate items found in Folder: 0 (bytes)",
      "Total number of duplicate items found in PST:\t3",
      "Total size of duplicate items found in PST:\t1 kb",
      "Quillmere process completed successfully.",
  };
  EXPECT_EQ(run.sink.lines, expected);
  EXPECT_EQ(run.sink.messages, Lines{"Quillmere process completed successfully."});
  // 1700 bytes are shown above as "1 kb" because whole kilobytes are truncated: 1700 / 1024 = 1.
  EXPECT_EQ(run.totals.duplicateSize, 1700u);
  // After the run ends, the stop flag is back at 0, the progress bar is hidden, and the run and
  // back buttons are enabled again with stop hidden.
  EXPECT_EQ(run.running.load(), 0);
  EXPECT_FALSE(run.sink.progressVisible);
  EXPECT_TRUE(run.sink.buttons.runTaskEnabled && run.sink.buttons.backEnabled && !run.sink.buttons.stopVisible);
}

// One scope value and the number of duplicates it should give for two folders that each hold one
// equal item.
struct ScopeCase {
  int32_t scope;
  uint64_t duplicates;
};
// Lets gtest print the case as its scope number in failure output.
void PrintTo(const ScopeCase& c, std::ostream* os) { *os << "scope " << c.scope; }

class ScopeTest : public testing::TestWithParam<ScopeCase> {};

// With one "Same" item in each folder, only scope 1 yields 0 duplicates. Scopes 0, 2 and 7 all
// compare across the file and count the second item as 1 duplicate.
TEST_P(ScopeTest, EqualItemsInTwoFoldersAreDuplicatesOnlyAcrossTheFile) {
  RecordedRun run;
  run.sessions.AddFile(kFile, Mailbox({Mail("Same")}, {Mail("Same")}));
  run.Run(run.OneFile({kInbox, kArchive}, GetParam().scope, kDefaults));
  EXPECT_EQ(run.totals.duplicates, GetParam().duplicates);
}

INSTANTIATE_TEST_SUITE_P(Scopes, ScopeTest,
                         testing::Values(ScopeCase{1, 0}, ScopeCase{2, 1}, ScopeCase{0, 1}, ScopeCase{7, 1}));

// The file has an item, but no folder is selected. The folder count is 0, both totals read zero,
// and the run still closes as a success.
TEST(RunDriverTest, AnEmptySelectionReportsZeroTotals) {
  RecordedRun run;
  run.sessions.AddFile(kFile, Mailbox({Mail("x", "a", 1, 2)}));
  run.Run(run.OneFile({}, 1, kDefaults));
  const Lines expected = {"/mail/a.pst is processing.", "File Size(Bytes):  271360",
                          "Total number of folders found in source pst file: 0",
                          "Total number of duplicate items found in PST:\t0",
                          "Total size of duplicate items found in PST:\t0 (bytes)",
                          "Quillmere process completed successfully."};
  EXPECT_EQ(run.LinesAfterStart(), expected);
}

// Folders are reported in the order given, not in walk order. The missing one gets a not-found
// line and its outcome is not reached. The empty Archive gets only its processing line, with no
// count or duplicate lines. Only the first five lines after the folder count are compared.
TEST(RunDriverTest, AMissingFolderSaysSoAndAnEmptyOneLeavesOnlyItsProcessingLine) {
  RecordedRun run;
  run.sessions.AddFile(kFile, Mailbox({Mail("x")}));
  const std::string gone = "\\\\Mail\\Top of Personal Folders\\Gone";
  run.Run(run.OneFile({gone, kArchive, kInbox}, 1, kDefaults));
  const Lines expected = {gone + " folder is processing....",
                          "This folder could not be found in the file: nothing in it was examined.",
                          std::string(kArchive) + " folder is processing....",
                          std::string(kInbox) + " folder is processing....",
                          "Total number of emails in folder: 1"};
  const Lines after = run.LinesAfterFolderCount();
  EXPECT_EQ(Lines(after.begin(), after.begin() + 5), expected);
  ASSERT_EQ(run.sink.folders.size(), 3u);
  EXPECT_FALSE(run.sink.folders[0].reached);
  EXPECT_TRUE(run.sink.folders[1].reached && run.sink.folders[1].completed);
}

// The Inbox holds three copies of "a" (10 bytes each) plus "b" and "c". Stopping at progress
// position 3 leaves 2 duplicates of 10 bytes each, so 20 bytes. The Inbox summary is still
// printed, the stop line follows, and Archive gets no processing line at all.
TEST(RunDriverTest, StopDuringAFolderKeepsItsSummaryAndDropsLaterFolders) {
  RecordedRun run;
  run.sessions.AddFile(kFile, Mailbox({Mail("a", "s", 10, 3), Mail("b"), Mail("c")}, {Mail("z")}));
  // Stop once the third item has been examined.
  run.sink.onProgress = [&](int64_t position) {
    if (position == 3) run.running = 0;
  };
  run.Run(run.OneFile({kInbox, kArchive}, 1, kDefaults));
  const Lines expected = {std::string(kInbox) + " folder is processing....",
                          "Total number of emails in folder: 5",
                          "Number of duplicate items found: 2",
                          "Size of duplicate items found in Folder: 20 (bytes)",
                          "The run was stopped by the user: the totals below cover only the items examined "
                          "before the stop.",
                          "Total number of duplicate items found in PST:\t2",
                          "Total size of duplicate items found in PST:\t20 (bytes)",
                          "Quillmere process completed successfully."};
  EXPECT_EQ(run.LinesAfterFolderCount(), expected);
  EXPECT_TRUE(run.totals.stopped);
  EXPECT_EQ(run.sink.folders.at(0).itemsRead, 3);
}

// The stop comes as the file starts. The file, size and folder-count lines still appear, but no
// folder is processed, the totals are zero, and the closing line still reads as a success.
TEST(RunDriverTest, AStopWhileTheFileOpensEndsTheRunAtTheFirstCheck) {
  RecordedRun run;
  run.sessions.AddFile(kFile, Mailbox({Mail("a", "s", 10, 2)}));
  run.sink.onFileStart = [&] { run.running = 0; };
  run.Run(run.OneFile({kInbox}, 1, kDefaults));
  const Lines expected = {"/mail/a.pst is processing.", "File Size(Bytes):  271360",
                          "Total number of folders found in source pst file: 1",
                          "The run was stopped by the user: the totals below cover only the items examined "
                          "before the stop.",
                          "Total number of duplicate items found in PST:\t0",
                          "Total size of duplicate items found in PST:\t0 (bytes)",
                          "Quillmere process completed successfully."};
  EXPECT_EQ(run.LinesAfterStart(), expected);
}

// The "Broken" item fails when its subject is read. The Inbox scan stops after 3 of its 4 items
// and prints an error line in place of its summary. Its one "dup" duplicate is left out of the
// totals, so only Archive's duplicate (10 bytes) is totalled.
TEST(RunDriverTest, AnErrorInsideAFolderDropsItsSummaryAndTheNextFolderIsScanned) {
  RecordedRun run;
  run.sessions.AddFile(kFile, Mailbox({Mail("dup", "s", 10, 2), Mail("Broken"), Mail("after")},
                                      {Mail("x", "s", 10, 2)}));
  run.sessions.Faults().Fail("GetSubject", store::FaultPlan::Mode::kAlways, "Broken");
  run.Run(run.OneFile({kInbox, kArchive}, 1, kDefaults));
  const Lines expected = {std::string(kInbox) + " folder is processing....",
                          "Total number of emails in folder: 4",
                          "The scan of this folder ended at a read error after 3 of 4 items; this folder is not "
                          "in the totals.",
                          std::string(kArchive) + " folder is processing....",
                          "Total number of emails in folder: 2",
                          "Number of duplicate items found: 1",
                          "Size of duplicate items found in Folder: 10 (bytes)",
                          "Total number of duplicate items found in PST:\t1",
                          "Total size of duplicate items found in PST:\t10 (bytes)",
                          "Quillmere process completed successfully."};
  EXPECT_EQ(run.LinesAfterFolderCount(), expected);
  const FolderOutcome& inbox = run.sink.folders.at(0);
  EXPECT_FALSE(inbox.completed);
  EXPECT_EQ(inbox.itemsRead, 3);     // the two "dup" and "Broken" were obtained
  EXPECT_EQ(inbox.itemsSkipped, 1);  // "after" was never read
}

// Each start failure ends the run with one line, shown in a message box with the same text, and
// with a matching RunEnd value.
TEST(RunDriverTest, StartFailuresEndTheRunWithTheirTextsInOrder) {
  {
    RecordedRun run;
    // Creating the store session fails, so the run ends with kNoSession and the flag goes back to
    // 0.
    run.sessions.Faults().Fail("CreateStoreSession", store::FaultPlan::Mode::kAlways);
    EXPECT_EQ(run.Run(run.OneFile({kInbox}, 1, kDefaults)), RunEnd::kNoSession);
    EXPECT_EQ(run.sink.lines, Lines{"Please register redemption.dll to continue the saving process."});
    EXPECT_EQ(run.sink.messages, run.sink.lines);
    EXPECT_EQ(run.running.load(), 0);
  }
  {
    RecordedRun run;
    // An empty mail client version ends the run with kNoMailClient before any file line.
    run.sessions.SetMailClientVersion("");
    EXPECT_EQ(run.Run(run.OneFile({kInbox}, 1, kDefaults)), RunEnd::kNoMailClient);
    EXPECT_EQ(run.sink.lines.size(), 1u);
    EXPECT_EQ(run.sink.messages, run.sink.lines);
  }
}

// A file that does not open ends a one-file run after its size line with a
// report line in the words of its message box: why the file cannot be read
// when the file system says so, else that it is not a readable PST file.
TEST(RunDriverTest, AFileThatDoesNotOpenGetsALineWithItsMessage) {
  // Each case pairs a file check with the message it should yield. With no check, the generic
  // corrupt-file text is used; with WhyFileUnreadable, the file system's reason is used.
  const struct {
    const char* name;
    std::optional<std::string> (*check)(const std::string&);
    std::string message;
  } cases[] = {
      {"not a readable PST", nullptr, "PST file is corrupt, repair it to process Quillmere application."},
      {"missing on disk", &WhyFileUnreadable, "Cannot read the file /mail/a.pst: No such file or directory."},
  };
  for (const auto& c : cases) {
    // No file is added to the sessions, so opening the PST always fails.
    RecordedRun run;  // the file is not in the store
    run.check = c.check;
    EXPECT_EQ(run.Run(run.OneFile({kInbox}, 1, kDefaults)), RunEnd::kFileNotOpened) << c.name;
    const Lines expected = {"/mail/a.pst is processing.", "File Size(Bytes):  271360", c.message};
    EXPECT_EQ(run.LinesAfterStart(), expected) << c.name;
    EXPECT_EQ(run.sink.messages, Lines{c.message}) << c.name;
    EXPECT_FALSE(run.sink.progressVisible) << c.name;
    EXPECT_EQ(run.running.load(), 0) << c.name;
  }
}

// The same fixture runs twice. Lines pile up in the sink and exactly double, but the totals hold
// only the second run's single duplicate, not 2.
TEST(RunDriverTest, ASecondRunReportsOnlyItsOwnTotals) {
  RecordedRun run;
  run.sessions.AddFile(kFile, Mailbox({Mail("a", "s", 10, 2)}));
  run.Run(run.OneFile({kInbox}, 1, kDefaults));
  const size_t firstRunLines = run.sink.lines.size();
  run.Run(run.OneFile({kInbox}, 1, kDefaults));
  EXPECT_EQ(run.sink.lines.size(), 2 * firstRunLines);
  EXPECT_EQ(run.totals.duplicates, 1u);
  EXPECT_EQ(run.sink.lines.back(), "Quillmere process completed successfully.");
}

// The middle target is not in the store. The second field of each target is the size text for the
// file's "File Size" line, and std::nullopt selects every folder. Scope 2 compares within a file
// only, so a.pst's "same" does not make b.pst's first "same" a duplicate: a.pst gives 0 duplicates
// and b.pst gives 1.
TEST(RunDriverTest, SeveralFilesEachGetTheirOwnLinesAndNothingCarriesOver) {
  RecordedRun run;
  run.sessions.AddFile("/mail/a.pst", Mailbox({Mail("same")}));
  run.sessions.AddFile("/mail/b.pst", Mailbox({Mail("same"), Mail("same")}));
  RunRequest request;
  request.scope = 2;
  request.criteria = kDefaults;
  request.targets = {{"/mail/a.pst", "1", std::nullopt}, {"/mail/missing.pst", "", std::nullopt},
                     {"/mail/b.pst", "2", std::nullopt}};
  EXPECT_EQ(run.Run(request), RunEnd::kCompleted);
  // Each file: every folder in walk order (root, Top of Personal Folders,
  // Deleted Items, Inbox, Archive, Search Root).
  const std::vector<std::string>& lines = run.sink.lines;
  // Only the two files that opened print a folder count; the missing one prints the corrupt-file
  // text once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Total number of folders found in source pst file: 6"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Quillmere process completed successfully."), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Total number of duplicate items found in PST:\t0"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Total number of duplicate items found in PST:\t1"), 1);
  EXPECT_EQ(run.totals.duplicates, 1u);
  EXPECT_EQ(run.totals.filesFailed, 1);
  EXPECT_EQ(run.sink.failedFiles, Lines{"/mail/missing.pst"});
  // The missing file leaves its line; the run ends with totals over all files.
  const Lines tail(lines.end() - 6, lines.end());
  const Lines expected = {"Total number of duplicate items found in PST:\t1",
                          "Total size of duplicate items found in PST:\t100 (bytes)",
                          "Total number of duplicate items found in all PST files:\t1",
                          "Total size of duplicate items found in all PST files:\t100 (bytes)",
                          "Number of PST files that could not be opened: 1",
                          "Quillmere process completed successfully."};
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "PST file is corrupt, repair it to process Quillmere application."),
            1);
}

TEST(RunDriverTest, AStopBetweenFilesNamesTheFilesLeftOutBeforeTheTotalsOverAll) {
  RecordedRun run;
  run.sessions.AddFile("/mail/a.pst", Mailbox({Mail("same", "s", 10, 2)}));
  run.sessions.AddFile("/mail/b.pst", Mailbox({Mail("same", "s", 10, 2)}));
  // The stop is set as a.pst's size-total line is written, so b.pst is never opened. The run still
  // returns kCompleted, with the stop recorded in the totals.
  run.sink.onLine = [&](const std::string& line) {
    if (line == "Total size of duplicate items found in PST:\t10 (bytes)") run.running = 0;
  };
  RunRequest request;
  request.scope = 2;
  request.criteria = kDefaults;
  request.targets = {{"/mail/a.pst", "1", std::nullopt}, {"/mail/b.pst", "2", std::nullopt}};
  EXPECT_EQ(run.Run(request), RunEnd::kCompleted);
  const Lines tail(run.sink.lines.end() - 5, run.sink.lines.end());
  // With no failed file, no "could not be opened" line appears; the line naming the file left out
  // precedes the stop line and the totals over all files.
  const Lines expected = {"/mail/b.pst was not examined: the run was stopped before it.",
                          "The run was stopped by the user: the totals below cover only the items examined "
                          "before the stop.",
                          "Total number of duplicate items found in all PST files:\t1",
                          "Total size of duplicate items found in all PST files:\t10 (bytes)",
                          "Quillmere process completed successfully."};
  EXPECT_EQ(tail, expected);
  EXPECT_TRUE(run.totals.stopped);
}

// One DescribeChoices case: the choice texts, scope, date ranges, output mode and content check,
// with the exact lines expected.
struct ChoicesCase {
  const char* name;
  RunChoices choices;
  int32_t scope;
  std::vector<DateRange> ranges;
  int32_t outputMode;
  bool contentCheck;
  Lines expected;
};

TEST(DescribeChoicesTest, NamesCriteriaScopeDatesOutputAndDestination) {
  const OleDate march6 = OleDate::FromCivil({2024, 3, 6, 0, 0, 0});
  const OleDate march8 = OleDate::FromCivil({2024, 3, 8, 23, 59, 59});
  // A non-empty first choice text replaces the names taken from the criteria flags. Scopes 0 and 2
  // both read as across the file. Each date range gets its own line. Mode 0 adds no output lines.
  // Mode 1 adds the destination and the content check. Mode 2 adds the action, and shows the sub
  // folder name only with "Move to sub folder".
  const ChoicesCase cases[] = {
      {"report only, criteria named from the flags", {}, 1, {}, 0, true,
       {"Comparison criteria: Subject,Sender Email,Attachment files",
        "Search scope: Search Duplicate Items in Same Folder", "Date range: All Time"}},
      {"new PST files, two ranges", {"Subject", "Delete Permanently", ""}, 2, {{march6, march8}, {march8, march8}}, 1,
       true,
       {"Comparison criteria: Subject", "Search scope: Search Duplicate Items across Pst File",
        "Date range: Wednesday, March 06, 2024 to Friday, March 08, 2024",
        "Date range: Friday, March 08, 2024 to Friday, March 08, 2024", "Output: Make New PST File(s)",
        "Destination folder: /home/ann/out/",
        "Content check: a duplicate is left out only when its content equals the item it repeats"}},
      {"new PST files without the content check", {"Subject", "", ""}, 1, {}, 1, false,
       {"Comparison criteria: Subject", "Search scope: Search Duplicate Items in Same Folder", "Date range: All Time",
        "Output: Make New PST File(s)", "Destination folder: /home/ann/out/",
        "Content check: off, every duplicate is left out"}},
      {"original files, move to a sub folder", {"Text", "Move to sub folder", "Dups"}, 0, {}, 2, true,
       {"Comparison criteria: Text", "Search scope: Search Duplicate Items across Pst File", "Date range: All Time",
        "Output: Remove Duplicates in original PST File(s)", "Action: Move to sub folder (folder name: Dups)"}},
      {"original files, the name typed for another action is not shown", {"Text", "Put flag", "Dups"}, 1, {}, 2,
       true,
       {"Comparison criteria: Text", "Search scope: Search Duplicate Items in Same Folder", "Date range: All Time",
        "Output: Remove Duplicates in original PST File(s)", "Action: Put flag"}},
  };
  for (const auto& c : cases) {
    RunRequest request;
    request.choices = c.choices;
    request.criteria = kDefaults;
    request.scope = c.scope;
    request.dateRanges = c.ranges;
    request.outputMode = c.outputMode;
    request.newPstFolder = "/home/ann/out/";
    request.contentCheck = c.contentCheck;
    EXPECT_EQ(DescribeChoices(request), c.expected) << c.name;
  }
}

// Values below 1024 print as bytes; from 1024 up, the value is divided by 1024 and rounded down.
// For example, 1535 and 2047 both give 1 kb, and UINT64_MAX gives 2^54 − 1 kb.
TEST(FormatDuplicateSizeTest, BytesBelowOneKilobyteThenWholeKilobytes) {
  const std::pair<uint64_t, const char*> cases[] = {{0, "0 (bytes)"},  {1023, "1023 (bytes)"}, {1024, "1 kb"},
                                                    {1535, "1 kb"},    {2047, "1 kb"},         {2048, "2 kb"},
                                                    {UINT64_MAX, "18014398509481983 kb"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatDuplicateSize(bytes), text);
}

}  // namespace
}  // namespace quillmere::detect

namespace quillmere::detect {
namespace {

using namespace quillmere::testing_support;

// Records what the driver hands the step after each file's scan.
class RecordingStep : public FileStep {
 public:
  // Returned by CheckBeforeRun; left empty, the run goes ahead, and non-empty text refuses the
  // run.
  std::string refusal;
  // What Run reports back; kFailed makes the driver count a failed step.
  FileStepEnd end = FileStepEnd::kDone;
  // Each scanned file the driver handed over, in order.
  std::vector<ScannedFile> files;
  std::string CheckBeforeRun() override { return refusal; }
  // Keeps the file, writes a line naming its path so the tests can place the step among the report
  // lines, and returns the chosen end.
  FileStepEnd Run(const ScannedFile& file, Reporter& reporter, std::atomic<int>&) override {
    files.push_back(file);
    reporter.AddReportLine("step for " + file.path);
    return end;
  }
};

// The step runs once after the file's totals in output modes 1 and 2, even when the file has no
// duplicates. In mode 0 it is never called.
TEST(RunDriverStepTest, TheStepFollowsEachFileTotalsOnlyInOutputModesOneAndTwo) {
  struct Case {
    const char* name;
    int32_t outputMode;
    int copies;
    bool called;
  };
  const Case cases[] = {
      {"mode 1 with duplicates", 1, 3, true},
      {"mode 1 without duplicates", 1, 1, true},
      {"mode 2 with duplicates", 2, 3, true},
      {"mode 2 without duplicates", 2, 1, true},
      {"never chosen", 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedRun run;
    RecordingStep step;
    run.sessions.AddFile(kFile, Mailbox({Mail("Report", "a@example.com", 100, c.copies)}));
    RunRequest request = run.OneFile({kInbox}, 1, Criteria({&ComparisonCriteria::subject}));
    request.outputMode = c.outputMode;
    // RunDuplicateSearch is called directly here, with the step in its dependencies, rather than
    // through Run, so the flag is set to 1 first. A 0 flag reads as a stop.
    run.running = 1;
    run.end = RunDuplicateSearch(request, {run.sessions, run.sink, nullptr, run.clock, &step}, run.running,
                                 &run.totals);
    EXPECT_EQ(run.end, RunEnd::kCompleted);
    ASSERT_EQ(step.files.size(), c.called ? 1u : 0u);
    if (!c.called) continue;
    EXPECT_EQ(step.files[0].path, kFile);
    // With three copies, the file handed to the step lists 3 − 1 = 2 duplicates; with one copy,
    // the list is empty.
    EXPECT_EQ(step.files[0].duplicates.size(), size_t(c.copies - 1));
    const auto& lines = run.sink.lines;
    ASSERT_GE(lines.size(), 3u);
    // Using rfind with position 0 tests only the prefix, so the size value itself does not matter.
    // The step's line must fall between the file's size total and the closing line.
    EXPECT_EQ(lines[lines.size() - 3].rfind("Total size of duplicate items found in PST:\t", 0), 0u);
    EXPECT_EQ(lines[lines.size() - 2], "step for /mail/a.pst");
    EXPECT_EQ(lines.back(), "Quillmere process completed successfully.");
  }
}

// A refusal from CheckBeforeRun returns kStepRefused before any file is opened. The refusal text
// becomes the only line and the only message, the flag returns to 0, and the run button is enabled
// again.
TEST(RunDriverStepTest, ARefusalEndsTheRunBeforeAnyFileIsRead) {
  RecordedRun run;
  RecordingStep step;
  step.refusal = "The folder for new PST files is not a directory: /tmp/x";
  run.sessions.AddFile(kFile, Mailbox({Mail("Report", "a@example.com", 100, 2)}));
  RunRequest request = run.OneFile({kInbox}, 1, Criteria({&ComparisonCriteria::subject}));
  request.outputMode = 1;
  EXPECT_EQ(RunDuplicateSearch(request, {run.sessions, run.sink, nullptr, run.clock, &step}, run.running, &run.totals),
            RunEnd::kStepRefused);
  EXPECT_EQ(run.sink.lines, std::vector<std::string>{step.refusal});
  EXPECT_EQ(run.sink.messages, std::vector<std::string>{step.refusal});
  EXPECT_TRUE(step.files.empty());
  EXPECT_EQ(run.running.load(), 0);
  EXPECT_TRUE(run.sink.buttons.runTaskEnabled);
}

// A run that could not make the file it was asked for must not close as a success.
TEST(RunDriverStepTest, AFailedStepChangesTheClosingLine) {
  RecordedRun run;
  RecordingStep step;
  step.end = FileStepEnd::kFailed;
  run.sessions.AddFile(kFile, Mailbox({Mail("Report", "a@example.com", 100, 2)}));
  RunRequest request = run.OneFile({kInbox}, 1, Criteria({&ComparisonCriteria::subject}));
  request.outputMode = 1;
  RunDuplicateSearch(request, {run.sessions, run.sink, nullptr, run.clock, &step}, run.running, &run.totals);
  EXPECT_EQ(run.totals.stepsFailed, 1);
  EXPECT_EQ(run.sink.lines.back(), kCompletedWithFailureText);
  EXPECT_EQ(run.sink.messages, std::vector<std::string>{kCompletedWithFailureText});
}

}  // namespace
}  // namespace quillmere::detect
