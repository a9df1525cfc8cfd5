/*
 * Builds the pieces both duplicate tables share: record cells per role, their headers, and a
 * sorting, filtering proxy view with a folder combo. The proxy sorts by kDuplicateSortRole and
 * filters on one column. A change of the combo's text calls ShowOnlyFolder, which sets an
 * anchored, escaped regular expression, or clears it for the all-folders entry.
 */
#include "detect/gui/duplicate_table_parts.h"

#include <QHeaderView>
#include <QRegularExpression>

namespace quillmere::gui {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void ShowOnlyFolder(QSortFilterProxyModel& proxy, const QString& folder) {
  if (folder == QString::fromUtf8(kAllFoldersText)) {
    proxy.setFilterRegularExpression(QRegularExpression());
    return;
  }
  // Escaping and anchoring make a folder match only whole and literally: "A.B" matches "A.B" but
  // neither "AxB" nor "A.B/C".
  proxy.setFilterRegularExpression(
      QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(folder) + QStringLiteral("$")));
}

QVariant RecordCell(const std::string& file, const detect::DuplicateRecord& d, RecordField field, int role) {
  // For sorting, size and sent date come back as numbers, so 9 sorts before 10 and dates sort by
  // day count rather than by their long text.
  if (role == kDuplicateSortRole) {
    if (field == RecordField::kSize) return d.size;
    if (field == RecordField::kSent) return d.sentTime.Days();
  }
  if (role != Qt::DisplayRole && role != kDuplicateSortRole && role != Qt::ToolTipRole) return {};
  switch (field) {
    case RecordField::kFile: return Q(file);
    case RecordField::kFolder: return Q(d.folderPath);
    case RecordField::kSubject: return Q(d.subject);
    case RecordField::kSender: return Q(d.senderEmail);
    case RecordField::kSent: return Q(FormatDateLong(d.sentTime));
    case RecordField::kSize: return d.size;
    case RecordField::kRepeats: return Q(d.originalItemId);
    case RecordField::kRepeatsFolder: return Q(d.originalFolderPath);
  }
  return {};
}

const char* RecordHeader(RecordField field) {
  static const char* const kHeaders[kRecordFieldCount] = {
      "File", "Folder", "Subject", "Sender", "Sent", "Size (bytes)", "Repeats item", "Repeats item in folder"};
  // The texts stand in RecordField's order, since the field's value is used directly as the index.
  return kHeaders[static_cast<int>(field)];
}

DuplicateTable MakeDuplicateTable(QAbstractItemModel* model, int folderColumn, const QString& viewName,
                                  const std::set<std::string>& folders, QObject* owner) {
  DuplicateTable table;
  table.proxy = new QSortFilterProxyModel(owner);
  table.proxy->setSourceModel(model);
  table.proxy->setSortRole(kDuplicateSortRole);
  table.proxy->setFilterKeyColumn(folderColumn);

  table.view = new QTableView;
  table.view->setObjectName(viewName);
  table.view->setModel(table.proxy);
  table.view->setSortingEnabled(true);
  table.view->sortByColumn(-1, Qt::AscendingOrder);  // the order the run found them, until a header is clicked
  table.view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table.view->setSelectionBehavior(QAbstractItemView::SelectRows);
  table.view->verticalHeader()->hide();
  // Fixed row heights: the view never measures every row.
  table.view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table.view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  table.view->setWordWrap(false);

  table.folders = new QComboBox;
  table.folders->setObjectName(QStringLiteral("folderFilter"));
  table.folders->addItem(QString::fromUtf8(kAllFoldersText));
  for (const auto& folder : folders) table.folders->addItem(Q(folder));
  // Only the proxy pointer is captured, because `table` itself is returned by value.
  QSortFilterProxyModel* proxy = table.proxy;
  // The connection is tied to `owner`, so it ends when `owner` is destroyed.
  QObject::connect(table.folders, &QComboBox::currentTextChanged, owner,
                   [proxy](const QString& folder) { ShowOnlyFolder(*proxy, folder); });
  return table;
}

}  // namespace quillmere::gui
