/*
 * Serves a report table's texts to Qt views against a row count cached in rows_, not the live one.
 * The constructor takes the first count and registers an observer; each notification runs
 * Publish(), which either announces changed cells or resets the model. Between notifications,
 * views read through data(), which answers nothing for an index beyond the cached count. The
 * destructor takes the observer off again.
 */
#include "app/grid/report_table_model.h"

#include <QString>

#include <limits>

namespace tarnik::app {

ReportTableModel::ReportTableModel(ReportTable& table, std::span<const char* const> captions,
                                   std::span<const char* const> column_names, bool centred,
                                   QObject* parent)
    : QAbstractTableModel(parent),
      table_(table),
      captions_(captions),
      column_names_(column_names),
      centred_(centred) {
  rows_ = static_cast<int>(table_.RecordCount());
  table_.SetObserver([this] { Publish(); });
}

// The observer captured this, so leaving it in the table would let a later change call a destroyed
// model.
ReportTableModel::~ReportTableModel() { table_.SetObserver({}); }

int ReportTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and the cells of a flat table have no child rows.
  return parent.isValid() ? 0 : rows_;
}

int ReportTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_.ColumnCount());
}

QVariant ReportTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || index.column() >= columnCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
      // GetValue returns an empty text for a row that a running batch has dropped.
      const std::string_view text = table_.GetValue(static_cast<std::size_t>(index.row()),
                                                    static_cast<std::size_t>(index.column()));
      // A string_view need not end in a zero byte, so the length is passed along.
      return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Qt::TextAlignmentRole:
      return centred_ ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) {
    if (role == Qt::DisplayRole) return section + 1;
    return {};
  }
  if (section < 0 || static_cast<std::size_t>(section) >= captions_.size()) return {};
  const auto i = static_cast<std::size_t>(section);
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromUtf8(captions_[i]);
    case Qt::UserRole:
      // The names may be fewer than the captions; a column past their end gets an invalid
      // QVariant.
      return i < column_names_.size() ? QVariant(QString::fromUtf8(column_names_[i])) : QVariant();
    case Qt::TextAlignmentRole:
      return centred_ ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

Qt::ItemFlags ReportTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ReportTableModel::Publish() {
  const std::size_t count = table_.RecordCount();
  const int rows = count > static_cast<std::size_t>(std::numeric_limits<int>::max())
                       ? std::numeric_limits<int>::max()
                       : static_cast<int>(count);
  if (rows == rows_) {
    // Same shape: keep the selection and the scroll position.
    if (rows_ > 0 && columnCount() > 0)
      emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
    // An unchanged count of 0 ends here without a signal, as there is no cell to name.
    return;
  }
  beginResetModel();
  // Views must see the old count until beginResetModel() has run, so rows_ changes only between
  // the two calls.
  rows_ = rows;
  endResetModel();
}

}  // namespace tarnik::app
