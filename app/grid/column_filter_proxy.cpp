#include "app/grid/column_filter_proxy.h"

#include <QCollator>
#include <QSet>

#include <algorithm>

namespace tarnik::app {

ColumnFilterProxyModel::ColumnFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

QStringList ColumnFilterProxyModel::DistinctValues(int column) const {
  QStringList values;
  const QAbstractItemModel* source = sourceModel();
  if (source == nullptr || column < 0 || column >= source->columnCount()) return values;
  QSet<QString> seen;
  const int rows = source->rowCount();
  for (int row = 0; row < rows; ++row) {
    QString text = source->index(row, column).data(Qt::DisplayRole).toString();
    if (!seen.contains(text)) {
      seen.insert(text);
      values.push_back(std::move(text));
    }
  }
  std::sort(values.begin(), values.end());
  return values;
}

void ColumnFilterProxyModel::SetColumnFilter(int column, const QString& value) {
  filters_.insert(column, value);
  invalidateRowsFilter();
  emit FiltersChanged();
}

void ColumnFilterProxyModel::ClearColumnFilter(int column) {
  if (filters_.remove(column) == 0) return;
  invalidateRowsFilter();
  emit FiltersChanged();
}

void ColumnFilterProxyModel::ClearAllFilters() {
  if (filters_.isEmpty()) return;
  filters_.clear();
  invalidateRowsFilter();
  emit FiltersChanged();
}

bool ColumnFilterProxyModel::filterAcceptsRow(int source_row,
                                              const QModelIndex& source_parent) const {
  const QAbstractItemModel* source = sourceModel();
  for (auto it = filters_.cbegin(); it != filters_.cend(); ++it) {
    const QString text =
        source->index(source_row, it.key(), source_parent).data(Qt::DisplayRole).toString();
    if (text != it.value()) return false;
  }
  return true;
}

}  // namespace tarnik::app
