/*
 * Applies a duplicate action to a scanned PST file by rewriting it: a copy carrying the plan's
 * edits is made under a partial name beside the file, checked, and then put in place of the
 * original, which is kept as a backup. BeforeScan records each file's identity, and both PreCheck
 * and the check after the copy refuse a file whose identity no longer matches. Run moves through
 * stop checks, refusals, the content-checked plan, review or confirmation, the copy, the check and
 * the replacement, reporting every outcome to the reporter and the sink.
 */
#include "actions/in_place_step.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "actions/leave_out_plan.h"
#include "actions/rewritten_file_check.h"
#include "actions/run_copy_progress.h"
#include "pst/messaging/pst_reader.h"
#include "pst/ndb/ndb_reader.h"

namespace quillmere::actions {
namespace {

// One MiB of headroom added to the space estimate.
constexpr uint64_t kSpaceSlack = 1u << 20;

// Offline when the client magic is that of an OST or the format is 4k Unicode; a header that
// cannot be read is not called offline.
bool IsOfflineFile(const std::string& path) {
  try {
    pst::ndb::NodeDatabase ndb(path);
    return ndb.header().wMagicClient == pst::ndb::kMagicClientOst || ndb.header().format == pst::FileFormat::kUnicode4k;
  } catch (const pst::FormatError&) {
    return false;
  }
}

// When realpath fails the path comes back unchanged.
std::string RealPathOf(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out = resolved;
  std::free(resolved);
  return out;
}

// Rounds up to whole MiB: 1 byte gives "1 MB", and 1,048,577 bytes give "2 MB".
std::string SpaceText(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

}  // namespace

InPlaceStep::InPlaceStep(InPlaceOptions options, detect::RunSink& sink, CopyFunction copy)
    : m_options(std::move(options)), m_sink(sink), m_copy(std::move(copy)) {
  // With no text given, the report uses the action's own label.
  if (m_options.actionText.empty()) m_options.actionText = ActionText(m_options.action);
}

std::string InPlaceStep::CheckBeforeRun() {
  if (NeedsSubfolder(m_options.action) && m_options.subfolderName.empty())
    return "No action was applied: \"" + m_options.actionText + "\" needs the name of the sub folder.";
  // Refused for every action, including those that use no subfolder.
  if (m_options.subfolderName.find('\\') != std::string::npos)
    return "No action was applied: a sub folder name cannot hold a backslash.";
  return "";
}

// An unreadable file stores no identity, which PreCheck later treats as changed.
void InPlaceStep::BeforeScan(const std::string& path) { m_scanned[path] = IdentityOf(path); }

detect::FileStepEnd InPlaceStep::Refuse(detect::Reporter& reporter, detect::InPlaceRecord& record,
                                        const std::string& cause) {
  // Refusals show the message to the user and end as kFailed; stops only report and end as
  // kStopped.
  record.refusal = cause;
  const std::string line = "The file was left as it is: " + cause;
  reporter.AddReportLine(line);
  reporter.AddReportLine(kNotApplied);
  m_sink.ShowMessage(line);
  m_sink.OnInPlaceAction(record);
  return detect::FileStepEnd::kFailed;
}

detect::FileStepEnd InPlaceStep::Stop(detect::Reporter& reporter, detect::InPlaceRecord& record,
                                      const std::string& when) {
  record.stopped = true;
  reporter.AddReportLine("The file was left as it is: " + when);
  reporter.AddReportLine(kNotApplied);
  m_sink.OnInPlaceAction(record);
  return detect::FileStepEnd::kStopped;
}

// What keeps the file from being rewritten, checked before anything is
// written; the empty text when nothing does.
std::string InPlaceStep::PreCheck(const detect::ScannedFile& file) {
  if (IsOfflineFile(file.path))
    return file.path +
           " is an offline file (OST): the offline copy of a server mailbox. The next synchronisation with the "
           "server would undo or fight the change. Make a new PST file from it instead.";
  if (file.unreadableParts > 0)
    return "the scan could not read " + std::to_string(file.unreadableParts) + " part(s) of " + file.path +
           ", and a rewritten file would lose them. Make a new PST file instead: it keeps what can be read and "
           "the original stays as it is.";
  const auto scanned = m_scanned.find(file.path);
  const std::optional<FileIdentity> now = IdentityOf(file.path);
  if (!now) return file.path + " cannot be read any more.";
  // Refused when no identity was recorded at BeforeScan or when it differs from the current one.
  if (scanned == m_scanned.end() || !scanned->second || !(*scanned->second == *now))
    return file.path + " changed after it was scanned (its size, time or header). Scan it again.";
  // The folder of the resolved path, since that is where the partial file and the backup go.
  const std::string folder = FolderOf(RealPathOf(file.path));
  // AT_EACCESS checks with the effective IDs; creating and renaming entries needs both write and
  // search permission.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return "the folder " + folder + " cannot be written, and the new file is made there before it replaces " +
           file.path + ".";
  // The rewritten file is estimated at the size plus a sixteenth plus the slack: a 160 MiB file
  // needs 171 MiB.
  const uint64_t needed = now->size + now->size / 16 + kSpaceSlack;
  // When freeSpace cannot tell, the space check is skipped.
  if (const auto free = m_options.freeSpace(folder); free && *free < needed)
    return "there is not room for the rewritten file in " + folder + ": it needs about " + SpaceText(needed) +
           " and " + SpaceText(*free) + " are free.";
  return "";
}

detect::FileStepEnd InPlaceStep::Run(const detect::ScannedFile& file, detect::Reporter& reporter,
                                     std::atomic<int>& running) {
  detect::InPlaceRecord record;
  record.sourcePath = file.path;
  record.actionText = m_options.actionText;
  if (running.load() == 0) return Stop(reporter, record, "the run was stopped.");
  // Nothing to act on: the file is not touched, nor checked.
  if (file.duplicates.empty()) {
    reporter.AddReportLine("No action was applied: no duplicates were found in " + file.path + ".");
    m_sink.OnInPlaceAction(record);
    return detect::FileStepEnd::kDone;
  }
  // A file reached through a symbolic link is rewritten where it lies, so
  // the link keeps pointing at it and the backup lies beside it.
  const std::string real = RealPathOf(file.path);
  // Runs on the resolved path before PreCheck, so it happens even when the file is then refused.
  record.leftoversRemoved = CleanLeftovers(real);
  if (const std::string refusal = PreCheck(file); !refusal.empty()) return Refuse(reporter, record, refusal);

  // The plan: the duplicates that pass the content check, and what
  // becomes of each.
  LeaveOutPlan checked;
  ActionPlan plan;
  NodeCounts sourceCounts;
  try {
    // One reader serves the content check, the plan and the node counts, and any FormatError among
    // them becomes a refusal.
    pst::PstReader reader(file.path);
    checked = MakeLeaveOutPlan(file.duplicates, reader, file.path, m_options.contentCheck, running);
    if (checked.stopped) return Stop(reporter, record, "the run was stopped.");
    // A declined review is not a failure: nothing is applied and the step ends as done.
    if (!ReviewPlan(m_options.review, file, m_options.actionText, m_options.contentCheck, checked)) {
      record.declined = true;
      reporter.AddReportLine(kNotApplied);
      m_sink.OnInPlaceAction(record);
      return detect::FileStepEnd::kDone;
    }
    if (running.load() == 0) return Stop(reporter, record, "the run was stopped.");
    // Only the duplicates that passed the content check (leaveOut) are handed to the action.
    plan = MakeActionPlan(file.path, reader, checked.copy.leaveOut, m_options.action, m_options.subfolderName,
                          m_options.startTime);
    // The source's node counts, which CheckRewrittenFile compares against the new file.
    sourceCounts = CountNodes(reader.ndb());
  } catch (const pst::FormatError& e) {
    return Refuse(reporter, record,
                  "our PST reader cannot read " + file.path + " (" + e.what() + "); only files it reads can be changed.");
  }
  record.contentChecked = m_options.contentCheck;
  record.keptItemIds = ItemIdsOf(checked.keptDiffering);
  record.uncheckedItemIds = ItemIdsOf(checked.keptUnchecked);
  record.userKeptItemIds = ItemIdsOf(checked.keptByUser);
  record.duplicatesKept = checked.keptDiffering.size();
  record.alreadyInPlace = plan.alreadyInPlace;

  auto reportCounts = [&] {
    reporter.AddReportLine("Action on duplicate items: " + m_options.actionText);
    reporter.AddReportLine("Number of duplicate items acted on: " + std::to_string(record.actedOn));
    for (const std::string& line : KeptLines(checked)) reporter.AddReportLine(line);
    if (record.alreadyInPlace > 0)
      reporter.AddReportLine("Number of duplicate items already in the Deleted Items folder: " +
                             std::to_string(record.alreadyInPlace));
  };
  // Nothing to act on, for example when every duplicate is already in Deleted Items: no copy is
  // made and no backup either.
  if (plan.actedOn == 0) {
    reporter.AddReportLine("Backup of the original PST file: none (the file was not changed)");
    reportCounts();
    m_sink.OnInPlaceAction(record);
    return detect::FileStepEnd::kDone;
  }

  // The confirmation question is asked only when a confirm callback is set and no review was
  // configured.
  if (m_options.confirm && !m_options.review) {
    const std::string question = "Apply \"" + m_options.actionText + "\" to " + std::to_string(plan.actedOn) +
                                 " duplicate item(s) in " + file.path +
                                 "?\n\nThe original file is kept as a backup beside it.";
    if (!m_options.confirm(question)) {
      record.declined = true;
      reporter.AddReportLine(kNotApplied);
      m_sink.OnInPlaceAction(record);
      return detect::FileStepEnd::kDone;
    }
  }

  // The new file, beside the original under a temporary name.
  const std::string partial = PartialPath(real);
  ::unlink(partial.c_str());
  pst::CopyResult result;
  try {
    RunCopyProgress progress(m_sink, running);
    // Reads through the path as given and writes the partial file beside the resolved one.
    result = m_copy(file.path, partial, plan.copy, &progress);
  } catch (const pst::CopyError& e) {
    ::unlink(partial.c_str());
    return Refuse(reporter, record, "the rewritten file could not be written: " + std::string(e.what()) + ".");
  } catch (const pst::FormatError& e) {
    ::unlink(partial.c_str());
    return Refuse(reporter, record, "our PST reader cannot read " + file.path + " (" + e.what() + ").");
  }
  // A stopped copy ends as stopped, not as a refusal.
  if (result.stopped) return Stop(reporter, record, "the rewrite was stopped and the partial file removed.");

  // The check, then the replacement.
  std::string wrong = CheckRewrittenFile(sourceCounts, partial, plan.copy, result);
  // Identity is compared again after the copy, so a change to the original while it was being
  // rewritten is refused too.
  const std::optional<FileIdentity> now = IdentityOf(file.path);
  const auto scanned = m_scanned.find(file.path);
  if (wrong.empty() && (!now || scanned == m_scanned.end() || !scanned->second || !(*now == *scanned->second)))
    wrong = "the original changed while it was rewritten";
  if (!wrong.empty()) {
    ::unlink(partial.c_str());
    return Refuse(reporter, record, "the rewritten file did not pass its check: " + wrong + ".");
  }
  const std::string backup = BackupPath(real, m_options.startTime);
  // On failure the partial file is removed and the error text becomes the refusal.
  if (const std::string error = ReplaceKeepingBackup(real, partial, backup); !error.empty()) {
    ::unlink(partial.c_str());
    return Refuse(reporter, record, error + ".");
  }
  // The identity is forgotten, so the same path must be scanned again before it can be rewritten
  // again.
  m_scanned.erase(file.path);

  record.backupPath = backup;
  // Set only after the replacement succeeds; every earlier exit reports nothing acted on.
  record.actedOn = plan.actedOn;
  reporter.AddReportLine("Backup of the original PST file: " + backup);
  reportCounts();
  m_sink.OnInPlaceAction(record);
  return detect::FileStepEnd::kDone;
}

}  // namespace quillmere::actions
