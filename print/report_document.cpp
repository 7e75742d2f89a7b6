#include "print/report_document.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>

#include <QImage>
#include <QLineF>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "decoder/key_image.h"
#include "decoder/report_tables.h"
#include "print/summary_painter.h"
#include "print/text_runs.h"

namespace tarnik::print {

namespace {

// Report N1 rows that the title block and the signature block use.
constexpr std::size_t kRowReadingDate = 4;
constexpr std::size_t kRowIdNumber = 6;
constexpr std::size_t kRowBlockCount = 7;
constexpr std::size_t kLabelColumn = 1;
// Rows 0..33 make Report N1's table; 34 and 35 go to the foot of the page.
constexpr std::size_t kReportOneTableRows = kRowSignature;

// The page's vertical plan in millimetres.  It is measured at a fixed
// resolution (MmWidth), so the page count is the same on a printer, in the
// preview and in a PDF.
constexpr double kTitleLineMm = 6.5;  // report name and page number
constexpr double kInfoLineMm = 4.6;   // each line of the title block after it
constexpr int kInfoLines = 5;         // crane (one line or more), id, date, source, fingerprint
constexpr double kTitleGapMm = 3.0;   // from the rule under the title block to the body
constexpr double kCaptionRowMm = 6.0;
constexpr double kTwoRowMm = 4.4;
constexpr double kOneRowMaxMm = 6.2;
constexpr double kSignRowMm = 8.0;     // each line of the sign-off
constexpr double kSignWrapMm = 4.4;    // each further line of a wrapped signature
constexpr double kSignOffGapMm = 4.0;  // above the sign-off
constexpr double kSignLineMm = 60.0;
constexpr double kInspectorLineMm = 28.0;  // each blank of the inspector's line
constexpr double kCellPaddingMm = 2.0;
constexpr double kNoteLineMm = 4.0;
constexpr double kHeadingMm = 7.0;  // the heading over the overload table

constexpr double kTitlePoints = 13.0;
constexpr double kInfoPoints = 9.0;
constexpr double kOnePoints = 10.0;
constexpr double kTwoPoints = 8.5;
constexpr double kNotePoints = 8.5;
constexpr double kMinPoints = 5.0;

// The columns of the overload table: "Блок", "Дата", "Время", "Реле", "%".
constexpr std::array<std::size_t, 5> kOverloadColumns = {0, 1, 2, 10, 4};
constexpr std::array<double, 5> kOverloadColumnMm = {22, 26, 26, 30, 18};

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

// Without shaping where the script needs none: no ligatures ("ff", "fi"
// stay two letters), so the PDF's text is what was typed and a search for
// "Effer" finds it.
QFont MakeFont(const char* family, double points, bool bold = false) {
  QFont font(QString::fromUtf8(family));
  font.setPointSizeF(points);
  font.setBold(bold);
  font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferMatch | QFont::PreferNoShaping));
  font.setKerning(false);
  return font;
}

// A 1200 dpi image: the device on which line breaks are measured, whatever
// device paints them.
QPaintDevice& MeasuringDevice() {
  static QImage image = [] {
    QImage made(1, 1, QImage::Format_Mono);
    const int dots_per_metre = static_cast<int>(std::lround(1200 / 0.0254));
    made.setDotsPerMeterX(dots_per_metre);
    made.setDotsPerMeterY(dots_per_metre);
    return made;
  }();
  return image;
}

double MmWidth(const QFont& font, const QString& text) {
  return QFontMetricsF(font, &MeasuringDevice()).horizontalAdvance(text) * 25.4 / 1200.0;
}

// The height of a line of font in millimetres.
double MmLine(const QFont& font) {
  return QFontMetricsF(font, &MeasuringDevice()).height() * 25.4 / 1200.0;
}

// text broken at blanks into lines no wider than width_mm (the first one
// first_mm), a word wider than a line broken between letters.  The widths
// keep 2 % in hand, since the device that paints may measure a little wider.
QStringList WrapMm(const QString& text, const QFont& font, double width_mm, double first_mm = -1) {
  QStringList lines;
  if (first_mm < 0) first_mm = width_mm;
  const auto room = [&] { return (lines.isEmpty() ? first_mm : width_mm) * 0.98; };
  QString line;
  const QStringList words = text.split(QLatin1Char(' '));
  for (int w = 0; w < words.size(); ++w) {
    QString word = words[w];
    const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    if (MmWidth(font, joined) <= room()) {
      line = joined;
      continue;
    }
    if (!line.isEmpty()) {
      lines << line;
      line.clear();
    }
    // The word alone: broken between letters while it is wider than a line.
    while (MmWidth(font, word) > room() && word.size() > 1) {
      int take = 1;
      while (take < word.size() && MmWidth(font, word.left(take + 1)) <= room()) ++take;
      lines << word.left(take);
      word = word.mid(take);
    }
    line = word;
  }
  if (!line.isEmpty() || lines.isEmpty()) lines << line;
  return lines;
}

// The block count as the title block shows it: a stored count above the 5030
// blocks the image holds says how many Report N2 lists.
QString BlocksText(const QString& value) {
  bool number = false;
  const unsigned count = value.trimmed().toUInt(&number);
  if (!number || count <= KeyImage::kMaxBlocks) return value;
  return value.trimmed() + QStringLiteral(" (%1 в образе)").arg(KeyImage::kMaxBlocks);
}

QString Text(const ReportTable& table, std::size_t row, std::size_t column) {
  const std::string_view text = table.GetValue(row, column);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Puts cells in a document: each different text once in texts, each cell as
// the index of its text.  The texts added must outlive the collector.
class CellTexts {
 public:
  CellTexts(std::vector<QString>& texts, std::vector<std::uint32_t>& cells, std::size_t count)
      : texts_(texts), cells_(cells) {
    cells_.reserve(count);
    index_.reserve(count / 4);
  }

  void Add(std::string_view text) {
    const auto [at, added] = index_.try_emplace(text, static_cast<std::uint32_t>(texts_.size()));
    if (added)
      texts_.push_back(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    cells_.push_back(at->second);
  }

 private:
  std::vector<QString>& texts_;
  std::vector<std::uint32_t>& cells_;
  std::unordered_map<std::string_view, std::uint32_t> index_;
};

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
  double width = 0;                   // paint area, device pixels
  double height = 0;                  // paint area, device pixels
  double mm = 0;                      // device pixels per millimetre
  double title_mm = 0;                // the title block
  std::vector<PageRows> table_pages;  // Report N2 or the summary's overloads
  int pages = 1;
  QFont two_font;
  QFont two_caption_font;
  std::vector<double> column_left;   // Report N2, device pixels
  std::vector<double> column_width;  // Report N2, device pixels
  std::vector<double> advance;       // Report N2, the width of each text of texts_
  std::vector<double> caption_advance;
};

ReportDocument::ReportDocument(PrintedReport report, const ReportTable& report_one,
                               const ReportTable& report_two, const std::string& source,
                               const std::string& fingerprint)
    : report_(report),
      title_(TitleOf(report)),
      printed_at_(PrintingTime()),
      crane_label_(Label(Text(report_one, kRowCrane, kLabelColumn))),
      crane_(Text(report_one, kRowCrane, kValueColumn)),
      id_label_(Label(Text(report_one, kRowIdNumber, kLabelColumn))),
      id_(Text(report_one, kRowIdNumber, kValueColumn)),
      date_label_(Label(Text(report_one, kRowReadingDate, kLabelColumn))),
      date_(Text(report_one, kRowReadingDate, kValueColumn)),
      blocks_label_(Label(Text(report_one, kRowBlockCount, kLabelColumn))),
      blocks_(BlocksText(Text(report_one, kRowBlockCount, kValueColumn))),
      source_(QString::fromStdString(source)),
      fingerprint_(QString::fromStdString(fingerprint)),
      signature_label_(Text(report_one, kRowSignature, kLabelColumn)),
      signature_(Text(report_one, kRowSignature, kValueColumn)),
      day_label_(Text(report_one, kRowDate, kLabelColumn)),
      day_(Text(report_one, kRowDate, kValueColumn)) {
  if (report_ == PrintedReport::kOne) {
    for (std::size_t row = 0; row < kReportOneTableRows; ++row) {
      one_rows_.emplace_back(Text(report_one, row, kLabelColumn),
                             Text(report_one, row, kValueColumn));
    }
  } else if (report_ == PrintedReport::kTwo) {
    two_columns_ = report_two.ColumnCount();
    two_rows_ = report_two.RecordCount();
    for (std::size_t column = 0; column < two_columns_; ++column) {
      captions_ << (column < kReportTwoCaptions.size()
                        ? QString::fromUtf8(kReportTwoCaptions[column])
                        : QString());
    }
    CellTexts cells(texts_, cells_, two_rows_ * two_columns_);
    for (std::size_t row = 0; row < two_rows_; ++row) {
      for (std::size_t column = 0; column < two_columns_; ++column) {
        cells.Add(report_two.GetValue(row, column));
      }
    }
  }
}

ReportDocument::ReportDocument(const KeySummary& summary, const ReportTable& report_one,
                               const std::string& source, const std::string& fingerprint)
    : ReportDocument(PrintedReport::kSummary, report_one, ReportTable(kReportTwoColumns), source,
                     fingerprint) {
  summary_ = summary;
  // The overload table's cells, as Report N2's table holds them.
  two_columns_ = kOverloadColumns.size();
  two_rows_ = summary_.overload_blocks.size();
  for (std::size_t column : kOverloadColumns) {
    captions_ << QString::fromUtf8(kReportTwoCaptions[column]);
  }
  CellTexts cells(texts_, cells_, two_rows_ * two_columns_);
  for (const OverloadBlock& block : summary_.overload_blocks) {
    for (const std::string* cell :
         {&block.block, &block.date, &block.time, &block.relay, &block.percent}) {
      cells.Add(*cell);
    }
  }
}

QDateTime ReportDocument::PrintingTime() {
  const QByteArray epoch = qgetenv("SOURCE_DATE_EPOCH");
  bool number = false;
  const qint64 seconds = epoch.trimmed().toLongLong(&number);
  if (number && seconds >= 0) return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
  return QDateTime::currentDateTime();
}

QString ReportDocument::DocumentTitle() const {
  QStringList parts{title_};
  if (!crane_.trimmed().isEmpty()) parts << crane_.trimmed();
  if (!id_.trimmed().isEmpty()) parts << id_.trimmed();
  return parts.join(QStringLiteral(" — "));
}

QString ReportDocument::PlainFingerprint() const {
  QString plain;
  for (const QChar c : fingerprint_) {
    if (c.isLetterOrNumber()) plain += c.toLower();
  }
  return plain;
}

QPageLayout ReportDocument::PageLayout() const {
  QPageLayout layout = DefaultPageLayout();
  if (report_ == PrintedReport::kSummary) layout.setOrientation(QPageLayout::Landscape);
  return layout;
}

QPageLayout ReportDocument::DefaultPageLayout() {
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(25, 15, 15, 15),
                     QPageLayout::Millimeter);
}

namespace {

QString FieldHead(const QString& label) {
  return label.isEmpty() ? QString() : label + QStringLiteral(": ");
}

// The crane's name under its label: the first line beside the label, the
// others under the first.
QStringList CraneLines(const QString& label, const QString& crane, double width_mm) {
  const QFont font = MakeFont(kFamily, kInfoPoints);
  const QFont bold = MakeFont(kFamily, kInfoPoints, true);
  const double head = std::min(MmWidth(font, FieldHead(label)), width_mm * 0.6);
  return WrapMm(crane, bold, width_mm - head);
}

// "Подпись (ФИО):" and the signature beside its line: the lines of a long
// signature.
QStringList SignatureLines(const QString& label, const QString& signature, double width_mm) {
  const QFont font = MakeFont(kFamily, kOnePoints);
  const QFont bold = MakeFont(kFamily, kOnePoints, true);
  const double head = MmWidth(font, label.trimmed() + QLatin1Char(' '));
  const double room = std::max(20.0, width_mm - head - 2.0 - kSignLineMm - 3.0);
  return WrapMm(signature, bold, room);
}

QString NoteText() {
  return QStringLiteral(
      "«Циклов с загрузкой Q5» в Отчете N1 — счетчик рабочих циклов, который ведет сам "
      "ограничитель; «Перегрузки (более 100 %)» — число блоков событий журнала с загрузкой "
      "выше 100 %. Счетчик не зависит от журнала (журнал хранит не более 5030 блоков, "
      "а класс Q5 начинается со 100 %), поэтому эти числа могут различаться.");
}

QStringList NoteLines(double width_mm) {
  return WrapMm(NoteText(), MakeFont(kFamily, kNotePoints), width_mm);
}

}  // namespace

double ReportDocument::TitleBlockMm(double width_mm) const {
  const auto crane_lines = static_cast<double>(CraneLines(crane_label_, crane_, width_mm).size());
  const double selection_lines = selection_.isEmpty() ? 0.0 : 1.0;
  return kTitleLineMm + (kInfoLines - 1 + crane_lines + selection_lines) * kInfoLineMm +
         kTitleGapMm;
}

double ReportDocument::SignOffMm(double width_mm, bool inspector) const {
  const auto extra =
      static_cast<double>(SignatureLines(signature_label_, signature_, width_mm).size() - 1);
  return kSignOffGapMm + (inspector ? 3 : 2) * kSignRowMm + extra * kSignWrapMm;
}

double ReportDocument::NoteMm(double width_mm) const {
  return static_cast<double>(NoteLines(width_mm).size()) * kNoteLineMm + 2.0;
}

std::vector<ReportDocument::PageRows> ReportDocument::TablePages(const QPageLayout& layout) const {
  const QRectF paint_mm = layout.paintRect(QPageLayout::Millimeter);
  double room = paint_mm.height() - TitleBlockMm(paint_mm.width()) - kCaptionRowMm;
  if (report_ == PrintedReport::kSummary) room -= kHeadingMm;
  const auto per_page =
      static_cast<std::size_t>(std::max(1.0, std::floor(room / kTwoRowMm + 1e-9)));
  const double sign_off = SignOffMm(paint_mm.width(), true);
  const auto on_last =
      static_cast<std::size_t>(std::max(1.0, std::floor((room - sign_off) / kTwoRowMm + 1e-9)));
  // Full pages while what is left does not fit beside the sign-off; when
  // what is left would fill a page but leave the sign-off none, that page
  // gives its last row to a page of its own.
  std::vector<PageRows> pages;
  std::size_t first = 0;
  while (two_rows_ - first > on_last) {
    const std::size_t left = two_rows_ - first;
    const std::size_t take = left > per_page ? per_page : left - 1;
    pages.push_back({first, first + take});
    first += take;
  }
  pages.push_back({first, two_rows_});
  return pages;
}

int ReportDocument::PageCount(const QPageLayout& layout) const {
  switch (report_) {
    case PrintedReport::kOne:
      return 1;
    case PrintedReport::kTwo:
      return static_cast<int>(TablePages(layout).size());
    case PrintedReport::kSummary:
      break;
  }
  return two_rows_ == 0 ? 1 : 1 + static_cast<int>(TablePages(layout).size());
}

ReportDocument::Geometry ReportDocument::Measure(const QPageLayout& layout, TextRuns& texts) const {
  Geometry g;
  const double dpi = texts.Device().logicalDpiY();
  g.dpi = dpi;
  const QRectF paint_mm = layout.paintRect(QPageLayout::Millimeter);
  g.mm = dpi / 25.4;
  g.width = paint_mm.width() * g.mm;
  g.height = paint_mm.height() * g.mm;
  g.title_mm = TitleBlockMm(paint_mm.width());
  if (report_ != PrintedReport::kOne && (report_ == PrintedReport::kTwo || two_rows_ > 0)) {
    g.table_pages = TablePages(layout);
  }
  g.pages = PageCount(layout);
  if (report_ == PrintedReport::kOne) return g;

  // Every column as wide as its widest text plus padding; when the columns
  // do not fit the width, a smaller font, so that no column is cut or moved to
  // another page; room left over is shared out in proportion.  The overload
  // table of the summary has columns of fixed widths.
  double points = kTwoPoints;
  for (int attempt = 0; attempt < 3; ++attempt) {
    g.two_font = MakeFont(kFamily, points);
    g.two_caption_font = MakeFont(kFamily, points, true);
    TextRuns::Face& caption_face = texts.Use(g.two_caption_font);
    g.advance.assign(texts_.size(), 0.0);
    g.caption_advance.assign(two_columns_, 0.0);
    std::vector<double> widest(two_columns_, 0.0);
    for (std::size_t column = 0; column < two_columns_; ++column) {
      g.caption_advance[column] = caption_face.Advance(captions_[static_cast<int>(column)]);
      widest[column] = g.caption_advance[column];
    }
    TextRuns::Face& face = texts.Use(g.two_font);
    for (std::size_t text = 0; text < texts_.size(); ++text) {
      g.advance[text] = face.Advance(texts_[text]);
    }
    for (std::size_t k = 0; k < cells_.size(); ++k) {
      const std::size_t column = k % two_columns_;
      widest[column] = std::max(widest[column], g.advance[cells_[k]]);
    }
    double total = 0;
    for (std::size_t column = 0; column < two_columns_; ++column) {
      double& w = widest[column];
      w += kCellPaddingMm * g.mm;
      if (report_ == PrintedReport::kSummary) w = std::max(w, kOverloadColumnMm[column] * g.mm);
      total += w;
    }
    if (total > g.width && points > kMinPoints) {
      points = std::max(kMinPoints, points * g.width / total * 0.98);
      continue;
    }
    const double spare = report_ == PrintedReport::kSummary ? 0.0 : std::max(0.0, g.width - total);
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
  // The table's texts, each laid out once for the whole document.
  TextRuns texts(painter);
  const Geometry g = Measure(layout, texts);
  for (int page = 0; page < g.pages; ++page) {
    if (page > 0) device.newPage();
    PaintTitleBlock(painter, g, page, g.pages, texts);
    switch (report_) {
      case PrintedReport::kOne:
        PaintReportOne(painter, g);
        break;
      case PrintedReport::kTwo:
        PaintReportTwoPage(painter, g, g.table_pages[static_cast<std::size_t>(page)], texts);
        if (page + 1 == g.pages) {
          PaintSignOff(painter, g, g.height - SignOffMm(g.width / g.mm, true) * g.mm, true);
        }
        break;
      case PrintedReport::kSummary:
        if (page == 0) {
          PaintSummaryPage(painter, g, g.pages == 1);
        } else {
          PaintOverloadPage(painter, g, g.table_pages[static_cast<std::size_t>(page - 1)], texts);
        }
        if (page + 1 == g.pages) {
          PaintSignOff(painter, g, g.height - SignOffMm(g.width / g.mm, true) * g.mm, true);
        }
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

// DrawInBox with the text laid out once for the document by face.
void DrawInBox(TextRuns::Face& face, QPainter& painter, const QRectF& box, const QString& text,
               Qt::Alignment align) {
  if (face.Advance(text) > box.width()) {
    painter.setFont(face.Font());
    DrawInBox(painter, box, text, align);
    return;
  }
  face.DrawInBox(box, text, align);
}

// "label: value" with the value bold, in a box, the texts laid out once
// for the document.
// Draws "label: value" and returns where the drawn text ends.
double DrawField(TextRuns& texts, QPainter& painter, const QRectF& box, const QString& label,
                 const QString& value, const QFont& font, const QFont& bold) {
  TextRuns::Face& head_face = texts.Use(font);
  const QString head = FieldHead(label);
  const double head_width = std::min(head_face.Advance(head), box.width());
  DrawInBox(head_face, painter, QRectF(box.left(), box.top(), head_width, box.height()), head,
            Qt::AlignLeft);
  TextRuns::Face& value_face = texts.Use(bold);
  DrawInBox(value_face, painter,
            QRectF(box.left() + head_width, box.top(), box.width() - head_width, box.height()),
            value, Qt::AlignLeft);
  return std::min(box.right(), box.left() + head_width + value_face.Advance(value));
}

}  // namespace

void ReportDocument::PaintTitleBlock(QPainter& painter, const Geometry& g, int page, int pages,
                                     TextRuns& texts) const {
  const double mm = g.mm;
  painter.setPen(QPen(Qt::black, 0.3 * mm));
  DrawInBox(texts.Use(MakeFont(kFamily, kTitlePoints, true)), painter,
            QRectF(0, 0, g.width * 0.45, kTitleLineMm * mm), title_, Qt::AlignLeft);
  DrawInBox(texts.Use(MakeFont(kFamily, kInfoPoints)), painter,
            QRectF(g.width * 0.45, 0, g.width * 0.55, kTitleLineMm * mm),
            QStringLiteral("Напечатано %1    Стр. %2 из %3")
                .arg(printed_at_.toString(QStringLiteral("dd.MM.yyyy HH:mm")))
                .arg(page + 1)
                .arg(pages),
            Qt::AlignRight);

  const QFont font = MakeFont(kFamily, kInfoPoints);
  const QFont bold = MakeFont(kFamily, kInfoPoints, true);
  const double line = kInfoLineMm * mm;
  double y = kTitleLineMm * mm;
  const double half = g.width / 2;
  // The crane's name over as many lines as it takes, under its first line.
  const QStringList crane = CraneLines(crane_label_, crane_, g.width / mm);
  const QString head = FieldHead(crane_label_);
  TextRuns::Face& head_face = texts.Use(font);
  const double head_width = std::min(head_face.Advance(head), g.width * 0.6);
  DrawInBox(head_face, painter, QRectF(0, y, head_width, line), head, Qt::AlignLeft);
  TextRuns::Face& crane_face = texts.Use(bold);
  for (const QString& part : crane) {
    DrawInBox(crane_face, painter, QRectF(head_width, y, g.width - head_width, line), part,
              Qt::AlignLeft);
    y += line;
  }
  // The block count in the right half, or after the identification number
  // with a gap where that runs past the middle (the binder margin leaves the
  // left half narrower than "Идентификационный номер ограничителя: 17289").
  const double id_end =
      DrawField(texts, painter, QRectF(0, y, g.width, line), id_label_, id_, font, bold);
  const double blocks_left = std::max(half, id_end + 4 * mm);
  DrawField(texts, painter, QRectF(blocks_left, y, g.width - blocks_left, line), blocks_label_,
            blocks_, font, bold);
  y += line;
  DrawField(texts, painter, QRectF(0, y, g.width, line), date_label_, date_, font, bold);
  y += line;
  DrawField(texts, painter, QRectF(0, y, g.width, line), QStringLiteral("Источник"), source_, font,
            bold);
  y += line;
  if (!selection_.isEmpty()) {
    DrawField(texts, painter, QRectF(0, y, g.width, line), QStringLiteral("Отбор"), selection_,
              font, bold);
    y += line;
  }

  // The fingerprint in a monospaced face, smaller when the line would not hold it.
  const QString print_head = QStringLiteral("Отпечаток ключа (SHA-256): ");
  TextRuns::Face& print_head_face = texts.Use(font);
  const double print_head_width = print_head_face.Advance(print_head);
  print_head_face.DrawInBox(QRectF(0, y, print_head_width, line), print_head, Qt::AlignLeft);
  double points = kInfoPoints;
  TextRuns::Face* mono = &texts.Use(MakeFont(kMonoFamily, points));
  while (points > kMinPoints && mono->Advance(fingerprint_) > g.width - print_head_width) {
    points -= 0.5;
    mono = &texts.Use(MakeFont(kMonoFamily, points));
  }
  DrawInBox(*mono, painter, QRectF(print_head_width, y, g.width - print_head_width, line),
            fingerprint_, Qt::AlignLeft);
  texts.Flush();
  y += line + 0.8 * mm;
  painter.setPen(QPen(Qt::black, 0.35 * mm));
  painter.drawLine(QPointF(0, y), QPointF(g.width, y));
}

void ReportDocument::PaintReportOne(QPainter& painter, const Geometry& g) const {
  const double mm = g.mm;
  const double width_mm = g.width / mm;
  const double top_mm = g.title_mm;
  const double room_mm = g.height / mm - top_mm - SignOffMm(width_mm, false);

  // The label column as wide as the widest label, the values in the rest,
  // measured in the bold face they are drawn in; a value too long for its
  // column goes on over further lines of its row.  The rows share what room
  // those lines leave; only when that would make a row lower than a line is
  // the font made smaller.
  double points = kOnePoints;
  QFont font;
  QFont bold;
  double label_mm = 0;
  double row_mm = 0;
  double line_mm = 0;
  std::vector<QStringList> values;
  for (;;) {
    font = MakeFont(kFamily, points);
    bold = MakeFont(kFamily, points, true);
    label_mm = 0;
    for (const auto& row : one_rows_) label_mm = std::max(label_mm, MmWidth(font, row.first));
    label_mm = std::min(label_mm + 2 * kCellPaddingMm, width_mm * 0.6);
    const double value_mm = width_mm - label_mm - kCellPaddingMm;
    line_mm = MmLine(bold);
    values.clear();
    double extra_mm = 0;
    for (const auto& row : one_rows_) {
      values.push_back(WrapMm(row.second, bold, value_mm));
      extra_mm += static_cast<double>(values.back().size() - 1) * line_mm;
    }
    row_mm = std::min(kOneRowMaxMm, (room_mm - extra_mm) / static_cast<double>(one_rows_.size()));
    if (row_mm >= line_mm * 1.1 || points <= kMinPoints) break;
    points -= 0.5;
  }

  double y = top_mm * mm;
  const double label_width = label_mm * mm;
  for (std::size_t k = 0; k < one_rows_.size(); ++k) {
    const QString& label = one_rows_[k].first;
    const QStringList& lines = values[k];
    const double height = (row_mm + static_cast<double>(lines.size() - 1) * line_mm) * mm;
    if (!label.isEmpty() || !one_rows_[k].second.isEmpty()) {
      painter.setPen(Qt::black);
      painter.setFont(font);
      DrawInBox(painter,
                QRectF(kCellPaddingMm * mm, y, label_width - kCellPaddingMm * mm, row_mm * mm),
                label, Qt::AlignLeft);
      painter.setFont(bold);
      // The first line where a one-line value stands, the others under it.
      double line_top = y;
      double line_height = row_mm * mm;
      for (const QString& part : lines) {
        DrawInBox(painter, QRectF(label_width, line_top, g.width - label_width, line_height), part,
                  Qt::AlignLeft);
        line_top += line_height;
        line_height = line_mm * mm;
      }
    }
    // Horizontal grid lines only, as the grid shows Report N1.
    y += height;
    painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 0.15 * mm));
    painter.drawLine(QPointF(0, y), QPointF(g.width, y));
  }

  PaintSignOff(painter, g, g.height - SignOffMm(width_mm, false) * mm, false);
}

void ReportDocument::PaintSignOff(QPainter& painter, const Geometry& g, double y,
                                  bool inspector) const {
  const double mm = g.mm;
  const double line = kSignRowMm * mm;
  y += kSignOffGapMm * mm;
  const QFont font = MakeFont(kFamily, kOnePoints);
  const QFont bold = MakeFont(kFamily, kOnePoints, true);
  const QFontMetricsF metrics(font, painter.device());
  const QPen rule(Qt::black, 0.25 * mm);

  // The signature with a line to sign on, a long one over several lines.
  painter.setPen(Qt::black);
  painter.setFont(font);
  const QString sign_label = signature_label_.trimmed() + QLatin1Char(' ');
  const double sign_head = metrics.horizontalAdvance(sign_label);
  DrawInBox(painter, QRectF(0, y, sign_head, line), sign_label, Qt::AlignLeft);
  const double sign_left = sign_head + 2.0 * mm;
  const double sign_right = sign_left + kSignLineMm * mm;
  painter.setPen(rule);
  painter.drawLine(QPointF(sign_left, y + line * 0.75), QPointF(sign_right, y + line * 0.75));
  painter.setPen(Qt::black);
  painter.setFont(bold);
  const QStringList signature = SignatureLines(signature_label_, signature_, g.width / mm);
  for (int k = 0; k < signature.size(); ++k) {
    // The first line beside the line to sign on, the others under it.
    const double top = k == 0 ? y : y + line * 0.5 + k * kSignWrapMm * mm;
    const double height = k == 0 ? line : kSignWrapMm * mm;
    DrawInBox(painter, QRectF(sign_right + 3.0 * mm, top, g.width - sign_right - 3.0 * mm, height),
              signature[k], Qt::AlignLeft);
  }
  y += line + static_cast<double>(signature.size() - 1) * kSignWrapMm * mm;

  // The date.
  painter.setFont(font);
  const QString day_label = day_label_.trimmed() + QLatin1Char(' ');
  const double day_head = metrics.horizontalAdvance(day_label);
  DrawInBox(painter, QRectF(0, y, day_head, line), day_label, Qt::AlignLeft);
  painter.setFont(bold);
  DrawInBox(painter, QRectF(day_head + 2.0 * mm, y, g.width - day_head - 2.0 * mm, line), day_,
            Qt::AlignLeft);
  if (!inspector) return;

  // The inspector: position, name, signature and date, each on a blank.
  y += line;
  painter.setFont(font);
  double x = 0;
  const QString head = QStringLiteral("Инспектор:");
  DrawInBox(painter, QRectF(x, y, metrics.horizontalAdvance(head), line), head, Qt::AlignLeft);
  x += metrics.horizontalAdvance(head) + 2.0 * mm;
  // The four blanks share what the labels leave of the line, so that the
  // last one ends inside the right margin.
  const std::array<QString, 4> parts = {QStringLiteral("должность"), QStringLiteral("Ф.И.О."),
                                        QStringLiteral("подпись"), QStringLiteral("дата")};
  double taken = 0;
  for (const QString& text : parts) taken += metrics.horizontalAdvance(text) + 1.0 * mm;
  taken += 3 * 3.0 * mm;  // the gaps between the four
  const double blank =
      std::max(0.0, std::min(kInspectorLineMm * mm, (g.width - x - taken) / parts.size()));
  for (const QString& text : parts) {
    const double width = metrics.horizontalAdvance(text);
    painter.setPen(Qt::black);
    DrawInBox(painter, QRectF(x, y, width, line), text, Qt::AlignLeft);
    x += width + 1.0 * mm;
    painter.setPen(rule);
    painter.drawLine(QPointF(x, y + line * 0.75), QPointF(x + blank, y + line * 0.75));
    x += blank + 3.0 * mm;
  }
}

void ReportDocument::PaintReportTwoPage(QPainter& painter, const Geometry& g, const PageRows& rows,
                                        TextRuns& texts) const {
  const double mm = g.mm;
  double top = g.title_mm * mm;
  if (report_ == PrintedReport::kSummary) {
    // The heading of the overload table.
    painter.setPen(Qt::black);
    painter.setFont(MakeFont(kFamily, kOnePoints, true));
    DrawInBox(painter, QRectF(0, top, g.width, kHeadingMm * mm),
              QStringLiteral("Перегрузки (более 100 %): %1").arg(summary_.overloads),
              Qt::AlignLeft);
    top += kHeadingMm * mm;
  }
  const double caption_height = kCaptionRowMm * mm;
  const double row_height = kTwoRowMm * mm;
  const std::size_t first = rows.first;
  const std::size_t last = rows.last;
  // An empty log: one row that says so.
  const bool empty = two_rows_ == 0;
  const double table_width =
      g.column_left.empty() ? 0 : g.column_left.back() + g.column_width.back();
  const double bottom =
      top + caption_height + static_cast<double>(empty ? 1 : last - first) * row_height;

  // The caption row, shaded, on every page.
  painter.fillRect(QRectF(0, top, table_width, caption_height), QColor(0xE4, 0xE4, 0xE4));
  painter.setPen(Qt::black);
  TextRuns::Face& captions = texts.Use(g.two_caption_font);
  const QFontMetricsF caption_metrics(g.two_caption_font, painter.device());
  const double caption_base =
      top + (caption_height + caption_metrics.ascent() - caption_metrics.descent()) / 2;
  for (std::size_t column = 0; column < two_columns_; ++column) {
    const double x =
        g.column_left[column] + (g.column_width[column] - g.caption_advance[column]) / 2;
    captions.Draw(QPointF(x, caption_base), captions_[static_cast<int>(column)]);
  }

  // The rows: every cell centred in its column, as the grid shows them.
  TextRuns::Face& cells = texts.Use(g.two_font);
  const QFontMetricsF metrics(g.two_font, painter.device());
  const double base_offset = (row_height + metrics.ascent() - metrics.descent()) / 2;
  if (empty) {
    painter.drawText(QRectF(0, top + caption_height, table_width, row_height),
                     static_cast<int>(Qt::AlignCenter | Qt::TextSingleLine),
                     QStringLiteral("Блоков событий нет"));
  }
  for (std::size_t row = first; row < last; ++row) {
    const double y = top + caption_height + static_cast<double>(row - first) * row_height;
    for (std::size_t column = 0; column < two_columns_; ++column) {
      const std::uint32_t text = cells_[row * two_columns_ + column];
      const double x = g.column_left[column] + (g.column_width[column] - g.advance[text]) / 2;
      cells.Draw(QPointF(x, y + base_offset), texts_[text]);
    }
  }
  texts.Flush();

  // Grid lines: both directions, a heavier frame and rule under the captions.
  // The grid is one path of lines, drawn with its pen once.
  std::vector<QLineF> grid;
  grid.reserve(last - first + two_columns_);
  for (std::size_t row = first + 1; row < last; ++row) {
    const double y = top + caption_height + static_cast<double>(row - first) * row_height;
    grid.emplace_back(QPointF(0, y), QPointF(table_width, y));
  }
  for (std::size_t column = 1; column < two_columns_; ++column) {
    const double x = g.column_left[column];
    grid.emplace_back(QPointF(x, top), QPointF(x, empty ? top + caption_height : bottom));
  }
  painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 0.12 * mm));
  painter.drawLines(grid.data(), static_cast<int>(grid.size()));
  painter.setPen(QPen(Qt::black, 0.3 * mm));
  painter.drawRect(QRectF(0, top, table_width, bottom - top));
  painter.drawLine(QPointF(0, top + caption_height), QPointF(table_width, top + caption_height));
}

void ReportDocument::PaintOverloadPage(QPainter& painter, const Geometry& g, const PageRows& rows,
                                       TextRuns& texts) const {
  PaintReportTwoPage(painter, g, rows, texts);
}

void ReportDocument::PaintSummaryPage(QPainter& painter, const Geometry& g, bool last) const {
  const double width_mm = g.width / g.mm;
  const double top = g.title_mm * g.mm;
  const double note_mm = NoteMm(width_mm);
  const double foot = (note_mm + (last ? SignOffMm(width_mm, true) : 0.0)) * g.mm;
  const double scale = g.dpi / kSummaryDpi;
  QFont font(QString::fromUtf8(kFamily));
  font.setPixelSize(kSummaryPixels);
  font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferMatch | QFont::PreferNoShaping));
  font.setKerning(false);
  painter.save();
  painter.translate(0, top);
  painter.scale(scale, scale);
  PaintSummary(painter, QRectF(0, 0, g.width / scale, (g.height - top - foot) / scale), summary_,
               font, SummaryMedium::kPaper);
  painter.restore();

  // Why the limiter's Q5 counter and the overload blocks are two figures.
  painter.setPen(Qt::black);
  painter.setFont(MakeFont(kFamily, kNotePoints));
  double y = g.height - foot + 1.0 * g.mm;
  for (const QString& line : NoteLines(width_mm)) {
    DrawInBox(painter, QRectF(0, y, g.width, kNoteLineMm * g.mm), line, Qt::AlignLeft);
    y += kNoteLineMm * g.mm;
  }
}

}  // namespace tarnik::print
