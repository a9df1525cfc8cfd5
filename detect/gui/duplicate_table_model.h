#pragma once
// The duplicates of a run as a table model: one row per duplicate, however
// many, for a view that draws only the rows it shows.
#include <QAbstractTableModel>

#include <vector>

#include "detect/duplicate_csv.h"
#include "detect/gui/duplicate_table_parts.h"

namespace quillmere::gui {

class DuplicateTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column {
    kFile,
    kFolder,
    kSubject,
    kSender,
    kSent,
    kSize,
    kRepeats,
    kRepeatsFolder,
    kCheck,    // after a step acted: the content check
    kOutcome,  // and what became of the duplicate
    kColumnCount
  };
  // The record's columns stand together, in the order of RecordField.
  static_assert(kRepeatsFolder - kFile + 1 == kRecordFieldCount);
  // The value a column sorts by: numbers for the size and the sent date.
  static constexpr int kSortRole = kDuplicateSortRole;

  explicit DuplicateTableModel(std::vector<detect::DuplicateRow> rows, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const std::vector<detect::DuplicateRow>& Rows() const { return m_rows; }

 private:
  std::vector<detect::DuplicateRow> m_rows;
};

}  // namespace quillmere::gui
