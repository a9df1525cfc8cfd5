// The run page over a store in memory: the report in the list and the log in
// the same words, a second run below the first, Stop with its question, the
// close refusals while a run is active, and the failures of a run.
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTableView>
#include <QTest>

#include <filesystem>

#include <QDir>
#include <QFile>

#include "app/run_log.h"
#include "detect/gui/duplicates_dlg.h"
#include "detect/gui/processdlg.h"
#include "detect/gui/review_dlg.h"
#include "detect/review_rows.h"
#include "pst/messaging/pst_writer.h"
#include "store/fast/fast_store.h"
#include "tests/gui/wizard_fixture.h"

using namespace quillmere;
using gui::Processdlg;
using platform::PromptAnswer;
using testing::WizardFixture;

namespace {

constexpr const char* kFile = "/mem/mail.pst";
const std::string kTop = "\\\\Personal Folders\\Top of Personal Folders";

// With sizeHint 100, n duplicates weigh n × 100 bytes. copies asks the store for that many equal
// items of this subject.
store::ItemDescription Item(const std::string& subject, int32_t copies = 1) {
  store::ItemDescription item;
  item.subject = subject;
  item.senderEmail = "ann@example.com";
  item.sizeHint = 100;
  item.copies = copies;
  return item;
}

struct RunPage : WizardFixture {
  // Inbox: three items, two of them equal; Big: `bigCopies` equal items.
  explicit RunPage(int32_t bigCopies = 3) {
    store::MailboxDescription box;
    box.folders.push_back({"Inbox", "IPF.Note", {Item("a"), Item("b"), Item("a")}, {}});
    box.folders.push_back({"Big", "IPF.Note", {Item("big", bigCopies)}, {}});
    sessions.AddFile(kFile, box);

    // The settings are filled before the page is built below.
    settings.m_previewMode = true;
    settings.m_currentFile = kFile;
    // Appears verbatim in the report's File Size line.
    settings.m_currentFileSize = "4096";
    settings.m_selectedFolders = {kTop + "\\Big", kTop + "\\Gone", kTop + "\\Inbox"};
    // Scope 1 gives the "Same Folder" search line, and the two criteria below give "Subject,Sender
    // Email".
    settings.m_scope = 1;
    settings.m_criteria.subject = 1;
    settings.m_criteria.senderEmail = 1;
    // The log is created in the test's temporary folder and shared with the page through the
    // settings.
    auto log = std::make_shared<RunLog>();
    log->Create((logDir.path() + "/run.txt").toStdString());
    settings.m_logFile = log;

    page = new Processdlg(context, opener.get(), sessions);
    opener->ShowNextPage(page);
  }
  QTableWidget* Report() { return Control<QTableWidget>(page, gui::kReportListId); }
  QProgressBar* Progress() { return Control<QProgressBar>(page, gui::kRunProgressId); }
  // The spy is attached before the click, so a RunEnded that fires quickly is still caught.
  // Returns true only if the signal came within 30 s and no worker is left.
  bool RunAndWait() {
    QSignalSpy ended(page, &Processdlg::RunEnded);
    Click(page, gui::kRunTaskId);
    return ended.wait(30000) && !page->HasActiveWorker();
  }
  // The idle look: Stop and the progress bar hidden, Run Task, Back and Close usable.
  bool LooksIdle() {
    return Control(page, gui::kRunStopId)->isHidden() && Progress()->isHidden() && Enabled(page, gui::kRunTaskId) &&
           Enabled(page, gui::kRunBackId) && Enabled(page, gui::kCloseButtonId) && page->Running() == 0;
  }
  // Drops the log's first two lines as its header; the min keeps a shorter log from going out of
  // range.
  std::vector<std::string> LogLinesAfterHeader() {
    auto lines = testing::ReadLogLines(settings.m_logFile->Path());
    lines.erase(lines.begin(), lines.begin() + std::min<size_t>(2, lines.size()));
    return lines;
  }

  QTemporaryDir logDir;
  Processdlg* page = nullptr;
};

// For bigCopies = 40: Big has 39 duplicates and 39 × 100 / 1024 = 3 kb. Inbox has 1 duplicate of
// 100 bytes, shown in bytes because it is under 1 kb. The PST totals are 39 + 1 = 40 items and
// 4000 / 1024 = 3 kb. The folder count of 3 is the number of selected paths.
std::vector<std::string> ExpectedReport(int bigCopies) {
  const std::string big = std::to_string(bigCopies - 1), bigSize = std::to_string((bigCopies - 1) * 100 / 1024) + " kb";
  return {"Duplicate Removing process starts:   Mar-06-2024_02-05-09-PM)",
          "Comparison criteria: Subject,Sender Email",
          "Search scope: Search Duplicate Items in Same Folder",
          "Date range: All Time",
          "/mem/mail.pst is processing.",
          "File Size(Bytes):  4096",
          "Total number of folders found in source pst file: 3",
          kTop + "\\Big folder is processing....",
          "Total number of emails in folder: " + std::to_string(bigCopies),
          "Number of duplicate items found: " + big,
          "Size of duplicate items found in Folder: " + bigSize,
          kTop + "\\Gone folder is processing....",
          "This folder could not be found in the file: nothing in it was examined.",
          kTop + "\\Inbox folder is processing....",
          "Total number of emails in folder: 3",
          "Number of duplicate items found: 1",
          "Size of duplicate items found in Folder: 100 (bytes)",
          "Total number of duplicate items found in PST:\t" + std::to_string(bigCopies),
          "Total size of duplicate items found in PST:\t" + std::to_string(bigCopies * 100 / 1024) + " kb",
          "Quillmere process completed successfully."};
}

}  // namespace

class ProcessPageTest : public QObject {
  Q_OBJECT
 private slots:
  void opensIdleWithTheHintRow();
  void longLinesAreShownWholeWithASideScrollBar();
  void theDuplicatesOfTheRunAreListedSortedFilteredAndExported();
  void reportGoesToTheListAndTheLogAndASecondRunAppends();
  void stopAsksAndYesEndsTheRunWithTheTotalsSoFar_data();
  void stopAsksAndYesEndsTheRunWithTheTotalsSoFar();
  void refusesToCloseOrGoBackWhileRunning();
  void failedRunsEndIdle_data();
  void failedRunsEndIdle();
  void newFileModeMakesTheFileAfterTheTotals_data();
  void newFileModeMakesTheFileAfterTheTotals();
  void theReviewTicksOnlyWhatTheStepCanActOn();
  void theReviewDecidesWhatIsActedOn_data();
  void theReviewDecidesWhatIsActedOn();
};

void ProcessPageTest::opensIdleWithTheHintRow() {
  RunPage f;
  QCOMPARE(f.Report()->columnCount(), 1);
  QCOMPARE(f.Report()->horizontalHeaderItem(0)->text(), QString("Process"));
  // The hint row is the only line before any run.
  QCOMPARE(f.page->ReportLines(), std::vector<std::string>{"Click Run Task button to start the process"});
  QVERIFY(f.LooksIdle());
  QCOMPARE(f.page->windowTitle(), QString("Velmora Quillmere-x64 v19.0"));
  // The single column starts 400 px wide.
  QCOMPARE(f.Report()->columnWidth(0), 400);
}

void ProcessPageTest::theDuplicatesOfTheRunAreListedSortedFilteredAndExported() {
  RunPage f(4);  // Big: three duplicates; Inbox: one
  // Disabled before any run, enabled once a run has found duplicates.
  QVERIFY(!WizardFixture::Enabled(f.page, gui::kRunDuplicatesId));
  QVERIFY(f.RunAndWait());
  QVERIFY(WizardFixture::Enabled(f.page, gui::kRunDuplicatesId));

  const std::string exported = (f.logDir.path() + "/inbox.csv").toStdString();
  // Queued answer for the fake save dialog, used by OnExport.
  f.fakes.fileDialogs.saveAnswers.push_back(exported);
  QStringList folders, shownSubjects;
  std::vector<detect::DuplicateRow> shown;
  bool written = false;
  // Replaces the modal loop, so the dialog is inspected and closed here instead of blocking.
  // Dialogs of other types return 0 at once.
  f.context.runModal = [&](QDialog& dialog) {
    auto* list = qobject_cast<gui::DuplicatesDlg*>(&dialog);
    if (!list) return 0;
    // Rows are read through the view's model, so the sort and filter below change what the loops
    // see.
    QAbstractItemModel* model = list->View()->model();
    // In the order found: the three in Big, then the one in Inbox.
    for (int r = 0; r < model->rowCount(); ++r) folders << model->index(r, 1).data().toString();
    // Sorted by subject, descending; then only Inbox's.
    list->View()->sortByColumn(2, Qt::DescendingOrder);
    for (int r = 0; r < model->rowCount(); ++r) shownSubjects << model->index(r, 2).data().toString();
    list->FilterByFolder(QString::fromStdString(kTop + "\\Inbox"));
    shown = list->ShownRows();
    written = list->OnExport();
    return 0;
  };
  WizardFixture::Click(f.page, gui::kRunDuplicatesId);

  const QString big = QString::fromStdString(kTop + "\\Big"), inbox = QString::fromStdString(kTop + "\\Inbox");
  QCOMPARE(folders, (QStringList{big, big, big, inbox}));
  // Descending by subject, so "big" sorts before "a".
  QCOMPARE(shownSubjects, (QStringList{"big", "big", "big", "a"}));
  QCOMPARE(shown.size(), size_t(1));
  QCOMPARE(shown[0].file, std::string(kFile));
  QCOMPARE(shown[0].record.subject, std::string("a"));
  QCOMPARE(shown[0].record.senderEmail, std::string("ann@example.com"));
  QVERIFY(written);
  std::ifstream in(exported, std::ios::binary);
  const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  QCOMPARE(csv, detect::DuplicatesCsv(shown));
  // No ".part" file is left beside the finished export.
  QVERIFY(!std::filesystem::exists(exported + ".part"));

  // A place that cannot be written is told, and nothing is left there.
  f.fakes.fileDialogs.saveAnswers.push_back((f.logDir.path() + "/missing/folder/list.csv").toStdString());
  f.context.runModal = [&](QDialog& dialog) {
    written = qobject_cast<gui::DuplicatesDlg*>(&dialog)->OnExport();
    return 0;
  };
  // Clears earlier prompts, so the comparison below sees only the export's message.
  f.TakePrompts();
  WizardFixture::Click(f.page, gui::kRunDuplicatesId);
  QVERIFY(!written);
  QCOMPARE(f.TakePrompts(), std::vector<std::string>{"The list of duplicates could not be written to " +
                                                     (f.logDir.path() + "/missing/folder/list.csv").toStdString() +
                                                     "."});
}

void ProcessPageTest::longLinesAreShownWholeWithASideScrollBar() {
  RunPage f;
  // A file whose path alone is far wider than the list.
  const std::string path = "/mem/" + std::string(200, 'x') + "/mail.pst";
  store::MailboxDescription box;
  box.folders.push_back({"Inbox", "IPF.Note", {Item("a", 2)}, {}});
  f.sessions.AddFile(path, box);
  f.settings.m_currentFile = path;
  f.settings.m_selectedFolders = {kTop + "\\Inbox"};
  // Waits until the page is exposed, so widths and scroll bars have real values.
  QVERIFY(QTest::qWaitForWindowExposed(f.page));
  QVERIFY(f.RunAndWait());

  QTableWidget* report = f.Report();
  const QString longest = QString::fromStdString(path + " is processing.");
  // Rows 0 to 4 are the hint, the start line and the three choice lines; row 5 is the file line.
  QCOMPARE(report->item(5, 0)->text(), longest);  // after the hint, the start line and three choices
  // The column has grown to the longest line, beyond the list's own width,
  // and the list scrolls sideways to show it.
  const int textWidth = report->fontMetrics().horizontalAdvance(longest);
  // On failure the message shows the actual column width.
  QVERIFY2(report->columnWidth(0) >= textWidth, qPrintable(QString::number(report->columnWidth(0))));
  QVERIFY(report->columnWidth(0) > report->viewport()->width());
  QVERIFY(report->horizontalScrollBar()->isVisible());
  // The scroll range must reach at least as far as the text extends past the viewport.
  QVERIFY(report->horizontalScrollBar()->maximum() >= textWidth - report->viewport()->width());
  // Each row's text is the whole line.
  for (int row = 0; row < report->rowCount(); ++row)
    QVERIFY(report->visualRect(report->model()->index(row, 0)).width() >=
            report->fontMetrics().horizontalAdvance(report->item(row, 0)->text()));
}

void ProcessPageTest::reportGoesToTheListAndTheLogAndASecondRunAppends() {
  RunPage f(40);
  QVERIFY(f.RunAndWait());
  std::vector<std::string> expected{"Click Run Task button to start the process"};
  const auto run = ExpectedReport(40);
  expected.insert(expected.end(), run.begin(), run.end());
  QCOMPARE(f.page->ReportLines(), expected);
  // The log gets the run's lines without the hint row.
  QCOMPARE(f.LogLinesAfterHeader(), run);
  QCOMPARE(f.TakePrompts(), std::vector<std::string>{"Quillmere process completed successfully."});
  QVERIFY(f.LooksIdle());

  // The second run's report goes below the first; its totals are its own.
  QVERIFY(f.RunAndWait());
  // A second run on the same page gives the same lines again, appended below; its totals are not
  // added to the first run's.
  expected.insert(expected.end(), run.begin(), run.end());
  QCOMPARE(f.page->ReportLines(), expected);
  auto twice = run;
  twice.insert(twice.end(), run.begin(), run.end());
  QCOMPARE(f.LogLinesAfterHeader(), twice);
  QVERIFY(f.LooksIdle());
}

void ProcessPageTest::stopAsksAndYesEndsTheRunWithTheTotalsSoFar_data() {
  QTest::addColumn<bool>("yes");
  QTest::newRow("Yes stops") << true;
  QTest::newRow("No goes on") << false;
}

void ProcessPageTest::stopAsksAndYesEndsTheRunWithTheTotalsSoFar() {
  QFETCH(bool, yes);
  // Large enough that the Stop lands in the middle of the Big folder.
  constexpr int kCopies = 20000;
  RunPage f(kCopies);
  // The answer to the stop question is queued before the run starts.
  f.fakes.prompter.answers.push_back(yes ? PromptAnswer::Yes : PromptAnswer::No);
  // Half way through the big folder, the user presses Stop.
  bool pressed = false;
  // Presses Stop once, when the progress first reaches 10000 of 20000. The page is the context
  // object, so the connection ends with the page.
  QObject::connect(f.Progress(), &QProgressBar::valueChanged, f.page, [&](int value) {
    if (!pressed && value >= kCopies / 2) {
      pressed = true;
      WizardFixture::Click(f.page, gui::kRunStopId);
    }
  });
  QVERIFY(f.RunAndWait());
  QVERIFY(pressed);

  const auto asked = f.fakes.prompter.Asked();
  // Only two prompts: the stop question, then the completion message.
  QCOMPARE(asked.size(), size_t(2));
  QCOMPARE(asked[0].text, std::string("Do you want to stop the running process."));
  QVERIFY(asked[0].icon == platform::PromptIcon::Information);
  QVERIFY(asked[0].buttons == platform::PromptButtons::YesNo);
  QCOMPARE(asked[1].text, std::string("Quillmere process completed successfully."));

  auto lines = f.page->ReportLines();
  // Drops the hint row.
  lines.erase(lines.begin());
  if (!yes) {
    QCOMPARE(lines, ExpectedReport(kCopies));
    return;
  }
  // The big folder's summary and the totals cover what was examined, and a
  // line before the totals says so; the folders after it get no line.
  lines.erase(lines.begin(), lines.begin() + 3);  // the choices
  QCOMPARE(lines.size(), size_t(12));
  QCOMPARE(lines[4], kTop + "\\Big folder is processing....");
  QCOMPARE(lines[5], "Total number of emails in folder: " + std::to_string(kCopies));
  const std::string prefix = "Number of duplicate items found: ";
  QVERIFY(lines[6].rfind(prefix, 0) == 0);
  const int found = std::stoi(lines[6].substr(prefix.size()));
  // At least 9999 (half the copies, minus the one original) and fewer than the 19999 of a full
  // run.
  QVERIFY2(found >= kCopies / 2 - 1 && found < kCopies - 1, lines[6].c_str());
  QVERIFY(lines[7].rfind("Size of duplicate items found in Folder: ", 0) == 0);
  QCOMPARE(lines[8], std::string("The run was stopped by the user: the totals below cover only the items examined "
                                 "before the stop."));
  QCOMPARE(lines[9], "Total number of duplicate items found in PST:\t" + std::to_string(found));
  // For example, found = 12000 gives 1200000 / 1024 = 1171 kb.
  QCOMPARE(lines[10], "Total size of duplicate items found in PST:\t" + std::to_string(found * 100 / 1024) + " kb");
  QCOMPARE(lines[11], std::string("Quillmere process completed successfully."));
  QVERIFY(f.LooksIdle());
}

void ProcessPageTest::refusesToCloseOrGoBackWhileRunning() {
  RunPage f;
  struct Seen {
    bool stopVisible, runTaskEnabled, backEnabled, closeEnabled, pageStillShown;
    int running;
  };
  std::optional<Seen> seen;
  std::vector<std::string> promptsWhileRunning;
  // While the first folder's line is being added, the user tries every way out.
  QObject::connect(f.Report()->model(), &QAbstractItemModel::rowsInserted, f.page, [&] {
    if (seen) return;
    auto* page = f.page;
    seen = Seen{!WizardFixture::Control(page, gui::kRunStopId)->isHidden(), WizardFixture::Enabled(page, gui::kRunTaskId),
                WizardFixture::Enabled(page, gui::kRunBackId), WizardFixture::Enabled(page, gui::kCloseButtonId), false,
                page->Running()};
    // Three ways out: the cross, reject and OnBack. The check below expects two refusal prompts,
    // one each for the cross and reject.
    WizardFixture::Click(page, gui::kCrossButtonId);
    page->reject();  // the window system's close request
    page->OnBack();
    seen->pageStillShown = page->isVisible();
    promptsWhileRunning = f.TakePrompts();
  });
  QVERIFY(f.RunAndWait());
  QVERIFY(seen);
  QVERIFY(seen->stopVisible && !seen->runTaskEnabled && !seen->backEnabled && !seen->closeEnabled);
  QCOMPARE(seen->running, 1);
  QVERIFY(seen->pageStillShown);
  const std::string refusal = "Please stop the running process before closing the application";
  QCOMPARE(promptsWhileRunning, (std::vector<std::string>{refusal, refusal}));
  // No exit was requested.
  QVERIFY(!f.fakes.processExit.exitStatus);

  // Once the run has ended, the cross asks whether to close (No here).
  f.TakePrompts();
  // After the run the cross asks whether to close; the answer here does not close.
  WizardFixture::Click(f.page, gui::kCrossButtonId);
  QCOMPARE(f.TakePrompts(), std::vector<std::string>{"Do you want to close the application?"});
  WizardFixture::Click(f.page, gui::kRunBackId);
  // Back now leaves the page and shows the opener.
  QVERIFY(!f.page->isVisible() && f.opener->isVisible());
}

void ProcessPageTest::failedRunsEndIdle_data() {
  QTest::addColumn<QString>("fault");  // an operation planned to fail, "version", "missing" or "not a pst"
  QTest::addColumn<QStringList>("lastLines");
  QTest::addColumn<QString>("message");
  const QString noSession = "Please register redemption.dll to continue the saving process.";
  const QString noReader =
      "Please install MS Outlook(2000,2003,2007,2010 or higher version) and configured it properly on your "
      "system to run application.";
  const QString corrupt = "PST file is corrupt, repair it to process Quillmere application.";
  // The value names an operation that the session's fault plan makes fail on every call.
  QTest::newRow("no store session") << "CreateStoreSession" << QStringList{noSession} << noSession;
  QTest::newRow("no reader") << "version" << QStringList{noReader} << noReader;
  const QString missing = "Cannot read the file /mem/other.pst: No such file or directory.";
  // A missing file still gets its processing and size lines before the error.
  QTest::newRow("the file does not exist")
      << "missing" << QStringList{"/mem/other.pst is processing.", "File Size(Bytes):  4096", missing} << missing;
  QTest::newRow("a readable file that is not a PST")
      << "not a pst" << QStringList{"<file> is processing.", "File Size(Bytes):  4096", corrupt} << corrupt;
}

void ProcessPageTest::failedRunsEndIdle() {
  QFETCH(QString, fault);
  QFETCH(QStringList, lastLines);
  QFETCH(QString, message);
  RunPage f;
  if (fault == "version")
    f.sessions.SetMailClientVersion("");
  else if (fault == "missing")
    f.settings.m_currentFile = "/mem/other.pst";
  else if (fault == "not a pst") {
    f.settings.m_currentFile = (f.logDir.path() + "/notes.pst").toStdString();
    // A text file given a .pst name.
    std::ofstream(f.settings.m_currentFile) << "Dear all,\n";
    // The real temporary path replaces the placeholder in the expected lines.
    lastLines.replaceInStrings("<file>", QString::fromStdString(f.settings.m_currentFile));
  } else
    f.sessions.Faults().Fail(fault.toStdString(), store::FaultPlan::Mode::kAlways);
  QVERIFY(f.RunAndWait());
  auto lines = f.page->ReportLines();
  // At least the expected tail plus the hint row.
  QVERIFY(lines.size() >= size_t(lastLines.size()) + 1);
  QStringList tail;
  // Compares only the last lines, as many as expected.
  for (size_t i = lines.size() - size_t(lastLines.size()); i < lines.size(); ++i)
    tail << QString::fromStdString(lines[i]);
  QCOMPARE(tail, lastLines);
  QCOMPARE(f.TakePrompts(), std::vector<std::string>{message.toStdString()});
  QVERIFY(f.LooksIdle());
}

void ProcessPageTest::newFileModeMakesTheFileAfterTheTotals_data() {
  QTest::addColumn<bool>("previewRoute");
  QTest::addColumn<QString>("destination");  // %1 stands for a folder of the test's own
  // The same folder with and without a trailing slash, then a path that names a file.
  QTest::newRow("preview route") << true << "%1/out";
  QTest::newRow("Process route") << false << "%1/out/";
  QTest::newRow("a file is no folder") << true << "%1/mail.pst";
}

// Output mode 1 on a file our writer made: the new file's lines follow the
// file's totals, or a destination that is no folder refuses the run before
// the file is read.
void ProcessPageTest::newFileModeMakesTheFileAfterTheTotals() {
  QFETCH(bool, previewRoute);
  QFETCH(QString, destination);
  RunPage f;
  const QString dir = f.logDir.path();
  QDir(dir).mkdir("out");
  const std::string source = (dir + "/mail.pst").toStdString();
  {
    // Three equal messages give 2 duplicates and 1 item to copy.
    pst::PstWriter writer(source, {pst::FileFormat::kUnicode, "Mail"});
    const pst::FolderId inbox = writer.AddFolder(writer.TopOfPersonalFolders(), "Inbox");
    pst::Message m;
    m.subject = "lunch";
    m.senderEmail = "ann@example.com";
    m.body = "Noon?";
    for (int i = 0; i < 3; ++i) writer.AddMessage(inbox, m);
    writer.Finish();
  }
  // A page over the reader's store, which reads real files. f.page is repointed so RunAndWait and
  // LooksIdle act on this page.
  store::FastSessionFactory fast;
  auto* page = new Processdlg(f.context, f.opener.get(), fast);
  f.opener->ShowNextPage(page);
  f.page = page;
  f.settings.m_previewMode = previewRoute;
  f.settings.m_currentFile = source;
  f.settings.m_selectedFolders = {"\\\\Mail\\Top of Personal Folders\\Inbox"};
  f.settings.m_files = {{source, "1"}};
  // Mode 1 is "Make New PST File(s)".
  f.settings.m_outputMode = 1;
  f.settings.m_newPstFolder = destination.arg(dir).toStdString();
  f.settings.m_addToProfile = 0;
  QVERIFY(f.RunAndWait());
  auto lines = page->ReportLines();
  lines.erase(lines.begin());
  const auto prompts = f.TakePrompts();
  QVERIFY(f.LooksIdle());
  // The refusal is the only report line and the only prompt, so the file is never read.
  if (destination.endsWith("mail.pst")) {
    const std::string refusal = "The folder for new PST files is not a folder: " + f.settings.m_newPstFolder;
    QCOMPARE(lines, std::vector<std::string>{refusal});
    QCOMPARE(prompts, std::vector<std::string>{refusal});
    return;
  }
  const auto totals = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("Total size of duplicate items found in PST:", 0) == 0;
  });
  QVERIFY(totals != lines.end() && totals + 1 != lines.end());
  // The new file is named after the source with "-deduplicated" added, inside the destination
  // folder.
  const std::string made = (dir + "/out/mail-deduplicated.pst").toStdString();
  const std::vector<std::string> tail(totals + 1, lines.end());
  QCOMPARE(tail, (std::vector<std::string>{"New PST file: " + made, "Number of items copied to the new PST file: 1",
                                           "Number of duplicate items left out: 2",
                                           "Number of duplicate items kept because their content differs: 0",
                                           "Quillmere process completed successfully."}));
  QVERIFY(QFile::exists(QString::fromStdString(made)));
  QCOMPARE(prompts, std::vector<std::string>{"Quillmere process completed successfully."});
}

// Inbox of a file our writer made: "lunch" three times the same, and "Re:
// lunch" twice from the same sender saying different things. By subject and
// sender there are three duplicates: two pass the content check, one
// ("One?") is kept because its content differs.
std::string WriteLunchFile(const QString& dir) {
  // Grouped by subject and sender: the three "lunch" give 2 duplicates with equal bodies, and the
  // two "Re: lunch" give 1 whose body differs.
  const std::string source = (dir + "/mail.pst").toStdString();
  pst::PstWriter writer(source, {pst::FileFormat::kUnicode, "Mail"});
  const pst::FolderId inbox = writer.AddFolder(writer.TopOfPersonalFolders(), "Inbox");
  const std::pair<const char*, const char*> messages[] = {
      {"lunch", "Noon?"}, {"Re: lunch", "Noon?"}, {"lunch", "Noon?"}, {"Re: lunch", "One?"}, {"lunch", "Noon?"}};
  for (const auto& [subject, body] : messages) {
    pst::Message m;
    m.subject = subject;
    m.senderEmail = "ann@example.com";
    m.body = body;
    // Every message gets the same submit time.
    m.submitTimeUtc = 1709715600;
    writer.AddMessage(inbox, m);
  }
  writer.Finish();
  return source;
}

// The subjects in a file's Inbox, sorted, as our reader's store gives them.
QStringList SubjectsIn(const std::string& path) {
  // Opens the file through the reader's store. If the store, the Inbox or its items cannot be had,
  // it returns {"unreadable"}, so a comparison fails visibly.
  store::FastSessionFactory fast;
  auto session = fast.CreateStoreSession();
  QStringList subjects;
  auto pst = session->OpenPstStore(path);
  auto folder = pst ? session->GetFolderFromPath("\\\\Mail\\Top of Personal Folders\\Inbox") : nullptr;
  auto items = folder ? folder->GetItemsOrRaise() : nullptr;
  if (!items) return {"unreadable"};
  // Items are numbered from 1 through the count.
  for (int32_t i = 1; i <= items->GetCountOrRaise(); ++i) subjects << QString::fromStdString(items->GetItem(i)->GetSubject());
  subjects.sort();
  return subjects;
}

QByteArray BytesOf(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // An empty array when the file cannot be opened.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The review's ticks, one by one and for the rows a folder filter shows: a
// duplicate the step was not given (its folder's scan ended) can never be
// ticked, so Apply cannot reach it.
void ProcessPageTest::theReviewTicksOnlyWhatTheStepCanActOn() {
  RunPage f;
  // A row with known == false gets nid 0, cannot be chosen, carries the scan-ended note and is
  // never ticked.
  const auto row = [](const std::string& folder, uint32_t nid, detect::ContentCheck check, bool known) {
    detect::ReviewRow r;
    r.duplicate.file = "/mail/a.pst";
    r.duplicate.record.folderPath = folder;
    r.duplicate.record.subject = std::to_string(nid);
    r.nid = known ? nid : 0;
    r.check = check;
    r.canBeChosen = known;
    r.ticked = known && check == detect::ContentCheck::kSame;
    if (!known) r.checkNote = detect::kFolderScanEndedNote;
    return r;
  };
  gui::ReviewDlg review(f.context, "/mail/a.pst", "Delete Permanently", true,
                        {row("Inbox", 1, detect::ContentCheck::kSame, true),
                         row("Inbox", 2, detect::ContentCheck::kDiffers, true),
                         row("Archive", 3, detect::ContentCheck::kNotCompared, false),
                         row("Archive", 4, detect::ContentCheck::kSame, true)});
  using Chosen = std::unordered_set<uint32_t>;
  // Only rows 1 and 4 are kSame and known, so only they start ticked.
  QCOMPARE(review.Chosen(), (Chosen{1, 4}));
  review.FilterByFolder("Archive");
  QCOMPARE(review.View()->model()->rowCount(), 2);
  // Index 0 counts among the shown rows, so under the Archive filter it is the row for item 3.
  QVERIFY(!review.SetTicked(0, true));  // the one whose folder's scan ended
  // Unticks item 4; item 3 cannot change.
  review.SetShownTicked(false);
  QCOMPARE(review.Chosen(), (Chosen{1}));
  review.FilterByFolder(QString::fromUtf8(gui::kAllFoldersText));
  // Ticks 1, 2 and 4; item 3 stays unticked.
  review.SetShownTicked(true);
  QCOMPARE(review.Chosen(), (Chosen{1, 2, 4}));
  // Shown row 1 is item 2.
  QVERIFY(review.SetTicked(1, false));
  QCOMPARE(review.Chosen(), (Chosen{1, 4}));
  QCOMPARE(review.findChild<QLabel*>("count")->text(), QString("2 of 4 duplicate item(s) ticked."));
}

void ProcessPageTest::theReviewDecidesWhatIsActedOn_data() {
  QTest::addColumn<int>("outputMode");
  QTest::addColumn<QString>("answer");  // "apply", "untick and apply", "cancel"
  // Two output modes times three answers gives six rows.
  for (int mode : {1, 2})
    for (const char* answer : {"apply", "untick and apply", "cancel"})
      QTest::newRow(qPrintable(QStringLiteral("mode %1, %2").arg(mode).arg(answer))) << mode << QString(answer);
}

// Both output modes open the review before they act: every duplicate with
// the content check's result, the passing ones ticked. Apply acts on the
// ticked ones only (an unticked one stays in the new file, or in place);
// Cancel leaves no new file and the original's bytes as they were.
void ProcessPageTest::theReviewDecidesWhatIsActedOn() {
  QFETCH(int, outputMode);
  QFETCH(QString, answer);
  RunPage f;
  const QString dir = f.logDir.path();
  QDir(dir).mkdir("out");
  const std::string source = WriteLunchFile(dir);
  const QByteArray before = BytesOf(source);
  store::FastSessionFactory fast;
  auto* page = new Processdlg(f.context, f.opener.get(), fast);
  f.opener->ShowNextPage(page);
  f.page = page;
  f.settings.m_previewMode = true;
  f.settings.m_currentFile = source;
  f.settings.m_selectedFolders = {"\\\\Mail\\Top of Personal Folders\\Inbox"};
  f.settings.m_outputMode = outputMode;
  f.settings.m_newPstFolder = (dir + "/out").toStdString();
  // The action is Delete Permanently.
  f.settings.m_action = 0;
  f.settings.m_actionText = "Delete Permanently";

  QStringList ticks, checks, subjects;
  std::vector<detect::ReviewRow> shown;
  const std::string exported = (dir + "/review.csv").toStdString();
  f.fakes.fileDialogs.saveAnswers.push_back(exported);
  int reviews = 0;
  // Counts the review dialogs, reads column 0's tick, column 4's subject and column 1's check for
  // each row, then answers. Any other dialog is rejected.
  f.context.runModal = [&](QDialog& dialog) {
    auto* review = qobject_cast<gui::ReviewDlg*>(&dialog);
    if (!review) return int(QDialog::Rejected);
    ++reviews;
    QAbstractItemModel* model = review->View()->model();
    for (int r = 0; r < model->rowCount(); ++r) {
      ticks << (model->index(r, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? "x" : "-");
      subjects << model->index(r, 4).data().toString();
      checks << model->index(r, 1).data().toString();
    }
    if (answer == "cancel") return int(QDialog::Rejected);
    if (answer == "untick and apply") {
      // The last "lunch" stays; the list with its tick goes to a file.
      if (!review->SetTicked(2, false)) return int(QDialog::Rejected);
      shown = review->ShownRows();
      if (!review->OnExport()) return int(QDialog::Rejected);
    }
    return int(QDialog::Accepted);
  };
  QVERIFY(f.RunAndWait());
  QCOMPARE(reviews, 1);
  QCOMPARE(subjects, (QStringList{"lunch", "Re: lunch", "lunch"}));
  // The differing "Re: lunch" starts unticked.
  QCOMPARE(ticks, (QStringList{"x", "-", "x"}));
  QCOMPARE(checks, (QStringList{"same content", "content differs", "same content"}));
  // The review is the one confirmation: no question box before the action.
  for (const auto& asked : f.fakes.prompter.Asked()) QVERIFY(asked.buttons != platform::PromptButtons::YesNo);
  // After the run, the list of duplicates tells what became of each.
  QStringList outcomes;
  for (const auto& row : page->Duplicates()) outcomes << QString::fromStdString(row.outcome);
  // The outcome wording depends on the mode.
  const QString acted = outputMode == 1 ? "left out of the new file" : "acted on";
  const QString kept = outputMode == 1 ? "kept in the new file: " : "left as it is: ";
  const QString differs = kept + "its content differs from the item it repeats";
  if (answer == "cancel")
    QCOMPARE(outcomes, QStringList(3, outputMode == 1 ? "no new file was made"
                                                      : "left as it is: the file was not changed"));
  else if (answer == "apply")
    QCOMPARE(outcomes, (QStringList{acted, differs, acted}));
  else
    QCOMPARE(outcomes, (QStringList{acted, differs, kept + "it was not ticked in the review"}));

  auto lines = page->ReportLines();
  const auto totals = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("Total size of duplicate items found in PST:", 0) == 0;
  });
  QVERIFY(totals != lines.end());
  const std::vector<std::string> tail(totals + 1, lines.end());
  // Backups sit beside the source, named with this prefix.
  const QStringList backups = QDir(dir).entryList({"mail.pst.quillmere-backup-*"});
  const std::string made = (dir + "/out/mail-deduplicated.pst").toStdString();
  if (answer == "cancel") {
    QCOMPARE(tail, (std::vector<std::string>{"No action was applied to the duplicate items.",
                                             "Quillmere process completed successfully."}));
    // Cancel leaves no new file, no backup and the source bytes unchanged.
    QVERIFY(QDir(dir + "/out").isEmpty());
    QVERIFY(backups.isEmpty());
    QCOMPARE(BytesOf(source), before);
    return;
  }
  const bool untick = answer == "untick and apply";
  // Apply removes 2 of 5 items, leaving 3. Unticking keeps one more "lunch", leaving 4.
  const QStringList left = untick ? QStringList{"Re: lunch", "Re: lunch", "lunch", "lunch"}
                                  : QStringList{"Re: lunch", "Re: lunch", "lunch"};
  const std::string byUser = "Number of duplicate items kept because they were not ticked in the review: 1";
  std::vector<std::string> expected;
  if (outputMode == 1) {
    // In mode 1 the copied count is the size of left, and the source file keeps its bytes.
    expected = {"New PST file: " + made, "Number of items copied to the new PST file: " + std::to_string(left.size()),
                "Number of duplicate items left out: " + std::string(untick ? "1" : "2"),
                "Number of duplicate items kept because their content differs: 1"};
    QCOMPARE(SubjectsIn(made), left);
    QCOMPARE(BytesOf(source), before);
  } else {
    // In mode 2 exactly one backup exists; it holds the original bytes and the source keeps only
    // left.
    QCOMPARE(backups.size(), 1);
    expected = {"Backup of the original PST file: " + (dir + "/" + backups[0]).toStdString(),
                "Action on duplicate items: Delete Permanently",
                "Number of duplicate items acted on: " + std::string(untick ? "1" : "2"),
                "Number of duplicate items kept because their content differs: 1"};
    QCOMPARE(SubjectsIn(source), left);
    QCOMPARE(BytesOf((dir + "/" + backups[0]).toStdString()), before);
  }
  // The unticked line appears only when a row was unticked.
  if (untick) expected.push_back(byUser);
  expected.push_back("Quillmere process completed successfully.");
  QCOMPARE(tail, expected);
  if (untick) {
    std::ifstream in(exported, std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QCOMPARE(csv, detect::ReviewCsv(shown));
    // The export starts with its header and the first ticked row, lines end in CRLF, and a later
    // row is unticked.
    QVERIFY(csv.rfind("Ticked,File,Folder,Subject,Sender,Sent,Size,Repeats item,Repeats item in folder,Content check"
                      "\r\nyes,",
                      0) == 0);
    QVERIFY(csv.find("\r\nno,") != std::string::npos);
  }
}

QTEST_MAIN(ProcessPageTest)
#include "process_page_test.moc"
