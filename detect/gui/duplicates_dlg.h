#pragma once
// The duplicates a run found, after the run: a table that can be sorted by
// any column and filtered by folder, and written out as CSV. It only shows
// them; nothing is changed from here.
#include <QDialog>

#include <vector>

#include "app/gui/page_context.h"
#include "detect/duplicate_csv.h"
#include "detect/gui/duplicate_table_parts.h"

class QComboBox;
class QSortFilterProxyModel;
class QTableView;

namespace quillmere::gui {

class DuplicateTableModel;


class DuplicatesDlg : public QDialog {
  Q_OBJECT
 public:
  DuplicatesDlg(PageContext& context, std::vector<detect::DuplicateRow> rows, QWidget* parent = nullptr);

  // Shows only the duplicates of `folder` (kAllFoldersText: all of them).
  void FilterByFolder(const QString& folder);
  // Asks where to write, then writes the rows as shown, under a temporary
  // name renamed once complete. False when nothing was written.
  bool OnExport();

  QTableView* View() const { return m_view; }
  // The rows as shown, in their shown order.
  std::vector<detect::DuplicateRow> ShownRows() const;

 private:
  PageContext& m_context;
  DuplicateTableModel* m_model;
  QSortFilterProxyModel* m_proxy;
  QTableView* m_view;
  QComboBox* m_folders;
};

}  // namespace quillmere::gui
