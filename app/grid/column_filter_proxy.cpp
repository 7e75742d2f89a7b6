/*
 * Hides the source rows whose displayed texts fail the column filters. A column has either one
 * exact value in filters_ or a range in ranges_, and each setter removes the other kind. Changes
 * go through the same steps: update the maps, have the rows tested again by filterAcceptsRow(),
 * then emit FiltersChanged, so that receivers see the new rows. CompareCells() gives the one order
 * used for listing range values, for putting the ends in order and for testing cells.
 */
#include "app/grid/column_filter_proxy.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace tarnik::app {

namespace {

// False for an empty text, so InRange() has to test for open ends separately.
bool AllDigits(const QString& text) {
  return !text.isEmpty() &&
         std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// Two runs of digits by their value, without converting (a run may be longer
// than any integer type holds).
int CompareDigitRuns(QStringView a, QStringView b) {
  while (a.size() > 1 && a.front() == QLatin1Char('0')) a = a.mid(1);
  while (b.size() > 1 && b.front() == QLatin1Char('0')) b = b.mid(1);
  // Without leading zeros the longer run is the larger number: "007" against "12" becomes "7"
  // against "12", one digit against two, so it is less. Runs of equal length compare correctly as
  // text.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

}  // namespace

ColumnFilterProxyModel::ColumnFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

// Reads the source model and not the filtered rows, so values hidden by the present filters are
// listed too. An unknown column or a missing source gives an empty list.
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

QStringList ColumnFilterProxyModel::DistinctValuesInRangeOrder(int column) const {
  QStringList values = DistinctValues(column);
  // Texts such as "07" and "7" compare equal here; the stable sort leaves them in the text order
  // DistinctValues() gave them.
  std::stable_sort(values.begin(), values.end(),
                   [](const QString& a, const QString& b) { return CompareCells(a, b) < 0; });
  return values;
}

// Splits both texts into runs of digits and of other characters and compares them pair by pair;
// the first difference decides. "B9" comes before "B10", since "B" equals "B" and 9 is less than
// 10. A result of 0 does not mean identical texts: "B07" and "B7" give 0.
int ColumnFilterProxyModel::CompareCells(const QString& a, const QString& b) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    const bool digit_a = a[i].isDigit();
    const bool digit_b = b[j].isDigit();
    qsizetype end_i = i;
    qsizetype end_j = j;
    while (end_i < a.size() && a[end_i].isDigit() == digit_a) ++end_i;
    while (end_j < b.size() && b[end_j].isDigit() == digit_b) ++end_j;
    const QStringView run_a = QStringView(a).mid(i, end_i - i);
    const QStringView run_b = QStringView(b).mid(j, end_j - j);
    int order = 0;
    if (digit_a && digit_b) {
      order = CompareDigitRuns(run_a, run_b);
    } else if (digit_a != digit_b) {
      order = digit_a ? -1 : 1;  // numbers before text
    } else {
      order = run_a.compare(run_b);
    }
    if (order != 0) return order < 0 ? -1 : 1;
    i = end_i;
    j = end_j;
  }
  // All shared runs were equal, so the text with something left over comes later: "12" before
  // "12.5".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool ColumnFilterProxyModel::InRange(const QString& text, const ColumnRange& range) {
  const bool numbers = (range.from.isEmpty() || AllDigits(range.from)) &&
                       (range.to.isEmpty() || AllDigits(range.to)) &&
                       !(range.from.isEmpty() && range.to.isEmpty());
  // When the given ends are plain numbers, only plain numbers can match. Otherwise "7a" would pass
  // the range 5 to 10, because its first run, 7, already decides both comparisons.
  if (numbers && !AllDigits(text)) return false;
  if (!range.from.isEmpty()) {
    const int order = CompareCells(text, range.from);
    // With above set, the lower bound itself is excluded, along with texts equal to it by value.
    if (order < 0 || (order == 0 && range.above)) return false;
  }
  if (!range.to.isEmpty() && CompareCells(text, range.to) > 0) return false;
  return true;
}

void ColumnFilterProxyModel::SetColumnFilter(int column, const QString& value) {
  ranges_.remove(column);
  filters_.insert(column, value);
  invalidateRowsFilter();
  emit FiltersChanged();
}

void ColumnFilterProxyModel::SetColumnRange(int column, ColumnRange range) {
  // Ends given in reverse, such as "20" and "5", would match nothing, so they are swapped to 5 and
  // 20. An open end has no order and is left alone.
  if (!range.from.isEmpty() && !range.to.isEmpty() && CompareCells(range.from, range.to) > 0) {
    std::swap(range.from, range.to);
  }
  filters_.remove(column);
  ranges_.insert(column, range);
  invalidateRowsFilter();
  emit FiltersChanged();
}

void ColumnFilterProxyModel::ClearColumnFilter(int column) {
  // The sum makes both removals run, where || could skip the second. If neither map had the
  // column, nothing is retested or signalled.
  if (filters_.remove(column) + ranges_.remove(column) == 0) return;
  invalidateRowsFilter();
  emit FiltersChanged();
}

void ColumnFilterProxyModel::ClearAllFilters() {
  if (!Filtered()) return;
  filters_.clear();
  ranges_.clear();
  invalidateRowsFilter();
  emit FiltersChanged();
}

// A row must pass the filters of all columns; with both maps empty it is accepted. Value filters
// need the identical text, so "07" fails the filter "7", though it lies in the range 7 to 7.
bool ColumnFilterProxyModel::filterAcceptsRow(int source_row,
                                              const QModelIndex& source_parent) const {
  const QAbstractItemModel* source = sourceModel();
  const auto cell = [&](int column) {
    return source->index(source_row, column, source_parent).data(Qt::DisplayRole).toString();
  };
  for (auto it = filters_.cbegin(); it != filters_.cend(); ++it) {
    if (cell(it.key()) != it.value()) return false;
  }
  for (auto it = ranges_.cbegin(); it != ranges_.cend(); ++it) {
    if (!InRange(cell(it.key()), it.value())) return false;
  }
  return true;
}

}  // namespace tarnik::app
