// `quillmere-cli scan [options] FILE...`: the duplicate search on the
// terminal, with the report lines exactly as the run page shows them.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/app_texts.h"
#include "app/file_check.h"
#include "app/file_size_text.h"
#include "actions/destination_folder.h"
#include "actions/in_place_step.h"
#include "actions/new_pst_step.h"
#include "app/run_log.h"
#include "cli/commands.h"
#include "cli/scan_input.h"
#include "cli/scan_options.h"
#include "cli/scan_sink.h"
#include "detect/run_driver.h"
#include "platform/clock.h"
#include "store/libpff/libpff_store.h"

namespace quillmere::cli {

namespace {

// The run's flag; SIGINT clears it, as the run page's Stop does.
std::atomic<int>* g_running = nullptr;
// Only lock-free atomics may be touched from a signal handler, so the build fails if this one is
// not lock-free.
static_assert(std::atomic<int>::is_always_lock_free);

// Runs in signal context and only stores 0 through the pointer. When no run is in progress, it
// does nothing.
extern "C" void OnInterrupt(int) {
  if (g_running) g_running->store(0);
}

// Installs OnInterrupt for SIGINT for the object's lifetime and restores the earlier disposition
// afterwards, so the handler reaches the run's flag only while the run is going.
class InterruptStops {
 public:
  explicit InterruptStops(std::atomic<int>& running) {
    g_running = &running;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C ends the program at once; writes to a full pipe go on.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, &m_previous);
  }
  ~InterruptStops() {
    sigaction(SIGINT, &m_previous, nullptr);
    g_running = nullptr;
  }

 private:
  struct sigaction m_previous {};
};

// Every file must be readable and open as a PST file before the run starts,
// so a bad file name writes nothing but its message.
bool CheckFiles(const std::vector<std::string>& files, store::StoreSessionFactory& sessions) {
  bool ok = true;
  // Every file is checked even after one fails, so a single run reports all the bad names.
  for (const auto& path : files) {
    if (auto why = WhyFileUnreadable(path)) {
      std::fprintf(stderr, "quillmere-cli: %s\n", UnreadableFileText(path, *why).c_str());
      ok = false;
      continue;
    }
    auto session = sessions.CreateStoreSession();
    // The store is opened here only as a test; the session is dropped at the end of each
    // iteration.
    if (!session || !session->OpenPstStore(path)) {
      std::fprintf(stderr, "quillmere-cli: %s: %s\n", path.c_str(), kCorruptFileText);
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int RunScanCommand(const std::vector<std::string>& args) {
  platform::SystemClock clock;
  const ScanParse parse = ParseScanOptions(args, clock.Now());
  const ScanOptions& options = parse.options;
  if (!parse.error.empty()) {
    std::fprintf(stderr, "quillmere-cli scan: %s\nTry 'quillmere-cli scan --help'.\n", parse.error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(ScanUsageText().c_str(), stdout);
    return kExitDone;
  }
  if (options.version) {
    std::printf("quillmere-cli (Velmora Quillmere) %s, %s\n", QM_VERSION, store::LibpffReaderVersion().c_str());
    return kExitDone;
  }
  const bool makeNewFiles = !options.newPstFolder.empty();
  // A folder that cannot take the new files is refused before any file is read.
  if (makeNewFiles) {
    if (const std::string why = actions::CheckDestinationFolder(options.newPstFolder); !why.empty()) {
      std::fprintf(stderr, "quillmere-cli: %s\n", why.c_str());
      return kExitNewFileNotMade;
    }
  }
  // The same reader choice serves both the checks and the run.
  ReaderSessions readers(options.reader);
  store::StoreSessionFactory& sessions = readers.factory();
  if (!CheckFiles(options.files, sessions)) return kExitFileNotOpened;

  RunLog log;
  if (!options.logPath.empty() && !log.Create(options.logPath)) {
    std::fprintf(stderr, "quillmere-cli: cannot write the run log %s\n", options.logPath.c_str());
    return kExitFileNotOpened;
  }

  detect::RunRequest request;
  for (const auto& path : options.files) request.targets.push_back({path, GetFileSizeText(path), options.folders});
  request.scope = options.scope;
  request.criteria = options.criteria;
  request.dateRanges = options.dateRanges;
  const bool inPlace = options.action >= 0;
  // A non-empty --make-new-pst folder selects new files (mode 1), an --action of 0 or more selects
  // in-place changes (mode 2), and otherwise the run only reports (mode 0). New files win when
  // both are given.
  request.outputMode = makeNewFiles ? 1 : inPlace ? 2 : 0;
  request.newPstFolder = options.newPstFolder;
  request.contentCheck = options.contentCheck;
  request.jobs = options.jobs;

  // Standard error is passed on only when it is a terminal; otherwise null is passed.
  ScanSink sink(options.listDuplicates, options.json, stdout, ::isatty(STDERR_FILENO) ? stderr : nullptr);
  actions::NewPstStep newFiles({options.newPstFolder, options.contentCheck, false}, sink);
  actions::InPlaceOptions inPlaceOptions;
  if (inPlace) {
    inPlaceOptions.action = static_cast<actions::DuplicateAction>(options.action);
    inPlaceOptions.subfolderName = options.subfolderName;
    inPlaceOptions.contentCheck = options.contentCheck;
    inPlaceOptions.startTime = static_cast<int64_t>(::time(nullptr));
  }
  actions::InPlaceStep inPlaceStep(inPlaceOptions, sink);
  detect::FileStep* step = makeNewFiles ? static_cast<detect::FileStep*>(&newFiles) : inPlace ? &inPlaceStep : nullptr;
  std::atomic<int> running{1};
  detect::RunTotals totals;
  detect::RunEnd end;
  {
    // The handler is in place only within this block, so a Ctrl-C during the JSON output below
    // uses the earlier disposition.
    InterruptStops interrupts(running);
    end = detect::RunDuplicateSearch(
        request, {sessions, sink, log.IsOpen() ? &log : nullptr, clock, step, &WhyFileUnreadable}, running,
        &totals);
  }
  if (options.json) {
    // Indented by two, with non-ASCII text kept as it is and invalid UTF-8 replaced by U+FFFD
    // instead of throwing.
    std::fputs(sink.Document(totals).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str(),
               stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);

  // The status is decided in this order: a refused step, then a run that did not complete or a
  // file that failed (3), then a failed step, then a stop (4). A step failure gives 6 for in-place
  // runs and 5 otherwise.
  const int stepFailed = inPlace ? kExitNotApplied : kExitNewFileNotMade;
  if (end == detect::RunEnd::kStepRefused) return stepFailed;
  if (end != detect::RunEnd::kCompleted || totals.filesFailed > 0) return kExitFileNotOpened;
  if (totals.stepsFailed > 0) return stepFailed;
  return totals.stopped ? kExitStopped : kExitDone;
}

}  // namespace quillmere::cli
