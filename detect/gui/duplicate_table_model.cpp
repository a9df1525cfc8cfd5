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
  if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
  const detect::DuplicateRow& row = m_rows[static_cast<size_t>(index.row())];
  const detect::DuplicateRecord& d = row.record;
  if (role == kSortRole) {
    if (index.column() == kSize) return d.size;
    if (index.column() == kSent) return d.sentTime.Days();
  }
  if (role != Qt::DisplayRole && role != kSortRole && role != Qt::ToolTipRole) return {};
  switch (index.column()) {
    case kFile: return Q(row.file);
    case kFolder: return Q(d.folderPath);
    case kSubject: return Q(d.subject);
    case kSender: return Q(d.senderEmail);
    case kSent: return Q(FormatDateLong(d.sentTime));
    case kSize: return d.size;
    case kRepeats: return Q(d.originalItemId);
    case kRepeatsFolder: return Q(d.originalFolderPath);
    case kCheck: return Q(row.check);
    case kOutcome: return Q(row.outcome);
    default: return {};
  }
}

QVariant DuplicateTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kHeaders[kColumnCount] = {"File",         "Folder",       "Subject",
                                                     "Sender",       "Sent",         "Size (bytes)",
                                                     "Repeats item", "Repeats item in folder",
                                                     "Content check", "Outcome"};
  return section >= 0 && section < kColumnCount ? QString::fromUtf8(kHeaders[section]) : QVariant();
}

}  // namespace quillmere::gui
