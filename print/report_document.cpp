#include "print/report_document.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "decoder/report_tables.h"
#include "print/summary_painter.h"

namespace tarnik::print {

namespace {

// Report N1 rows that the title block and the signature block use.
constexpr std::size_t kRowReadingDate = 4;
constexpr std::size_t kRowIdNumber = 6;
constexpr std::size_t kRowBlockCount = 7;
constexpr std::size_t kLabelColumn = 1;
// Rows 0..33 make Report N1's table; 34 and 35 go to the foot of the page.
constexpr std::size_t kReportOneTableRows = kRowSignature;

// The page's vertical plan in millimetres.  It depends on nothing the device
// measures, so the page count is the same on a printer, in the preview and in
// a PDF.
constexpr double kTitleLineMm = 6.5;  // report name and page number
constexpr double kInfoLineMm = 4.6;   // each line of the title block after it
constexpr int kInfoLines = 5;
constexpr double kTitleGapMm = 3.0;  // from the rule under the title block to the body
constexpr double kTitleBlockMm = kTitleLineMm + kInfoLines * kInfoLineMm + kTitleGapMm;
constexpr double kCaptionRowMm = 6.0;
constexpr double kTwoRowMm = 4.4;
constexpr double kOneRowMaxMm = 6.2;
constexpr double kSignatureBlockMm = 24.0;
constexpr double kSignLineMm = 60.0;
constexpr double kCellPaddingMm = 2.0;

constexpr double kTitlePoints = 13.0;
constexpr double kInfoPoints = 9.0;
constexpr double kOnePoints = 10.0;
constexpr double kTwoPoints = 8.5;
constexpr double kMinPoints = 5.0;

// The summary's drawing is laid out in the pixels of a 96 dpi screen (its gaps,
// column widths and line widths are screen pixels) and scaled onto the
// device, so that paper has the proportions of the page on screen at any
// resolution; its text 13 px, 9.75 pt on paper.
constexpr double kSummaryDpi = 96.0;
constexpr int kSummaryPixels = 13;

constexpr const char* kFamily = "DejaVu Sans";
constexpr const char* kMonoFamily = "DejaVu Sans Mono";

// DejaVu comes from fonts-dejavu-core.  Fontconfig normally finds it; when a
// platform's font database does not, the files are added by path once.
void EnsureFonts() {
  static const bool done = [] {
    if (!QFontDatabase::hasFamily(QString::fromUtf8(kFamily)) ||
        !QFontDatabase::hasFamily(QString::fromUtf8(kMonoFamily))) {
      for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                               "DejaVuSansMono-Bold.ttf"}) {
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/") +
                                          QString::fromUtf8(file));
      }
    }
    return true;
  }();
  (void)done;
}

QFont MakeFont(const char* family, double points, bool bold = false) {
  QFont font(QString::fromUtf8(family));
  font.setPointSizeF(points);
  font.setBold(bold);
  font.setStyleStrategy(QFont::PreferMatch);
  font.setKerning(false);
  return font;
}

QString Text(const ReportTable& table, std::size_t row, std::size_t column) {
  return QString::fromStdString(table.GetValue(row, column));
}

QString TitleOf(PrintedReport report) {
  switch (report) {
    case PrintedReport::kOne:
      return QStringLiteral("Отчет N1");
    case PrintedReport::kTwo:
      return QStringLiteral("Отчет N2");
    case PrintedReport::kSummary:
      break;
  }
  return QStringLiteral("Сводка");
}

// A label with its trailing blanks and colon taken off, for "label: value".
QString Label(const QString& label) {
  QString out = label.trimmed();
  while (out.endsWith(QLatin1Char(':'))) out.chop(1);
  return out.trimmed();
}

}  // namespace

// Device units of one page: the paint area, millimetres in device pixels, and
// Report N2's font and columns as this device measures them.
struct ReportDocument::Geometry {
  double dpi = 0;
  double width = 0;   // paint area, device pixels
  double height = 0;  // paint area, device pixels
  double mm = 0;      // device pixels per millimetre
  int pages = 1;
  int rows_per_page = 0;
  QFont two_font;
  QFont two_caption_font;
  std::vector<double> column_left;   // Report N2, device pixels
  std::vector<double> column_width;  // Report N2, device pixels
  std::vector<double> advance;       // Report N2, each cell's text width
  std::vector<double> caption_advance;
};

ReportDocument::ReportDocument(PrintedReport report, const ReportTable& report_one,
                               const ReportTable& report_two, const std::string& source,
                               const std::string& fingerprint)
    : report_(report),
      title_(TitleOf(report)),
      crane_label_(Label(Text(report_one, kRowCrane, kLabelColumn))),
      crane_(Text(report_one, kRowCrane, kValueColumn)),
      id_label_(Label(Text(report_one, kRowIdNumber, kLabelColumn))),
      id_(Text(report_one, kRowIdNumber, kValueColumn)),
      date_label_(Label(Text(report_one, kRowReadingDate, kLabelColumn))),
      date_(Text(report_one, kRowReadingDate, kValueColumn)),
      blocks_label_(Label(Text(report_one, kRowBlockCount, kLabelColumn))),
      blocks_(Text(report_one, kRowBlockCount, kValueColumn)),
      source_(QString::fromStdString(source)),
      fingerprint_(QString::fromStdString(fingerprint)) {
  if (report_ == PrintedReport::kOne) {
    for (std::size_t row = 0; row < kReportOneTableRows; ++row) {
      one_rows_.emplace_back(Text(report_one, row, kLabelColumn),
                             Text(report_one, row, kValueColumn));
    }
    signature_label_ = Text(report_one, kRowSignature, kLabelColumn);
    signature_ = Text(report_one, kRowSignature, kValueColumn);
    day_label_ = Text(report_one, kRowDate, kLabelColumn);
    day_ = Text(report_one, kRowDate, kValueColumn);
  } else if (report_ == PrintedReport::kTwo) {
    two_columns_ = report_two.ColumnCount();
    two_rows_ = report_two.RecordCount();
    for (std::size_t column = 0; column < two_columns_; ++column) {
      captions_ << (column < kReportTwoCaptions.size()
                        ? QString::fromUtf8(kReportTwoCaptions[column])
                        : QString());
    }
    cells_.reserve(two_rows_ * two_columns_);
    for (std::size_t row = 0; row < two_rows_; ++row) {
      for (std::size_t column = 0; column < two_columns_; ++column) {
        cells_.push_back(Text(report_two, row, column));
      }
    }
  }
}

ReportDocument::ReportDocument(const KeySummary& summary, const ReportTable& report_one,
                               const std::string& source, const std::string& fingerprint)
    : ReportDocument(PrintedReport::kSummary, report_one, ReportTable(kReportTwoColumns), source,
                     fingerprint) {
  summary_ = summary;
}

QPageLayout ReportDocument::PageLayout() const {
  QPageLayout layout = DefaultPageLayout();
  if (report_ == PrintedReport::kSummary) layout.setOrientation(QPageLayout::Landscape);
  return layout;
}

QPageLayout ReportDocument::DefaultPageLayout() {
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                     QPageLayout::Millimeter);
}

int ReportDocument::RowsPerPage(double body_height_mm) const {
  const double room = body_height_mm - kTitleBlockMm - kCaptionRowMm;
  return std::max(1, static_cast<int>(std::floor(room / kTwoRowMm + 1e-9)));
}

int ReportDocument::PageCount(const QPageLayout& layout) const {
  if (report_ != PrintedReport::kTwo || two_rows_ == 0) return 1;
  const double height_mm = layout.paintRect(QPageLayout::Millimeter).height();
  const std::size_t per_page = static_cast<std::size_t>(RowsPerPage(height_mm));
  return static_cast<int>((two_rows_ + per_page - 1) / per_page);
}

ReportDocument::Geometry ReportDocument::Measure(const QPageLayout& layout,
                                                 QPaintDevice& device) const {
  Geometry g;
  const double dpi = device.logicalDpiY();
  g.dpi = dpi;
  const QRectF paint_mm = layout.paintRect(QPageLayout::Millimeter);
  g.mm = dpi / 25.4;
  g.width = paint_mm.width() * g.mm;
  g.height = paint_mm.height() * g.mm;
  g.pages = PageCount(layout);
  g.rows_per_page = RowsPerPage(paint_mm.height());
  if (report_ != PrintedReport::kTwo) return g;

  // Every column as wide as its widest text plus padding; when the columns
  // do not fit the width, a smaller font, so that no column is cut or moved to
  // another page; room left over is shared out in proportion.
  double points = kTwoPoints;
  for (int attempt = 0; attempt < 3; ++attempt) {
    g.two_font = MakeFont(kFamily, points);
    g.two_caption_font = MakeFont(kFamily, points, true);
    const QFontMetricsF metrics(g.two_font, &device);
    const QFontMetricsF caption_metrics(g.two_caption_font, &device);
    g.advance.assign(cells_.size(), 0.0);
    g.caption_advance.assign(two_columns_, 0.0);
    std::vector<double> widest(two_columns_, 0.0);
    for (std::size_t column = 0; column < two_columns_; ++column) {
      g.caption_advance[column] =
          caption_metrics.horizontalAdvance(captions_[static_cast<int>(column)]);
      widest[column] = g.caption_advance[column];
    }
    for (std::size_t k = 0; k < cells_.size(); ++k) {
      g.advance[k] = metrics.horizontalAdvance(cells_[k]);
      const std::size_t column = k % two_columns_;
      widest[column] = std::max(widest[column], g.advance[k]);
    }
    double total = 0;
    for (double& w : widest) {
      w += kCellPaddingMm * g.mm;
      total += w;
    }
    if (total > g.width && points > kMinPoints) {
      points = std::max(kMinPoints, points * g.width / total * 0.98);
      continue;
    }
    const double spare = std::max(0.0, g.width - total);
    g.column_left.assign(two_columns_, 0.0);
    g.column_width.assign(two_columns_, 0.0);
    double x = 0;
    for (std::size_t column = 0; column < two_columns_; ++column) {
      g.column_left[column] = x;
      g.column_width[column] = widest[column] + (total > 0 ? spare * widest[column] / total : 0.0);
      x += g.column_width[column];
    }
    break;
  }
  return g;
}

bool ReportDocument::Print(QPagedPaintDevice& device) const {
  EnsureFonts();
  const QPageLayout layout = device.pageLayout();
  QPainter painter;
  if (!painter.begin(&device)) return false;
  const Geometry g = Measure(layout, device);
  for (int page = 0; page < g.pages; ++page) {
    if (page > 0) device.newPage();
    PaintTitleBlock(painter, g, page, g.pages);
    switch (report_) {
      case PrintedReport::kOne:
        PaintReportOne(painter, g);
        break;
      case PrintedReport::kTwo:
        PaintReportTwoPage(painter, g, page);
        break;
      case PrintedReport::kSummary:
        PaintSummaryPage(painter, g);
        break;
    }
  }
  return painter.end();
}

namespace {

// Text in a box, vertically centred, left/centre/right aligned, elided at the
// right when it does not fit.
void DrawInBox(QPainter& painter, const QRectF& box, const QString& text, Qt::Alignment align) {
  const QFontMetricsF metrics(painter.font(), painter.device());
  QString shown = text;
  if (metrics.horizontalAdvance(shown) > box.width()) {
    shown = metrics.elidedText(text, Qt::ElideRight, box.width());
  }
  painter.drawText(box, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

// "label: value" with the value bold, in a box.
void DrawField(QPainter& painter, const QRectF& box, const QString& label, const QString& value,
               const QFont& font, const QFont& bold) {
  painter.setFont(font);
  const QString head = label.isEmpty() ? QString() : label + QStringLiteral(": ");
  const QFontMetricsF metrics(font, painter.device());
  const double head_width = std::min(metrics.horizontalAdvance(head), box.width());
  DrawInBox(painter, QRectF(box.left(), box.top(), head_width, box.height()), head, Qt::AlignLeft);
  painter.setFont(bold);
  DrawInBox(painter,
            QRectF(box.left() + head_width, box.top(), box.width() - head_width, box.height()),
            value, Qt::AlignLeft);
}

}  // namespace

void ReportDocument::PaintTitleBlock(QPainter& painter, const Geometry& g, int page,
                                     int pages) const {
  const double mm = g.mm;
  painter.setPen(QPen(Qt::black, 0.3 * mm));
  painter.setFont(MakeFont(kFamily, kTitlePoints, true));
  DrawInBox(painter, QRectF(0, 0, g.width * 0.6, kTitleLineMm * mm), title_, Qt::AlignLeft);
  painter.setFont(MakeFont(kFamily, kInfoPoints));
  DrawInBox(painter, QRectF(g.width * 0.6, 0, g.width * 0.4, kTitleLineMm * mm),
            QStringLiteral("Стр. %1 из %2").arg(page + 1).arg(pages), Qt::AlignRight);

  const QFont font = MakeFont(kFamily, kInfoPoints);
  const QFont bold = MakeFont(kFamily, kInfoPoints, true);
  const double line = kInfoLineMm * mm;
  double y = kTitleLineMm * mm;
  const double half = g.width / 2;
  DrawField(painter, QRectF(0, y, g.width, line), crane_label_, crane_, font, bold);
  y += line;
  DrawField(painter, QRectF(0, y, half, line), id_label_, id_, font, bold);
  DrawField(painter, QRectF(half, y, half, line), blocks_label_, blocks_, font, bold);
  y += line;
  DrawField(painter, QRectF(0, y, g.width, line), date_label_, date_, font, bold);
  y += line;
  DrawField(painter, QRectF(0, y, g.width, line), QStringLiteral("Источник"), source_, font, bold);
  y += line;

  // The fingerprint in a monospaced face, smaller when the line would not hold it.
  const QString head = QStringLiteral("Отпечаток ключа (SHA-256): ");
  painter.setFont(font);
  const double head_width = QFontMetricsF(font, painter.device()).horizontalAdvance(head);
  painter.drawText(QRectF(0, y, head_width, line),
                   static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), head);
  double points = kInfoPoints;
  QFont mono = MakeFont(kMonoFamily, points);
  while (points > kMinPoints &&
         QFontMetricsF(mono, painter.device()).horizontalAdvance(fingerprint_) >
             g.width - head_width) {
    points -= 0.5;
    mono = MakeFont(kMonoFamily, points);
  }
  painter.setFont(mono);
  DrawInBox(painter, QRectF(head_width, y, g.width - head_width, line), fingerprint_,
            Qt::AlignLeft);
  y += line + 0.8 * mm;
  painter.setPen(QPen(Qt::black, 0.35 * mm));
  painter.drawLine(QPointF(0, y), QPointF(g.width, y));
}

void ReportDocument::PaintReportOne(QPainter& painter, const Geometry& g) const {
  const double mm = g.mm;
  const double top = kTitleBlockMm * mm;
  const double foot = g.height - kSignatureBlockMm * mm;
  const double row =
      std::min(kOneRowMaxMm * mm, (foot - top) / static_cast<double>(one_rows_.size()));

  // The label column as wide as the widest label, the values in the rest;
  // a smaller font when both do not fit.
  double points = kOnePoints;
  QFont font = MakeFont(kFamily, points);
  double label_width = 0;
  double value_width = 0;
  for (;;) {
    const QFontMetricsF metrics(font, painter.device());
    label_width = 0;
    value_width = 0;
    for (const auto& [label, value] : one_rows_) {
      label_width = std::max(label_width, metrics.horizontalAdvance(label));
      value_width = std::max(value_width, metrics.horizontalAdvance(value));
    }
    label_width += 2 * kCellPaddingMm * mm;
    if (label_width + value_width + kCellPaddingMm * mm <= g.width || points <= kMinPoints) break;
    points -= 0.5;
    font = MakeFont(kFamily, points);
  }
  label_width = std::min(label_width, g.width * 0.6);
  const QFont bold = MakeFont(kFamily, points, true);

  painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 0.15 * mm));
  for (std::size_t k = 0; k < one_rows_.size(); ++k) {
    const double y = top + static_cast<double>(k) * row;
    const auto& [label, value] = one_rows_[k];
    if (!label.isEmpty() || !value.isEmpty()) {
      painter.setPen(Qt::black);
      painter.setFont(font);
      DrawInBox(painter, QRectF(kCellPaddingMm * mm, y, label_width - kCellPaddingMm * mm, row),
                label, Qt::AlignLeft);
      painter.setFont(bold);
      DrawInBox(painter, QRectF(label_width, y, g.width - label_width, row), value, Qt::AlignLeft);
    }
    // Horizontal grid lines only, as the grid shows Report N1.
    painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 0.15 * mm));
    painter.drawLine(QPointF(0, y + row), QPointF(g.width, y + row));
  }

  // The foot of the page: the signature with a line to sign on, and the date.
  const double line = 8.0 * mm;
  double y = g.height - 2 * line - 2.0 * mm;
  painter.setPen(Qt::black);
  painter.setFont(font);
  const QFontMetricsF metrics(font, painter.device());
  const QString sign_label = signature_label_.trimmed() + QLatin1Char(' ');
  const double sign_head = metrics.horizontalAdvance(sign_label);
  DrawInBox(painter, QRectF(0, y, sign_head, line), sign_label, Qt::AlignLeft);
  const double sign_left = sign_head + 2.0 * mm;
  const double sign_right = sign_left + kSignLineMm * mm;
  painter.setPen(QPen(Qt::black, 0.25 * mm));
  painter.drawLine(QPointF(sign_left, y + line * 0.75), QPointF(sign_right, y + line * 0.75));
  painter.setFont(bold);
  DrawInBox(painter, QRectF(sign_right + 3.0 * mm, y, g.width - sign_right - 3.0 * mm, line),
            signature_, Qt::AlignLeft);
  y += line;
  painter.setFont(font);
  const QString day_label = day_label_.trimmed() + QLatin1Char(' ');
  const double day_head = metrics.horizontalAdvance(day_label);
  DrawInBox(painter, QRectF(0, y, day_head, line), day_label, Qt::AlignLeft);
  painter.setFont(bold);
  DrawInBox(painter, QRectF(day_head + 2.0 * mm, y, g.width - day_head - 2.0 * mm, line), day_,
            Qt::AlignLeft);
}

void ReportDocument::PaintReportTwoPage(QPainter& painter, const Geometry& g, int page) const {
  const double mm = g.mm;
  const double top = kTitleBlockMm * mm;
  const double caption_height = kCaptionRowMm * mm;
  const double row_height = kTwoRowMm * mm;
  const std::size_t first =
      static_cast<std::size_t>(page) * static_cast<std::size_t>(g.rows_per_page);
  const std::size_t last = std::min(two_rows_, first + static_cast<std::size_t>(g.rows_per_page));
  const double table_width =
      g.column_left.empty() ? 0 : g.column_left.back() + g.column_width.back();
  const double bottom = top + caption_height + static_cast<double>(last - first) * row_height;

  // The caption row, shaded, on every page.
  painter.fillRect(QRectF(0, top, table_width, caption_height), QColor(0xE4, 0xE4, 0xE4));
  painter.setPen(Qt::black);
  painter.setFont(g.two_caption_font);
  const QFontMetricsF caption_metrics(g.two_caption_font, painter.device());
  const double caption_base =
      top + (caption_height + caption_metrics.ascent() - caption_metrics.descent()) / 2;
  for (std::size_t column = 0; column < two_columns_; ++column) {
    const double x =
        g.column_left[column] + (g.column_width[column] - g.caption_advance[column]) / 2;
    painter.drawText(QPointF(x, caption_base), captions_[static_cast<int>(column)]);
  }

  // The rows: every cell centred in its column, as the grid shows them.
  painter.setFont(g.two_font);
  const QFontMetricsF metrics(g.two_font, painter.device());
  const double base_offset = (row_height + metrics.ascent() - metrics.descent()) / 2;
  for (std::size_t row = first; row < last; ++row) {
    const double y = top + caption_height + static_cast<double>(row - first) * row_height;
    for (std::size_t column = 0; column < two_columns_; ++column) {
      const std::size_t k = row * two_columns_ + column;
      const double x = g.column_left[column] + (g.column_width[column] - g.advance[k]) / 2;
      painter.drawText(QPointF(x, y + base_offset), cells_[k]);
    }
  }

  // Grid lines: both directions, a heavier frame and rule under the captions.
  painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 0.12 * mm));
  for (std::size_t row = first + 1; row < last; ++row) {
    const double y = top + caption_height + static_cast<double>(row - first) * row_height;
    painter.drawLine(QPointF(0, y), QPointF(table_width, y));
  }
  for (std::size_t column = 1; column < two_columns_; ++column) {
    painter.drawLine(QPointF(g.column_left[column], top), QPointF(g.column_left[column], bottom));
  }
  painter.setPen(QPen(Qt::black, 0.3 * mm));
  painter.drawRect(QRectF(0, top, table_width, bottom - top));
  painter.drawLine(QPointF(0, top + caption_height), QPointF(table_width, top + caption_height));
}

void ReportDocument::PaintSummaryPage(QPainter& painter, const Geometry& g) const {
  const double top = kTitleBlockMm * g.mm;
  const double scale = g.dpi / kSummaryDpi;
  QFont font(QString::fromUtf8(kFamily));
  font.setPixelSize(kSummaryPixels);
  font.setStyleStrategy(QFont::PreferMatch);
  font.setKerning(false);
  painter.save();
  painter.translate(0, top);
  painter.scale(scale, scale);
  PaintSummary(painter, QRectF(0, 0, g.width / scale, (g.height - top) / scale), summary_, font,
               SummaryMedium::kPaper);
  painter.restore();
}

}  // namespace tarnik::print
