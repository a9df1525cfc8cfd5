/*
 * Runs one duplicate search on the worker thread. RunDuplicateSearch sets the running buttons and
 * hands the request to a Run. Its Execute checks the file step, creates one store session, writes
 * the report's opening lines and calls ScanFile for each target. ScanFile opens the PST and lists
 * its folders, then scans each one with ScanFolder against the shared fingerprint set. It then
 * releases the store and hands the duplicate pairs to the file step. The `running` flag is polled
 * before each file and folder, and every return from Execute restores the idle buttons and sets
 * the flag to 0.
 */
#include "detect/run_driver.h"

#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/app_texts.h"
#include "app/file_check.h"
#include "app/run_log.h"
#include "detect/folder_scan.h"
#include "detect/report.h"
#include "detect/walk_order.h"

namespace quillmere::detect {
namespace {

// Fields are in RunButtons order. When idle, Stop is hidden and Run Task, Back and Close are
// enabled; while running it is the reverse.
constexpr RunButtons kIdleButtons{false, true, true, true};
constexpr RunButtons kRunningButtons{true, false, false, false};

// The threads that read items: as asked, or one per core.
int ItemReadThreads(int jobs) {
  // Example: jobs 0 on a four-core machine gives 4 threads. hardware_concurrency may return 0 when
  // the count is unknown, which gives 1.
  if (jobs > 0) return jobs;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

class Run {
 public:
  Run(const RunRequest& request, RunDependencies deps, std::atomic<int>& running)
      : m_request(request), m_deps(deps), m_reporter(deps.sink, deps.log), m_running(running) {}

  RunEnd Execute(RunTotals& totals);

 private:
  void EndWithButtons() {
    m_deps.sink.SetButtons(kIdleButtons);
    m_running.store(0);
  }
  // Says once, before the totals that follow a Stop, that they are partial.
  void ReportStopBeforeTotals() {
    // The line is written only after a Stop and only once per run. In a multi-file run, it
    // therefore stands before the first totals written after the Stop.
    if (m_running.load() != 0 || m_stopReported) return;
    m_stopReported = true;
    m_reporter.AddReportLine(kStoppedText);
  }
  std::string FileNotOpenedText(const std::string& path) const;
  // Scans one file; false when it could not be opened.
  bool ScanFile(store::StoreSession& session, const RunTarget& target, ScanTotals& runTotals);
  FileStep* ActiveStep() const {
    // Only output modes 1 and 2 use the step. In any other mode the scan collects no pairs and no
    // step is called.
    return m_request.outputMode == 1 || m_request.outputMode == 2 ? m_deps.fileStep : nullptr;
  }
  // The fingerprint set and the first-occurrence map are always cleared together, so that the two
  // stay in step.
  void ClearSeen() {
    m_seen.Clear();
    m_firstOccurrences.clear();
  }

  const RunRequest& m_request;
  RunDependencies m_deps;
  Reporter m_reporter;
  std::atomic<int>& m_running;
  FingerprintSet m_seen;
  // Filled only when the sink wants duplicate details; otherwise the scan gets a null pointer for
  // it.
  std::map<Fingerprint, FirstOccurrence> m_firstOccurrences;
  // Summed over every file of the run and copied into RunTotals at the end.
  int32_t m_foldersUnreadable = 0;
  int m_stepsFailed = 0;
  bool m_stopReported = false;
};

std::string Run::FileNotOpenedText(const std::string& path) const {
  // Without the callback, or when it gives no reason, the file is reported with the generic
  // corrupt-file text.
  if (m_deps.whyFileUnreadable)
    if (auto why = m_deps.whyFileUnreadable(path)) return UnreadableFileText(path, *why);
  return kCorruptFileText;
}

bool Run::ScanFile(store::StoreSession& session, const RunTarget& target, ScanTotals& runTotals) {
  RunSink& sink = m_deps.sink;
  m_reporter.AddReportLine(target.path + " is processing.");
  m_reporter.AddReportLine("File Size(Bytes):  " + target.sizeText);

  // A session still logged on from an earlier file is logged off before the next store is opened.
  if (session.GetLoggedOn()) session.LogOff();
  // BeforeScan runs before the open, so the step sees even a file that then fails to open.
  if (FileStep* step = ActiveStep()) step->BeforeScan(target.path);
  uint64_t unreadableParts = 0;
  std::unique_ptr<store::PstStore> pst = session.OpenPstStore(target.path);
  if (!pst) {
    const std::string message = FileNotOpenedText(target.path);
    m_reporter.AddReportLine(message);
    sink.ShowMessage(message);
    // A file that does not open adds nothing to the totals and gets no step run.
    sink.OnFileFailed(target.path);
    return false;
  }
  sink.OnFileStart(target.path, pst->ReaderName());

  std::vector<std::string> folders;
  int32_t unreadablePlaces = 0;
  // Folders chosen on the preview route are used as given and add no unreadable places; only a
  // full walk counts them.
  if (target.folders) {
    folders = *target.folders;
  } else {
    int32_t unreadable = 0;
    folders = CollectFolderPathsInWalkOrder(pst->GetRootFolder(), &unreadable);
    unreadablePlaces = unreadable;
    if (unreadable > 0) {
      unreadableParts += static_cast<uint64_t>(unreadable);
      m_foldersUnreadable += unreadable;
      sink.OnFoldersUnreadable(unreadable);
    }
  }

  const int n = static_cast<int>(folders.size());
  m_reporter.AddReportLine("Total number of folders found in source pst file: " + std::to_string(n));
  if (unreadablePlaces > 0) m_reporter.AddReportLine(FolderTreeUnreadableText(unreadablePlaces));
  // Each file is its own scope: nothing of an earlier file counts here.
  if (m_request.scope != 1) ClearSeen();

  ScanTotals fileTotals;
  std::vector<DuplicatePair> duplicatePairs;
  std::optional<ItemReadPool> pool;
  // A pool is made only for more than one thread and a store whose items may be read on any
  // thread; otherwise the scan's own thread reads the items.
  if (const int threads = ItemReadThreads(m_request.jobs); threads > 1 && pst->ItemsReadableOnAnyThread())
    pool.emplace(threads, m_running);
  // The details map and the pair list are passed only when someone will use them; a null pointer
  // means they are not collected.
  ScanContext ctx{m_reporter, m_running, m_request.criteria, m_request.dateRanges, m_seen, fileTotals,
                  sink.WantsDuplicateDetails() ? &m_firstOccurrences : nullptr,
                  ActiveStep() ? &duplicatePairs : nullptr, pool ? &*pool : nullptr};
  // A Stop ends the loop before the next folder, so the folders after it leave no lines.
  for (int k = 0; k < n && m_running.load() != 0; ++k) {
    if (m_request.scope == 1) ClearSeen();
    const std::string& path = folders[static_cast<size_t>(k)];
    m_reporter.AddReportLine(path + " folder is processing....");
    FolderOutcome outcome;
    outcome.path = path;
    // A path that no longer resolves leaves `reached` false, and the folder is reported as not
    // found.
    if (auto folder = session.GetFolderFromPath(path)) outcome = ScanFolder(ctx, *folder, path);
    if (!outcome.reached)
      m_reporter.AddReportLine(kFolderNotFoundText);
    else if (!outcome.completed)
      m_reporter.AddReportLine(FolderScanEndedText(outcome.itemsRead, outcome.itemCount));
    sink.OnFolderDone(outcome);
    unreadableParts += static_cast<uint64_t>(outcome.itemsSkipped);
    // An unfound folder counts as one unreadable part, but not once `running` has become 0.
    if (m_running.load() != 0 && !outcome.reached) ++unreadableParts;
  }

  ReportStopBeforeTotals();
  m_reporter.AddReportLine("Total number of duplicate items found in PST:\t" +
                           std::to_string(fileTotals.duplicates));
  m_reporter.AddReportLine("Total size of duplicate items found in PST:\t" +
                           FormatDuplicateSize(fileTotals.duplicateSize));
  // Nothing of this file's scope is needed any more; the step gets the memory,
  // the scan's reader and its page cache included.
  ClearSeen();
  // The pool, then the store, then the login are all released before the step starts, so none of
  // them is held while the step works on the file.
  pool.reset();
  pst.reset();
  if (session.GetLoggedOn()) session.LogOff();
  if (FileStep* step = ActiveStep()) {
    // The pairs are moved into the step. A failed step is counted, but the file still adds its
    // totals and counts as opened.
    if (step->Run({target.path, std::move(duplicatePairs), unreadableParts}, m_reporter, m_running) ==
        FileStepEnd::kFailed)
      ++m_stepsFailed;
  }
  runTotals.duplicates += fileTotals.duplicates;
  runTotals.duplicateSize += fileTotals.duplicateSize;
  return true;
}

RunEnd Run::Execute(RunTotals& totals) {
  RunSink& sink = m_deps.sink;
  // A destination the step cannot use refuses the run before any file is read.
  if (FileStep* step = ActiveStep()) {
    // Only a non-empty refusal text stops the run. It is written to the report and also shown as a
    // message.
    if (const std::string refusal = step->CheckBeforeRun(); !refusal.empty()) {
      m_reporter.AddReportLine(refusal);
      sink.ShowMessage(refusal);
      EndWithButtons();
      return RunEnd::kStepRefused;
    }
  }
  std::unique_ptr<store::StoreSession> session = m_deps.sessions.CreateStoreSession();
  if (!session) {
    m_reporter.AddReportLine(kRegisterLibraryText);
    sink.ShowMessage(kRegisterLibraryText);
    EndWithButtons();
    return RunEnd::kNoSession;
  }
  if (session->GetMailClientVersion().empty()) {
    session.reset();
    sink.ShowMessage(kInstallMailClientText);
    m_reporter.AddReportLine(kInstallMailClientText);
    EndWithButtons();
    return RunEnd::kNoMailClient;
  }
  if (m_request.addToProfile == 1) session->GetProfileName();

  m_reporter.AddReportLine(std::string("Duplicate Removing process starts:   ") +
                           FormatRunStartTime(m_deps.clock.Now()) + ")");
  for (const std::string& line : DescribeChoices(m_request)) m_reporter.AddReportLine(line);
  ClearSeen();
  sink.SetProgressVisible(true);
  sink.SetProgressPosition(0);

  ScanTotals runTotals;
  // After a Stop, each remaining target still gets a line and is skipped.
  for (const RunTarget& target : m_request.targets) {
    if (m_running.load() == 0) {
      // Every listed file leaves a line, also the ones a Stop kept from the run.
      m_reporter.AddReportLine(target.path + " was not examined: the run was stopped before it.");
      continue;
    }
    if (!ScanFile(*session, target, runTotals)) {
      ++totals.filesFailed;
      // A run of one file ends with the file; a longer run goes on with the next one.
      if (m_request.targets.size() == 1) {
        session.reset();
        sink.SetProgressVisible(false);
        EndWithButtons();
        return RunEnd::kFileNotOpened;
      }
    }
  }
  // Read before EndWithButtons sets the flag to 0, so a run that was not stopped reports false.
  totals.stopped = m_running.load() == 0;
  totals.foldersUnreadable = m_foldersUnreadable;
  totals.stepsFailed = m_stepsFailed;
  // All-files totals are written only for more than one target; the single file's own totals
  // already cover one.
  if (m_request.targets.size() > 1) {
    ReportStopBeforeTotals();
    m_reporter.AddReportLine("Total number of duplicate items found in all PST files:\t" +
                             std::to_string(runTotals.duplicates));
    m_reporter.AddReportLine("Total size of duplicate items found in all PST files:\t" +
                             FormatDuplicateSize(runTotals.duplicateSize));
    if (totals.filesFailed > 0)
      m_reporter.AddReportLine("Number of PST files that could not be opened: " + std::to_string(totals.filesFailed));
  }

  session->LogOff();
  session.reset();
  totals.duplicates = runTotals.duplicates;
  totals.duplicateSize = runTotals.duplicateSize;
  // A run that could not make a file it was asked for does not end as a success.
  const char* closing = m_stepsFailed == 0               ? kCompletedText
                        : m_request.outputMode == 2 ? kCompletedWithFileLeftText
                                                    : kCompletedWithFailureText;
  m_reporter.AddReportLine(closing);
  sink.SetProgressVisible(false);
  EndWithButtons();
  // The closing message is shown after the buttons are back to idle.
  sink.ShowMessage(closing);
  return RunEnd::kCompleted;
}

}  // namespace

RunEnd RunDuplicateSearch(const RunRequest& request, RunDependencies deps, std::atomic<int>& running,
                          RunTotals* totals) {
  // When the caller passes null, the totals go to this local, so Execute always has somewhere to
  // write.
  RunTotals local;
  // Set before the Run is built; every path out of Execute sets the idle buttons again.
  deps.sink.SetButtons(kRunningButtons);
  Run run(request, deps, running);
  return run.Execute(totals ? *totals : local);
}

}  // namespace quillmere::detect
