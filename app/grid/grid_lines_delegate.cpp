/*
 * Paints the standard cell first and then lays thin lines along its bottom and right edges, so
 * that neighbouring cells together form the grid.
 */
#include "app/grid/grid_lines_delegate.h"

#include <QPainter>

namespace tarnik::app {

GridLines NextGridLines(GridLines lines) {
  // glHorizontal is 3, so (3 + 1) % 4 gives 0 and the cycle returns to glBoth.
  return static_cast<GridLines>((static_cast<int>(lines) + 1) % 4);
}

GridLinesDelegate::GridLinesDelegate(GridLines lines, QObject* parent)
    : QStyledItemDelegate(parent), lines_(lines) {}

void GridLinesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  const bool horizontal = lines_ == glBoth || lines_ == glHorizontal;
  const bool vertical = lines_ == glBoth || lines_ == glVertical;
  if (!horizontal && !vertical) return;
  // The view reuses this painter for other cells, so the pen must be put back.
  painter->save();
  painter->setPen(option.palette.color(QPalette::Mid));
  const QRect& r = option.rect;
  if (horizontal) painter->drawLine(r.bottomLeft(), r.bottomRight());
  if (vertical) painter->drawLine(r.topRight(), r.bottomRight());
  painter->restore();
}

}  // namespace tarnik::app
