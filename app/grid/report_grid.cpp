// MakeReportGrid: the common settings of the two report grids.
#include "app/grid/report_grid.h"

#include <QHeaderView>
#include <QTableView>

namespace tarnik::app {

QTableView* MakeReportGrid(QWidget* parent, const char* name) {
  auto* grid = new QTableView(parent);
  grid->setObjectName(QString::fromUtf8(name));
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setShowGrid(false);  // the delegate draws the chosen lines
  grid->setWordWrap(false);
  grid->verticalHeader()->setVisible(false);
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
  grid->horizontalHeader()->setSectionsMovable(false);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  grid->horizontalHeader()->setHighlightSections(false);
  return grid;
}

}  // namespace tarnik::app
