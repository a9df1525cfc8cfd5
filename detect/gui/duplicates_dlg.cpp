#include "detect/gui/duplicates_dlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <set>

#include "app/app_texts.h"
#include "detect/gui/csv_file.h"
#include "detect/gui/duplicate_table_model.h"

namespace quillmere::gui {

DuplicatesDlg::DuplicatesDlg(PageContext& context, std::vector<detect::DuplicateRow> rows, QWidget* parent)
    : QDialog(parent), m_context(context) {
  setObjectName(QStringLiteral("duplicates"));
  setWindowTitle(QString::fromUtf8(kApplicationTitle) + QStringLiteral(" - Duplicates"));
  resize(900, 520);

  std::set<std::string> folders;
  bool fates = false;
  for (const auto& row : rows) {
    folders.insert(row.record.folderPath);
    fates = fates || !row.check.empty();
  }
  const auto count = rows.size();
  m_model = new DuplicateTableModel(std::move(rows), this);
  m_proxy = new QSortFilterProxyModel(this);
  m_proxy->setSourceModel(m_model);
  m_proxy->setSortRole(DuplicateTableModel::kSortRole);
  m_proxy->setFilterKeyColumn(DuplicateTableModel::kFolder);

  m_view = new QTableView;
  m_view->setObjectName(QStringLiteral("duplicateList"));
  m_view->setModel(m_proxy);
  m_view->setSortingEnabled(true);
  m_view->sortByColumn(-1, Qt::AscendingOrder);  // the order the run found them, until a header is clicked
  m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->verticalHeader()->hide();
  // Fixed row heights: the view never measures every row.
  m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  m_view->setWordWrap(false);
  // A run that only reported has no check and no outcome to show.
  m_view->setColumnHidden(DuplicateTableModel::kCheck, !fates);
  m_view->setColumnHidden(DuplicateTableModel::kOutcome, !fates);

  m_folders = new QComboBox;
  m_folders->setObjectName(QStringLiteral("folderFilter"));
  m_folders->addItem(QString::fromUtf8(kAllFoldersText));
  for (const auto& folder : folders) m_folders->addItem(QString::fromStdString(folder));
  connect(m_folders, &QComboBox::currentTextChanged, this, &DuplicatesDlg::FilterByFolder);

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

void DuplicatesDlg::FilterByFolder(const QString& folder) {
  if (folder == QString::fromUtf8(kAllFoldersText)) {
    m_proxy->setFilterRegularExpression(QRegularExpression());
    return;
  }
  m_proxy->setFilterRegularExpression(
      QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(folder) + QStringLiteral("$")));
}

std::vector<detect::DuplicateRow> DuplicatesDlg::ShownRows() const {
  std::vector<detect::DuplicateRow> rows;
  rows.reserve(static_cast<size_t>(m_proxy->rowCount()));
  for (int r = 0; r < m_proxy->rowCount(); ++r)
    rows.push_back(m_model->Rows()[static_cast<size_t>(m_proxy->mapToSource(m_proxy->index(r, 0)).row())]);
  return rows;
}

bool DuplicatesDlg::OnExport() { return ExportCsv(m_context, this, detect::DuplicatesCsv(ShownRows())); }

}  // namespace quillmere::gui
