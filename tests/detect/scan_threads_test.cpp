// The same runs with items read on one thread and on several: the report
// lines, the duplicate list, every folder's counts and the duplicate pairs
// handed to the step after the scan must be the same, also when the run is
// stopped at a given point and when an item cannot be read.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/mkpst_generate.h"
#include "detect/run_driver.h"
#include "store/fast/fast_store.h"
#include "store/memory/memory_store.h"
#include "tests/actions/made_files.h"
#include "tests/detect/run_fixture.h"
#include "tests/store/sample_files.h"

namespace quillmere::detect {
namespace {

using testing_support::TempFolder;

const auto* const kSamplesGuard = ::testing::AddGlobalTestEnvironment(new quillmere::testing::SamplesUnchanged);

// Records the duplicate pairs each file's scan hands on.
class RecordingStep final : public FileStep {
 public:
  std::vector<ScannedFile> files;
  std::string CheckBeforeRun() override { return ""; }
  FileStepEnd Run(const ScannedFile& file, Reporter&, std::atomic<int>&) override {
    files.push_back(file);
    return FileStepEnd::kDone;
  }
};

// Everything a run tells the screen and the step, as text, so a difference
// shows where it is.
struct RunRecord {
  std::vector<std::string> lines;
  std::vector<std::string> duplicates;
  std::vector<std::string> folders;
  std::vector<std::string> pairs;
  std::string totals;
  bool operator==(const RunRecord&) const = default;
};

struct Variant {
  const char* name;
  int32_t scope;
  ComparisonCriteria criteria;
  bool details;  // the sink lists the duplicates
  bool step;     // a step after the scan takes the pairs
  std::vector<DateRange> dateRanges;
};

ComparisonCriteria Fields(std::initializer_list<int32_t ComparisonCriteria::*> fields) {
  return testing_support::Criteria(fields);
}

std::vector<Variant> Variants() {
  using C = ComparisonCriteria;
  // 2024-03-01 to 2024-03-20: some of the made messages fall outside.
  const DateRange march{OleDate::FromCivil({2024, 3, 1, 0, 0, 0}), OleDate::FromCivil({2024, 3, 20, 0, 0, 0})};
  return {
      {"folder scope, default fields", 1, Fields({&C::subject, &C::senderEmail, &C::attachments}), false, false, {}},
      {"file scope, text and subject, listed, with pairs", 2, Fields({&C::text, &C::subject}), true, true, {}},
      {"folder scope, every field, dated, with pairs", 1,
       Fields({&C::text, &C::subject, &C::senderEmail, &C::senderName, &C::receiverName, &C::internetHeader,
               &C::sentTime, &C::attachments}),
       false, true, {march}},
  };
}

// Stops the run once the progress bar has moved `stopAfterProgress` times
// (0: never). Progress moves on the run's own thread, between two items
// taken in walk order, so the stop falls at the same item whatever the
// number of threads.
RunRecord RecordRun(store::StoreSessionFactory& sessions, const std::vector<std::string>& files, const Variant& v,
                    int jobs, int stopAfterProgress = 0) {
  fakes::RecordingRunSink sink;
  sink.wantDetails = v.details;
  fakes::FakeClock clock{{2024, 3, 6, 14, 5, 9}};
  std::atomic<int> running{1};
  int moves = 0;
  sink.onProgress = [&](int64_t) {
    if (stopAfterProgress > 0 && ++moves == stopAfterProgress) running = 0;
  };
  RunRequest request;
  for (const auto& path : files) request.targets.push_back({path, "1", std::nullopt});
  request.scope = v.scope;
  request.criteria = v.criteria;
  request.dateRanges = v.dateRanges;
  request.jobs = jobs;
  RecordingStep step;
  if (v.step) request.outputMode = 1;
  RunTotals totals;
  RunDuplicateSearch(request, {sessions, sink, nullptr, clock, v.step ? &step : nullptr}, running, &totals);

  RunRecord r;
  r.lines = sink.lines;
  for (const auto& d : sink.duplicates)
    r.duplicates.push_back(d.folderPath + " " + d.itemId + " " + d.subject + " " + std::to_string(d.size) + " " +
                           d.senderEmail + " repeats " + d.originalFolderPath + " " + d.originalItemId);
  for (const auto& f : sink.folders)
    r.folders.push_back(f.path + " reached=" + std::to_string(f.reached) + " completed=" + std::to_string(f.completed) +
                        " count=" + std::to_string(f.itemCount) + " read=" + std::to_string(f.itemsRead) +
                        " skipped=" + std::to_string(f.itemsSkipped) + " dups=" + std::to_string(f.duplicates) +
                        " size=" + std::to_string(f.duplicateSize));
  for (const auto& file : step.files) {
    r.pairs.push_back(file.path + " unreadable=" + std::to_string(file.unreadableParts));
    for (const auto& p : file.duplicates) r.pairs.push_back(std::to_string(p.nid) + " " + std::to_string(p.repeatsNid));
  }
  r.totals = std::to_string(totals.duplicates) + " " + std::to_string(totals.duplicateSize) + " stopped=" +
             std::to_string(totals.stopped);
  return r;
}

// Runs every variant with 1 thread and with several, with and without a
// Stop, and expects the same record; returns the one-thread records.
std::vector<RunRecord> ExpectSameWithAnyThreads(store::StoreSessionFactory& sessions,
                                                const std::vector<std::string>& files,
                                                std::vector<int> stops = {0, 1, 7, 40}) {
  std::vector<RunRecord> baselines;
  for (const Variant& v : Variants()) {
    for (int stop : stops) {
      SCOPED_TRACE(std::string(v.name) + ", stop after progress " + std::to_string(stop));
      const RunRecord one = RecordRun(sessions, files, v, 1, stop);
      for (int jobs : {2, 4, 8}) {
        SCOPED_TRACE(std::to_string(jobs) + " threads");
        const RunRecord many = RecordRun(sessions, files, v, jobs, stop);
        EXPECT_EQ(many.lines, one.lines);
        EXPECT_EQ(many.duplicates, one.duplicates);
        EXPECT_EQ(many.folders, one.folders);
        EXPECT_EQ(many.pairs, one.pairs);
        EXPECT_EQ(many.totals, one.totals);
      }
      if (stop == 0) baselines.push_back(one);
    }
  }
  return baselines;
}

uint64_t Duplicates(const RunRecord& r) { return std::stoull(r.totals); }

// Three folders of notes that repeat each other within and across folders:
// 13 kinds of message, some with an attachment, sent over two weeks; every
// fifth differs from its kind in the body alone (a near duplicate).
void WriteMadeFile(const std::string& path, pst::FileFormat format) {
  pst::PstWriter writer(path, {format, "Made"});
  const pst::FolderId inbox = writer.AddFolder(writer.TopOfPersonalFolders(), "Inbox");
  const pst::FolderId archive = writer.AddFolder(writer.TopOfPersonalFolders(), "Archive");
  const pst::FolderId old = writer.AddFolder(archive, "Old");
  const pst::FolderId folders[] = {inbox, archive, old};
  for (int i = 0; i < 120; ++i) {
    const int kind = i % 13;
    std::string body(100 + (kind % 5) * 3000, char('a' + kind));
    if (i % 5 == 0) body += " (forwarded)";
    pst::Message m = testing_support::Note("subject " + std::to_string(kind), body,
                                           "s" + std::to_string(kind % 3) + "@example.com");
    m.submitTimeUtc = 1709251200 + kind * 2 * 86400;  // from 2024-03-01
    if (kind % 4 == 0) m.attachments.push_back({"a.txt", std::string(50 + kind, 'x')});
    writer.AddMessage(folders[i % 3], m);
  }
  writer.Finish();
}

std::vector<std::string> Paths(const TempFolder& dir, std::initializer_list<const char*> names) {
  std::vector<std::string> paths;
  for (const char* name : names) paths.push_back(dir.Path(name));
  return paths;
}

TEST(ScanThreadsTest, MadeFilesGiveTheSameRunOnAnyNumberOfThreads) {
  TempFolder dir("scan-threads-made");
  WriteMadeFile(dir.Path("unicode.pst"), pst::FileFormat::kUnicode);
  WriteMadeFile(dir.Path("ansi.pst"), pst::FileFormat::kAnsi);
  WriteMadeFile(dir.Path("4k.ost"), pst::FileFormat::kUnicode4k);
  store::FastSessionFactory fast;
  const auto baselines = ExpectSameWithAnyThreads(fast, Paths(dir, {"unicode.pst", "ansi.pst", "4k.ost"}));
  for (const RunRecord& r : baselines) EXPECT_GT(Duplicates(r), 0u);
}

TEST(ScanThreadsTest, SampleFilesGiveTheSameRunOnAnyNumberOfThreads) {
  std::vector<std::string> files;
  for (const char* name : {"enron.pst", "offline-4k.ost", "outlook.pst", "dist-list.pst", "Empty.pst"})
    files.push_back(quillmere::testing::SamplePath(name));
  store::FastSessionFactory fast;
  const auto baselines = ExpectSameWithAnyThreads(fast, files, {0, 25, 300});
  EXPECT_GT(Duplicates(baselines[0]), 0u);
}

TEST(ScanThreadsTest, AGeneratedCorpusWithManyNearDuplicatesGivesTheSameRunOnAnyNumberOfThreads) {
  TempFolder dir("scan-threads-corpus");
  cli::GenerateOptions o;
  o.items = 2500;
  o.folders = 9;
  o.exactShare = 0.3;
  o.nearShare = 0.3;
  o.attachmentShare = 0.3;
  o.attachmentMax = 8000;
  o.rtfOnlyShare = 0.2;
  o.nonLatinShare = 0.2;
  cli::GenerateCorpus(dir.Path("corpus.pst"), o);
  store::FastSessionFactory fast;
  const auto baselines = ExpectSameWithAnyThreads(fast, {dir.Path("corpus.pst")}, {0, 60, 900});
  for (const RunRecord& r : baselines) EXPECT_GT(Duplicates(r), 0u);
}

// A message whose data block is zeroed cannot be read: its folder's scan
// ends there, the same way on any number of threads.
TEST(ScanThreadsTest, AnItemThatCannotBeReadEndsItsFolderAtTheSamePlace) {
  TempFolder dir("scan-threads-damaged");
  const std::string path = dir.Path("damaged.pst");
  WriteMadeFile(path, pst::FileFormat::kUnicode);
  const std::vector<uint32_t> nids = testing_support::MessageNids(path);
  ASSERT_GT(nids.size(), 40u);
  {
    pst::PstReader reader(path);
    const auto node = reader.ndb().FindNode(nids[40]);
    ASSERT_TRUE(node);
    const auto block = reader.ndb().FindBlock(node->bidData);
    ASSERT_TRUE(block);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(block->ref.ib));
    const std::string zeros(block->cb, '\0');
    file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  store::FastSessionFactory fast;
  const auto baselines = ExpectSameWithAnyThreads(fast, {path});
  for (const RunRecord& r : baselines) {
    const bool ended = std::any_of(r.folders.begin(), r.folders.end(),
                                   [](const std::string& f) { return f.find("completed=0") != std::string::npos; });
    EXPECT_TRUE(ended);
  }
}

// Planned failures of the store in memory at each point of an item's read:
// before it counts as read, while its key is read, and on the scan's own
// thread when a duplicate's size is read.
TEST(ScanThreadsTest, FailedReadsAtEachPointAreCountedAsOnOneThread) {
  using testing_support::Mail;
  struct Fault {
    const char* operation;
    const char* target;
  };
  const Fault faults[] = {
      {"GetItem", "\\\\Mail\\Top of Personal Folders\\Archive"},
      {"GetItemClass", "broken 3"},
      {"GetSentTime", "broken 3"},
      {"GetSubject", "broken 3"},
      {"GetBodyText", "broken 3"},
      {"GetSize", "broken 3"},
      {"GetItemId", "broken 3"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(std::string(fault.operation) + " on " + fault.target);
    std::vector<store::ItemDescription> inbox, archive;
    for (int i = 0; i < 60; ++i) {
      inbox.push_back(Mail("subject " + std::to_string(i % 9)));
      archive.push_back(Mail((i % 11 == 3 ? "broken " : "subject ") + std::to_string(i % 4)));
    }
    inbox.push_back(Mail("broken 3"));
    inbox.push_back(Mail("broken 3"));
    for (auto& item : inbox) item.body = "body of " + item.subject;
    store::MemoryStoreFactory memory;
    memory.SetItemsReadableOnAnyThread(true);
    memory.AddFile(testing_support::kFile, testing_support::Mailbox(inbox, archive));
    memory.Faults().Fail(fault.operation, store::FaultPlan::Mode::kAlways, fault.target);
    ExpectSameWithAnyThreads(memory, {testing_support::kFile});
  }
}

}  // namespace
}  // namespace quillmere::detect
