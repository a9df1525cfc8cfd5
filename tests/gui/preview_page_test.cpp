// The preview page: loading a sample file into the fields and the tree,
// handing the ticked folders on, the refusals while loading, and the three
// loading failures.
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/gui/placeholder_page.h"
#include "controls/gui/xhtml_tree.h"
#include "preview/gui/preview_dlg.h"
#include "store/libpff/libpff_store.h"
#include "store/memory/memory_store.h"
#include "tests/gui/shell_fixture.h"

using namespace quillmere;
using controls::CXHtmlTree;
using controls::kNoItem;
using controls::kTreeRoot;
using controls::TreeItem;

namespace {

// init checks this path before every test, so all tests are skipped when it is absent, including
// those that use only the memory store.
const std::string kOutlookSample = std::string(QM_SAMPLES_DIR) + "/outlook.pst";
// Compared as raw UTF-8 bytes with the tree's item text.
const char* kUnicodeInbox = "\xE6\x94\xB6\xE4\xBB\xB6\xE7\xAE\xB1";

// Holds every session back until released: the page stays in its loading
// state as long as the test needs.
class GatedFactory : public store::StoreSessionFactory {
 public:
  // Wraps another factory. CreateStoreSession blocks the calling thread until Open is called, then
  // delegates to the inner factory.
  explicit GatedFactory(store::StoreSessionFactory& inner) : m_inner(inner) {}
  std::unique_ptr<store::StoreSession> CreateStoreSession() override {
    std::unique_lock lock(m_mutex);
    // The wait with a predicate returns at once if Open came first, and it ignores spurious
    // wake-ups.
    m_changed.wait(lock, [this] { return m_open; });
    return m_inner.CreateStoreSession();
  }
  // Once opened the gate stays open: later CreateStoreSession calls do not block.
  void Open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  store::StoreSessionFactory& m_inner;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Read and written only while m_mutex is held.
  bool m_open = false;
};

class NoSessionFactory : public store::StoreSessionFactory {
 public:
  // Always returns null, which drives the "no session" loading failure.
  std::unique_ptr<store::StoreSession> CreateStoreSession() override { return nullptr; }
};

// Inbox with two items and a 2024 subfolder, plus Outbox, under a mailbox shown as "Small".
store::MailboxDescription SmallMailbox() {
  store::MailboxDescription box;
  box.displayName = "Small";
  store::FolderDescription inbox{"Inbox", "IPF.Note", {}, {}};
  inbox.items.resize(2);
  inbox.folders.push_back({"2024", "IPF.Note", {}, {}});
  box.folders = {inbox, {"Outbox", "IPF.Note", {}, {}}};
  return box;
}

// A stand-in for the main window, and the preview page opened from it.
struct PreviewFixture {
  // The file is set before Open builds the page, because the page takes it from the settings.
  explicit PreviewFixture(const std::string& file) {
    f.settings.m_currentFile = file;
    main.show();
  }
  // The page is held in a QPointer, so p.page reads null once the page is deleted;
  // QTRY_VERIFY(!p.page) relies on this.
  preview::PreviewDlg* Open(store::StoreSessionFactory& sessions) {
    page = new preview::PreviewDlg(f.context, &main, sessions);
    main.ShowNextPage(page);
    return page;
  }
  // Reads the label whose object name is the numeric id.
  QString Field(int id) const { return page->findChild<QLabel*>(QString::number(id))->text(); }
  void Click(int id) { page->findChild<QPushButton*>(QString::number(id))->click(); }
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const auto& record : f.settings.m_folders) paths.push_back(record.path);
    return paths;
  }
  // Returns the first item in tree order whose text matches, or kNoItem if none does.
  TreeItem Find(const std::string& text) const {
    const auto& model = page->Tree().Model();
    for (TreeItem item = model.GetChildItem(kTreeRoot); item != kNoItem; item = model.NextItemInOrder(item))
      if (model.GetItemText(item) == text) return item;
    return kNoItem;
  }

  testing::ShellFixture f;
  gui::PlaceholderPage main{gui::kMainWindowTemplate, "main", f.context, nullptr};
  QPointer<preview::PreviewDlg> page;
};

}  // namespace

class PreviewPageTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    if (!std::filesystem::exists(kOutlookSample)) QSKIP("the sample files are missing");
  }

  void previewsTheSampleAndHandsOnTheTickedFolders() {
    PreviewFixture p(kOutlookSample);
    store::LibpffSessionFactory sessions;
    p.Open(sessions);
    // Filled before the worker starts, so shown even if loading fails.
    QCOMPARE(p.page->FileNameText(), QString::fromStdString(kOutlookSample));
    p.page->WaitForWorker();

    // Values expected from the outlook.pst sample.
    QCOMPARE(p.Field(preview::kFileSizeId), QString("271360"));
    QCOMPARE(p.Field(preview::kFileTypeId), QString("UNICODE"));
    QCOMPARE(p.Field(preview::kTotalMailsId), QString("2"));
    QCOMPARE(p.Field(preview::kTotalFolderId), QString("22"));
    QVERIFY(!p.page->findChild<QProgressBar*>(QString::number(preview::kProgressId))->isVisible());
    QVERIFY(p.page->isVisible());
    // Showing the preview page hides the window it was opened from.
    QVERIFY(!p.main.isVisible());

    // Every folder is in the tree, ticked; every parent is open; the
    // non-Latin name is the item's own text.
    CXHtmlTree& tree = p.page->Tree();
    // The tree holds exactly one item per folder record in the settings.
    QCOMPARE(tree.Model().GetCount(), p.f.settings.m_folders.size());
    // From the first checked item onward every item must be checked, and every item with children
    // must be expanded.
    for (TreeItem item = tree.FirstCheckedItem(); item != kNoItem; item = tree.NextItemInOrder(item)) {
      QVERIFY(tree.IsItemChecked(item));
      if (tree.Model().ItemHasChildren(item)) QVERIFY(tree.QtItem(item)->isExpanded());
    }
    const TreeItem unicodeInbox = p.Find(kUnicodeInbox);
    QVERIFY(unicodeInbox != kNoItem);
    QCOMPARE(tree.QtItem(unicodeInbox)->text(0), QString::fromUtf8(kUnicodeInbox));

    // Untick one folder with the mouse, then Next.
    const TreeItem outbox = p.Find("Outbox");
    // Scrolled into view first, so the point from CheckBoxRect lies inside the viewport and the
    // click lands on the box.
    tree.scrollToItem(tree.QtItem(outbox));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.CheckBoxRect(outbox).center());
    QVERIFY(!tree.IsItemChecked(outbox));
    // A stale value, so the check below proves that Next replaces the selection rather than adding
    // to it.
    p.f.settings.m_selectedFolders = {"left over"};
    p.Click(preview::kNextId);

    std::vector<std::string> expected;
    // The expectation keeps m_folders order and drops Outbox and its two ancestors, which are only
    // partly ticked once Outbox is unticked.
    for (const std::string& path : p.Paths()) {
      // The unticked folder and its now partly ticked ancestors drop out.
      if (path.ends_with("\\Outbox") || path == "\\\\Personal Folders" ||
          path == "\\\\Personal Folders\\Top of Personal Folders")
        continue;
      expected.push_back(path);
    }
    QCOMPARE(p.f.settings.m_selectedFolders, expected);
    QVERIFY(p.page->NextPage() && p.page->NextPage()->isVisible());
    QVERIFY(!p.page->isVisible());
    QVERIFY(p.f.fakes.prompter.Texts().empty());
  }

  void buttonsRefuseWhileLoading_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("Next") << preview::kNextId;
    QTest::newRow("Back") << preview::kBackId;
    QTest::newRow("Close") << gui::kCloseButtonId;
    QTest::newRow("cross") << gui::kCrossButtonId;
    QTest::newRow("Cancel") << gui::kCancelButtonId;
  }
  // While the gate is closed the page stays loading (Running() == 1). Each of the five buttons
  // must give only the stop-running prompt, and the page must not move on or exit. The gate is
  // opened before WaitForWorker; otherwise the worker would wait forever and the test would hang.
  void buttonsRefuseWhileLoading() {
    QFETCH(int, button);
    PreviewFixture p("/mail/small.pst");
    store::MemoryStoreFactory memory;
    memory.AddFile("/mail/small.pst", SmallMailbox());
    GatedFactory gated(memory);
    p.Open(gated);
    QCOMPARE(p.page->Running(), 1);
    p.Click(button);
    QCOMPARE(p.f.fakes.prompter.Texts(), std::vector<std::string>{preview::kStopRunningText});
    QVERIFY(p.page->isVisible());
    QVERIFY(!p.page->NextPage());
    QVERIFY(!p.f.fakes.processExit.exitStatus);
    gated.Open();
    p.page->WaitForWorker();
    QCOMPARE(p.page->Running(), 0);
  }

  // The worker hands folders to the tree in runs without waiting for each;
  // still, once the page stops loading, every folder is in the tree (the
  // last, shorter run too) and a Next at that moment hands all of them on.
  void treeIsCompleteTheMomentLoadingEnds() {
    // 150 top folders, and each with i % 3 == 0 (50 of them) gets a Sub, so 200 mailbox folders in
    // all.
    store::MailboxDescription box;
    box.displayName = "Many";
    for (int i = 0; i < 150; ++i) {
      box.folders.push_back({"Folder " + std::to_string(i), "IPF.Note", {}, {}});
      if (i % 3 == 0) box.folders.back().folders.push_back({"Sub", "IPF.Note", {}, {}});
    }
    PreviewFixture p("/mail/many.pst");
    store::MemoryStoreFactory memory;
    memory.AddFile("/mail/many.pst", box);
    p.Open(memory);
    while (p.page->Running() == 1) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCOMPARE(p.page->Tree().Model().GetCount(), p.f.settings.m_folders.size());
    p.Click(preview::kNextId);
    QCOMPARE(p.f.settings.m_selectedFolders, p.Paths());
    // Waits for the worker so that it has finished before the fixture is destroyed.
    p.page->WaitForWorker();
  }

  void nextWithNothingTickedStays() {
    PreviewFixture p("/mail/small.pst");
    store::MemoryStoreFactory memory;
    memory.AddFile("/mail/small.pst", SmallMailbox());
    p.Open(memory);
    p.page->WaitForWorker();
    CXHtmlTree& tree = p.page->Tree();
    // Unticking the first child of the root is expected to untick the whole tree, so Next has
    // nothing to hand on.
    tree.SetItemCheck(tree.Model().GetChildItem(kTreeRoot), false);
    p.Click(preview::kNextId);
    QCOMPARE(p.f.fakes.prompter.Texts(), std::vector<std::string>{"Please select folder(s) to continue the process."});
    QVERIFY(p.f.settings.m_selectedFolders.empty());
    QVERIFY(p.page->isVisible());
    QVERIFY(!p.page->NextPage());
  }

  // Next, Back on the scope page, another choice, Next: only the second
  // choice is handed on.
  void secondNextReplacesTheSelection() {
    PreviewFixture p("/mail/small.pst");
    store::MemoryStoreFactory memory;
    memory.AddFile("/mail/small.pst", SmallMailbox());
    p.Open(memory);
    p.page->WaitForWorker();
    p.Click(preview::kNextId);
    QCOMPARE(p.f.settings.m_selectedFolders, p.Paths());
    QPointer<QWidget> first = p.page->NextPage();
    // "1101" is the scope page's Back, which returns to this page.
    first->findChild<QPushButton*>("1101")->click();  // the scope page's Back
    QVERIFY(p.page->isVisible());

    CXHtmlTree& tree = p.page->Tree();
    // Everything is unticked, then only Outbox is ticked, so exactly one path is expected.
    tree.SetItemCheck(tree.Model().GetChildItem(kTreeRoot), false);
    tree.SetItemCheck(p.Find("Outbox"), true);
    p.Click(preview::kNextId);
    QCOMPARE(p.f.settings.m_selectedFolders,
             std::vector<std::string>{"\\\\Small\\Top of Personal Folders\\Outbox"});
    QVERIFY(p.page->NextPage() != first);
    // The first next page is deleted later through the event loop; QTRY_VERIFY runs the loop until
    // the QPointer reads null.
    QTRY_VERIFY(!first);
  }

  void backReturnsToTheMainWindowAndEndsThePage() {
    PreviewFixture p("/mail/small.pst");
    store::MemoryStoreFactory memory;
    memory.AddFile("/mail/small.pst", SmallMailbox());
    p.Open(memory);
    p.page->WaitForWorker();
    p.f.settings.m_selectedFolders = {"kept"};
    p.Click(preview::kBackId);
    QVERIFY(p.main.isVisible());
    QTRY_VERIFY(!p.page);
    QCOMPARE(p.f.settings.m_selectedFolders, std::vector<std::string>{"kept"});
    // Back keeps the loaded folder records and leaves the earlier selection untouched.
    QCOMPARE(p.f.settings.m_folders.size(), size_t(7));
  }

  void loadingFailures_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("A: no session") << "session" << QString::fromStdString(preview::WrongConfigurationText());
    QTest::newRow("B: no reader") << "version"
                                  << "Please install MS Outlook(2000,2003,2007,2010 or higher version) and "
                                     "configured it properly on your system to run application.";
    QTest::newRow("C: not a PST") << "open" << "PST file is corrupt, repair it to process Quillmere application.";
    QTest::newRow("no such file") << "missing" << "Cannot read the file <path>: No such file or directory.";
  }
  void loadingFailures() {
    QFETCH(QString, failure);
    QFETCH(QString, message);
    // A file that is there but no PST the store can open, a file that is
    // not there, or a file in memory.
    QTemporaryDir dir;
    // "open" and "missing" use a real path in the temporary folder; the other two use the memory
    // path.
    QString path = "/mail/small.pst";
    if (failure == "open" || failure == "missing") path = dir.filePath("small.pst");
    if (failure == "open") {
      QFile file(path);
      // The file is closed when QFile goes out of scope, leaving a zero-byte file.
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    message.replace("<path>", path);
    PreviewFixture p(path.toStdString());
    store::MemoryStoreFactory memory;
    // Only "session" and "version" put the mailbox in memory; "open" and "missing" have no memory
    // file at that path.
    if (failure != "open" && failure != "missing") memory.AddFile(path.toStdString(), SmallMailbox());
    // An empty mail client version triggers the no-reader message.
    if (failure == "version") memory.SetMailClientVersion("");
    NoSessionFactory none;
    // The cast gives both branches of the conditional one reference type.
    p.Open(failure == "session" ? static_cast<store::StoreSessionFactory&>(none) : memory);
    p.page->WaitForWorker();
    QCOMPARE(p.f.fakes.prompter.Texts(), std::vector<std::string>{message.toStdString()});
    QCOMPARE(p.f.fakes.prompter.Asked().front().caption, std::string(kApplicationTitle));
    // Each failure ends the page with result 1 and shows the main window again.
    QCOMPARE(p.page->result(), 1);
    QVERIFY(!p.page->isVisible());
    QVERIFY(p.main.isVisible());
    QCOMPARE(p.page->Running(), 0);
    QCOMPARE(p.page->FileNameText(), path);
    // The folder count stays empty because loading stopped before it was filled.
    QCOMPARE(p.Field(preview::kTotalFolderId), QString());
  }

  void layoutFollowsTheTemplate() {
    PreviewFixture p("/mail/small.pst");
    store::MemoryStoreFactory memory;
    memory.AddFile("/mail/small.pst", SmallMailbox());
    p.Open(memory);
    p.page->WaitForWorker();
    const auto& units = p.page->Units();
    // The expected sizes are in template units, converted through the page's own Units().
    QCOMPARE(p.page->size(), units.Size(533, 359));
    QCOMPARE(p.page->findChild<CXHtmlTree*>("1009")->geometry(), units.Rect(17, 62, 204, 249));
    QCOMPARE(p.page->findChild<QProgressBar*>("1005")->geometry(), units.Rect(4, 321, 526, 10));
    QCOMPARE(p.page->findChild<QPushButton*>("1015")->geometry(), units.Rect(321, 339, 65, 16));
    QCOMPARE(p.page->findChild<QPushButton*>("1016")->geometry(), units.Rect(392, 339, 65, 16));
    QCOMPARE(p.page->findChild<QPushButton*>("1016")->toolTip(), QString("Next"));
    QCOMPARE(p.page->windowTitle(), QString(kApplicationTitle));
    QCOMPARE(p.page->findChildren<QGroupBox*>().size(), 2);
  }
};

QTEST_MAIN(PreviewPageTest)
#include "preview_page_test.moc"
