/*
 * Draws the summary of a key into a rectangle and finds the block behind a position on that
 * drawing. PaintSummary turns the key into lines of text, picks a font that fits them, divides the
 * area into a figures column, two bar charts and the load curve, and returns those rectangles as a
 * SummaryLayout. BlockAt, CurveBlockAt and CurvePoint then work from that layout, so it must come
 * from the same summary. Painting and picking share PlotX, PlotY and PlotTopPercent, which is why
 * a position leads to the point drawn there. Nothing is kept between calls.
 */
#include "print/summary_painter.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tarnik::print {

namespace {

// Both overloads read their bytes as UTF-8, so the Russian literals here and the strings of
// KeySummary can be joined in one QString.
QString U(const char* text) { return QString::fromUtf8(text); }
QString U(const std::string& text) { return QString::fromStdString(text); }

// Fixed colours: the page looks the same on screen and on paper.
const QColor kText(0x20, 0x20, 0x20);
const QColor kMuted(0x60, 0x60, 0x60);
const QColor kGrid(0xd8, 0xd8, 0xd8);
const QColor kCycles(0x4a, 0x78, 0xb5);
const QColor kTime(0x4f, 0x94, 0x63);
const QColor kCurve(0x4a, 0x78, 0xb5);
const QColor kOverload(0xc0, 0x39, 0x2b);
const QColor kLink(0x1f, 0x5f, 0xbf);

// Both are in the painter's units. SummaryMinimumHeight adds the same two margins that
// PaintSummary takes off the area, so a change here reaches both.
constexpr qreal kMargin = 12;
constexpr qreal kGap = 16;

QFont Bold(QFont font) {
  font.setBold(true);
  return font;
}

// One line of the figures column: a label and its value, or a heading.
struct FigureLine {
  // A heading or a fingerprint line has its whole text here and leaves value empty. FigureLines
  // fills these fields by position, so a new field belongs after the last one.
  QString label;
  QString value;
  bool heading = false;
  bool link = false;       // part of the overload figure
  bool monospace = false;  // the fingerprint
};

// The stored count, and how many blocks the image holds when it names more.
QString BlockCountText(const KeySummary& s) {
  QString text = QString::number(s.block_count);
  if (s.listed_blocks != s.block_count) {
    text += U(" (") + QString::number(s.listed_blocks) + U(" в образе)");
  }
  return text;
}

// The same lines are used for measuring and for painting, and their order is the order on the
// page. The screen gets the key's identity, the fingerprint and the link flags; on paper the first
// two would repeat the title block and a link would have no use.
std::vector<FigureLine> FigureLines(const KeySummary& s, SummaryMedium medium) {
  const bool screen = medium == SummaryMedium::kScreen;
  const Classification& c = s.classification;
  std::vector<FigureLine> lines;
  auto heading = [&lines](const char* text) { lines.push_back({U(text), {}, true}); };
  auto line = [&lines](const char* label, const QString& value) {
    lines.push_back({U(label), value});
  };
  if (screen) {
    heading("Ключ");
    line("Кран:", U(s.crane));
    line("Идентификационный номер:", U(s.id_text));
    line("Дата считывания:", U(s.read_date));
    line("Блоков информации:", BlockCountText(s));
  }
  heading("Спектр нагрузки");
  line("Рабочих циклов:", U(s.total_cycles_text));
  line("Kp:", U(s.kp_text));
  line("Класс, режим, группа крана:", U(c.crane_usage_class) + QStringLiteral(", ") +
                                          U(c.crane_load_regime) + QStringLiteral(", ") +
                                          U(s.crane_group_text));
  line("Время загрузки:", U(s.total_load_time_text));
  line("Km:", U(s.km_text));
  line("Класс, режим, группа механизма:", U(c.mechanism_usage_class) + QStringLiteral(", ") +
                                              U(c.mechanism_load_regime) + QStringLiteral(", ") +
                                              U(c.mechanism_group));
  heading("Блоки событий");
  line("С данными о нагрузке:",
       QString::number(s.load_events) + U(" из ") + QString::number(s.listed_blocks));
  for (std::size_t k = 0; k < kLoadBandCount; ++k) {
    lines.push_back({QStringLiteral("    ") + LoadBandLabel(k) + QStringLiteral(":"),
                     QString::number(s.bands[k])});
  }
  // This row appears only when there are such blocks, so the number of lines, and with it the
  // height needed, depends on the key.
  if (s.load_events_without_percent > 0) {
    lines.push_back({U("    без процента (---):"), QString::number(s.load_events_without_percent)});
  }
  // The three rows are prepared before any is added, because the peak decides both their values
  // and their link flags. Without a peak they read "нет" and "—" and are not links.
  FigureLine overloads{U("Перегрузки (более 100 %):"), QString::number(s.overloads)};
  FigureLine peak{U("Наибольшая загрузка:"), U("нет")};
  FigureLine peak_block{U("Первый блок с ней:"), U("—")};
  if (s.peak) {
    peak.value = QString::number(s.peak->percent) + U(" %");
    peak_block.value = QString::number(s.peak->block_number) + U(" (") + U(s.peak->date) +
                       QStringLiteral(" ") + U(s.peak->time) + QStringLiteral(")");
    peak.link = peak_block.link = screen;
    // Without overloads the figure 0 leads nowhere: a link would show the
    // highest block below 100 %.
    overloads.link = screen && s.overloads > 0;
  }
  lines.push_back(overloads);
  lines.push_back(peak);
  lines.push_back(peak_block);
  line("Ошибка датчика:", QString::number(s.sensor_faults));
  line("Управление (Упр):", QString::number(s.control_events));
  line("Блокировка (Блкр):", QString::number(s.blocking_events));
  if (screen) {
    heading("Отпечаток образа (SHA-256)");
    const QString hex = U(s.fingerprint_hex);
    // Two lines of four groups of eight digits: half 1, group 2 starts at digit 32 + 16 = 48. With
    // a shorter text mid() gives short or empty groups.
    for (int half = 0; half < 2; ++half) {
      QStringList groups;
      for (int g = 0; g < 4; ++g) groups << hex.mid(half * 32 + g * 8, 8);
      lines.push_back({groups.join(QLatin1Char(' ')), {}, false, false, true});
    }
  }
  return lines;
}

// The two extra units are the space between rows. Measuring and painting both take their row
// height from here, so they cannot drift apart.
qreal LineHeight(const QFont& font) { return QFontMetricsF(font).height() + 2; }

// The height the figures column takes with font.
qreal FiguresHeight(const std::vector<FigureLine>& lines, const QFont& font) {
  // This must add up exactly what PaintFigures moves down by: one row a line and 0.4 of a row
  // before each heading but the first. With rows of 20, two headings and three lines take 5 * 20 +
  // 8 = 108.
  const qreal h = LineHeight(font);
  qreal height = 0;
  for (const FigureLine& line : lines) {
    if (line.heading && height > 0) height += h * 0.4;
    height += h;
  }
  return height;
}

// The base font, made smaller (down to three quarters) when the figures
// would not fit the height otherwise.
QFont FittingFont(const QFont& font, const std::vector<FigureLine>& lines, qreal height) {
  // The scale is the ratio of the heights: 500 needed in 450 gives 0.9, and a 13 pixel font
  // becomes 11, since the fraction is cut off. Where 0.75 is not small enough, the figures run
  // past the bottom.
  const qreal needed = FiguresHeight(lines, font);
  if (needed <= height || needed <= 0) return font;
  const qreal scale = std::max(0.75, height / needed);
  QFont smaller = font;
  // A font set in points reports a pixel size of -1, so the size is changed in the unit the font
  // was made with.
  if (font.pixelSize() > 0) {
    smaller.setPixelSize(std::max(6, static_cast<int>(font.pixelSize() * scale)));
  } else {
    smaller.setPointSizeF(std::max(5.0, font.pointSizeF() * scale));
  }
  return smaller;
}

// The width the figures take: the label column as PaintFigures makes it and
// the widest value beside it.
qreal FiguresWidth(const std::vector<FigureLine>& lines, const QFont& font) {
  // Headings and fingerprint lines are left out because they run across both columns. The 8 is the
  // gap PaintFigures puts after the labels; change them together.
  const QFontMetricsF metrics(font);
  qreal label_width = 0;
  qreal value_width = 0;
  for (const FigureLine& line : lines) {
    if (line.heading || line.monospace) continue;
    label_width = std::max(label_width, metrics.horizontalAdvance(line.label));
    QFont value_font = font;
    value_font.setUnderline(line.link);
    value_width = std::max(value_width, QFontMetricsF(value_font).horizontalAdvance(line.value));
  }
  return label_width + 8 + value_width + 4;
}

// Draws the figures into r; returns the rectangle of the overload figure.
QRectF PaintFigures(QPainter& p, const QRectF& r, const std::vector<FigureLine>& lines,
                    const QFont& font) {
  const qreal h = LineHeight(font);
  QFont mono = font;
  mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
  mono.setStyleHint(QFont::Monospace);
  QFont link_font = font;
  link_font.setUnderline(true);

  qreal label_width = 0;
  const QFontMetricsF metrics(font);
  for (const FigureLine& line : lines) {
    if (!line.heading && !line.monospace) {
      label_width = std::max(label_width, metrics.horizontalAdvance(line.label));
    }
  }
  // The cap leaves the values at least 38 % of the column: one 300 wide gives the labels at most
  // 186.
  label_width = std::min(label_width + 8, r.width() * 0.62);

  QRectF link;
  qreal y = r.top();
  for (const FigureLine& line : lines) {
    if (line.heading) {
      if (y > r.top()) y += h * 0.4;
      p.setFont(Bold(font));
      p.setPen(kText);
      p.drawText(QRectF(r.left(), y, r.width(), h), Qt::AlignLeft | Qt::AlignVCenter, line.label);
      y += h;
      continue;
    }
    if (line.monospace) {
      p.setFont(mono);
      p.setPen(kText);
      p.drawText(QRectF(r.left(), y, r.width(), h), Qt::AlignLeft | Qt::AlignVCenter, line.label);
      y += h;
      continue;
    }
    const QRectF label_rect(r.left(), y, label_width, h);
    const QRectF value_rect(r.left() + label_width, y, r.width() - label_width, h);
    p.setFont(font);
    p.setPen(line.link ? kLink : kMuted);
    p.drawText(label_rect, Qt::AlignLeft | Qt::AlignVCenter, line.label);
    p.setFont(line.link ? link_font : font);
    p.setPen(line.link ? kLink : kText);
    p.drawText(value_rect, Qt::AlignLeft | Qt::AlignVCenter, line.value);
    // The result is the union of whole rows, so the link lines must stay next to each other in
    // FigureLines; a plain row between them would react as a link too. With no link line the
    // rectangle stays null and contains no position.
    if (line.link) {
      const QRectF row(r.left(), y, r.width(), h);
      link = link.isNull() ? row : link.united(row);
    }
    y += h;
  }
  return link;
}

// font made smaller (down to three fifths) until text fits width.
QFont FontToFit(const QFont& font, const QString& text, qreal width) {
  // Each step scales the original font, not the last result, so rounding does not add up: 0.95,
  // 0.90 and so on to 0.60 at the eighth step. The text may still be too wide then; the chart
  // title is therefore elided as well.
  QFont fitted = font;
  for (int step = 0; step < 8 && QFontMetricsF(fitted).horizontalAdvance(text) > width; ++step) {
    const qreal scale = 1.0 - 0.05 * (step + 1);
    if (font.pixelSize() > 0) {
      fitted.setPixelSize(std::max(6, static_cast<int>(font.pixelSize() * scale)));
    } else {
      fitted.setPointSizeF(std::max(4.0, font.pointSizeF() * scale));
    }
  }
  return fitted;
}

// A titled bar chart of the five load classes.
void PaintBarChart(QPainter& p, const QRectF& r, const QString& title,
                   const std::array<double, 5>& values, const std::array<QString, 5>& texts,
                   const QColor& colour, const QFont& font) {
  const qreal h = LineHeight(font);
  // A narrow chart (the figures column takes more room on a key whose values
  // are long) gets a smaller title and value font instead of texts that run
  // into each other or past the chart.
  const QFont title_font = FontToFit(Bold(font), title, r.width());
  p.setFont(title_font);
  p.setPen(kText);
  p.drawText(QRectF(r.left(), r.top(), r.width(), h), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(title_font).elidedText(title, Qt::ElideRight, r.width()));

  // Three rows are kept free of bars: the title, the value above the tallest bar, and the names Q1
  // to Q5 below the axis. A chart too low for them shows its title only.
  const QRectF plot(r.left(), r.top() + 2 * h, r.width(), r.height() - 3 * h);
  if (plot.height() <= 0 || plot.width() <= 0) return;
  // The floor of 1 avoids dividing by zero when all five classes are empty. It also keeps small
  // values small: if the longest time is half an hour, its bar is half the plot high.
  const double top = std::max(1.0, *std::max_element(values.begin(), values.end()));
  const qreal slot = plot.width() / 5;
  QString widest;
  for (const QString& text : texts) {
    if (QFontMetricsF(font).horizontalAdvance(text) > QFontMetricsF(font).horizontalAdvance(widest))
      widest = text;
  }
  // The widest text sets the font for all five, so that the values are of one size; 0.96 of a slot
  // keeps neighbours from touching.
  p.setFont(FontToFit(font, widest, slot * 0.96));
  for (std::size_t k = 0; k < 5; ++k) {
    const qreal bar_height = plot.height() * static_cast<qreal>(values[k] / top);
    const QRectF bar(plot.left() + slot * static_cast<qreal>(k) + slot * 0.2,
                     plot.bottom() - bar_height, slot * 0.6, bar_height);
    p.fillRect(bar, colour);
    p.setPen(kText);
    // The text is centred over the whole slot rather than the narrower bar, and stands on the
    // bar's top; for a zero value that is the axis itself.
    p.drawText(QRectF(bar.left() - slot * 0.2, bar.top() - h, slot, h),
               Qt::AlignHCenter | Qt::AlignBottom, texts[k]);
    p.setPen(kMuted);
    p.drawText(QRectF(plot.left() + slot * static_cast<qreal>(k), plot.bottom(), slot, h),
               Qt::AlignCenter, QStringLiteral("Q%1").arg(k + 1));
  }
  p.setPen(QPen(kMuted, 1));
  p.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(plot.right(), plot.bottom()));
}

// A step of 1, 2 or 5 times a power of ten that gives at most six grid lines.
double NiceStep(double top) {
  // For a top of 120 the steps 1, 2, 5 and 10 give more than six intervals and 20 gives exactly
  // six. For 158, 20 gives 7.9, so the step is 50. The line at zero comes in addition. top must be
  // finite, or the loop does not end.
  for (double magnitude = 1;; magnitude *= 10) {
    for (double factor : {1.0, 2.0, 5.0}) {
      if (top / (factor * magnitude) <= 6) return factor * magnitude;
    }
  }
}

// block counts from 0 and is placed in the middle of its share of the width: of 4 blocks, the
// first lies at 0.125 and the last at 0.875. listed must not be zero.
qreal PlotX(const QRectF& plot, std::size_t listed, std::size_t block) {
  return plot.left() +
         plot.width() * (static_cast<qreal>(block) + 0.5) / static_cast<qreal>(listed);
}

// The percentage at the top of the load curve's scale: a little above the
// highest load, and never below 120 so that the line at 100 % has room above.
double PlotTopPercent(const KeySummary& s) {
  // A peak of 150 gives 157.5, rounded up to 158; peaks up to 114 stay on the scale of 120.
  // Without a peak the scale is 120 too.
  const std::uint32_t peak = s.peak ? s.peak->percent : 0;
  return std::max(120.0, std::ceil(static_cast<double>(peak) * 1.05));
}

// The painter's y grows downwards, so the height is taken off the bottom: 0 lies on the axis and
// top on the upper edge.
qreal PlotY(const QRectF& plot, double top, double percent) {
  return plot.bottom() - plot.height() * static_cast<qreal>(percent / top);
}

// The load percentage over the blocks; returns the plot rectangle.
QRectF PaintLoadChart(QPainter& p, const QRectF& r, const KeySummary& s, const QFont& font) {
  // When no room is left for a plot, the function returns an empty rectangle, and CurveBlockAt
  // then finds no block.
  const qreal h = LineHeight(font);
  const QString title = U("Загрузка по блокам, % номинальной грузоподъемности");
  p.setFont(Bold(font));
  p.setPen(kText);
  p.drawText(QRectF(r.left(), r.top(), r.width(), h), Qt::AlignLeft | Qt::AlignVCenter, title);

  p.setFont(font);
  const QFontMetricsF metrics(font);
  // The legend beside the title, or on a line of its own under it when the
  // chart is too narrow for both.
  const QString legend_line = U("100 %");
  const QString legend_dot = U("перегрузка");
  const qreal dot_width = metrics.horizontalAdvance(legend_dot);
  const qreal line_width = metrics.horizontalAdvance(legend_line);
  // The 24 and 26 are the offsets the legend is drawn with at the end of this function; the 16 in
  // the test below keeps it clear of the title.
  const qreal legend_width = dot_width + 24 + line_width + 26;
  const bool legend_below =
      QFontMetricsF(Bold(font)).horizontalAdvance(title) + legend_width + 16 > r.width();
  const qreal legend_top = legend_below ? r.top() + h : r.top();
  const qreal plot_top = r.top() + (legend_below ? 2.5 : 1.5) * h;
  const double top = PlotTopPercent(s);
  const double step = NiceStep(top);
  const qreal axis_width = metrics.horizontalAdvance(QString::number(top, 'f', 0)) + 8;
  const QRectF plot(r.left() + axis_width, plot_top, r.width() - axis_width - 4,
                    r.bottom() - 1.2 * h - plot_top);
  if (plot.height() <= 0 || plot.width() <= 0) return {};
  auto y_of = [&plot, top](double percent) { return PlotY(plot, top, percent); };

  // The small tolerance keeps the line that falls on the top itself, such as 120 with a step of
  // 20.
  for (double v = 0; v <= top + 1e-9; v += step) {
    const qreal y = y_of(v);
    p.setPen(QPen(kGrid, 1));
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    p.setPen(kMuted);
    p.drawText(QRectF(r.left(), y - h / 2, axis_width - 4, h), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(v, 'f', 0));
  }
  p.setPen(QPen(kMuted, 1));
  p.drawLine(plot.bottomLeft(), plot.bottomRight());
  p.drawLine(plot.bottomLeft(), plot.topLeft());

  if (s.listed_blocks > 0) {
    const QRectF first(plot.left() - 40, plot.bottom() + 2, 80, h);
    p.drawText(first, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("1"));
    p.drawText(QRectF(plot.right() - 80, plot.bottom() + 2, 80, h), Qt::AlignRight | Qt::AlignTop,
               U("блок ") + QString::number(s.listed_blocks));
  }

  if (s.load_points.empty()) {
    p.setPen(kMuted);
    p.drawText(plot, Qt::AlignCenter, U("Нет блоков с данными о нагрузке"));
  } else {
    QPolygonF curve;
    curve.reserve(static_cast<qsizetype>(s.load_points.size()));
    for (const LoadPoint& point : s.load_points) {
      curve << QPointF(PlotX(plot, s.listed_blocks, point.block), y_of(point.percent));
    }
    // The clip reaches 2 units past the plot so that the curve is not cut along its edges. It has
    // to end with restore(), because the legend lies outside the plot.
    p.save();
    p.setClipRect(plot.adjusted(-2, -2, 2, 2));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kCurve, 1));
    p.drawPolyline(curve);
    p.setPen(Qt::NoPen);
    p.setBrush(kOverload);
    // The marks come after the curve so that they lie on top of it. A block at exactly
    // kOverloadPercent gets none; CurveBlockAt makes the same test, so that only marked points are
    // picked as marks.
    for (std::size_t k = 0; k < s.load_points.size(); ++k) {
      if (s.load_points[k].percent > kOverloadPercent) {
        p.drawEllipse(curve[static_cast<qsizetype>(k)], 2.2, 2.2);
      }
    }
    if (s.peak) {
      // block_number counts from 1 and PlotX from 0.
      const QPointF at(PlotX(plot, s.listed_blocks, s.peak->block_number - 1),
                       y_of(s.peak->percent));
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(kOverload, 1.5));
      p.drawEllipse(at, 5, 5);
    }
    p.restore();
  }

  // The line at full load, and its legend.
  p.setPen(QPen(kOverload, 1.2, Qt::DashLine));
  // The scale never ends below 120, so this line is inside the plot for every key, and it is drawn
  // even when there is no curve.
  const qreal y100 = y_of(100);
  p.drawLine(QPointF(plot.left(), y100), QPointF(plot.right(), y100));
  const qreal legend_y = legend_top + h * 0.5;
  // The legend is laid out from the right edge to the left: the word for the dot, the dot, then
  // "100 %" and its dashed sample.
  qreal x = r.right() - dot_width;
  p.setPen(kMuted);
  p.drawText(QRectF(x, legend_top, dot_width, h), Qt::AlignLeft | Qt::AlignVCenter, legend_dot);
  p.setPen(Qt::NoPen);
  p.setBrush(kOverload);
  p.drawEllipse(QPointF(x - 8, legend_y), 2.5, 2.5);
  x -= 24 + line_width;
  p.setPen(kMuted);
  p.drawText(QRectF(x, legend_top, line_width, h), Qt::AlignLeft | Qt::AlignVCenter, legend_line);
  p.setPen(QPen(kOverload, 1.2, Qt::DashLine));
  p.drawLine(QPointF(x - 26, legend_y), QPointF(x - 4, legend_y));
  return plot;
}

}  // namespace

// 0.75 is the smallest scale FittingFont uses: figures 400 high in the full font need 300, and 324
// with the margins. The result is approximate, as font sizes are rounded and the space between
// rows does not shrink.
qreal SummaryMinimumHeight(const KeySummary& summary, const QFont& font, SummaryMedium medium) {
  return FiguresHeight(FigureLines(summary, medium), font) * 0.75 + 2 * kMargin;
}

QString LoadBandLabel(std::size_t band) {
  // Text k names element k of KeySummary::bands, as FigureLines pairs them, so the order must
  // follow the bands. An index past the last band gives an empty string.
  static const char* const kLabels[kLoadBandCount] = {"менее 5 %", "5–24 %",  "25–49 %",
                                                      "50–74 %",   "75–99 %", "100 % и более"};
  return band < kLoadBandCount ? U(kLabels[band]) : QString();
}

// Hours are not turned into days and minutes take two digits: 125 gives "2:05", 6000 gives
// "100:00".
QString HoursMinutesText(std::uint32_t minutes) {
  return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

SummaryLayout PaintSummary(QPainter& painter, const QRectF& area, const KeySummary& summary,
                           const QFont& base_font, SummaryMedium medium) {
  const std::vector<FigureLine> lines = FigureLines(summary, medium);
  // The font comes first because the column width below is measured with it. The charts use the
  // same font, so a low area makes their texts smaller too.
  const QFont font = FittingFont(base_font, lines, area.height() - 2 * kMargin);
  SummaryLayout layout;
  layout.area = area;
  painter.save();
  painter.fillRect(area, Qt::white);

  const QRectF inner = area.adjusted(kMargin, kMargin, -kMargin, -kMargin);
  // Wide enough for the longest label and value (a key of 0xFF bytes has a
  // date "255-255" and a time "255:255:255"), up to half the drawing.
  const qreal figures_width =
      std::min(std::max(std::clamp(inner.width() * 0.40, 300.0, 460.0), FiguresWidth(lines, font)),
               std::max(300.0, inner.width() * 0.5));
  // An inner width of 1000 gives 400; figures that need 520 widen the column only to the cap of
  // 500. An inner width of 500 gives 300, the least in any case, and the charts take what remains.
  layout.figures = QRectF(inner.left(), inner.top(), figures_width, inner.height());
  const QRectF charts(inner.left() + figures_width + kGap, inner.top(),
                      inner.width() - figures_width - kGap, inner.height());
  // Of a height of 400 the bar charts get 180 and the load curve 204, after the gap of 16.
  const qreal bars_height = charts.height() * 0.45;
  const qreal bar_width = (charts.width() - kGap) / 2;
  layout.cycles_chart = QRectF(charts.left(), charts.top(), bar_width, bars_height);
  layout.time_chart =
      QRectF(charts.left() + bar_width + kGap, charts.top(), bar_width, bars_height);
  layout.load_chart = QRectF(charts.left(), charts.top() + bars_height + kGap, charts.width(),
                             charts.height() - bars_height - kGap);

  layout.overload_link = PaintFigures(painter, layout.figures, lines, font);

  std::array<double, 5> cycles{};
  std::array<QString, 5> cycle_texts;
  std::array<double, 5> hours{};
  std::array<QString, 5> hour_texts;
  for (std::size_t k = 0; k < 5; ++k) {
    cycles[k] = summary.cycles[k];
    cycle_texts[k] = QString::number(summary.cycles[k]);
    // The bars are scaled in hours and labelled from the minutes: 90 minutes is a bar of 1.5
    // marked "1:30". Dividing by 60.0 keeps the part of an hour.
    hours[k] = summary.load_minutes[k] / 60.0;
    hour_texts[k] = HoursMinutesText(summary.load_minutes[k]);
  }
  PaintBarChart(painter, layout.cycles_chart, U("Циклы по классам нагрузки"), cycles, cycle_texts,
                kCycles, font);
  PaintBarChart(painter, layout.time_chart, U("Время загрузки по классам, ч:мин"), hours,
                hour_texts, kTime, font);
  layout.load_plot = PaintLoadChart(painter, layout.load_chart, summary, font);
  painter.restore();
  return layout;
}

// k is an index into load_points, not a block number. The scale is worked out again from summary,
// so a layout painted from another key would give a wrong point.
QPointF CurvePoint(const SummaryLayout& layout, const KeySummary& summary, std::size_t k) {
  const LoadPoint& point = summary.load_points.at(k);
  return {PlotX(layout.load_plot, summary.listed_blocks, point.block),
          PlotY(layout.load_plot, PlotTopPercent(summary), point.percent)};
}

std::optional<std::size_t> CurveBlockAt(const SummaryLayout& layout, const KeySummary& summary,
                                        QPointF pos) {
  // The 4 units around the plot let a position just off the edge still pick a point there.
  const QRectF near_plot = layout.load_plot.adjusted(-4, -4, 4, 4);
  const auto& points = summary.load_points;
  if (points.empty() || layout.load_plot.isEmpty() || !near_plot.contains(pos)) {
    return std::nullopt;
  }
  // The overload marks first: on a full key a pixel across holds about nine
  // blocks, so a mark must win where it is drawn, not where x alone points.
  std::optional<std::size_t> ring;
  // The pick radius is the starting limit and shrinks with each nearer mark, so the nearest one
  // within it wins; of two equally near, the later block.
  qreal ring_distance = kOverloadPickRadius;
  // The points drawn within a pixel across: the one nearest up or down.
  std::optional<std::size_t> column;
  qreal column_distance = 0;
  // Failing both, the nearest across.
  std::size_t across = 0;
  // A negative distance means that no point has been seen yet. The list is not empty here, so
  // across is set by the end of the loop.
  qreal across_distance = -1;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const QPointF at = CurvePoint(layout, summary, k);
    const qreal dx = std::abs(at.x() - pos.x());
    const qreal dy = std::abs(at.y() - pos.y());
    if (points[k].percent > kOverloadPercent) {
      const qreal distance = std::hypot(dx, dy);
      if (distance <= ring_distance) {
        ring = k;
        ring_distance = distance;
      }
    }
    // With points 0, 0.4 and 0.8 across and 30, 4 and 12 up or down from the position, the second
    // is taken, although the first is nearer across.
    if (dx <= 1.0 && (!column || dy < column_distance)) {
      column = k;
      column_distance = dy;
    }
    if (across_distance < 0 || dx < across_distance) {
      across = k;
      across_distance = dx;
    }
  }
  if (ring) return points[*ring].block;
  if (column) return points[*column].block;
  return points[across].block;
}

std::optional<std::size_t> BlockAt(const SummaryLayout& layout, const KeySummary& summary,
                                   QPointF pos) {
  // The link is tried before the curve and leads to the peak's block. The number from 1 becomes an
  // index from 0, as CurveBlockAt returns it; the test for a peak must come before it is read.
  if (summary.peak && layout.overload_link.contains(pos)) return summary.peak->block_number - 1;
  return CurveBlockAt(layout, summary, pos);
}

}  // namespace tarnik::print
