/*
 * GridLinesDelegate: draws the grid lines of a report grid (both, none,
 * vertical only, horizontal only).  The QTableView it serves has its own grid
 * switched off; the cells' alignment comes from the model.
 *
 * GUI thread only, like every widget.
 */
#pragma once

#include <QStyledItemDelegate>

namespace tarnik::app {

// The four grid line settings, in the order the grid lines command cycles them.
enum GridLines { glBoth = 0, glNone = 1, glVertical = 2, glHorizontal = 3 };

// The next setting of the cycle glBoth -> glNone -> glVertical -> glHorizontal -> glBoth.
GridLines NextGridLines(GridLines lines);

class GridLinesDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit GridLinesDelegate(GridLines lines, QObject* parent = nullptr);

  GridLines Lines() const { return lines_; }
  // Changes the setting; the caller repaints the view.
  void SetLines(GridLines lines) { lines_ = lines; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  GridLines lines_;
};

}  // namespace tarnik::app
