/*
 * The summary drawing under the window's names: the drawing itself lives in
 * the print layer (print/summary_painter.h), since the printed summary and the
 * summary page are one drawing; the page and its tests use it from here.
 * No state of its own; GUI thread, as the drawing.
 */
#pragma once

#include "print/summary_painter.h"

namespace tarnik::app {

using print::BlockAt;
using print::HoursMinutesText;
using print::LoadBandLabel;
using print::PaintSummary;
using print::SummaryLayout;
using print::SummaryMinimumHeight;

}  // namespace tarnik::app
