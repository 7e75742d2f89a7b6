/*
 * Lays out and paints a two-reading comparison in millimetres and turns it into PDF bytes or a
 * file. The same text builders serve the painting code and outside callers. A fixed height plan
 * gives the rows that fit on a page, from which both the page count and the painting loop follow,
 * so the plan constants and the drawing steps must change together. Print scales the plan to the
 * device's pixels and walks down each page with a running y. The PDF functions set up a writer,
 * hand it to Print and turn a false result into an exception.
 */
#include "print/comparison_document.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "decoder/key_fingerprint.h"
#include "decoder/value_format.h"
#include "decoder/write_error.h"
#include "print/pdf_deflate_level.h"
#include "print/pdf_writer.h"

namespace tarnik::print {

namespace {

// The literals are Cyrillic, so the bytes reaching this helper must be UTF-8.
QString U(const char* text) { return QString::fromUtf8(text); }

constexpr const char* kFamily = "DejaVu Sans";
constexpr int kResolution = 1200;

// The page's plan in millimetres, so the page count is the same on a
// printer, in the preview and in a PDF.
constexpr double kTitleLineMm = 7.0;
constexpr double kInfoLineMm = 4.6;
// Also sizes the info array in Print: an extra string there fails to compile, while a missing one
// leaves an empty line.
constexpr int kInfoLines = 5;  // limiter and crane, older, its fingerprint, newer, its fingerprint
constexpr double kGapMm = 3.0;
constexpr double kRowMm = 5.0;
constexpr double kHeadingMm = 7.0;
// A4 height less the top and bottom margins, 267 mm; it must agree with the margins in PageLayout.
constexpr double kBodyMm = 297.0 - 2 * 15.0;
constexpr double kTitleBlockMm = kTitleLineMm + kInfoLines * kInfoLineMm + kGapMm;
// The first page: the counter table with its caption row, three lines of
// text and the overloads' heading and caption row.
constexpr double kFirstUsedMm =
    (1 + kComparisonLineCount) * kRowMm + 3 * kRowMm + kHeadingMm + kRowMm;
constexpr double kNextUsedMm = kHeadingMm + kRowMm;

// Rows left after the title block (33 mm) and used_mm. The first page uses 102 mm, so (267 - 33 -
// 102) / 5 = 26.4 gives 26 rows; later pages use 12 mm, so 222 / 5 = 44.4 gives 44.
int RowsThatFit(double used_mm) {
  // The floor keeps a partial row off the page, and the minimum of 1 keeps PageCount from dividing
  // by zero if the plan ever leaves no room.
  return std::max(1, static_cast<int>(std::floor((kBodyMm - kTitleBlockMm - used_mm) / kRowMm)));
}

void EnsureFonts() {
  // A static initialiser runs once per process, so later prints skip the font lookup.
  static const bool done = [] {
    if (!QFontDatabase::hasFamily(U(kFamily))) {
      for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
        QFontDatabase::addApplicationFont(U("/usr/share/fonts/truetype/dejavu/") + U(file));
    }
    return true;
  }();
  (void)done;
}

QFont MakeFont(double points, bool bold = false) {
  QFont font(U(kFamily));
  font.setPointSizeF(points);
  font.setBold(bold);
  // Or-ing the two flags yields an integer, hence the cast back to StyleStrategy.
  font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferMatch | QFont::PreferNoShaping));
  font.setKerning(false);
  return font;
}

void DrawInBox(QPainter& painter, const QRectF& box, const QString& text, Qt::Alignment align) {
  // Metrics are taken for the painter's device, because box is in that device's pixels; screen
  // metrics would elide at the wrong width.
  const QFontMetricsF metrics(painter.font(), painter.device());
  const QString shown = metrics.horizontalAdvance(text) > box.width()
                            ? metrics.elidedText(text, Qt::ElideRight, box.width())
                            : text;
  painter.drawText(box, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

// The 64-bit parameter takes both unsigned 32-bit counters and negative changes without wrapping.
QString Number(std::int64_t value) { return QString::number(value); }

}  // namespace

// ---------------------------------------------------------------------------
// The texts

QString DecreaseCauseText(DecreaseCause cause) {
  switch (cause) {
    case DecreaseCause::kAnotherKey:
      return U("уменьшился: ключ другого ограничителя");
    case DecreaseCause::kReset:
      return U("уменьшился: ключ очищен (сброс счетчиков)");
    case DecreaseCause::kReversedOrder:
      return U("уменьшился: показания даны в обратном порядке");
    case DecreaseCause::kRollOver:
      return U("уменьшился: переполнение счетчика");
  }
  // Reached only by a value outside the listed causes. With no default in the switch, a compiler
  // can warn when a new cause lacks a text.
  return {};
}

std::vector<ComparisonLine> ComparisonLines(const ReadingComparison& c) {
  // A counter listed in c.decreased gets its recorded cause. The totals pass no counter, so a
  // decreased total gets the general note pointing to the classes, as does a decreased counter
  // that is not in the list.
  const auto note_of = [&c](std::optional<Counter> counter, const CounterChange& change) {
    if (counter) {
      for (const DecreasedCounter& d : c.decreased) {
        if (d.counter == *counter) return DecreaseCauseText(d.cause);
      }
    }
    return change.Decreased() ? U("уменьшилось: см. классы") : QString();
  };
  const auto line = [&](QString name, const CounterChange& change, std::optional<Counter> counter) {
    return ComparisonLine{std::move(name), change.older,       change.newer,
                          change.Change(), change.Decreased(), note_of(counter, change)};
  };
  std::vector<ComparisonLine> lines;
  // Q1 to Q5 are reached by adding q to the first enumerator, so the Counter values for the cycle
  // classes must stay consecutive and in this order; the load classes below rely on the same.
  for (int q = 0; q < 5; ++q) {
    lines.push_back(line(U("Циклы Q") + QString::number(q + 1), c.cycles[std::size_t(q)],
                         static_cast<Counter>(static_cast<int>(Counter::kCyclesQ1) + q)));
  }
  lines.push_back(line(U("Циклы всего"), c.cycles_total, std::nullopt));
  for (int q = 0; q < 5; ++q) {
    lines.push_back(line(U("Время под нагрузкой Q") + QString::number(q + 1) + U(", мин"),
                         c.load_minutes[std::size_t(q)],
                         static_cast<Counter>(static_cast<int>(Counter::kLoadQ1) + q)));
  }
  lines.push_back(line(U("Время под нагрузкой всего, мин"), c.load_minutes_total, std::nullopt));
  lines.push_back(line(U("Моточасы, мин"), c.motor_minutes, Counter::kMotorHours));
  lines.push_back(line(U("Блоков"), c.blocks, Counter::kBlocks));
  // 5 + 1 + 5 + 1 + 1 + 1 = 14 lines, which must equal kComparisonLineCount. The first page has
  // only 2 mm to spare, so one unplanned 5 mm row would push a full page past its bottom edge.
  return lines;
}

QString FactorsText(const ReadingComparison& c, const QString& separator) {
  const auto factor = [&separator](const std::optional<float>& value) {
    if (!value) return U("не определен");
    // QString::number writes a point whatever the locale, so replacing it is enough: 0.1234
    // becomes "0.123", then "0,123" with a comma separator.
    QString text = QString::number(static_cast<double>(*value), 'f', 3);
    return text.replace(QLatin1Char('.'), separator);
  };
  return U("За период: Kp = ") + factor(c.interval_kp) + U(", Km = ") + factor(c.interval_km);
}

QString LogText(const ReadingComparison& c) {
  // Every state other than kContinues is reported as an overwritten log.
  if (c.log != LogContinuity::kContinues) return U("Журнал событий перезаписан");
  return U("Журнал событий продолжается: новых блоков ") +
         QString::number(c.new_blocks ? c.new_blocks->count : 0);
}

QString NewEventsText(const ReadingComparison& c) {
  // Decided by whether new_blocks is present, not by c.log as in LogText.
  if (!c.new_blocks) return U("Журнал перезаписан: новые события не определены");
  const NewBlocks& n = *c.new_blocks;
  return U("Новые отказы датчиков: ") + QString::number(n.sensor_faults) +
         U(", события контроля: ") + QString::number(n.control_events) + U(", блокировки: ") +
         QString::number(n.blocking_events);
}

// ---------------------------------------------------------------------------
// The document

struct ComparisonDocument::Geometry {
  double mm = 1;       // device pixels per millimetre
  double width = 0;    // of the paint area
  int first_rows = 0;  // overloads on the first page
  int next_rows = 0;   // on each page after it
  int pages = 1;
};

ComparisonDocument::ComparisonDocument(const ReadingComparison& comparison, ComparedReading older,
                                       ComparedReading newer, QString crane, QString separator)
    : comparison_(comparison),
      older_(std::move(older)),
      newer_(std::move(newer)),
      crane_(std::move(crane)),
      separator_(std::move(separator)) {}

QString ComparisonDocument::Title() const { return U("Сравнение показаний"); }

QPageLayout ComparisonDocument::PageLayout() const {
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                     QPageLayout::Millimeter);
}

// With 26 rows on the first page and 44 on each later one, 26 overloads take one page, 27 to 70
// take two and 71 take three.
int ComparisonDocument::PageCount() const {
  const std::size_t overloads =
      comparison_.new_blocks ? comparison_.new_blocks->overloads.size() : 0;
  const auto first = static_cast<std::size_t>(RowsThatFit(kFirstUsedMm));
  const auto next = static_cast<std::size_t>(RowsThatFit(kNextUsedMm));
  if (overloads <= first) return 1;
  // Adding next - 1 rounds the division up, so a partly filled last page counts. The early return
  // above also keeps the unsigned subtraction from wrapping.
  return 1 + static_cast<int>((overloads - first + next - 1) / next);
}

// Row counts come from the plan rather than from the device's height, so they match PageCount on
// every device.
ComparisonDocument::Geometry ComparisonDocument::Measure(QPagedPaintDevice& device) const {
  Geometry g;
  // One scale serves both axes, taken from the horizontal resolution: 1200 dpi gives about 47.24
  // pixels per millimetre.
  g.mm = device.logicalDpiX() / 25.4;
  g.width = device.width();
  g.first_rows = RowsThatFit(kFirstUsedMm);
  g.next_rows = RowsThatFit(kNextUsedMm);
  g.pages = PageCount();
  return g;
}

// Also returns false when a further page cannot be started or the painter cannot finish.
bool ComparisonDocument::Print(QPagedPaintDevice& device) const {
  EnsureFonts();
  QPainter painter;
  if (!painter.begin(&device)) return false;
  const Geometry g = Measure(device);
  const double mm = g.mm;
  const double row = kRowMm * mm;
  const QFont font = MakeFont(9);
  const QFont bold = MakeFont(9, true);
  const QPen thin(Qt::black, 0.2 * mm);

  // Draws one row and the rule below it. Cell widths are fractions of the page width and should
  // sum to 1; the first and last columns align left, those between align right. The painter is
  // left with the thin pen and this row's font, so callers set their own before drawing other
  // text.
  const auto table_row = [&](double y, const std::vector<std::pair<double, QString>>& cells,
                             bool caption, const QColor& color) {
    painter.setFont(caption ? bold : font);
    painter.setPen(QPen(color));
    double x = 0;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const double w = cells[k].first * g.width;
      DrawInBox(painter, QRectF(x + 1.5 * mm, y, w - 3 * mm, row), cells[k].second,
                k == 0 || k + 1 == cells.size() ? Qt::AlignLeft : Qt::AlignRight);
      x += w;
    }
    // Switching to the black pen keeps the rule black under a red row.
    painter.setPen(thin);
    painter.drawLine(QPointF(0, y + row), QPointF(g.width, y + row));
  };

  // A named empty vector lets the conditional yield a reference; a temporary in its place would
  // make it copy the overloads.
  const std::vector<NewOverload> none;
  const std::vector<NewOverload>& overloads =
      comparison_.new_blocks ? comparison_.new_blocks->overloads : none;
  // Lives outside the page loop, so each page resumes where the previous one stopped.
  std::size_t next_overload = 0;
  for (int page = 0; page < g.pages; ++page) {
    // begin() has already opened the first page, so only later ones need newPage().
    if (page > 0 && !device.newPage()) return false;
    // The title block.
    painter.setPen(QPen(Qt::black));
    painter.setFont(MakeFont(13, true));
    DrawInBox(painter, QRectF(0, 0, g.width * 0.6, kTitleLineMm * mm), Title(), Qt::AlignLeft);
    painter.setFont(font);
    DrawInBox(painter, QRectF(g.width * 0.6, 0, g.width * 0.4, kTitleLineMm * mm),
              U("Стр. %1 из %2").arg(page + 1).arg(g.pages), Qt::AlignRight);
    double y = kTitleLineMm * mm;
    const double line = kInfoLineMm * mm;
    const QString id = QString::fromStdString(PadNumber(comparison_.newer_id, 5));
    const QString info[kInfoLines] = {
        U("Ограничитель № ") + id + (crane_.isEmpty() ? QString() : U(", кран: ") + crane_),
        U("Старое показание: ") + older_.time + U(", ") + older_.source,
        U("SHA-256: ") + QString::fromStdString(GroupFingerprint(older_.sha256)),
        U("Новое показание: ") + newer_.time + U(", ") + newer_.source,
        U("SHA-256: ") + QString::fromStdString(GroupFingerprint(newer_.sha256)),
    };
    for (int k = 0; k < kInfoLines; ++k) {
      painter.setFont(k % 2 == 0 && k > 0 ? font : (k == 0 ? bold : font));
      DrawInBox(painter, QRectF(0, y, g.width, line), info[k], Qt::AlignLeft);
      y += line;
    }
    // The rule sits 1 mm into the 3 mm gap already counted in kTitleBlockMm.
    painter.setPen(QPen(Qt::black, 0.3 * mm));
    painter.drawLine(QPointF(0, y + 1 * mm), QPointF(g.width, y + 1 * mm));
    y += kGapMm * mm;

    if (page == 0) {
      table_row(y,
                {{0.36, U("Счетчик")},
                 {0.12, U("Старое")},
                 {0.12, U("Новое")},
                 {0.12, U("Изменение")},
                 {0.28, U("Примечание")}},
                true, Qt::black);
      y += row;
      for (const ComparisonLine& l : ComparisonLines(comparison_)) {
        table_row(y,
                  {{0.36, l.name},
                   {0.12, Number(l.older)},
                   {0.12, Number(l.newer)},
                   {0.12, Number(l.change)},
                   {0.28, l.note}},
                  false, l.decreased ? QColor(Qt::red) : QColor(Qt::black));
        y += row;
      }
      painter.setPen(QPen(Qt::black));
      painter.setFont(font);
      // These three lines are the 3 * kRowMm reserved in kFirstUsedMm; a fourth would need the
      // plan changed.
      for (const QString& text : {FactorsText(comparison_, separator_), LogText(comparison_),
                                  NewEventsText(comparison_)}) {
        DrawInBox(painter, QRectF(0, y, g.width, row), text, Qt::AlignLeft);
        y += row;
      }
    }
    // The new overloads.
    painter.setPen(QPen(Qt::black));
    painter.setFont(bold);
    DrawInBox(painter, QRectF(0, y, g.width, kHeadingMm * mm),
              overloads.empty() ? U("Новых перегрузок нет")
                                : U("Новые перегрузки: ") + QString::number(overloads.size()),
              Qt::AlignLeft);
    y += kHeadingMm * mm;
    // Without overloads PageCount is 1, so this also ends the loop and no empty table is drawn.
    if (overloads.empty()) continue;
    table_row(y, {{0.2, U("Блок")}, {0.25, U("Дата")}, {0.25, U("Время")}, {0.3, U("%")}}, true,
              Qt::black);
    y += row;
    // The same limits that produced g.pages, so the last overload falls on the last page.
    const int rows = page == 0 ? g.first_rows : g.next_rows;
    for (int k = 0; k < rows && next_overload < overloads.size(); ++k, ++next_overload) {
      const NewOverload& o = overloads[next_overload];
      table_row(y,
                {{0.2, Number(static_cast<std::int64_t>(o.block_number))},
                 {0.25, QString::fromStdString(o.date)},
                 {0.25, QString::fromStdString(o.time)},
                 {0.3, Number(o.percent)}},
                false, Qt::black);
      y += row;
    }
  }
  return painter.end();
}

QByteArray RenderComparisonPdf(const ComparisonDocument& document) {
  // Declared first and so destroyed last, which keeps it alive for as long as the writer and the
  // buffer.
  const PdfDeflateScope level;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  // Resolution and layout must be set before Print, because Measure derives the scale and width
  // from them.
  writer.setResolution(kResolution);
  writer.setPageLayout(document.PageLayout());
  // PDF/A-1b requires the fonts to be embedded.
  writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
  writer.setTitle(document.Title());
  // Literal concatenation, so TARNIK_VERSION must expand to a string literal.
  writer.setCreator(QStringLiteral("tarnik-decoder " TARNIK_VERSION));
  // Print ends its painter before returning true, so the PDF in bytes is complete here; on failure
  // the partial bytes are dropped with the exception.
  if (!document.Print(writer)) throw WriteError("не удается построить документ PDF");
  return bytes;
}

void WriteComparisonPdf(const ComparisonDocument& document, const std::string& path) {
  // Rendering is passed as a callback that holds document by reference, so it must not be kept
  // beyond this call.
  WriteRenderedPdf(path, [&document] { return RenderComparisonPdf(document); });
}

}  // namespace tarnik::print
