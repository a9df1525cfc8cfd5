/*
 * Shows one file's duplicates through a ReviewTableModel wrapped in a sort and filter proxy, so
 * every action on the rows "shown" first maps proxy rows back to model rows and only then touches
 * the model. Ticks always go through the model, whose dataChanged signal refreshes the count line.
 * Apply and Cancel close the dialog with accept or reject, and the caller reads Chosen afterwards.
 * Export writes the rows currently shown, in their shown order.
 */
#include "detect/gui/review_dlg.h"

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
#include "detect/gui/duplicate_table_parts.h"
#include "detect/gui/review_table_model.h"

namespace quillmere::gui {

ReviewDlg::ReviewDlg(PageContext& context, const std::string& file, const std::string& what, bool inPlace,
                     std::vector<detect::ReviewRow> rows, QWidget* parent)
    : QDialog(parent), m_context(context) {
  setObjectName(QStringLiteral("review"));
  setWindowTitle(QString::fromUtf8(kApplicationTitle) + QStringLiteral(" - Review the duplicates"));
  resize(1000, 560);

  // The distinct folder paths are gathered before `rows` is moved into the model, because the
  // vector cannot be read after the move; the set collapses repeats and feeds the folder filter's
  // choices.
  std::set<std::string> folders;
  for (const auto& row : rows) folders.insert(row.duplicate.record.folderPath);
  m_model = new ReviewTableModel(std::move(rows), this);
  const DuplicateTable table =
      MakeDuplicateTable(m_model, ReviewTableModel::kFolder, QStringLiteral("reviewList"), folders, this);
  m_proxy = table.proxy;
  m_view = table.view;
  m_folders = table.folders;
  m_view->setColumnWidth(ReviewTableModel::kTick, 50);

  auto* exportButton = new QPushButton(QStringLiteral("Export..."));
  exportButton->setObjectName(QStringLiteral("export"));
  exportButton->setAutoDefault(false);
  connect(exportButton, &QPushButton::clicked, this, &ReviewDlg::OnExport);
  auto* tickShown = new QPushButton(QStringLiteral("Tick shown"));
  tickShown->setObjectName(QStringLiteral("tickShown"));
  tickShown->setAutoDefault(false);
  connect(tickShown, &QPushButton::clicked, this, [this] { SetShownTicked(true); });
  auto* untickShown = new QPushButton(QStringLiteral("Untick shown"));
  untickShown->setObjectName(QStringLiteral("untickShown"));
  untickShown->setAutoDefault(false);
  connect(untickShown, &QPushButton::clicked, this, [this] { SetShownTicked(false); });
  m_apply = new QPushButton(QStringLiteral("Apply"));
  m_apply->setObjectName(QStringLiteral("apply"));
  m_apply->setAutoDefault(false);
  connect(m_apply, &QPushButton::clicked, this, &QDialog::accept);
  m_cancel = new QPushButton(QStringLiteral("Cancel"));
  m_cancel->setObjectName(QStringLiteral("cancel"));
  // Cancel is the default button and no other button auto-defaults, so pressing Enter closes the
  // dialog without applying anything.
  m_cancel->setDefault(true);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The second sentence ends by `inPlace`: in place, the ticked items are the ones acted on;
  // otherwise the ticked items are the ones left out.
  std::string intro = "Duplicate items found in " + file + ".\nApply: " + what + ". Only the ticked items are " +
                      (inPlace ? "acted on; the original file is kept as a backup beside it." : "left out.") +
                      "\nItems kept by the content check start unticked. Cancel applies nothing.";
  auto* introLabel = new QLabel(QString::fromStdString(intro));
  introLabel->setObjectName(QStringLiteral("intro"));
  introLabel->setWordWrap(true);
  m_count = new QLabel;
  m_count->setObjectName(QStringLiteral("count"));
  // Every tick change reaches the count through this signal, whether from a single setData or from
  // the single notice that SetShownTicked causes.
  connect(m_model, &QAbstractItemModel::dataChanged, this, &ReviewDlg::UpdateCount);

  auto* top = new QHBoxLayout;
  top->addWidget(m_count);
  top->addWidget(new QLabel(QStringLiteral("Folder:")));
  top->addWidget(m_folders, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(exportButton);
  bottom->addWidget(tickShown);
  bottom->addWidget(untickShown);
  bottom->addStretch(1);
  bottom->addWidget(m_apply);
  bottom->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(introLabel);
  layout->addLayout(top);
  layout->addWidget(m_view, 1);
  layout->addLayout(bottom);
  // No signal fires while the dialog is built, so the count is filled once here.
  UpdateCount();
}

void ReviewDlg::UpdateCount() {
  const size_t ticked = m_model->TickedCount();
  // The first number counts only rows both ticked and choosable, while the second counts all rows,
  // including those that cannot be ticked; for example, "3 of 10".
  m_count->setText(QStringLiteral("%1 of %2 duplicate item(s) ticked.").arg(ticked).arg(m_model->Rows().size()));
}

// The filter sits on the proxy, so the view, ShownRows and SetShownTicked all see the same subset
// of rows.
void ReviewDlg::FilterByFolder(const QString& folder) { ShowOnlyFolder(*m_proxy, folder); }

// True only when setData accepts the change and the cell then reads the state asked for. The model
// accepts a row already in that state, so ticking a ticked row returns true; a row that cannot be
// chosen, or an out-of-range `shownRow` (an invalid index), returns false.
bool ReviewDlg::SetTicked(int shownRow, bool ticked) {
  return m_proxy->setData(m_proxy->index(shownRow, ReviewTableModel::kTick), ticked ? Qt::Checked : Qt::Unchecked,
                          Qt::CheckStateRole) &&
         m_proxy->index(shownRow, ReviewTableModel::kTick).data(Qt::CheckStateRole).value<Qt::CheckState>() ==
             (ticked ? Qt::Checked : Qt::Unchecked);
}

// The model rows of every shown row are gathered first and passed in one call, so the model sends
// one change notice for the batch rather than one per row; rows that cannot be chosen are skipped
// there.
void ReviewDlg::SetShownTicked(bool ticked) {
  std::vector<int> rows;
  rows.reserve(static_cast<size_t>(m_proxy->rowCount()));
  for (int r = 0; r < m_proxy->rowCount(); ++r) rows.push_back(m_proxy->mapToSource(m_proxy->index(r, 0)).row());
  m_model->SetTicked(rows, ticked);
}

// Copies are made in the proxy's present order, with both the sort and the folder filter applied.
std::vector<detect::ReviewRow> ReviewDlg::ShownRows() const {
  std::vector<detect::ReviewRow> rows;
  rows.reserve(static_cast<size_t>(m_proxy->rowCount()));
  for (int r = 0; r < m_proxy->rowCount(); ++r)
    rows.push_back(m_model->Rows()[static_cast<size_t>(m_proxy->mapToSource(m_proxy->index(r, 0)).row())]);
  return rows;
}

std::unordered_set<uint32_t> ReviewDlg::Chosen() const { return m_model->Chosen(); }

// The result is ExportCsv's own: false when nothing was written.
bool ReviewDlg::OnExport() { return ExportCsv(m_context, this, detect::ReviewCsv(ShownRows())); }

}  // namespace quillmere::gui
