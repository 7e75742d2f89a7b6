/*
 * MakeReportGrid: a report grid as both report pages show it: read-only,
 * whole rows selected one at a time, no row numbers, no wrapping, columns
 * that share the width and cannot be moved, and no grid of its own (the
 * page's GridLinesDelegate draws the chosen lines).
 *
 * GUI thread only.
 */
#pragma once

class QTableView;
class QWidget;

namespace tarnik::app {

// A new grid on parent (which owns it) with the objectName name.
QTableView* MakeReportGrid(QWidget* parent, const char* name);

}  // namespace tarnik::app
