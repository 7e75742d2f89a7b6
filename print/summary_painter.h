/*
 * The summary of a key drawn with QPainter: the figures with the fingerprint
 * on the left, two bar charts of the load spectrum (cycles and load time per
 * class Q1..Q5) and the load percentage over the blocks with a line at 100 %
 * on the right.  One drawing for the screen and for paper: it needs a QPainter
 * on any paint device (a widget, an image, a printer or a PDF writer) and
 * nothing of Qt Widgets.
 *
 * The layout it returns says where the clickable parts were drawn: the
 * overload figure and the plot of the load curve.  On paper (SummaryMedium::
 * Paper) the identity lines and the fingerprint are left out of the figures,
 * since the printed page carries them in its title block, and the overload
 * figure is plain text: there is nothing to click.  Pure drawing; GUI thread
 * (or any thread that owns the paint device).
 */
#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstddef>
#include <optional>

#include "decoder/key_summary.h"

class QPainter;

namespace tarnik::print {

struct SummaryLayout {
  QRectF area;           // all of the drawing
  QRectF figures;        // the column of figures
  QRectF overload_link;  // the linked figures (the overloads when there are any, the
                         // highest percentage and its block): a click shows the peak block
  QRectF cycles_chart;
  QRectF time_chart;
  QRectF load_chart;
  QRectF load_plot;  // inside load_chart: x = block, y = percent
};

enum class SummaryMedium { kScreen, kPaper };

// Draws the summary into area with font as the base font and returns where
// its parts went.
SummaryLayout PaintSummary(QPainter& painter, const QRectF& area, const KeySummary& summary,
                           const QFont& font, SummaryMedium medium = SummaryMedium::kScreen);

// The block (counted from 0) under pos: the peak block on the overload
// figure, the block of CurveBlockAt on the load curve; none elsewhere.
std::optional<std::size_t> BlockAt(const SummaryLayout& layout, const KeySummary& summary,
                                   QPointF pos);

// How near (in pixels, either way) an overload mark must be to win over the
// curve's other points.
inline constexpr qreal kOverloadPickRadius = 5;

// The block of the load curve's drawn point nearest to pos, or none away from
// the plot.  The nearest overload mark within kOverloadPickRadius wins;
// otherwise, of the points drawn within a pixel of pos across (several blocks
// share a pixel on a full key), the one nearest up or down; where no point
// lies that near, the nearest point across, as between blocks without load
// data.
std::optional<std::size_t> CurveBlockAt(const SummaryLayout& layout, const KeySummary& summary,
                                        QPointF pos);
// Where the curve's point of load point k (an index into summary.load_points)
// is drawn in layout.
QPointF CurvePoint(const SummaryLayout& layout, const KeySummary& summary, std::size_t k);

// The least height in which the figures fit (with the font made smaller).
qreal SummaryMinimumHeight(const KeySummary& summary, const QFont& font,
                           SummaryMedium medium = SummaryMedium::kScreen);

// Texts of the page, shared by the screen, the tests and the printed form.
QString LoadBandLabel(std::size_t band);  // "менее 5 %", "5–24 %", ... "100 % и более"
QString HoursMinutesText(std::uint32_t minutes);  // 3344 minutes: "55:44"

}  // namespace tarnik::print
