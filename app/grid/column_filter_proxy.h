/*
 * ColumnFilterProxyModel: sorting by a column and filtering by column values
 * for Report N2.  Each column may hold one chosen value; a row is shown when
 * every column with a filter holds exactly its value.  The values offered for a
 * column are its distinct texts in the source model.
 *
 * GUI thread only.
 */
#pragma once

#include <QMap>
#include <QSortFilterProxyModel>
#include <QStringList>

namespace tarnik::app {

class ColumnFilterProxyModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit ColumnFilterProxyModel(QObject* parent = nullptr);

  // The distinct texts of a column in the source, sorted.
  QStringList DistinctValues(int column) const;
  void SetColumnFilter(int column, const QString& value);
  void ClearColumnFilter(int column);
  void ClearAllFilters();
  bool Filtered() const { return !filters_.isEmpty(); }
  const QMap<int, QString>& Filters() const { return filters_; }

 signals:
  void FiltersChanged();

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  QMap<int, QString> filters_;
};

}  // namespace tarnik::app
