/*
 * Serves a vector of duplicate rows to Qt views. Each row's eight record columns come from
 * RecordCell, found by offset from kFile, and the last two columns show the check and outcome
 * texts the row carries. Children of a valid index get zero rows and columns, so the model stays a
 * flat table.
 */
#include "detect/gui/duplicate_table_model.h"

namespace quillmere::gui {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

DuplicateTableModel::DuplicateTableModel(std::vector<detect::DuplicateRow> rows, QObject* parent)
    : QAbstractTableModel(parent), m_rows(std::move(rows)) {}

int DuplicateTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int DuplicateTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant DuplicateTableModel::data(const QModelIndex& index, int role) const {
  // A row past the end gives an empty value, which views draw as a blank cell.
  if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
  const detect::DuplicateRow& row = m_rows[static_cast<size_t>(index.row())];
  const detect::DuplicateRecord& d = row.record;
  const int column = index.column();
  // A column in kFile..kRepeatsFolder maps to RecordField by subtracting kFile: column kSender (3)
  // becomes field 3, kSender.
  if (column >= kFile && column <= kRepeatsFolder)
    return RecordCell(row.file, d, static_cast<RecordField>(column - kFile), role);
  if (role != Qt::DisplayRole && role != kSortRole && role != Qt::ToolTipRole) return {};
  if (column == kCheck) return Q(row.check);
  if (column == kOutcome) return Q(row.outcome);
  return {};
}

QVariant DuplicateTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section >= kFile && section <= kRepeatsFolder)
    return QString::fromUtf8(RecordHeader(static_cast<RecordField>(section - kFile)));
  if (section == kCheck) return QStringLiteral("Content check");
  if (section == kOutcome) return QStringLiteral("Outcome");
  return {};
}

}  // namespace quillmere::gui
