// quillmere-gallery: renders every page built so far to PNG files
// (offscreen), so each page can be looked at without a display.
//   quillmere-gallery [output folder]     (default: <build>/gallery)
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>

#include "app/gui/about_box.h"
#include "app/gui/image_button.h"
#include "app/gui/main_window.h"
#include "app/gui/placeholder_page.h"
#include "resources/artwork.h"
#include "resources/resource_table.h"
#include "tests/gui/shell_fixture.h"

#ifdef QM_GALLERY_WIZARD
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>

#include "detect/gui/duplicates_dlg.h"
#include "detect/gui/processdlg.h"
#include "detect/gui/review_dlg.h"
#include "options/gui/filter_dlg.h"
#include "options/gui/search_option_dlg.h"
#include "store/memory/memory_store.h"
#endif

#ifdef QM_GALLERY_PREVIEW
#include <QScrollBar>

#include "controls/gui/xhtml_tree.h"
#include "preview/gui/preview_dlg.h"
#include "store/libpff/libpff_store.h"
#endif

using namespace quillmere;

namespace {

// Shows the widget, lets Qt handle the pending show and layout events, grabs what it painted into
// <name>.png inside out, prints "wrote" or "FAILED" with the path, and hides it again. Callers AND
// every result into one flag, so a single failed picture makes the program exit with 1.
bool Save(QWidget& widget, const QDir& out, const QString& name) {
  widget.show();
  // The grab comes after this, so the picture shows the widget as shown and laid out rather than
  // as it was before the show was handled.
  QApplication::processEvents();
  const QString path = out.filePath(name + ".png");
  const bool ok = widget.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  // Hiding restores the state the caller had, so the same widget can be changed and saved again
  // under another name, as the scope, criteria and run pages are.
  widget.hide();
  return ok;
}

// Every picture of the resource table side by side, normal and hover looks.
// The lines of a one-file run up to its totals: the file's opening lines,
// then the Inbox with five duplicates.
template <size_t N>
void AppendInboxScan(gui::Processdlg& run, const char* const (&opening)[N], const std::string& top) {
  // N is the size of the caller's array, so the range loop walks exactly its opening lines in
  // order. The PST totals equal the Inbox's 5 items and 61 kb because the Inbox is the only folder
  // in this report.
  for (const char* line : opening) run.AppendReportLine(line);
  // top already holds the path down to Top of Personal Folders; adding "\\Inbox" gives the full
  // folder path the report line starts with.
  run.AppendReportLine(top + "\\Inbox folder is processing....");
  run.AppendReportLine("Total number of emails in folder: 47");
  run.AppendReportLine("Number of duplicate items found: 5");
  run.AppendReportLine("Size of duplicate items found in Folder: 61 kb");
  run.AppendReportLine("Total number of duplicate items found in PST:\t5");
  run.AppendReportLine("Total size of duplicate items found in PST:\t61 kb");
}

// Places every resource whose look is not Fixed as a 40x40 picture with its number below it,
// twelve to a row on a white sheet, and saves the sheet as artwork_buttons.png.
bool SaveArtworkSheet(const QDir& out) {
  QWidget sheet;
  sheet.setStyleSheet("background: white;");
  int x = 8, y = 8;
  for (const auto& entry : resources::AllResources()) {
    // Fixed-look entries are left off the sheet; only the other looks get a cell.
    if (entry.look == resources::Look::Fixed) continue;
    auto* picture = new QLabel(&sheet);
    picture->setPixmap(resources::LoadPixmap(entry.number, QSize(40, 40)));
    picture->setGeometry(x, y, 40, 40);
    // The number sits 2 px under its picture in a 14 px strip as wide as the picture, centred
    // below it.
    auto* number = new QLabel(QString::number(entry.number), &sheet);
    number->setGeometry(x, y + 42, 40, 14);
    number->setAlignment(Qt::AlignCenter);
    // Each cell is 48 px wide: the 40 px picture and an 8 px gap.
    x += 48;
    // Columns start at x = 8, 56, ..., 536. After the twelfth at 536, x becomes 584, which passes
    // 8 + 48*11 = 536, so the next picture opens a row 64 px lower (40 picture + 2 + 14 label + 8
    // gap).
    if (x > 8 + 48 * 11) {
      x = 8;
      y += 64;
    }
  }
  // 8 + 48*12 = 584 px is wide enough for twelve cells; y + 72 covers the row that starts at y and
  // leaves a bottom margin.
  sheet.resize(8 + 48 * 12, y + 72);
  return Save(sheet, out, "artwork_buttons");
}

#ifdef QM_GALLERY_WIZARD
// The scope, criteria and run pages as they open, and each in the state a
// user sees most: manual ranges listed, the original-file action with its
// folder name, a run half way and a finished report.
bool SaveWizardPages(testing::ShellFixture& f, const QDir& out) {
  // Collects every Save result for this group of pages.
  bool ok = true;
  // The memory-backed session factory that each wizard page is given.
  store::MemoryStoreFactory sessions;
  // Parent and opener for every page built below; it is never saved itself.
  gui::WizardPage opener(gui::kMainWindowTemplate, f.context, nullptr);

  // Saved once as it opens, then again after the manual ranges are added.
  gui::SearchOptionDlg scope(f.context, &opener, sessions);
  ok &= Save(scope, out, "search_option");
  // Controls are looked up by an object name that is their numeric id as text. This click switches
  // the scope to manual periods before any range is added.
  scope.findChild<QAbstractButton*>(QString::number(gui::kManualPeriodId))->click();
  auto* start = scope.findChild<QDateTimeEdit*>(QString::number(gui::kStartDateId));
  auto* end = scope.findChild<QDateTimeEdit*>(QString::number(gui::kEndDateId));
  // Each pair goes into the start and end fields and is then added, so the saved page lists two
  // ranges. The second ends on a leap day.
  for (const auto& [from, to] : {std::pair{QDate(2023, 1, 1), QDate(2023, 3, 31)},
                                 std::pair{QDate(2023, 10, 1), QDate(2024, 2, 29)}}) {
    start->setDate(from);
    end->setDate(to);
    scope.findChild<QAbstractButton*>(QString::number(gui::kAddRangeId))->click();
  }
  ok &= Save(scope, out, "search_option_manual");

  gui::FilterDlg criteria(f.context, &opener, sessions);
  ok &= Save(criteria, out, "criteria");
  // The remove-in-original choice comes first, so the action list and the folder name field below
  // are set in that mode.
  criteria.findChild<QAbstractButton*>(QString::number(gui::kRemoveInOriginalId))->click();
  criteria.findChild<QComboBox*>(QString::number(gui::kActionListId))->setCurrentIndex(4);
  criteria.findChild<QLineEdit*>(QString::number(gui::kFolderNameId))->setText("Duplicates");
  // The criterion buttons are addressed as offsets from kFirstCriterionId; + 6 picks the seventh.
  criteria.findChild<QAbstractButton*>(QString::number(gui::kFirstCriterionId + 6))->click();
  ok &= Save(criteria, out, "criteria_original");

  // Saved idle first, with no report lines yet.
  gui::Processdlg run(f.context, &opener, sessions);
  ok &= Save(run, out, "run");
  // Once the C++ escapes are read this is \\Personal Folders\Top of Personal Folders, the prefix
  // of every folder line in these reports.
  const std::string top = "\\\\Personal Folders\\Top of Personal Folders";
  // The same opening lines are passed to AppendInboxScan for the new-file and in-place reports
  // further down.
  const char* lines[] = {"Duplicate Removing process starts:   Mar-06-2024_02-05-09-PM)",
                         "/home/ann/Mail/archive 2019.pst is processing.", "File Size(Bytes):  13984768",
                         "Total number of folders found in source pst file: 4"};
  for (const char* line : lines) run.AppendReportLine(line);
  run.AppendReportLine(top + "\\Inbox folder is processing....");
  run.AppendReportLine("Total number of emails in folder: 47");
  run.AppendReportLine("Number of duplicate items found: 5");
  run.AppendReportLine("Size of duplicate items found in Folder: 61 kb");
  run.AppendReportLine(top + "\\Sent Items folder is processing....");
  run.AppendReportLine("Total number of emails in folder: 14");
  // SetButtons takes four flags. Here only the first is on while working, and the reverse set is
  // used once the run is done below.
  run.SetButtons({true, false, false, false});
  // The range 0..14 matches the 14 emails of Sent Items, so position 9 draws the bar about two
  // thirds full.
  run.SetProgressRange(0, 14);
  run.SetProgressPosition(9);
  run.SetProgressVisible(true);
  ok &= Save(run, out, "run_working");
  // Sent Items ends with 2 duplicates of 900 bytes, so the PST totals become 5 + 2 = 7 items and
  // 61 kb plus 900 bytes, shown as 62 kb.
  run.AppendReportLine("Number of duplicate items found: 2");
  run.AppendReportLine("Size of duplicate items found in Folder: 900 (bytes)");
  run.AppendReportLine("Total number of duplicate items found in PST:\t7");
  run.AppendReportLine("Total size of duplicate items found in PST:\t62 kb");
  run.AppendReportLine("Quillmere process completed successfully.");
  run.SetButtons({false, true, true, true});
  run.SetProgressVisible(false);
  ok &= Save(run, out, "run_done");

  // A run in "Make New PST File(s):" mode: the new file's lines follow the totals.
  gui::Processdlg made(f.context, &opener, sessions);
  // The Inbox has 5 duplicates: 4 are left out and 1 is kept because its content differs, so 47 −
  // 4 = 43 items are copied.
  AppendInboxScan(made, lines, top);
  made.AppendReportLine("New PST file: /home/ann/Mail/clean/archive 2019-deduplicated.pst");
  made.AppendReportLine("Number of items copied to the new PST file: 43");
  made.AppendReportLine("Number of duplicate items left out: 4");
  made.AppendReportLine("Number of duplicate items kept because their content differs: 1");
  made.AppendReportLine("Quillmere process completed successfully.");
  made.SetButtons({false, true, true, true});
  made.SetProgressVisible(false);
  ok &= Save(made, out, "run_new_file");

  // A long report over two files, with lines wider than the list, scrolled
  // down and sideways as a user reading it would.
  gui::Processdlg longRun(f.context, &opener, sessions);
  // A deep, long folder path, so that every folder line below is wider than the report list.
  const std::string projects = top + "\\Projects\\2019 Northern Region Tender (final, signed copies)";
  longRun.AppendReportLine("Duplicate Removing process starts:   Mar-06-2024_02-05-09-PM)");
  for (const char* line : {"Comparison criteria: Subject,Sender Email,Attachment files",
                           "Search scope: Search Duplicate Items in Same Folder",
                           "Date range: Wednesday, March 06, 2024 to Friday, March 08, 2024",
                           "Output: Make New PST File(s)", "Destination folder: /home/ann/Mail/cleaned/",
                           "Content check: a duplicate is left out only when its content equals the item it repeats"})
    longRun.AppendReportLine(line);
  for (const char* file : {"/home/ann/Mail/archives/correspondence with suppliers 2015-2019.pst",
                           "/home/ann/Mail/archive 2019.pst"}) {
    longRun.AppendReportLine(std::string(file) + " is processing.");
    longRun.AppendReportLine("File Size(Bytes):  13984768");
    longRun.AppendReportLine("Total number of folders found in source pst file: 12");
    // Twelve folders per file. Folder 7 ends on a read-error line and skips its duplicate lines
    // through the continue. Every other folder reports k % 4 duplicates and k * 3 kb, for example
    // 2 duplicates and 6 kb for k = 2.
    for (int k = 1; k <= 12; ++k) {
      longRun.AppendReportLine(projects + "\\Meeting notes " + std::to_string(k) + " folder is processing....");
      longRun.AppendReportLine("Total number of emails in folder: " + std::to_string(40 + k));
      if (k == 7) {
        longRun.AppendReportLine("The scan of this folder ended at a read error after 17 of 47 items; this folder "
                                 "is not in the totals.");
        continue;
      }
      longRun.AppendReportLine("Number of duplicate items found: " + std::to_string(k % 4));
      longRun.AppendReportLine("Size of duplicate items found in Folder: " + std::to_string(k * 3) + " kb");
    }
    longRun.AppendReportLine("Total number of duplicate items found in PST:\t18");
    longRun.AppendReportLine("Total size of duplicate items found in PST:\t234 kb");
  }
  longRun.AppendReportLine("Total number of duplicate items found in all PST files:\t36");
  longRun.AppendReportLine("Total size of duplicate items found in all PST files:\t468 kb");
  longRun.AppendReportLine("Quillmere process completed successfully.");
  // Shown before scrolling, so the list has its real size and scroll ranges when it is scrolled.
  longRun.show();
  auto* report = longRun.findChild<QTableWidget*>(QString::number(gui::kReportListId));
  report->scrollToBottom();
  // Half the horizontal maximum puts the view midway across the wide lines.
  report->horizontalScrollBar()->setValue(report->horizontalScrollBar()->maximum() / 2);
  ok &= Save(longRun, out, "run_long_report_scrolled");

  // The list of a run's duplicates, three thousand of them, sorted by size.
  std::vector<detect::DuplicateRow> rows;
  // Item ids step by 32 from 2097252, and each original id is 32 lower: row 0 is item 2097252
  // repeating 2097220. Days stay within 1..28, so every month gives a valid date. Sizes fall in
  // 2000..10999 (row 1: 2037). Every fourth row is in Archive\2023 and the rest are in the Inbox;
  // two rows in three share one sender.
  for (int i = 0; i < 3000; ++i) {
    detect::DuplicateRecord d;
    d.itemId = std::to_string(2097252 + 32 * i);
    d.subject = "Weekly figures, week " + std::to_string(1 + i % 52);
    d.senderEmail = i % 3 ? "ann.moreau@example.com" : "dana.whitfield@example.com";
    d.sentTime = OleDate::FromCivil({2024, 1 + i % 12, 1 + i % 28, 9, 15, 0});
    d.size = 2000 + (i * 37) % 9000;
    d.folderPath = top + (i % 4 ? "\\Inbox" : "\\Archive\\2023");
    d.originalItemId = std::to_string(2097220 + 32 * i);
    d.originalFolderPath = top + "\\Inbox";
    // Each row pairs the file path with its record and leaves the two remaining fields empty.
    rows.push_back({"/home/ann/Mail/archive 2019.pst", d, {}, {}});
  }
  gui::DuplicatesDlg list(f.context, std::move(rows));
  list.show();
  // The sort on column 5 is applied before the columns are fitted, so the widths match the rows as
  // shown.
  list.View()->sortByColumn(5, Qt::DescendingOrder);
  list.View()->resizeColumnsToContents();
  ok &= Save(list, out, "duplicates_list");

  // The review before the action, three thousand duplicates: every tenth
  // kept by the content check, a few not compared, one the user unticked.
  std::vector<detect::ReviewRow> review;
  // Built from ShownRows after the sort, so i counts positions in the sorted list, not the order
  // the rows were created in.
  for (const auto& row : list.ShownRows()) {
    detect::ReviewRow r;
    r.duplicate = row;
    // The item id string holds only the decimal digits made above, so stoul reads it back as the
    // number.
    r.nid = static_cast<uint32_t>(std::stoul(row.record.itemId));
    const int i = static_cast<int>(review.size());
    // The kDiffers test is made first: row 393 meets both 393 % 10 == 3 and 393 % 97 == 5 and is
    // marked kDiffers. Rows 5, 102, ... that meet only the second test are marked kNotCompared.
    r.check = i % 10 == 3 ? detect::ContentCheck::kDiffers
              : i % 97 == 5 ? detect::ContentCheck::kNotCompared
                            : detect::ContentCheck::kSame;
    r.canBeChosen = true;
    // Only kSame rows start ticked. Row 1 is kSame (1 % 10 and 1 % 97 are both 1) and is left
    // unticked as the user's one change.
    r.ticked = r.check == detect::ContentCheck::kSame && i != 1;
    review.push_back(std::move(r));
  }
  gui::ReviewDlg reviewDlg(f.context, "/home/ann/Mail/archive 2019.pst", "Move to deleted folder", true,
                           std::move(review));
  reviewDlg.show();
  reviewDlg.View()->resizeColumnsToContents();
  ok &= Save(reviewDlg, out, "review_dialog");

  // A run in "Remove Duplicates in original PST File(s):" mode after the
  // review: the backup, the action and its counts follow the totals.
  gui::Processdlg inPlace(f.context, &opener, sessions);
  // The five Inbox duplicates split as 3 acted on, 1 kept because its content differs and 1 kept
  // because it was unticked.
  AppendInboxScan(inPlace, lines, top);
  inPlace.AppendReportLine(
      "Backup of the original PST file: /home/ann/Mail/archive 2019.pst.quillmere-backup-20240306-140509");
  inPlace.AppendReportLine("Action on duplicate items: Move to deleted folder");
  inPlace.AppendReportLine("Number of duplicate items acted on: 3");
  inPlace.AppendReportLine("Number of duplicate items kept because their content differs: 1");
  inPlace.AppendReportLine("Number of duplicate items kept because they were not ticked in the review: 1");
  inPlace.AppendReportLine("Quillmere process completed successfully.");
  inPlace.SetButtons({false, true, true, true});
  inPlace.SetProgressVisible(false);
  ok &= Save(inPlace, out, "run_in_place");
  return ok;
}
#endif

#ifdef QM_GALLERY_PREVIEW
// The preview page after loading each sample named, as the user first sees
// it: every folder ticked and open, the tree scrolled to the top. For
// outlook.pst also with a folder unticked and the non-Latin one selected.
bool SavePreviewPages(testing::ShellFixture& f, const QDir& out) {
  bool ok = true;
  // Unlike the wizard pages, these pages read the real sample files.
  store::LibpffSessionFactory sessions;
  gui::PlaceholderPage opener(gui::kMainWindowTemplate, "main", f.context, nullptr);
  for (const char* sample : {"enron", "outlook"}) {
    const std::string file = std::string(QM_SAMPLES_DIR) + "/" + sample + ".pst";
    // A missing sample is reported and counted as a failure, and the next sample is still tried.
    if (!QFileInfo::exists(QString::fromStdString(file))) {
      std::printf("FAILED %s is missing\n", file.c_str());
      ok = false;
      continue;
    }
    // Set before the page is built, because the page takes its file from the settings.
    f.settings.m_currentFile = file;
    preview::PreviewDlg page(f.context, &opener, sessions);
    // Blocks until the loading worker has ended, so the picture shows the filled fields and tree.
    page.WaitForWorker();
    ok &= Save(page, out, QStringLiteral("preview_%1").arg(sample));
    // Only outlook gets the second picture.
    if (std::string(sample) != "outlook") continue;
    controls::CXHtmlTree& tree = page.Tree();
    const auto& model = tree.Model();
    // Walks every item in tree order, starting at the first child of the root, until kNoItem.
    for (controls::TreeItem item = model.GetChildItem(controls::kTreeRoot); item != controls::kNoItem;
         item = model.NextItemInOrder(item)) {
      const std::string& text = model.GetItemText(item);
      if (text == "Outbox") tree.SetItemCheck(item, false);
      // The item whose text equals this UTF-8 byte sequence is the non-Latin folder that gets
      // selected.
      if (text == "\xE6\x94\xB6\xE4\xBB\xB6\xE7\xAE\xB1") tree.SelectEnabledItem(item);
    }
    // Resets the sideways scroll, so the picture starts at the tree's left edge.
    tree.horizontalScrollBar()->setValue(0);
    ok &= Save(page, out, "preview_outlook_unticked");
  }
  return ok;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication is built, because Qt picks its platform plugin at that point;
  // offscreen lets the program run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The first argument, if any, is the output folder; otherwise QM_GALLERY_DIR from the build is
  // used.
  QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(QM_GALLERY_DIR));
  // Creates the output folder and any missing parents; nothing happens if it already exists.
  out.mkpath(".");
  bool ok = true;

  // One fixture serves every page; each page takes its context.
  testing::ShellFixture f;
  {
    // Built inside a block, so the main window and the temporary files are gone before the about
    // box is made.
    gui::CQuillmereDlg main(f.context);
    ok &= Save(main, out, "main_window");

    // A filled list while a search runs: rows, the progress bar and Stop.
    QTemporaryDir files;
    // One name sits in a subfolder and one has an upper-case extension.
    const char* names[] = {"Archive 2019.pst", "inbox.pst", "Projects/clients.pst", "old/backup.PST"};
    // "1004" is the object name of the file list; the names 1005 to 1007 below are the progress
    // bar, Stop and the status label.
    auto* list = main.findChild<QTableWidget*>("1004");
    for (const char* name : names) {
      const QString path = files.filePath(name);
      QDir().mkpath(QFileInfo(path).path());
      // Each file holds 271360 + 1024 × (name length) bytes of 'x'. For "inbox.pst" (9 characters)
      // that is 271360 + 9216 = 280576, which the size column then reads back through QFileInfo.
      std::ofstream(path.toStdString()) << std::string(271360 + 1024 * int(qstrlen(name)), 'x');
      const int row = list->rowCount();
      list->insertRow(row);
      list->setItem(row, 0, new QTableWidgetItem(path));
      list->setItem(row, 1, new QTableWidgetItem(QString::number(QFileInfo(path).size())));
    }
    // Row 1 is inbox.pst, the same file the status label names in the working picture.
    list->selectRow(1);
    main.findChild<QLabel*>("1007")->setText("Total number of files: [4]");
    ok &= Save(main, out, "main_window_files");
    main.findChild<QProgressBar*>("1005")->setRange(0, 4);
    main.findChild<QProgressBar*>("1005")->setValue(2);
    main.findChild<QProgressBar*>("1005")->show();
    main.findChild<QPushButton*>("1006")->show();
    main.findChild<QLabel*>("1007")->setText(files.filePath(names[1]));
    ok &= Save(main, out, "main_window_working");
  }
  {
    gui::CQuillmereAboutDlg about(f.context, nullptr);
    ok &= Save(about, out, "about_box");
  }
  // Pairs of a template id and a name; each becomes a PlaceholderPage saved as frame_<id>.png.
  const struct {
    int id;
    const char* name;
  } frames[] = {{129, "preview"}};
  for (const auto& frame : frames) {
    gui::PlaceholderPage page(frame.id, frame.name, f.context, nullptr);
    ok &= Save(page, out, QStringLiteral("frame_%1").arg(frame.id));
  }
#ifdef QM_GALLERY_PREVIEW
  ok &= SavePreviewPages(f, out);
#endif
#ifdef QM_GALLERY_WIZARD
  ok &= SaveWizardPages(f, out);
#endif
  ok &= SaveArtworkSheet(out);
  // Exits with 0 only when every Save and every sample check succeeded.
  return ok ? 0 : 1;
}
