/*
 * Runs the duplicate search on a worker thread and acts as its sink. Callbacks from the worker
 * that touch widgets go through RunOnUiThread, while the duplicate rows, the current file and its
 * unfinished folders sit behind m_duplicatesMutex. OnRunTask reads the settings, starts the worker
 * and disables the buttons; RunWorker picks the new-file or in-place step, runs the search and
 * queues RunEnded. During the run OnDuplicate collects rows, the step callbacks fill in their
 * check and outcome, and Review shows the review dialog on the UI thread; the Duplicates button
 * opens the collected list once no worker is active.
 */
#include "detect/gui/processdlg.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QProgressBar>
#include <QTableWidget>

#include <chrono>
#include <ctime>
#include <limits>

#include "actions/in_place_step.h"
#include "actions/new_pst_step.h"
#include "app/gui/image_button.h"
#include "app/gui/ui_thread.h"
#include "app/file_check.h"
#include "app/run_log.h"
#include "detect/gui/duplicates_dlg.h"
#include "detect/gui/review_dlg.h"
#include "detect/review_rows.h"
#include "detect/run_driver.h"

namespace quillmere::gui {
namespace {

// Clamps a 64-bit count into the int range QProgressBar takes: 3,000,000,000 becomes INT_MAX and
// -5 becomes 0.
int ToProgress(int64_t value) {
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < 0) return 0;
  return static_cast<int>(value);
}

}  // namespace

Processdlg::Processdlg(PageContext& context, WizardPage* parent, store::StoreSessionFactory& sessions)
    : WizardPage(kProcessTemplate, context, parent), m_sessions(sessions) {
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::Button, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  m_report = new QTableWidget(0, 1);
  Place(m_report, kReportListId, 109, 58, 415, 228);
  m_report->setHorizontalHeaderLabels({"Process"});
  m_report->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_report->horizontalHeader()->setStretchLastSection(false);
  m_report->setColumnWidth(0, 400);
  m_report->verticalHeader()->hide();
  m_report->setShowGrid(true);
  m_report->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_report->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_report->setWordWrap(false);
  m_report->setTextElideMode(Qt::ElideNone);
  m_report->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_report->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  m_progress = new QProgressBar;
  Place(m_progress, kRunProgressId, 109, 294, 346, 10);
  m_progress->setTextVisible(false);
  m_progress->hide();

  m_stop = AddImageButton(kRunStopId, "Stop", "Stop", 214, 215, 461, 291, 65, 16);
  m_stop->hide();
  m_runTask = AddImageButton(kRunTaskId, "Run Task", "Run Task", 210, 211, 321, 314, 65, 16);
  m_back = AddImageButton(kRunBackId, "Back", "Back", 198, 199, 393, 314, 65, 16);
  m_duplicatesButton = AddImageButton(kRunDuplicatesId, "Duplicates", "The duplicates of the last run", 222, 223, 249,
                                      314, 65, 16);
  m_duplicatesButton->setEnabled(false);
  connect(m_duplicatesButton, &QPushButton::clicked, this, &Processdlg::OnDuplicates);

  connect(m_runTask, &QPushButton::clicked, this, &Processdlg::OnRunTask);
  connect(m_stop, &QPushButton::clicked, this, &Processdlg::OnStop);
  connect(m_back, &QPushButton::clicked, this, &Processdlg::OnBack);

  // The hint row stays above every run's report.
  m_report->insertRow(0);
  auto* hint = new QTableWidgetItem(QString::fromUtf8(kRunHintText));
  hint->setToolTip(hint->text());
  m_report->setItem(0, 0, hint);
  WidenReportColumnFor(hint->text());
}

Processdlg::~Processdlg() {
  // m_closing makes a later Review or ShowMessage return without a dialog, and m_running at 0 is
  // the stop the scan's loops test.
  m_closing.store(true);
  m_running.store(0);
  // The worker may be waiting for this thread to make a change: serve it
  // until the worker has returned.
  while (m_workerActive.load()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // The join follows the wait loop, so it does not block this thread while the worker still needs
  // it.
  JoinWorker();
}

void Processdlg::JoinWorker() {
  if (m_worker.joinable()) m_worker.join();
}

std::vector<std::string> Processdlg::ReportLines() const {
  std::vector<std::string> lines;
  // Row 0 is the hint row, so the lines begin with it.
  for (int row = 0; row < m_report->rowCount(); ++row) lines.push_back(m_report->item(row, 0)->text().toStdString());
  return lines;
}

void Processdlg::OnRunTask() {
  // A click while a worker is active is ignored.
  if (m_workerActive.load()) return;
  m_stop->show();
  m_runTask->setEnabled(false);
  m_back->setEnabled(false);
  m_duplicatesButton->setEnabled(false);
  {
    std::lock_guard lock(m_duplicatesMutex);
    // The previous run's rows are cleared under the lock, since the worker appends to the same
    // vector.
    m_duplicates.clear();
  }
  if (auto* close = findChild<QWidget*>(QString::number(kCloseButtonId))) close->setEnabled(false);
  m_running.store(1);
  // The settings are read here: the pages that write them cannot be reached
  // until the run has ended.
  detect::RunRequest request = detect::MakeRunRequest(Settings());
  // Output mode 2 is the in-place run; Review passes this flag on to the review dialog.
  m_inPlaceRun = request.outputMode == 2;
  JoinWorker();  // an earlier run's thread, already returned
  // Set before the thread starts, so a click or the destructor arriving at once already sees a
  // worker.
  m_workerActive.store(true);
  m_worker = std::thread([this, request = std::move(request)]() mutable { RunWorker(std::move(request)); });
}

void Processdlg::RunWorker(detect::RunRequest request) {
  RunLog* log = Settings().m_logFile.get();
  // A log file that is not open is treated as no log.
  if (log && !log->IsOpen()) log = nullptr;
  // Output mode 1: a new file without the duplicates after each file's scan,
  // once the user has reviewed them.
  actions::NewPstStep newFiles({request.newPstFolder, request.contentCheck, request.addToProfile == 1, this}, *this);
  // Output mode 2: the action in the file itself. The review's Apply, which
  // names the action and the file, is the one confirmation asked for.
  actions::InPlaceOptions inPlace;
  // A value outside 0..5 leaves the default action of InPlaceOptions.
  if (request.action >= 0 && request.action <= 5) inPlace.action = static_cast<actions::DuplicateAction>(request.action);
  inPlace.actionText = request.actionText;
  inPlace.subfolderName = request.subfolderName;
  inPlace.contentCheck = request.contentCheck;
  inPlace.startTime = static_cast<int64_t>(::time(nullptr));
  inPlace.review = this;
  actions::InPlaceStep inPlaceStep(inPlace, *this);
  // Both steps live on this thread's stack until RunDuplicateSearch returns, so the pointer stays
  // valid through the whole run.
  detect::FileStep* step = request.outputMode == 2 ? static_cast<detect::FileStep*>(&inPlaceStep) : &newFiles;
  detect::RunDuplicateSearch(request, {m_sessions, *this, log, *Context().ports.clock, step, &WhyFileUnreadable},
                             m_running);
  // Cleared before RunEnded is queued; the destructor's wait loop ends on this.
  m_workerActive.store(false);
  QMetaObject::invokeMethod(this, &Processdlg::RunEnded, Qt::QueuedConnection);
}

void Processdlg::OnStop() {
  // Only a confirmed Stop clears m_running; the worker sees it the next time it checks.
  if (QuestionWithInformationIcon(kStopQuestionText)) m_running.store(0);
}

void Processdlg::OnBack() {
  // Back is refused only while m_running is 1.
  if (m_running.load() == 1) return;
  ReturnToParent();
}

bool Processdlg::RefuseClose() {
  if (m_running.load() != 1) return false;
  Notice(kStopBeforeClosingText);
  return true;
}

void Processdlg::AppendReportLine(const std::string& text) {
  RunOnUiThread(this, [&] {
    const int row = m_report->rowCount();
    m_report->insertRow(row);
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setToolTip(item->text());
    m_report->setItem(row, 0, item);
    WidenReportColumnFor(item->text());
    m_report->scrollToItem(item);
  });
}

void Processdlg::WidenReportColumnFor(const QString& line) {
  // Lines are shown whole: the column starts at 400 pixels and grows to its
  // longest line; the list scrolls sideways beyond its own width.
  const int wanted = m_report->fontMetrics().horizontalAdvance(line) + kReportCellPadding;
  // The column only grows: at 400 pixels, a line needing 520 widens it to 520, and a later
  // 300-pixel line leaves it at 520.
  if (wanted > m_report->columnWidth(0)) m_report->setColumnWidth(0, wanted);
}

void Processdlg::OnFileStart(const std::string& path, const std::string&) {
  // A new file resets the folders whose scan ended early, so MarkDuplicates judges each file's
  // rows by that file's own folders.
  std::lock_guard lock(m_duplicatesMutex);
  m_runFile = path;
  m_endedFolders.clear();
}

void Processdlg::OnFolderDone(const detect::FolderOutcome& outcome) {
  // Only folders whose scan did not complete are recorded.
  if (outcome.completed) return;
  std::lock_guard lock(m_duplicatesMutex);
  m_endedFolders.insert(outcome.path);
}

void Processdlg::MarkDuplicates(const std::string& file, const detect::StepOutcome& step) {
  std::lock_guard lock(m_duplicatesMutex);
  for (detect::DuplicateRow& row : m_duplicates) {
    // Rows of other files keep their check and outcome.
    if (row.file != file) continue;
    const detect::DuplicateFate fate =
        detect::FateOf(step, row.record.itemId, m_endedFolders.count(row.record.folderPath) == 0);
    row.check = detect::CheckWords(fate);
    row.outcome = detect::OutcomeWords(step, fate);
  }
}

void Processdlg::OnNewPstFile(const detect::NewPstRecord& record) {
  MarkDuplicates(record.sourcePath, detect::OutcomeOf(record));
}

void Processdlg::OnInPlaceAction(const detect::InPlaceRecord& record) {
  MarkDuplicates(record.sourcePath, detect::OutcomeOf(record));
}

void Processdlg::OnDuplicate(const detect::DuplicateRecord& record) {
  std::lock_guard lock(m_duplicatesMutex);
  // Each duplicate is tagged with the file being scanned; its check and outcome stay empty until a
  // step reports on that file.
  m_duplicates.push_back({m_runFile, record, {}, {}});
}

std::vector<detect::DuplicateRow> Processdlg::Duplicates() const {
  std::lock_guard lock(m_duplicatesMutex);
  // A copy is returned, so the caller can use it without holding the lock while the worker
  // appends.
  return m_duplicates;
}

void Processdlg::OnDuplicates() {
  // The list is offered only when no worker is active, so the rows it copies have stopped growing.
  if (m_workerActive.load()) return;
  DuplicatesDlg list(Context(), Duplicates(), this);
  // When runModal is set, it is used in place of exec to show the dialog.
  if (Context().runModal)
    Context().runModal(list);
  else
    list.exec();
}

detect::ReviewChoice Processdlg::Review(const detect::ReviewRequest& request) {
  return RunOnUiThread(this, [&] {
    detect::ReviewChoice choice;
    // If the page is closing, an empty choice (apply false) is returned without showing the
    // dialog.
    if (m_closing.load()) return choice;
    ReviewDlg review(Context(), request.path, request.actionText, m_inPlaceRun,
                     detect::ReviewRows(Duplicates(), request), this);
    const int result = Context().runModal ? Context().runModal(review) : review.exec();
    // A dialog accepted after closing began still counts as not applied.
    if (result == QDialog::Accepted && !m_closing.load()) {
      choice.apply = true;
      choice.chosen = review.Chosen();
    }
    return choice;
  });
}

void Processdlg::SetProgressRange(int64_t low, int64_t high) {
  RunOnUiThread(this, [&] { m_progress->setRange(ToProgress(low), ToProgress(high)); });
}

void Processdlg::SetProgressPosition(int64_t position) {
  RunOnUiThread(this, [&] { m_progress->setValue(ToProgress(position)); });
}

void Processdlg::SetProgressVisible(bool visible) {
  RunOnUiThread(this, [&] { m_progress->setVisible(visible); });
}

void Processdlg::SetButtons(const detect::RunButtons& buttons) {
  RunOnUiThread(this, [&] {
    m_stop->setVisible(buttons.stopVisible);
    m_runTask->setEnabled(buttons.runTaskEnabled);
    m_back->setEnabled(buttons.backEnabled);
    // The lock is taken on the UI thread to read m_duplicates, which the worker appends to.
    std::lock_guard lock(m_duplicatesMutex);
    // The Duplicates button is enabled only when Run Task is, and only if the run found at least
    // one duplicate.
    m_duplicatesButton->setEnabled(buttons.runTaskEnabled && !m_duplicates.empty());
    if (auto* close = findChild<QWidget*>(QString::number(kCloseButtonId))) close->setEnabled(buttons.closeEnabled);
  });
}

void Processdlg::ShowMessage(const std::string& text) {
  RunOnUiThread(this, [&] {
    // No message box is opened once the destructor has begun.
    if (!m_closing.load()) Notice(text);
  });
}

}  // namespace quillmere::gui
