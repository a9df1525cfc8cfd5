/*
 * Shows a run's duplicate rows read-only. The constructor collects the distinct folders for the
 * filter, moves the rows into a DuplicateTableModel owned by the dialog, and builds the shared
 * proxy view. Export maps each proxy row back to its source row, so the CSV holds the rows as they
 * are filtered and sorted on screen.
 */
#include "detect/gui/duplicates_dlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <set>

#include "app/app_texts.h"
#include "detect/gui/csv_file.h"
#include "detect/gui/duplicate_table_model.h"
#include "detect/gui/duplicate_table_parts.h"

namespace quillmere::gui {

DuplicatesDlg::DuplicatesDlg(PageContext& context, std::vector<detect::DuplicateRow> rows, QWidget* parent)
    : QDialog(parent), m_context(context) {
  setObjectName(QStringLiteral("duplicates"));
  setWindowTitle(QString::fromUtf8(kApplicationTitle) + QStringLiteral(" - Duplicates"));
  resize(900, 520);

  // A std::set gives each folder once, in sorted order, for the combo.
  std::set<std::string> folders;
  bool fates = false;
  for (const auto& row : rows) {
    folders.insert(row.record.folderPath);
    // Any row with check text means a step acted during this run.
    fates = fates || !row.check.empty();
  }
  // The count is taken before the rows are moved into the model.
  const auto count = rows.size();
  m_model = new DuplicateTableModel(std::move(rows), this);
  const DuplicateTable table =
      MakeDuplicateTable(m_model, DuplicateTableModel::kFolder, QStringLiteral("duplicateList"), folders, this);
  m_proxy = table.proxy;
  m_view = table.view;
  m_folders = table.folders;
  // A run that only reported has no check and no outcome to show.
  m_view->setColumnHidden(DuplicateTableModel::kCheck, !fates);
  m_view->setColumnHidden(DuplicateTableModel::kOutcome, !fates);

  auto* exportButton = new QPushButton(QStringLiteral("Export..."));
  exportButton->setObjectName(QStringLiteral("export"));
  exportButton->setAutoDefault(false);
  connect(exportButton, &QPushButton::clicked, this, &DuplicatesDlg::OnExport);
  auto* close = new QPushButton(QStringLiteral("Close"));
  close->setObjectName(QStringLiteral("close"));
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("%1 duplicate item(s) found by the run. Folder:").arg(count)));
  top->addWidget(m_folders, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(exportButton);
  bottom->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_view, 1);
  layout->addLayout(bottom);
}

void DuplicatesDlg::FilterByFolder(const QString& folder) { ShowOnlyFolder(*m_proxy, folder); }

std::vector<detect::DuplicateRow> DuplicatesDlg::ShownRows() const {
  std::vector<detect::DuplicateRow> rows;
  // Room is reserved only for the rows the proxy shows after filtering.
  rows.reserve(static_cast<size_t>(m_proxy->rowCount()));
  for (int r = 0; r < m_proxy->rowCount(); ++r)
    rows.push_back(m_model->Rows()[static_cast<size_t>(m_proxy->mapToSource(m_proxy->index(r, 0)).row())]);
  return rows;
}

bool DuplicatesDlg::OnExport() { return ExportCsv(m_context, this, detect::DuplicatesCsv(ShownRows())); }

}  // namespace quillmere::gui
