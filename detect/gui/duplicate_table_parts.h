#pragma once
// What the list of a run's duplicates and the review before acting share:
// the cells of a duplicate's own record, and the sortable table view with
// its folder filter.
#include <QComboBox>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTableView>
#include <QVariant>

#include <set>
#include <string>

#include "detect/duplicate_csv.h"

namespace quillmere::gui {

inline constexpr const char* kAllFoldersText = "All folders";

// The record's columns, in the order both tables show them.
enum class RecordField { kFile, kFolder, kSubject, kSender, kSent, kSize, kRepeats, kRepeatsFolder };
inline constexpr int kRecordFieldCount = 8;

// The value a column sorts by: numbers for the size and the sent date.
inline constexpr int kDuplicateSortRole = Qt::UserRole;

// The cell of one field for the display, tooltip and sort roles; none for
// other roles.
QVariant RecordCell(const std::string& file, const detect::DuplicateRecord& record, RecordField field, int role);
const char* RecordHeader(RecordField field);

struct DuplicateTable {
  QSortFilterProxyModel* proxy = nullptr;
  QTableView* view = nullptr;
  QComboBox* folders = nullptr;  // "All folders", then each folder once
};

// A view over `model` through a sorting proxy, shown in the order the run
// found the rows until a header is clicked, with fixed row heights so the
// view never measures every row. Choosing a folder in `folders` shows only
// its rows (the column `folderColumn`).
// Shows only the rows of `folder` (kAllFoldersText: all of them).
void ShowOnlyFolder(QSortFilterProxyModel& proxy, const QString& folder);

DuplicateTable MakeDuplicateTable(QAbstractItemModel* model, int folderColumn, const QString& viewName,
                                  const std::set<std::string>& folders, QObject* owner);

}  // namespace quillmere::gui
