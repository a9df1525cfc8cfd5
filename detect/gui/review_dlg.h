#pragma once
// The review before the action on one file's duplicates: every duplicate
// with the item it repeats and the content check's result, a tick each
// (those that passed start ticked), sorting by any column, a filter by
// folder, and export as CSV. Apply acts on the ticked ones only; Cancel
// acts on none.
#include <QDialog>

#include <unordered_set>
#include <vector>

#include "app/gui/page_context.h"
#include "detect/duplicate_csv.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace quillmere::gui {

class ReviewTableModel;

class ReviewDlg : public QDialog {
  Q_OBJECT
 public:
  // `what`: what Apply does, as the report words it; `inPlace`: the file
  // itself is changed (through a backup).
  ReviewDlg(PageContext& context, const std::string& file, const std::string& what, bool inPlace,
            std::vector<detect::ReviewRow> rows, QWidget* parent = nullptr);

  void FilterByFolder(const QString& folder);
  // Asks where to write, then writes the rows as shown. False when nothing was written.
  bool OnExport();
  // Ticks or unticks the row shown at `shownRow`; false when it cannot be ticked.
  bool SetTicked(int shownRow, bool ticked);
  // Ticks or unticks every row shown (after the folder filter) that can be ticked.
  void SetShownTicked(bool ticked);

  QTableView* View() const { return m_view; }
  QPushButton* ApplyButton() const { return m_apply; }
  QPushButton* CancelButton() const { return m_cancel; }
  std::vector<detect::ReviewRow> ShownRows() const;
  std::unordered_set<uint32_t> Chosen() const;

 private:
  void UpdateCount();

  PageContext& m_context;
  ReviewTableModel* m_model;
  QSortFilterProxyModel* m_proxy;
  QTableView* m_view;
  QComboBox* m_folders;
  QLabel* m_count;
  QPushButton* m_apply;
  QPushButton* m_cancel;
};

}  // namespace quillmere::gui
