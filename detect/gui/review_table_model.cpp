/*
 * Serves ReviewRow values to a view. The tick column carries only a check state and a numeric sort
 * value, the record columns go to RecordCell by their offset from kFile, and the check column
 * shows the content check's text. Ticks change only through setData or SetTicked, and both refuse
 * a row whose canBeChosen is false; flags also keep such rows from being checkable. Chosen and
 * TickedCount use the same ticked-and-choosable test.
 */
#include "detect/gui/review_table_model.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace quillmere::gui {
ReviewTableModel::ReviewTableModel(std::vector<detect::ReviewRow> rows, QObject* parent)
    : QAbstractTableModel(parent), m_rows(std::move(rows)) {}

// A valid parent gets no rows, which keeps the model a flat table.
int ReviewTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ReviewTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant ReviewTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
  const detect::ReviewRow& row = m_rows[static_cast<size_t>(index.row())];
  const detect::DuplicateRecord& d = row.duplicate.record;
  const int column = index.column();
  if (column == kTick) {
    if (role == Qt::CheckStateRole) return row.ticked ? Qt::Checked : Qt::Unchecked;
    // Ticked rows sort as 1 and the rest as 0, so sorting by this column groups the ticked rows
    // together.
    if (role == kSortRole) return row.ticked ? 1 : 0;
    return {};
  }
  // A row that cannot be ticked is greyed; the check's word for a kept
  // duplicate stands out.
  if (role == Qt::ForegroundRole && !row.canBeChosen) return QBrush(QColor(0x80, 0x80, 0x80));
  if (role == Qt::ForegroundRole && column == kCheck &&
      (row.check == detect::ContentCheck::kDiffers || row.check == detect::ContentCheck::kNotCompared))
    return QBrush(QColor(0xA0, 0x30, 0x00));
  // The offset picks the RecordField: kFolder (3) minus kFile (2) gives 1, the second field. The
  // header's static_assert keeps the two orders aligned.
  if (column >= kFile && column <= kRepeatsFolder)
    return RecordCell(row.duplicate.file, d, static_cast<RecordField>(column - kFile), role);
  if (column == kCheck && (role == Qt::DisplayRole || role == kSortRole || role == Qt::ToolTipRole))
    return QString::fromStdString(detect::ReviewCheckText(row));
  return {};
}

bool ReviewTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != kTick || role != Qt::CheckStateRole) return false;
  detect::ReviewRow& row = m_rows[static_cast<size_t>(index.row())];
  if (!row.canBeChosen) return false;
  const bool ticked = value.value<Qt::CheckState>() == Qt::Checked;
  // An unchanged state still counts as success, but no notice is sent.
  if (row.ticked == ticked) return true;
  row.ticked = ticked;
  emit dataChanged(index, index, {Qt::CheckStateRole, kSortRole});
  return true;
}

// One notice covers every row from the lowest changed row to the highest. For rows {7, 2, 5} with
// row 5 already ticked, rows 2 and 7 change and the notice spans 2 to 7. Out-of-range numbers are
// skipped.
void ReviewTableModel::SetTicked(const std::vector<int>& rows, bool ticked) {
  int first = -1, last = -1;
  for (int r : rows) {
    if (r < 0 || r >= static_cast<int>(m_rows.size())) continue;
    detect::ReviewRow& row = m_rows[static_cast<size_t>(r)];
    if (!row.canBeChosen || row.ticked == ticked) continue;
    row.ticked = ticked;
    first = first < 0 ? r : std::min(first, r);
    last = std::max(last, r);
  }
  if (first >= 0) emit dataChanged(index(first, kTick), index(last, kTick), {Qt::CheckStateRole, kSortRole});
}

Qt::ItemFlags ReviewTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == kTick && m_rows[static_cast<size_t>(index.row())].canBeChosen)
    flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant ReviewTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == kTick) return QStringLiteral("Apply");
  if (section == kCheck) return QStringLiteral("Content check");
  if (section >= kFile && section <= kRepeatsFolder)
    return QString::fromUtf8(RecordHeader(static_cast<RecordField>(section - kFile)));
  return {};
}

// Duplicate NIDs collapse into one entry of the set.
std::unordered_set<uint32_t> ReviewTableModel::Chosen() const {
  std::unordered_set<uint32_t> chosen;
  for (const auto& row : m_rows)
    if (row.ticked && row.canBeChosen) chosen.insert(row.nid);
  return chosen;
}

size_t ReviewTableModel::TickedCount() const {
  size_t ticked = 0;
  for (const auto& row : m_rows) ticked += row.ticked && row.canBeChosen ? 1 : 0;
  return ticked;
}

}  // namespace quillmere::gui
