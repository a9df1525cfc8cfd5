/*
 * Builds mailboxes in memory and runs the duplicate search over them with a recording sink and a
 * fixed clock, so tests can compare the report lines. Mail and Mailbox describe the items and a
 * mailbox with an Inbox and an Archive; Criteria makes comparison criteria from a list of field
 * pointers. RecordedRun owns the store factory, sink, clock and stop flag that each Run shares.
 * OneFile builds a request for kFile, Run drives the search and keeps its end and totals, and the
 * Lines helpers read the sink only after Run.
 */
#pragma once
// Mailboxes in memory and a recorded run over them.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "detect/run_driver.h"
#include "store/memory/memory_store.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/recording_run_sink.h"

namespace quillmere::testing_support {

inline constexpr const char* kFile = "/mail/a.pst";
// These paths reuse the display name "Mail" and the folder names that Mailbox gives its two
// folders.
inline constexpr const char* kInbox = "\\\\Mail\\Top of Personal Folders\\Inbox";
inline constexpr const char* kArchive = "\\\\Mail\\Top of Personal Folders\\Archive";

inline store::ItemDescription Mail(std::string subject, std::string sender = "a@example.com",
                                   int32_t size = 100, int copies = 1) {
  store::ItemDescription item;
  item.subject = std::move(subject);
  item.senderEmail = std::move(sender);
  item.sizeHint = size;
  item.copies = copies;
  item.sentTimeUtc = 1709715600;  // 2024-03-06 09:00:00 UTC
  return item;
}

inline store::MailboxDescription Mailbox(std::vector<store::ItemDescription> inbox,
                                         std::vector<store::ItemDescription> archive = {}) {
  store::MailboxDescription box;
  box.displayName = "Mail";
  box.folders.push_back({"Inbox", "IPF.Note", std::move(inbox), {}});
  box.folders.push_back({"Archive", "IPF.Note", std::move(archive), {}});
  return box;
}

// Each named field is set to 1; every other field keeps the value a default-built
// ComparisonCriteria has.
inline ComparisonCriteria Criteria(std::initializer_list<int32_t ComparisonCriteria::*> fields) {
  ComparisonCriteria c;
  for (auto f : fields) c.*f = 1;
  return c;
}

struct RecordedRun {
  store::MemoryStoreFactory sessions;
  fakes::RecordingRunSink sink;
  fakes::FakeClock clock{{2024, 3, 6, 14, 5, 9}};
  std::atomic<int> running{1};
  detect::RunTotals totals;
  detect::RunEnd end = detect::RunEnd::kCompleted;
  std::optional<std::string> (*check)(const std::string&) = nullptr;

  detect::RunRequest OneFile(std::vector<std::string> folders, int32_t scope, ComparisonCriteria criteria) {
    detect::RunRequest r;
    r.targets.push_back({kFile, "271360", std::move(folders)});
    r.scope = scope;
    r.criteria = criteria;
    return r;
  }
  detect::RunEnd Run(const detect::RunRequest& request, RunLog* log = nullptr) {
    // Reset so that a run after a stopped one starts with its go-on flag set again.
    running = 1;
    end = detect::RunDuplicateSearch(request, {sessions, sink, log, clock, nullptr, check}, running, &totals);
    return end;
  }
  // The lines of the report from the first file's line on, after the start
  // line and the lines naming the choices.
  std::vector<std::string> LinesAfterStart() const {
    // The 15 is the length of " is processing.", and the size check keeps compare in range on
    // shorter lines; with no match, first is end and the result is empty.
    auto first = std::find_if(sink.lines.begin(), sink.lines.end(), [](const std::string& line) {
      return line.size() >= 15 && line.compare(line.size() - 15, 15, " is processing.") == 0;
    });
    return std::vector<std::string>(first, sink.lines.end());
  }
  // The lines after the file's line, its size and its folder count.
  std::vector<std::string> LinesAfterFolderCount() const {
    const auto lines = LinesAfterStart();
    // The min caps the skip, so fewer than three lines give an empty vector instead of running
    // past end.
    return std::vector<std::string>(lines.begin() + std::min<size_t>(3, lines.size()), lines.end());
  }
};

}  // namespace quillmere::testing_support
