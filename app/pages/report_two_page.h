/*
 * ReportTwoPage: the Report N2 page of the main window (cxTabSheet_RpTwo).
 *
 * Owns the grid cxGrid_RpTwo, the grid model over the window's Report N2
 * table, the sort and column filter proxy between them, the grid lines
 * delegate, the filter menu of the grid's header, and the panel under the grid
 * that says which column filter is on with the action that clears them all.
 * The filter menu offers a check box for each value of a column with a few
 * values, a range ("от … до …") for a column with many (the blocks, dates
 * and times of a full key), and on "%" also "более 100 %" and "100 % и более".
 * The table itself belongs to the window; the page only shows it.
 *
 * Every control carries the objectName of its member, as the window's other
 * controls do, so that the tests find it by name.
 *
 * GUI thread only.
 */
#pragma once

#include <QWidget>

#include <QString>

#include <cstddef>

class QAction;
class QLabel;
class QTableView;

namespace tarnik {
class ReportTable;
}

namespace tarnik::app {

class ColumnFilterProxyModel;
struct ColumnRange;
class GridLinesDelegate;
class ReportTableModel;

class ReportTwoPage : public QWidget {
  Q_OBJECT

 public:
  // table must outlive the page.
  explicit ReportTwoPage(ReportTable& table, QWidget* parent = nullptr);

  // `cxGrid_RpTwo`: the Report N2 grid (centred cells, sorting by a header
  // click, a filter by value from the header's context menu).
  QTableView* Grid() const { return grid_; }
  // `cxGrid_RpTwoDBTableView1`: the model of the grid over the table, unsorted.
  ReportTableModel* Model() const { return model_; }
  // `RpTwoProxy`: the sorting and the column filters between model and grid.
  ColumnFilterProxyModel* Proxy() const { return proxy_; }
  // The grid lines of the grid (both at first).
  GridLinesDelegate* Delegate() const { return delegate_; }
  // `Panel_RpTwoFilter`: the line under the grid, shown while a filter is on.
  QWidget* FilterPanel() const { return filter_panel_; }
  // `Label_RpTwoFilter`: which filters are on, and how many rows they leave.
  QLabel* FilterLabel() const { return filter_label_; }
  // `Action_ClearRpTwoFilter`: clears every filter (the button beside the label).
  QAction* ClearFilterAction() const { return clear_filter_; }
  // The filters on now, as the filter line names them ("Блок от «0100» до
  // «0200»; % более 100 %"); empty without a filter.
  QString FilterText() const;
  // A range as the filter line names it, without the column's caption.
  static QString RangeText(int column, const ColumnRange& range);

 public slots:
  // Clears every column filter.
  void ClearFilters();
  // Selects row `row` of the table (in the table's own order, counted from 0)
  // and scrolls it to the middle of the grid, which gets the focus; a column
  // filter that hides the row is cleared first.  A row the table does not
  // have changes nothing.
  void ShowRow(std::size_t row);

 private:
  void ShowFilterMenu(const QPoint& pos);
  // "от … до …": asks for the ends of the column's range.
  void AskRange(int column);
  void UpdateFilterLabel();

  QTableView* grid_ = nullptr;
  ReportTableModel* model_ = nullptr;
  ColumnFilterProxyModel* proxy_ = nullptr;
  GridLinesDelegate* delegate_ = nullptr;
  QWidget* filter_panel_ = nullptr;
  QLabel* filter_label_ = nullptr;
  QAction* clear_filter_ = nullptr;
};

}  // namespace tarnik::app
