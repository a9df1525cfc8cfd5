#pragma once
// The duplicates of one file before the action, as a table model with a
// tick per row: one row per duplicate, however many, for a view that draws
// only the rows it shows.
#include <QAbstractTableModel>

#include <unordered_set>
#include <vector>

#include "detect/duplicate_csv.h"
#include "detect/gui/duplicate_table_parts.h"

namespace quillmere::gui {

class ReviewTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column {
    kTick,
    kCheck,
    kFile,
    kFolder,
    kSubject,
    kSender,
    kSent,
    kSize,
    kRepeats,
    kRepeatsFolder,
    kColumnCount
  };
  // The record's columns stand together, in the order of RecordField.
  static_assert(kRepeatsFolder - kFile + 1 == kRecordFieldCount);
  // The value a column sorts by: numbers for the tick, the size and the sent date.
  static constexpr int kSortRole = kDuplicateSortRole;

  explicit ReviewTableModel(std::vector<detect::ReviewRow> rows, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const std::vector<detect::ReviewRow>& Rows() const { return m_rows; }
  // Ticks or unticks the rows given (their numbers in this model) that can
  // be ticked, with one change notice for all of them.
  void SetTicked(const std::vector<int>& rows, bool ticked);
  // The NIDs of the ticked rows.
  std::unordered_set<uint32_t> Chosen() const;
  size_t TickedCount() const;

 private:
  std::vector<detect::ReviewRow> m_rows;
};

}  // namespace quillmere::gui
