/*
 * Runs output mode 1 for one scanned file: the leave-out plan, an optional review, a copy under a
 * temporary name, the check, then publishing under a free name. Every exit hands the record to the
 * sink's OnNewPstFile, through Fail, Stop or directly, so the sink hears about each file once. The
 * `running` flag is checked before the plan, during and after it, after the review, and is passed
 * to the copy through its progress object.
 */
#include "actions/new_pst_step.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "actions/destination_folder.h"
#include "actions/leave_out_plan.h"
#include "actions/new_file_check.h"
#include "actions/new_file_name.h"
#include "actions/plan_review.h"
#include "actions/run_copy_progress.h"
#include "pst/messaging/pst_reader.h"

namespace quillmere::actions {
namespace {

constexpr const char* kNotMade = "The new PST file was not made: ";

}  // namespace

NewPstStep::NewPstStep(NewPstOptions options, detect::RunSink& sink, CopyFunction copy)
    : m_options(std::move(options)), m_sink(sink), m_copy(std::move(copy)) {}

// Run once before any file, so a bad destination folder stops the run before any work is done.
std::string NewPstStep::CheckBeforeRun() { return CheckDestinationFolder(m_options.folder); }

detect::FileStepEnd NewPstStep::Fail(detect::Reporter& reporter, detect::NewPstRecord& record,
                                     const std::string& cause) {
  // Fail records the cause, reports it under the kNotMade prefix and also shows it to the user,
  // which Stop does not.
  record.failure = cause;
  const std::string line = kNotMade + cause;
  reporter.AddReportLine(line);
  m_sink.ShowMessage(line);
  m_sink.OnNewPstFile(record);
  return detect::FileStepEnd::kFailed;
}

detect::FileStepEnd NewPstStep::Stop(detect::Reporter& reporter, detect::NewPstRecord& record,
                                     const std::string& when) {
  record.stopped = true;
  reporter.AddReportLine(kNotMade + when);
  m_sink.OnNewPstFile(record);
  return detect::FileStepEnd::kStopped;
}

detect::FileStepEnd NewPstStep::Run(const detect::ScannedFile& file, detect::Reporter& reporter,
                                    std::atomic<int>& running) {
  detect::NewPstRecord record;
  record.sourcePath = file.path;
  if (running.load() == 0) return Stop(reporter, record, "the run was stopped.");
  // Nothing to leave out: a copy would only repeat the file.
  if (file.duplicates.empty()) {
    reporter.AddReportLine("No new PST file was made: no duplicates were found in " + file.path + ".");
    m_sink.OnNewPstFile(record);
    return detect::FileStepEnd::kDone;
  }

  // The plan: which duplicates the new file leaves out.
  LeaveOutPlan plan;
  NodeCounts sourceCounts;
  try {
    pst::PstReader reader(file.path);
    plan = MakeLeaveOutPlan(file.duplicates, reader, file.path, m_options.contentCheck, running);
    // The source counts come from the same reader after the plan; CheckNewFile compares the copy
    // with them, and a FormatError from either becomes a failure.
    sourceCounts = CountNodes(reader.ndb());
  } catch (const pst::FormatError& e) {
    return Fail(reporter, record,
                "our PST reader cannot read " + file.path + " (" + e.what() + "); only files it reads can be copied.");
  }
  // The plan stopped while contents were being compared; nothing has been written yet.
  if (plan.stopped) return Stop(reporter, record, "the run was stopped.");
  record.contentChecked = m_options.contentCheck;
  // A false from ReviewPlan counts as declined: no file is made and the step still ends as done.
  if (!ReviewPlan(m_options.review, file, "Make a new PST file without the ticked duplicate items", m_options.contentCheck,
                  plan)) {
    record.declined = true;
    reporter.AddReportLine(kNotApplied);
    m_sink.OnNewPstFile(record);
    return detect::FileStepEnd::kDone;
  }
  if (running.load() == 0) return Stop(reporter, record, "the run was stopped.");
  // Kept items are recorded after the review, so they reflect the user's choice.
  record.keptItemIds = ItemIdsOf(plan.keptDiffering);
  record.uncheckedItemIds = ItemIdsOf(plan.keptUnchecked);
  record.userKeptItemIds = ItemIdsOf(plan.keptByUser);

  // The copy, under a temporary name.
  const std::string base = NewFileBase(file.path);
  // The temporary file sits in the destination folder, so publishing it is a link or rename within
  // that folder.
  const std::string temporary = TemporaryPath(m_options.folder, base);
  pst::CopyResult result;
  try {
    RunCopyProgress progress(m_sink, running);
    // The progress object carries `running` into the copy, so a stop during the copy comes back as
    // result.stopped.
    result = m_copy(file.path, temporary, plan.copy, &progress);
  } catch (const pst::CopyError& e) {
    return Fail(reporter, record, std::string(e.what()) + ".");
  } catch (const pst::FormatError& e) {
    return Fail(reporter, record, "our PST reader cannot read " + file.path + " (" + e.what() + ").");
  }
  if (result.stopped) return Stop(reporter, record, "the copy was stopped and the partial file removed.");

  // The check, then the name.
  if (const std::string wrong = CheckNewFile(sourceCounts, temporary, plan.copy, result); !wrong.empty()) {
    ::unlink(temporary.c_str());
    return Fail(reporter, record, "the copy did not pass its check: " + wrong + ".");
  }
  std::string error;
  record.newPath = PublishUnderFreeName(temporary, m_options.folder, base, &error);
  // PublishUnderFreeName leaves the temporary file on failure, so it is removed here.
  if (record.newPath.empty()) {
    ::unlink(temporary.c_str());
    return Fail(reporter, record, error + ".");
  }

  record.itemsCopied = result.messagesCopied;
  record.duplicatesLeftOut = result.messagesLeftOut;
  // Only duplicates whose content differs count as kept here; unchecked and user-kept ones are
  // reported through KeptLines.
  record.duplicatesKept = plan.keptDiffering.size();
  record.messagesUnreadable = result.messagesUnreadable;
  record.foldersUnreadable = result.foldersUnreadable;
  reporter.AddReportLine("New PST file: " + record.newPath);
  reporter.AddReportLine("Number of items copied to the new PST file: " + std::to_string(record.itemsCopied));
  reporter.AddReportLine("Number of duplicate items left out: " + std::to_string(record.duplicatesLeftOut));
  for (const std::string& line : KeptLines(plan)) reporter.AddReportLine(line);
  if (result.messagesUnreadable > 0)
    reporter.AddReportLine("Number of items that could not be read and were not copied: " +
                           std::to_string(result.messagesUnreadable));
  if (result.foldersUnreadable > 0)
    reporter.AddReportLine("Number of folders that could not be read and were not copied: " +
                           std::to_string(result.foldersUnreadable));
  if (result.otherNodesUnreadable > 0)
    reporter.AddReportLine("Number of other parts of the file that could not be read and were not copied: " +
                           std::to_string(result.otherNodesUnreadable));
  // The option only adds a report line; no profile is changed.
  if (m_options.addToProfile)
    reporter.AddReportLine("Add PST File in Outlook Profile: there is no mail profile on this system; open "
                           "the new file in your mail program yourself.");
  m_sink.OnNewPstFile(record);
  return detect::FileStepEnd::kDone;
}

}  // namespace quillmere::actions
