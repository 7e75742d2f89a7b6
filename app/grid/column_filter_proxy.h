/*
 * ColumnFilterProxyModel: sorting by a column and filtering by column values
 * for Report N2.  Each column may hold one filter: a chosen value (the row
 * holds exactly that text) or a range of values (from, to, either end open;
 * the lower end may leave its own value out).  A row is shown when it passes
 * the filter of every column that has one.  The values offered for a column
 * are its distinct texts in the source model.
 *
 * Ranges compare texts as the grid's cells read: runs of digits by their
 * value ("0009" before "0010", "117" after "41"), the rest as text, so that
 * "12:05:09" falls between "09:00:00" and "18:00:00".  A range whose ends are
 * numbers takes only cells that are numbers: the "---" of a block without a
 * rated capacity is in no range of percentages.
 *
 * GUI thread only.
 */
#pragma once

#include <QMap>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

namespace tarnik::app {

struct ColumnRange {
  QString from;        // empty: no lower end
  QString to;          // empty: no upper end
  bool above = false;  // the lower end's own value is left out ("более 100 %")

  bool operator==(const ColumnRange&) const = default;
};

class ColumnFilterProxyModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit ColumnFilterProxyModel(QObject* parent = nullptr);

  // The distinct texts of a column in the source, sorted.
  QStringList DistinctValues(int column) const;
  // The same, in the order the ranges compare them.
  QStringList DistinctValuesInRangeOrder(int column) const;
  void SetColumnFilter(int column, const QString& value);
  // A range in place of the column's filter; ends given the wrong way round
  // are swapped.
  void SetColumnRange(int column, ColumnRange range);
  void ClearColumnFilter(int column);
  void ClearAllFilters();
  bool Filtered() const { return !filters_.isEmpty() || !ranges_.isEmpty(); }
  // The value filters, by column.
  const QMap<int, QString>& Filters() const { return filters_; }
  // The range filters, by column.
  const QMap<int, ColumnRange>& Ranges() const { return ranges_; }

  // Negative, 0 or positive as a comes before, with or after b in a range.
  static int CompareCells(const QString& a, const QString& b);
  static bool InRange(const QString& text, const ColumnRange& range);

 signals:
  void FiltersChanged();

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  QMap<int, QString> filters_;
  QMap<int, ColumnRange> ranges_;
};

}  // namespace tarnik::app
