/*
 * Runs the main window's file list: it adds chosen files, searches a folder, removes rows and
 * hands the list to the preview or processing page. Add and search run on detached worker threads
 * that touch widgets only through RunOnUiThread. Those threads stop when the shared m_running flag
 * leaves 1, which Stop does after a confirmation. m_activeWorkers counts live workers so the
 * destructor can wait for them. Each row keeps its path's raw bytes in column 0, which PathOfRow
 * reads back.
 */
#include "app/gui/main_window.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>

#include <filesystem>
#include <thread>

#include "app/file_size_text.h"
#include "app/gui/file_search.h"
#include "app/gui/image_button.h"
#include "app/gui/mail_client_guard.h"
#include "app/gui/placeholder_page.h"
#include "app/gui/ui_thread.h"
#include "app/run_log.h"
#include "app/utf.h"

namespace quillmere::gui {
namespace {

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// A row keeps its path's bytes as the file system gave them; the text shown
// is only their reading as UTF-8, which cannot hold every name.
constexpr int kPathBytesRole = Qt::UserRole;

std::string TotalLine(int rows) { return "Total number of files: [" + std::to_string(rows) + "]"; }

constexpr const char* kStopRunningToAdd = "Please stop the running process to add file(s) in the list.";
constexpr const char* kStopRunningToRemove = "Please stop the running process to remove file(s) from the list.";
constexpr const char* kAddPstFiles = "Please add pst file(s) in list to continue the application.";
constexpr const char* kCloseMailClient =
    "Make sure to close all the instance of Microsoft outlook before proceeding.";

}  // namespace

CQuillmereDlg::CQuillmereDlg(PageContext& context, QWidget* parent)
    : WizardPage(kMainWindowTemplate, context, parent) {
  // White behind the page and every control on it.
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::Button, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  auto* add = AddImageButton(kAddFilesId, "Add Files", "Add files", 194, 195, 10, 77, 75, 16);
  auto* search = AddImageButton(kSearchFilesId, "Search Files", "Search files", 221, 220, 10, 103, 75, 16);
  auto* remove = AddImageButton(kRemoveFileId, "Remove File", "Remove files", 224, 225, 10, 130, 75, 16);
  auto* removeAll = AddImageButton(kRemoveAllId, "Remove All", "Remove all files", 212, 213, 10, 155, 75, 16);
  auto* preview =
      AddImageButton(kPreviewId, "Preview", "Preview for selected file", 222, 223, 10, 180, 75, 16);
  auto* process = AddImageButton(kProcessId, "Process", "Process", 210, 211, 370, 341, 75, 16);
  m_stop = AddImageButton(kStopId, "", "Stop the process", 214, 215, 462, 319, 65, 16);
  // The Stop button and the progress bar are shown only while a worker runs, through ShowWorking.
  m_stop->hide();

  m_list = new QTableWidget(0, 2);
  Place(m_list, kFileListId, 106, 52, 419, 243);
  m_list->setHorizontalHeaderLabels({"File Name", "File Size(Bytes)"});
  m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_list->horizontalHeader()->setStretchLastSection(false);
  m_list->setColumnWidth(0, 400);
  m_list->setColumnWidth(1, 400);
  m_list->verticalHeader()->hide();
  m_list->setShowGrid(true);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Sorting stays off, so rows keep the order they were added in, and Process copies the list in
  // that order.
  m_list->setSortingEnabled(false);
  m_list->setWordWrap(false);

  m_status = new QLabel(kStartStatusText);
  Place(m_status, kStatusId, 106, 300, 419, 14);
  m_progress = new QProgressBar;
  Place(m_progress, kProgressId, 106, 321, 351, 10);
  m_progress->setTextVisible(false);
  m_progress->hide();

  connect(add, &QPushButton::clicked, this, &CQuillmereDlg::OnAddFiles);
  connect(search, &QPushButton::clicked, this, &CQuillmereDlg::OnSearchFiles);
  connect(remove, &QPushButton::clicked, this, &CQuillmereDlg::OnRemoveFile);
  connect(removeAll, &QPushButton::clicked, this, &CQuillmereDlg::OnRemoveAll);
  connect(preview, &QPushButton::clicked, this, &CQuillmereDlg::OnPreview);
  connect(process, &QPushButton::clicked, this, &CQuillmereDlg::OnProcess);
  connect(m_stop, &QPushButton::clicked, this, &CQuillmereDlg::OnStop);

  CreateRunLog();
}

CQuillmereDlg::~CQuillmereDlg() {
  // Setting m_running to 0 makes each worker leave its loop at the next check. The events pumped
  // below let a worker that is waiting on RunOnUiThread finish, until HasActiveWorker reports
  // none.
  m_running = 0;
  // A worker may be waiting for this thread to carry out a change.
  while (HasActiveWorker()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void CQuillmereDlg::CreateRunLog() {
  const CivilDateTime now = Context().ports.clock->Now();
  const std::string desktop = Context().ports.desktopFolder->Path();
  // No desktop at all: the log has only its name and cannot be created.
  Settings().m_logFilePath = desktop.empty() ? RunLog::MakeFileName(now) : RunLog::MakePath(desktop, now);
  // m_logFile is cleared before Create, so when there is no desktop or creation fails no log is
  // kept and Log writes nothing. The path set above stays either way.
  Settings().m_logFile.reset();
  auto log = std::make_shared<RunLog>();
  if (desktop.empty() || !log->Create(Settings().m_logFilePath)) {
    Notice("Log File Cannot be created");
    return;
  }
  Settings().m_logFile = std::move(log);
}

void CQuillmereDlg::Log(const std::string& text) {
  if (auto log = Settings().m_logFile) log->WriteLogLine(text);
}

void CQuillmereDlg::SetStatus(const std::string& text) { m_status->setText(ToQt(text)); }

bool CQuillmereDlg::IsNotInList(const std::string& path) const {
  // Paths are compared exactly: on this file system A.pst and a.pst are two files.
  bool notInList = true;
  // Rows without a column-0 item are skipped; the scan does not stop at a match, so it always
  // passes over every row.
  for (int row = 0; row < m_list->rowCount(); ++row)
    if (m_list->item(row, 0) && PathOfRow(row) == path) notInList = false;
  return notInList;
}

std::string CQuillmereDlg::PathOfRow(int row) const {
  // Requires an item in column 0 of the row; the bytes come from kPathBytesRole, not from the
  // displayed text.
  const QByteArray bytes = m_list->item(row, 0)->data(kPathBytesRole).toByteArray();
  return std::string(bytes.constData(), size_t(bytes.size()));
}

int CQuillmereDlg::AppendFileRow(const std::string& path) {
  const int row = m_list->rowCount();
  m_list->insertRow(row);
  auto* name = new QTableWidgetItem(ToQt(path));
  name->setData(kPathBytesRole, QByteArray(path.data(), qsizetype(path.size())));
  m_list->setItem(row, 0, name);
  Log(path);
  m_list->setItem(row, 1, new QTableWidgetItem(ToQt(GetFileSizeText(path))));
  return row;
}

void CQuillmereDlg::ShowWorking(bool working) {
  m_stop->setVisible(working);
  m_progress->setVisible(working);
}

void CQuillmereDlg::FinishWithTotalLine() {
  const int rows = m_list->rowCount();
  // An empty list clears the status and writes no log line; otherwise the total goes to both.
  if (rows < 1) {
    SetStatus("");
    return;
  }
  SetStatus(TotalLine(rows));
  Log(TotalLine(rows));
}

void CQuillmereDlg::StartWorker(void (CQuillmereDlg::*worker)()) {
  // One thread per press, never joined: the window waits for the count to
  // fall to zero instead, and the count is the last thing a worker touches.
  ++m_activeWorkers;
  // The count rises before the thread starts, so the destructor cannot see zero while a thread is
  // about to run.
  std::thread([this, worker] {
    (this->*worker)();
    --m_activeWorkers;
  }).detach();
}

void CQuillmereDlg::OnAddFiles() {
  if (m_running == 1) {
    Notice(kStopRunningToAdd);
    return;
  }
  Notice("Please make sure that pst file is not password protected and corrupted.");
  StartWorker(&CQuillmereDlg::AddFilesWorker);
}

void CQuillmereDlg::AddFilesWorker() {
  // The file dialog runs on the UI thread, and RunOnUiThread hands back the chosen names, so the
  // worker waits until the dialog closes.
  const auto names = RunOnUiThread(this, [this] {
    return Context().ports.fileDialogs->OpenFiles(
        {"",
         {"PST File(s) (*.pst)", "Offline Folder File(s) (*.ost)", "PST and Offline Folder File(s) (*.pst *.ost)"},
         "pst",
         nullptr});
  });
  if (names) {
    // From here m_running is 1, so Add, Search, Remove and Process are refused, and Stop can end
    // the loop below.
    m_running = 1;
    const int count = static_cast<int>(names->size());
    RunOnUiThread(this, [&] {
      ShowWorking(true);
      m_progress->setRange(0, count);
      m_progress->setValue(0);
    });
    for (const std::string& name : *names) {
      if (m_running != 1) break;
      const std::string path = RepairSelectedPath(name);
      // A path already in the list is skipped without a message; the check runs on the UI thread,
      // where the list lives.
      if (!RunOnUiThread(this, [&] { return IsNotInList(path); })) continue;
      std::error_code ec;
      if (!std::filesystem::exists(path, ec)) {
        RunOnUiThread(this, [this] { Notice("Selected file is not valid."); });
        continue;
      }
      RunOnUiThread(this, [&] {
        const int row = AppendFileRow(path);
        // The bar moves to the new row's index; after the loop it is set to count.
        m_progress->setValue(row);
        SetStatus(path);
      });
    }
    RunOnUiThread(this, [&] { m_progress->setValue(count); });
  }
  // Reached whether or not names were chosen: the bar is hidden, m_running returns to 0 and the
  // total line is shown.
  RunOnUiThread(this, [this] { ShowWorking(false); });
  m_running = 0;
  RunOnUiThread(this, [this] { FinishWithTotalLine(); });
}

void CQuillmereDlg::OnSearchFiles() {
  if (m_running == 1) {
    Notice("Please stop the running process to search pst files");
    return;
  }
  StartWorker(&CQuillmereDlg::SearchFilesWorker);
}

void CQuillmereDlg::SearchFilesWorker() {
  const auto chosen = RunOnUiThread(this, [this] {
    return Context().ports.fileDialogs->BrowseFolder(
        {"Select folder to search file(s)", Context().ports.desktopFolder->Path(), this});
  });
  // A cancelled dialog, or a path that is not a folder, ends the worker before m_running or the
  // bar changes.
  if (!chosen) return;
  const std::string folder(TrimWhiteSpace(*chosen));
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return;
  m_running = 1;
  RunOnUiThread(this, [this] {
    ShowWorking(true);
    m_progress->setValue(0);
  });
  // SearchFolder reads m_running before each entry, so Stop ends the whole walk, including the
  // folders above the current one.
  SearchFolder(folder, {"pst", "ost"}, m_running, [this](const std::string& path) {
    RunOnUiThread(this, [&] {
      // row is the row count before this match, so the view scrolls to the row that was last
      // before it: row 4 when 5 rows existed.
      const int row = m_list->rowCount();
      if (IsNotInList(path)) AppendFileRow(path);
      if (row > 0) m_list->scrollToItem(m_list->item(row - 1, 0), QAbstractItemView::EnsureVisible);
      SetStatus(path);
    });
  });
  m_running = 0;
  RunOnUiThread(this, [this] {
    ShowWorking(false);
    FinishWithTotalLine();
  });
}

void CQuillmereDlg::OnStop() {
  // Declining the question leaves the worker running; a yes takes effect at the worker's next
  // check of m_running.
  if (QuestionWithInformationIcon("Do you want to stop the running process.")) m_running = 0;
}

void CQuillmereDlg::OnRemoveFile() {
  if (m_running == 1) {
    Notice(kStopRunningToRemove);
    return;
  }
  if (m_list->rowCount() == 0) {
    Notice("No file(s) is present in the list to remove.");
    return;
  }
  if (m_list->selectionModel()->selectedRows().isEmpty()) {
    Notice("No file(s) selected to remove.");
    return;
  }
  // The lowest selected row is removed and the selection read again, because each removal shifts
  // the rows below it. With rows 2 and 5 selected, row 2 goes first and the other row is then row
  // 4.
  for (auto rows = m_list->selectionModel()->selectedRows(); !rows.isEmpty();
       rows = m_list->selectionModel()->selectedRows()) {
    int first = rows.front().row();
    for (const auto& index : rows) first = std::min(first, index.row());
    m_list->removeRow(first);
  }
  const int rows = m_list->rowCount();
  if (rows < 1) {
    // An emptied list shows the add-files prompt and writes no log line.
    SetStatus(kAddFilesStatusText);
    return;
  }
  SetStatus(TotalLine(rows));
  Log(TotalLine(rows));
}

void CQuillmereDlg::OnRemoveAll() {
  if (m_running == 1) {
    Notice(kStopRunningToRemove);
    return;
  }
  if (m_list->rowCount() == 0) {
    Notice("No file is present in the list to remove");
    return;
  }
  m_list->setRowCount(0);
  SetStatus(kAddFilesStatusText);
  // Unlike removing single rows, clearing the whole list writes its status text to the log.
  Log(kAddFilesStatusText);
}

void CQuillmereDlg::GuardMailClient() {
  const auto& ports = Context().ports;
  gui::GuardMailClient({*ports.processList, *ports.processKiller, *ports.prompter}, this);
}

WizardPage* CQuillmereDlg::OpenPage(const std::function<WizardPage*(WizardPage&)>& maker, int templateId,
                                    const QString& placeholderName) {
  // A missing maker, or one that returns null, gets a placeholder page instead.
  WizardPage* page = maker ? maker(*this) : nullptr;
  if (!page) page = new PlaceholderPage(templateId, placeholderName, Context(), this);
  ShowNextPage(page);
  return page;
}

void CQuillmereDlg::OnPreview() {
  // Accepted while a worker runs.
  if (m_list->rowCount() == 0) {
    Notice(kAddPstFiles);
    return;
  }
  // The notice and the mail client guard come before the selection test, so they run even when no
  // row is selected and nothing opens.
  Notice(kCloseMailClient);
  GuardMailClient();
  const auto selected = m_list->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  int row = selected.front().row();
  for (const auto& index : selected) row = std::min(row, index.row());
  Settings().m_currentFile = PathOfRow(row);
  // The size is the shown text of column 1, or empty when that cell has no item.
  Settings().m_currentFileSize = m_list->item(row, 1) ? m_list->item(row, 1)->text().toStdString() : "";
  Settings().m_previewMode = true;
  m_previewPage = OpenPage(Context().makePreviewPage, kPreviewTemplate, "preview");
}

void CQuillmereDlg::OnProcess() {
  if (m_running == 1) {
    Notice(kStopRunningToRemove);
    return;
  }
  if (m_list->rowCount() == 0) {
    Notice(kAddPstFiles);
    return;
  }
  Notice(kCloseMailClient);
  GuardMailClient();
  // The list is rebuilt from every row in order, selected or not, with each row's raw path and
  // size text.
  Settings().m_files.clear();
  for (int row = 0; row < m_list->rowCount(); ++row) {
    Settings().m_files.push_back({PathOfRow(row),
                                  m_list->item(row, 1) ? m_list->item(row, 1)->text().toStdString() : ""});
  }
  Settings().m_previewMode = false;
  m_searchOptionPage = OpenPage(Context().makeSearchOptionPage, kSearchOptionTemplate, "search option");
}

}  // namespace quillmere::gui
