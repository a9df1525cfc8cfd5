/*
 * Receives the scan run's events and writes them for the command line. In text mode each report
 * line is printed as it comes, and the progress line on its own stream is erased before any other
 * output. Duplicates of a folder are held in m_pending until OnFolderDone, which prints them with
 * --list-duplicates and adds them to the JSON entry of the current file. Every JSON event writes
 * into m_files.back(), so OnFileStart or OnFileFailed has to come before the events of its file.
 * Document then assembles the whole run at the end.
 */
#include "cli/scan_sink.h"

#include <set>

#include "app/app_texts.h"
#include "app/ole_date.h"
#include "detect/report.h"

namespace quillmere::cli {

namespace {

// The tail of a report line that opens a folder; AppendReportLine takes the folder name from what
// precedes it.
constexpr const char* kFolderProcessing = " folder is processing....";

// One duplicate and the item it repeats, keys in insertion order, as ordered_json keeps them.
nlohmann::ordered_json DuplicateJson(const detect::DuplicateRecord& d) {
  nlohmann::ordered_json j;
  j["itemId"] = d.itemId;
  j["subject"] = d.subject;
  j["sender"] = d.senderEmail;
  j["sentDate"] = FormatDateLong(d.sentTime);
  j["size"] = d.size;
  j["repeatsItemId"] = d.originalItemId;
  j["repeatsFolder"] = d.originalFolderPath;
  return j;
}

}  // namespace

// Works byte by byte. Only bytes below 0x20 and DEL change, so UTF-8 sequences of non-ASCII text
// pass unchanged.
std::string OneLine(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

ScanSink::ScanSink(bool listDuplicates, bool json, FILE* out, FILE* progress)
    : m_listDuplicates(listDuplicates), m_json(json), m_out(out), m_progress(progress) {}

void ScanSink::AppendReportLine(const std::string& text) {
  // Erases the progress line first, so a report line never starts in the middle of it.
  ClearProgress();
  m_report.push_back(text);
  // With --json the line is only kept for the document's "report" array.
  if (!m_json) {
    std::fprintf(m_out, "%s\n", text.c_str());
    std::fflush(m_out);
  }
  const std::string suffix = kFolderProcessing;
  // E.g. "\\Personal Folders\\Inbox folder is processing...." sets m_folder to "\\Personal
  // Folders\\Inbox". The suffix alone, with no name before it, is not taken.
  if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
    m_folder = text.substr(0, text.size() - suffix.size());
}

void ScanSink::SetProgressRange(int64_t, int64_t high) { m_progressHigh = high; }

void ScanSink::SetProgressPosition(int64_t position) {
  // No progress line without a stream, nor before a positive range is known.
  if (!m_progress || m_progressHigh <= 0) return;
  std::string name = m_folder;
  // Only the last path segment is shown, to keep the line short.
  if (const auto slash = name.rfind('\\'); slash != std::string::npos) name = name.substr(slash + 1);
  // "\r\033[K" goes back to the line's start and erases it, so each position overwrites the one
  // before.
  std::fprintf(m_progress, "\r\033[K%s: %lld/%lld", OneLine(name).c_str(), static_cast<long long>(position),
               static_cast<long long>(m_progressHigh));
  std::fflush(m_progress);
  m_progressShown = true;
}

void ScanSink::SetProgressVisible(bool visible) {
  if (!visible) ClearProgress();
}

void ScanSink::ClearProgress() {
  if (!m_progress || !m_progressShown) return;
  std::fprintf(m_progress, "\r\033[K");
  std::fflush(m_progress);
  m_progressShown = false;
}

void ScanSink::ShowMessage(const std::string& text) {
  // The closing line already says it.
  if (text == kCompletedText) return;
  ClearProgress();
  std::fprintf(stderr, "quillmere-cli: %s\n", text.c_str());
}

void ScanSink::OnDuplicate(const detect::DuplicateRecord& record) { m_pending.push_back(record); }

void ScanSink::OnFolderDone(const detect::FolderOutcome& o) {
  // With --json the lines are skipped, but the JSON entry below is still built.
  if (m_listDuplicates && !m_json) {
    // A folder not found has its report line already.
    if (o.reached) {
      std::fprintf(m_out, "\titems in folder: %d, read: %lld, skipped: %lld%s\n", o.itemCount,
                   static_cast<long long>(o.itemsRead), static_cast<long long>(o.itemsSkipped),
                   o.completed ? "" : ", scan ended early by a read error");
      for (const auto& d : m_pending)
        std::fprintf(m_out, "\tduplicate %s \"%s\" <%s> %s repeats %s in %s\n", d.itemId.c_str(),
                     OneLine(d.subject).c_str(), OneLine(d.senderEmail).c_str(), FormatDateLong(d.sentTime).c_str(),
                     d.originalItemId.c_str(), d.originalFolderPath.c_str());
    }
    std::fflush(m_out);
  }
  // Without any OnFileStart there is no file entry to add the folder to.
  if (!m_files.empty()) {
    nlohmann::ordered_json f;
    f["path"] = o.path;
    f["reached"] = o.reached;
    f["completed"] = o.completed;
    f["itemCount"] = o.itemCount;
    f["itemsRead"] = o.itemsRead;
    f["itemsSkipped"] = o.itemsSkipped;
    f["duplicates"] = o.duplicates;
    f["duplicateSize"] = o.duplicateSize;
    f["duplicateList"] = nlohmann::ordered_json::array();
    for (const auto& d : m_pending) f["duplicateList"].push_back(DuplicateJson(d));
    auto& file = m_files.back();
    file["folders"].push_back(std::move(f));
    // A folder whose scan ended early keeps its own counts in its entry, but only completed
    // folders add to the file's totals.
    if (o.completed) {
      file["duplicates"] = file["duplicates"].get<uint64_t>() + static_cast<uint64_t>(o.duplicates);
      file["duplicateSize"] = file["duplicateSize"].get<uint64_t>() + o.duplicateSize;
    }
  }
  // Cleared for every folder, so a folder's duplicates never carry into the next folder.
  m_pending.clear();
}

void ScanSink::OnFileStart(const std::string& path, const std::string& readerName) {
  m_file = path;
  nlohmann::ordered_json f;
  f["path"] = path;
  f["opened"] = true;
  f["reader"] = readerName;
  f["foldersUnreadable"] = 0;
  f["duplicates"] = uint64_t{0};
  f["duplicateSize"] = uint64_t{0};
  f["folders"] = nlohmann::ordered_json::array();
  m_files.push_back(std::move(f));
}

// A damaged hierarchy loses whole folders; that must not pass for a clean run.
void ScanSink::OnFoldersUnreadable(int32_t places) {
  // The report gets its own line; standard error too, as output may go to a file.
  ClearProgress();
  std::fprintf(stderr, "quillmere-cli: %s: %s\n", m_file.c_str(), detect::FolderTreeUnreadableText(places).c_str());
  // The count is recorded on the entry of the file opened last.
  if (!m_files.empty()) m_files.back()["foldersUnreadable"] = places;
}

// Marks each listed duplicate of the file with the content check's result
// and what the step did with it; with --list-duplicates, a line each when
// the step acted (a file made, or the original changed).
void ScanSink::MarkDuplicates(const detect::StepOutcome& step) {
  if (m_files.empty()) return;
  // The JSON marks are always set; printed lines appear only in text mode with --list-duplicates,
  // and only when the step acted.
  const bool lines = m_listDuplicates && !m_json && step.acted;
  for (auto& folder : m_files.back()["folders"]) {
    const bool completed = folder["completed"].get<bool>();
    for (auto& d : folder["duplicateList"]) {
      const std::string id = d["itemId"].get<std::string>();
      const detect::DuplicateFate fate = detect::FateOf(step, id, completed);
      d["keptByContentCheck"] = fate.check == "differs";
      d["contentCheck"] = fate.check;
      // "leftOut" for a new file the duplicate was not copied into, "actedOn" for an action
      // applied in the file itself, "kept" otherwise.
      d["outcome"] = fate.actedOn ? (step.inPlace ? "actedOn" : "leftOut") : "kept";
      if (lines) std::fprintf(m_out, "\tduplicate %s %s\n", id.c_str(), detect::OutcomeWords(step, fate).c_str());
    }
  }
  if (lines) std::fflush(m_out);
}

// The new file's figures join the file's entry; its duplicates are marked.
void ScanSink::OnNewPstFile(const detect::NewPstRecord& r) {
  MarkDuplicates(detect::OutcomeOf(r));
  if (m_files.empty()) return;
  nlohmann::ordered_json n;
  // A null path, not an empty string, when no file was made.
  n["path"] = r.newPath.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.newPath);
  n["made"] = !r.newPath.empty();
  n["stopped"] = r.stopped;
  if (r.declined) n["declined"] = true;
  if (!r.failure.empty()) n["failure"] = r.failure;
  n["itemsCopied"] = r.itemsCopied;
  n["duplicatesLeftOut"] = r.duplicatesLeftOut;
  n["duplicatesKept"] = r.duplicatesKept;
  n["itemsUnreadable"] = r.messagesUnreadable;
  n["foldersUnreadable"] = r.foldersUnreadable;
  m_files.back()["newPst"] = std::move(n);
}

// The action in the original file joins the file's entry, with the
// backup's path; its duplicates are marked as for a new file.
void ScanSink::OnInPlaceAction(const detect::InPlaceRecord& r) {
  MarkDuplicates(detect::OutcomeOf(r));
  if (m_files.empty()) return;
  nlohmann::ordered_json a;
  a["action"] = r.actionText;
  // Applied exactly when a backup path was recorded.
  a["applied"] = !r.backupPath.empty();
  a["backup"] = r.backupPath.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.backupPath);
  a["stopped"] = r.stopped;
  if (r.declined) a["declined"] = true;
  if (!r.refusal.empty()) a["refusal"] = r.refusal;
  a["actedOn"] = r.actedOn;
  a["duplicatesKept"] = r.duplicatesKept;
  a["alreadyInDeletedItems"] = r.alreadyInPlace;
  a["leftoversRemoved"] = r.leftoversRemoved;
  m_files.back()["inPlace"] = std::move(a);
}

void ScanSink::OnFileFailed(const std::string& path) {
  nlohmann::ordered_json f;
  // A file that could not be opened has only its path and "opened": false, with no totals or
  // folders.
  f["path"] = path;
  f["opened"] = false;
  m_files.push_back(std::move(f));
}

nlohmann::ordered_json ScanSink::Document(const detect::RunTotals& totals) const {
  nlohmann::ordered_json doc;
  // Copied, so that adding the size texts leaves the sink unchanged and the method can stay const.
  doc["files"] = m_files;
  // Failed files have no duplicateSize and so get no size text.
  for (auto& file : doc["files"])
    if (file.contains("duplicateSize"))
      file["duplicateSizeText"] = detect::FormatDuplicateSize(file["duplicateSize"].get<uint64_t>());
  doc["totalDuplicates"] = totals.duplicates;
  doc["totalDuplicateSize"] = totals.duplicateSize;
  doc["totalDuplicateSizeText"] = detect::FormatDuplicateSize(totals.duplicateSize);
  doc["filesFailed"] = totals.filesFailed;
  doc["stopped"] = totals.stopped;
  doc["report"] = m_report;
  return doc;
}

}  // namespace quillmere::cli
