// The main window driven through its control ids, with the fakes answering
// the dialogs and message boxes.
#include <QSignalSpy>
#include <QTest>

#include "app/gui/main_window.h"
#include "tests/gui/main_window_fixture.h"

using namespace quillmere;
using testing::MainWindowFixture;
using testing::Q;
using platform::PromptAnswer;

namespace {

// Notices and the guard question are compared as exact texts, so any change to the window's
// wording has to be made here too. kIntegrity opens every add, even one the dialog cancels, as the
// cancel rows of addLoop_data expect.
constexpr const char* kIntegrity = "Please make sure that pst file is not password protected and corrupted.";
// Shown once for each chosen name that does not exist, so two missing names give it twice after
// kIntegrity.
constexpr const char* kNotValid = "Selected file is not valid.";
// Shown by Preview and Process on a non-empty list before any running mail client is looked for,
// even when the process list cannot be read.
constexpr const char* kOutlookNotice = "Make sure to close all the instance of Microsoft outlook before proceeding.";
// Preview and Process on an empty list show only this, and the process list is not read at all.
constexpr const char* kAddPst = "Please add pst file(s) in list to continue the application.";
// Asked once for each process whose name matches; a Yes ends that process before the next one is
// asked about.
constexpr const char* kGuardQuestion =
    "Microsoft Outlook instance is running.Do you want to close the Microsoft Outlook Instance?";

}  // namespace

// Each slot builds its own fixture, so no state carries from one slot to the next. A _data slot
// feeds rows to the slot of the same name, which runs once per row.
class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void startsWithAnEmptyListAndAFreshLog();
  void logCreationFailureIsReportedAndTheWindowStaysUsable();
  void addLoop_data();
  void addLoop();
  void stopInTheMiddleOfAddingKeepsTheRowsAdded();
  void buttonsRefuseWhileAWorkerRuns();
  void searchFindsPstAndOstFilesDepthFirst();
  void searchCancelledOrNotAFolderChangesNothing();
  void removeFileRemovesEverySelectedRow();
  void removeRefusals_data();
  void removeRefusals();
  void removeAllEmptiesTheListWithoutAsking();
  void previewAndProcessRefuseAnEmptyList_data();
  void previewAndProcessRefuseAnEmptyList();
  void previewWithoutSelectionOpensNothing();
  void previewOpensThePageForTheFirstSelectedRow();
  void processHandsOverEveryRowInOrder();
  void guardAsksOncePerMailClientProcess();
};

// A fresh window has the starting status text, an empty two-column list, its working controls
// hidden and no box shown.
void MainWindowTest::startsWithAnEmptyListAndAFreshLog() {
  MainWindowFixture f;
  QCOMPARE(f.Status(), QString("Select pst file(s) to continue the process...."));
  QCOMPARE(f.List()->rowCount(), 0);
  QCOMPARE(f.List()->horizontalHeaderItem(0)->text(), QString("File Name"));
  QCOMPARE(f.List()->horizontalHeaderItem(1)->text(), QString("File Size(Bytes)"));
  QCOMPARE(f.List()->columnWidth(0), 400);
  QVERIFY(!f.WorkingControlsShown());
  // No box at start: the log was made without trouble.
  QVERIFY(f.fakes.prompter.Asked().empty());

  // Named after the clock's time, on the desktop, header only: 308 bytes.
  QCOMPARE(Q(f.settings.m_logFilePath),
           Q(f.fakes.desktopFolder.path) + "/VelmoraQuillmere_log_6-3-2024-14-5-9.txt");
  // The log is read as raw bytes. It opens with the UTF-16 little-endian byte-order mark, and
  // LogLines is empty because the header does not count as a logged line.
  const QByteArray bytes = f.LogBytes();
  QCOMPARE(bytes.size(), 308);
  QCOMPARE(bytes.left(2), QByteArray("\xFF\xFE", 2));
  QVERIFY(f.LogLines().isEmpty());
}

void MainWindowTest::logCreationFailureIsReportedAndTheWindowStaysUsable() {
  // ShellFixture is used so that the desktop can be blocked before the window is built.
  testing::ShellFixture f;
  // The desktop is a file, so the log cannot be made in it.
  QFile blocker(f.desktop.filePath("Desktop"));
  // Opening for writing makes an empty file with that name. It is closed at once, since only its
  // existence matters.
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The constructor itself makes the log, so the failure box comes up during construction and is
  // owned by the window.
  gui::CQuillmereDlg window(f.context);
  QCOMPARE(f.fakes.prompter.Texts(), std::vector<std::string>{"Log File Cannot be created"});
  QCOMPARE(f.fakes.prompter.Asked()[0].owner, static_cast<const void*>(&window));
  // No log file is held, yet the path stays set.
  QVERIFY(!f.settings.m_logFile);
  // The path is still known for the close flow.
  QVERIFY(Q(f.settings.m_logFilePath).endsWith("/Desktop/VelmoraQuillmere_log_6-3-2024-14-5-9.txt"));
}

// Rows in listedBefore are added through the dialog first. Their boxes and log lines are left out
// of the comparison.
void MainWindowTest::addLoop_data() {
  // Names are relative to the files folder; "!" marks a name that does not exist.
  QTest::addColumn<QStringList>("listedBefore");
  QTest::addColumn<bool>("confirm");
  QTest::addColumn<QStringList>("chosen");
  QTest::addColumn<QStringList>("rowsAfter");
  QTest::addColumn<QStringList>("noticesOfTheAdd");
  // Expected log lines are relative names, except the total lines, which are compared as they
  // stand.
  QTest::addColumn<QStringList>("logLinesOfTheAdd");
  QTest::addColumn<QString>("status");

  // Each new file is logged as it is added, then the total of rows in the list.
  QTest::newRow("two new files") << QStringList{} << true << QStringList{"a.pst", "b.pst"}
                                 << QStringList{"a.pst", "b.pst"} << QStringList{kIntegrity}
                                 << QStringList{"a.pst", "b.pst", "Total number of files: [2]"}
                                 << "Total number of files: [2]";
  // The already-listed a.pst is skipped with no box and no log line. The missing name gives
  // kNotValid. Only b.pst is logged, and the total counts both rows.
  QTest::newRow("existing, missing and already listed")
      << QStringList{"a.pst"} << true << QStringList{"a.pst", "!gone.pst", "b.pst"}
      << QStringList{"a.pst", "b.pst"} << QStringList{kIntegrity, kNotValid}
      << QStringList{"b.pst", "Total number of files: [2]"} << "Total number of files: [2]";
  // Joined to the root, which ends in "/", "/a.pst" gives a doubled slash. Once it is repaired, it
  // matches the listed a.pst and is skipped, while "sub//c.pst" becomes sub/c.pst.
  QTest::newRow("a doubled separator is repaired before the duplicate test")
      << QStringList{"a.pst"} << true << QStringList{"/a.pst", "sub//c.pst"}
      << QStringList{"a.pst", "sub/c.pst"} << QStringList{kIntegrity}
      << QStringList{"sub/c.pst", "Total number of files: [2]"} << "Total number of files: [2]";
  // The duplicate test is case-sensitive. A.pst and a.pst are both made on disk and become two
  // rows.
  QTest::newRow("another letter case is another file")
      << QStringList{"a.pst"} << true << QStringList{"A.pst"} << QStringList{"a.pst", "A.pst"}
      << QStringList{kIntegrity} << QStringList{"A.pst", "Total number of files: [2]"}
      << "Total number of files: [2]";
  // With no file added, nothing at all is logged, not even a total. The status ends empty instead
  // of keeping the starting text.
  QTest::newRow("only missing names") << QStringList{} << true << QStringList{"!x.pst", "!y.pst"}
                                      << QStringList{} << QStringList{kIntegrity, kNotValid, kNotValid}
                                      << QStringList{} << "";
  // A cancelled dialog still shows the integrity notice first. With no rows, no total is logged
  // and the status is emptied.
  QTest::newRow("cancel with no rows") << QStringList{} << false << QStringList{} << QStringList{}
                                       << QStringList{kIntegrity} << QStringList{} << "";
  // With rows already present, a cancel logs the total again and puts it in the status.
  QTest::newRow("cancel with rows") << QStringList{"a.pst"} << false << QStringList{} << QStringList{"a.pst"}
                                    << QStringList{kIntegrity} << QStringList{"Total number of files: [1]"}
                                    << "Total number of files: [1]";
}

void MainWindowTest::addLoop() {
  QFETCH(QStringList, listedBefore);
  QFETCH(bool, confirm);
  QFETCH(QStringList, chosen);
  QFETCH(QStringList, rowsAfter);
  QFETCH(QStringList, noticesOfTheAdd);
  QFETCH(QStringList, logLinesOfTheAdd);
  QFETCH(QString, status);
  MainWindowFixture f;
  // The root keeps its trailing slash so that relative names join onto it directly.
  const QString root = f.files.path() + "/";
  // A leading "!" is stripped, and the path it names is never made on disk.
  auto full = [&](QString name) { return name.startsWith("!") ? root + name.mid(1) : root + name; };
  // Every file that exists is 1234 bytes long, and the size column is checked against that below.
  for (const char* name : {"a.pst", "b.pst", "A.pst", "sub/c.pst"}) f.MakeFile(name, 1234);

  if (!listedBefore.isEmpty()) {
    std::vector<std::string> names;
    for (const auto& n : listedBefore) names.push_back(full(n).toStdString());
    f.AddThroughDialog(names);
  }
  // The log length and the prompt record are taken only after the pre-listing, so the checks cover
  // only the add under test.
  const int logBefore = f.LogLines().size();
  f.fakes.prompter.Clear();

  if (confirm) {
    std::vector<std::string> names;
    for (const auto& n : chosen) names.push_back(full(n).toStdString());
    f.AddThroughDialog(names);
  } else {
    // No names are queued for the fake dialog, so it cancels. The test waits for any worker so
    // that the checks see the finished state.
    f.Click(1000);  // the fake dialog cancels
    f.WaitForWorker();
  }

  QStringList expectedRows;
  for (const auto& r : rowsAfter) expectedRows << root + r;
  QCOMPARE(f.Rows(), expectedRows);
  // Rows(1) is the size column, which holds the byte count as text.
  for (const auto& size : f.Rows(1)) QCOMPARE(size, QString("1234"));
  QCOMPARE(f.Prompts(), noticesOfTheAdd);
  QStringList expectedLog;
  for (const auto& l : logLinesOfTheAdd) expectedLog << (l.startsWith("Total") ? l : root + l);
  QCOMPARE(f.LogLines().mid(logBefore), expectedLog);
  QCOMPARE(f.Status(), status);
  QVERIFY(!f.WorkingControlsShown());
  // No worker is still counted as running once the add has ended.
  QCOMPARE(f.window->Running(), 0);
  // The dialog offers PST files first, then offline folder files, then
  // both, several at once, with no owner window.
  const auto& request = f.fakes.fileDialogs.openRequests.back();
  QCOMPARE(request.filters, (std::vector<std::string>{"PST File(s) (*.pst)", "Offline Folder File(s) (*.ost)",
                                                      "PST and Offline Folder File(s) (*.pst *.ost)"}));
  // The open dialog has no owner, unlike the folder browser, which the window owns.
  QCOMPARE(request.owner, nullptr);
}

void MainWindowTest::stopInTheMiddleOfAddingKeepsTheRowsAdded() {
  MainWindowFixture f;
  const auto a = f.MakeFile("a.pst"), b = f.MakeFile("b.pst");
  bool workingWhileAsked = false;
  // While the notice about the missing name is up, the user presses Stop and answers Yes.
  f.fakes.prompter.responder = [&](const platform::Prompt& p) -> std::optional<PromptAnswer> {
    if (p.text == kNotValid) {
      // This is captured while the notice is up, which shows that the add is still on its worker
      // with the working controls shown.
      workingWhileAsked = f.WorkingControlsShown() && f.window->Running() == 1;
      // Stop is pressed from inside the box, so the stop question is asked while the notice is
      // still open.
      f.Click(1006);
    }
    if (p.text == "Do you want to stop the running process.") {
      // A wrong icon or button set answers No, so the add goes on and the row and log checks fail.
      if (p.icon != platform::PromptIcon::Information || p.buttons != platform::PromptButtons::YesNo)
        return PromptAnswer::No;
      return PromptAnswer::Yes;
    }
    return std::nullopt;
  };
  // a.pst is added before the missing name holds the worker. After the Yes, b.pst is never
  // reached.
  f.AddThroughDialog({a, f.Missing("gone.pst"), b});

  QVERIFY(workingWhileAsked);
  QCOMPARE(f.Rows(), QStringList{Q(a)});
  QCOMPARE(f.Prompts(), (QStringList{kIntegrity, kNotValid, "Do you want to stop the running process."}));
  // A stopped add still logs the total of the rows it kept.
  QCOMPARE(f.LogLines(), (QStringList{Q(a), "Total number of files: [1]"}));
  QCOMPARE(f.Status(), QString("Total number of files: [1]"));
  QVERIFY(!f.WorkingControlsShown());
}

void MainWindowTest::buttonsRefuseWhileAWorkerRuns() {
  MainWindowFixture f;
  const auto a = f.MakeFile("a.pst");
  // Remove File, Remove All and Process all refuse with the same remove text.
  const struct {
    int id;
    const char* notice;
  } refusing[] = {{1000, "Please stop the running process to add file(s) in the list."},
                  {1001, "Please stop the running process to search pst files"},
                  {1002, "Please stop the running process to remove file(s) from the list."},
                  {1003, "Please stop the running process to remove file(s) from the list."},
                  {1051, "Please stop the running process to remove file(s) from the list."}};
  QStringList seen;
  bool previewAccepted = false;
  // The notice for the missing name keeps the add's worker running, so every click here happens
  // while it runs.
  f.fakes.prompter.responder = [&](const platform::Prompt& p) -> std::optional<PromptAnswer> {
    if (p.text != kNotValid) return std::nullopt;
    // The hook is removed first, so the boxes raised by the clicks below do not re-enter it.
    f.fakes.prompter.responder = nullptr;
    for (const auto& r : refusing) {
      // The record is cleared before each click and joined with "|", so an extra box shows up as a
      // mismatch.
      f.fakes.prompter.Clear();
      f.Click(r.id);
      seen << f.Prompts().join("|");
    }
    // Preview does not look at the running flag: it goes on to its page.
    f.SelectRows({0});
    f.Click(1008);
    previewAccepted = f.window->PreviewPage() != nullptr;
    // Ok closes the notice, and the add then finishes.
    return PromptAnswer::Ok;
  };
  f.AddThroughDialog({a, f.Missing("gone.pst")});

  QStringList expected;
  for (const auto& r : refusing) expected << r.notice;
  QCOMPARE(seen, expected);
  QVERIFY(previewAccepted);
  QCOMPARE(f.Rows(), QStringList{Q(a)});
  // No folder browser was opened, so Search refused before asking for a folder.
  QVERIFY(f.fakes.fileDialogs.folderRequests.empty());
}

void MainWindowTest::searchFindsPstAndOstFilesDepthFirst() {
  MainWindowFixture f;
  QTemporaryDir outside;
  const QString root = f.files.path();
  // Only names whose last extension is pst or ost, in any case, are found. That includes ".pst"
  // and files in hidden folders, but not "c.pst.bak", "f.ost.old", or the bare "pst" and "ost".
  for (const char* name : {"A.PST", "b.pst", ".pst", "c.pst.bak", "pst", ".hidden/d.pst", "sub/deeper/e.Pst",
                           "sub/notes.txt", "sub/offline.OST", "f.ost.old", "ost"})
    f.MakeFile(name, 77);
  // This file can be reached only through the link, so finding it would mean the link was
  // followed.
  std::ofstream((outside.path() + "/elsewhere.pst").toStdString()) << "x";
  // A link back to the top (a loop) and a link to a folder outside: neither is followed.
  QVERIFY(QFile::link(root, root + "/sub/loop"));
  QVERIFY(QFile::link(outside.path(), root + "/outside"));
  f.MakeFile("listed.pst");
  // listed.pst is in the list before the search, which must skip it as already listed. It stays
  // the first row.
  f.AddThroughDialog({f.Missing("listed.pst")});
  const int logBefore = f.LogLines().size();

  // The browser's answer comes with white space around it.
  f.fakes.fileDialogs.folderAnswers.push_back("  " + root.toStdString() + " \t");
  f.Click(1001);
  f.WaitForWorker();

  const QStringList found{root + "/A.PST", root + "/b.pst", root + "/.pst", root + "/.hidden/d.pst",
                          root + "/sub/deeper/e.Pst", root + "/sub/offline.OST"};
  QStringList rows = f.Rows();
  QCOMPARE(rows.takeFirst(), root + "/listed.pst");
  // The order among siblings depends on the directory listing, so the rows are compared as a set.
  // The count is checked apart from the set to catch a row added twice.
  QCOMPARE(QSet<QString>(rows.begin(), rows.end()), QSet<QString>(found.begin(), found.end()));
  QCOMPARE(rows.size(), found.size());
  // Searched files are 77 bytes long; the other size belongs to listed.pst, made with MakeFile's
  // default.
  for (const auto& size : f.Rows(1)) QVERIFY(size == "77" || size == "10");
  // Each new row is logged as it is added, in the list's order; then the total.
  QCOMPARE(f.LogLines().mid(logBefore), rows + QStringList{"Total number of files: [7]"});
  QCOMPARE(f.Status(), QString("Total number of files: [7]"));
  QVERIFY(!f.WorkingControlsShown());
  const auto& request = f.fakes.fileDialogs.folderRequests.back();
  QCOMPARE(Q(request.title), QString("Select folder to search file(s)"));
  QCOMPARE(request.owner, static_cast<const void*>(f.window.get()));

  // Searching again finds only listed files: no rows, the total line again.
  f.fakes.fileDialogs.folderAnswers.push_back(root.toStdString());
  f.Click(1001);
  f.WaitForWorker();
  QCOMPARE(f.List()->rowCount(), 7);
  QCOMPARE(f.LogLines().mid(logBefore + 7), QStringList{"Total number of files: [7]"});
}

void MainWindowTest::searchCancelledOrNotAFolderChangesNothing() {
  MainWindowFixture f;
  const auto file = f.MakeFile("a.pst");
  f.AddThroughDialog({file});
  const QStringList logBefore = f.LogLines();
  // The answers are a cancelled browser, a path to a file, and a folder that does not exist. None
  // of them adds rows or log lines.
  for (std::optional<std::string> answer : {std::optional<std::string>(), std::optional(file),
                                            std::optional(f.Missing("no-such-folder"))}) {
    f.fakes.fileDialogs.folderAnswers.push_back(answer);
    f.Click(1001);
    f.WaitForWorker();
  }
  // Unlike a search of a real folder, these log nothing, not even the total.
  QCOMPARE(f.LogLines(), logBefore);
  QCOMPARE(f.Rows(), QStringList{Q(file)});
  QCOMPARE(f.Status(), QString("Total number of files: [1]"));
}

void MainWindowTest::removeFileRemovesEverySelectedRow() {
  MainWindowFixture f;
  std::vector<std::string> names;
  for (const char* n : {"0.pst", "1.pst", "2.pst", "3.pst", "4.pst"}) names.push_back(f.MakeFile(n));
  f.AddThroughDialog(names);
  const int logBefore = f.LogLines().size();

  // One click removes every selected row, here 0, 2 and 4, and leaves rows 1 and 3 in their order.
  f.SelectRows({0, 2, 4});
  f.Click(1002);
  QCOMPARE(f.Rows(), (QStringList{Q(names[1]), Q(names[3])}));
  QCOMPARE(f.Status(), QString("Total number of files: [2]"));
  QCOMPARE(f.LogLines().mid(logBefore), QStringList{"Total number of files: [2]"});

  f.SelectRows({0, 1});
  f.Click(1002);
  QCOMPARE(f.List()->rowCount(), 0);
  QCOMPARE(f.Status(), QString("Add files to continue the process."));
  // Emptying the list through Remove File logs nothing, whereas Remove All logs the status text.
  QCOMPARE(f.LogLines().size(), logBefore + 1);  // the last removal logs nothing
  // No confirmation is asked for a removal.
  QVERIFY(f.fakes.prompter.Texts().size() == 1);  // only the add's notice
}

void MainWindowTest::removeRefusals_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<bool>("withRows");
  QTest::addColumn<QString>("notice");
  // The empty-list texts of the two remove buttons differ in wording and in the final period.
  QTest::newRow("Remove File, empty list") << 1002 << false << "No file(s) is present in the list to remove.";
  QTest::newRow("Remove File, nothing selected") << 1002 << true << "No file(s) selected to remove.";
  QTest::newRow("Remove All, empty list") << 1003 << false << "No file is present in the list to remove";
}

void MainWindowTest::removeRefusals() {
  QFETCH(int, button);
  QFETCH(bool, withRows);
  QFETCH(QString, notice);
  MainWindowFixture f;
  if (withRows) f.AddThroughDialog({f.MakeFile("a.pst")});
  // The selection is cleared so that the nothing-selected row really has nothing selected.
  f.List()->clearSelection();
  const QStringList log = f.LogLines();
  const QString status = f.Status();
  f.fakes.prompter.Clear();
  f.Click(button);
  // A refusal shows one notice and leaves the rows, the log and the status as they were.
  QCOMPARE(f.Prompts(), QStringList{notice});
  QCOMPARE(f.List()->rowCount(), withRows ? 1 : 0);
  QCOMPARE(f.LogLines(), log);
  QCOMPARE(f.Status(), status);
}

void MainWindowTest::removeAllEmptiesTheListWithoutAsking() {
  MainWindowFixture f;
  f.AddThroughDialog({f.MakeFile("a.pst"), f.MakeFile("b.pst")});
  f.fakes.prompter.Clear();
  f.Click(1003);
  QCOMPARE(f.List()->rowCount(), 0);
  QVERIFY(f.fakes.prompter.Asked().empty());
  QCOMPARE(f.Status(), QString("Add files to continue the process."));
  // Remove All also logs its status text, which Remove File does not do when it empties the list.
  QCOMPARE(f.LogLines().last(), QString("Add files to continue the process."));
}

void MainWindowTest::previewAndProcessRefuseAnEmptyList_data() {
  QTest::addColumn<int>("button");
  QTest::newRow("Preview") << 1008;
  QTest::newRow("Process") << 1051;
}

void MainWindowTest::previewAndProcessRefuseAnEmptyList() {
  QFETCH(int, button);
  MainWindowFixture f;
  // A matching process is planted. The untouched namesAsked then shows that the empty-list check
  // comes before the process scan.
  f.fakes.processList.processes = {{10, "OUTLOOK.EXE"}};
  f.Click(button);
  QCOMPARE(f.Prompts(), QStringList{kAddPst});
  QVERIFY(f.fakes.processList.namesAsked.empty());
  QVERIFY(!f.window->PreviewPage() && !f.window->SearchOptionPage());
}

void MainWindowTest::previewWithoutSelectionOpensNothing() {
  MainWindowFixture f;
  f.AddThroughDialog({f.MakeFile("a.pst")});
  f.List()->clearSelection();
  f.fakes.prompter.Clear();
  f.window->show();
  f.Click(1008);
  // The guard's notice still comes, but without a selected row no page opens, no current file is
  // set and the window stays shown.
  QCOMPARE(f.Prompts(), QStringList{kOutlookNotice});
  QVERIFY(!f.window->PreviewPage());
  QVERIFY(f.settings.m_currentFile.empty());
  QVERIFY(f.window->isVisible());
}

void MainWindowTest::previewOpensThePageForTheFirstSelectedRow() {
  MainWindowFixture f;
  f.AddThroughDialog({f.MakeFile("a.pst", 5), f.MakeFile("b.pst", 66), f.MakeFile("c.pst", 777)});
  gui::WizardPage* made = nullptr;
  // The maker is replaced so that the test holds the page it builds, whose parent is the window.
  f.context.makePreviewPage = [&](gui::WizardPage& parent) {
    made = new gui::WizardPage(gui::kPreviewTemplate, f.context, &parent);
    return made;
  };
  f.window->show();
  // Selection order does not count: the first selected row in list order, row 1 (b.pst, 66 bytes),
  // is previewed.
  f.SelectRows({2, 1});
  f.Click(1008);

  QCOMPARE(Q(f.settings.m_currentFile), f.Rows()[1]);
  QCOMPARE(Q(f.settings.m_currentFileSize), QString("66"));
  QVERIFY(f.settings.m_previewMode);
  QVERIFY(made && f.window->PreviewPage() == made);
  QCOMPARE(made->parentWidget(), f.window.get());
  QVERIFY(made->isVisible());
  // While the page is shown, the main window is hidden.
  QVERIFY(!f.window->isVisible());
  // Back on a page shows the main window again, with its rows.
  made->ReturnToParent();
  QVERIFY(f.window->isVisible());
  QCOMPARE(f.List()->rowCount(), 3);
}

void MainWindowTest::processHandsOverEveryRowInOrder() {
  MainWindowFixture f;
  const auto b = f.MakeFile("b.pst", 2), a = f.MakeFile("a.pst", 1);
  f.AddThroughDialog({b, a, f.Missing("gone.pst")});
  // A stale file list and preview mode are set to show that Process replaces both.
  f.settings.m_previewMode = true;
  f.settings.m_files = {{"stale", "1"}};
  f.window->show();
  f.Click(1051);

  // The missing name never became a row, so only b and a are handed over, in the order they were
  // added.
  QCOMPARE(f.settings.m_files.size(), size_t(2));
  QCOMPARE(f.settings.m_files[0].path, b);
  QCOMPARE(f.settings.m_files[0].sizeText, std::string("2"));
  QCOMPARE(f.settings.m_files[1].path, a);
  QVERIFY(!f.settings.m_previewMode);
  // Without a maker the page is a placeholder on the search-option template.
  auto* page = f.window->SearchOptionPage();
  QVERIFY(page && page->TemplateId() == gui::kSearchOptionTemplate);
  QVERIFY(page->isVisible() && !f.window->isVisible());
}

void MainWindowTest::guardAsksOncePerMailClientProcess() {
  MainWindowFixture f;
  f.AddThroughDialog({f.MakeFile("a.pst")});
  f.SelectRows({0});
  // A name matches only when it equals outlook.exe in any letter case, so only 4711 and 4712
  // match. The longer or shorter names, the unnamed entry and process 0 do not.
  f.fakes.processList.processes = {{0, "outlook.exe"},      {4711, "OUTLOOK.EXE"}, {77, "outlook.exe.old"},
                                   {78, "outlook"},         {79, std::nullopt},   {4712, "Outlook.exe"},
                                   {80, "thunderbird"}};
  // 4711 gets the Yes and is ended. 4712 gets the No and is kept, so there are two questions and
  // one kill.
  f.fakes.prompter.answers = {PromptAnswer::Yes, PromptAnswer::No};
  // The journal is cleared so that its events start at the Preview click.
  f.fakes.journal.Clear();
  f.window->show();
  f.Click(1008);

  QCOMPARE(f.fakes.processKiller.killed, std::vector<int>{4711});
  std::vector<std::string> expected{std::string("ask: ") + kOutlookNotice, std::string("ask: ") + kGuardQuestion,
                                    "kill: 4711", std::string("ask: ") + kGuardQuestion};
  QCOMPARE(f.fakes.journal.Events(), expected);
  for (const auto& p : f.fakes.prompter.Asked())
    if (p.text == kGuardQuestion) {
      QCOMPARE(p.icon, platform::PromptIcon::Question);
      QCOMPARE(p.owner, static_cast<const void*>(f.window.get()));
    }
  // Process 0 is never looked at; the page opens whatever the answers were.
  QVERIFY(std::find(f.fakes.processList.namesAsked.begin(), f.fakes.processList.namesAsked.end(), 0) ==
          f.fakes.processList.namesAsked.end());
  QVERIFY(f.window->PreviewPage());

  // A process list that cannot be read: the notice only, and the page still opens.
  MainWindowFixture g;
  g.AddThroughDialog({g.MakeFile("a.pst")});
  // When the process list cannot be read, no guard question is asked, and Process still goes on to
  // its page.
  g.fakes.processList.failList = true;
  g.fakes.prompter.Clear();
  g.Click(1051);
  QCOMPARE(g.Prompts(), QStringList{kOutlookNotice});
  QVERIFY(g.window->SearchOptionPage());
}

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
