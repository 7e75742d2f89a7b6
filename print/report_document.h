/*
 * ReportDocument: the printed form of Report N1, Report N2 or the summary of
 * the key, one layout for the printer (QPrinter) and for PDF (QPdfWriter):
 * both are a QPagedPaintDevice, and Print paints every page onto it.
 *
 * The page: A4 portrait with a 25 mm left margin for a binder and 15 mm on
 * the other sides by default (DefaultPageLayout); a title block on every page
 * with the report's name, the time of printing ("Напечатано 21.12.2026
 * 14:35": the key's own dates have no year), "Стр. k из n", the crane's name
 * and number (wrapped over as many lines as it needs), the limiter's
 * identification number, the reading date and the block count (all from
 * Report N1; a count above the 5030 blocks the image holds reads "65535 (5030
 * в образе)"), the image's source (a file name or "считан из ключа") and the
 * key's fingerprint.  Report N1 is one page: its rows as a two-column table
 * (a long value wraps onto further lines of its own row, the other rows keep
 * their size) and, at the foot of the page, the signature row with a line to
 * sign on and the date row.  Report N2 is a table over as many pages as it
 * needs, the caption row on every page, every column on every page ("Блоков
 * событий нет" under the caption row of an empty log), and on its last page
 * the sign-off: Report N1's signature and date rows and a line for the
 * inspector.  The summary ("Сводка") is A4 landscape (PageLayout): the title
 * block, the summary page's drawing (PaintSummary on paper) and a sentence on
 * why the limiter's Q5 cycle counter and the overload blocks differ; then
 * every overload block (block, date, time, relay, %) as a table over as many
 * pages as it needs; the sign-off on the last page.  Landscape because the
 * drawing puts its figures beside the charts and the load curve over
 * thousands of blocks wants the width.  The text is DejaVu Sans
 * (fonts-dejavu-core), which the PDF embeds, drawn without ligatures so that
 * the PDF's text is the letters typed.
 *
 * Line breaks and heights are measured in millimetres at a fixed resolution,
 * so the page plan is the same on a printer, in the preview and in a PDF.
 *
 * The document copies what it shows when it is made, so the tables may change
 * or go away afterwards.  Fonts and painting need a QGuiApplication (on the
 * offscreen platform for the command line); use a document on the GUI thread.
 */
#pragma once

#include <QDateTime>
#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/key_summary.h"
#include "decoder/report_table.h"

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

namespace tarnik::print {

class TextRuns;

enum class PrintedReport { kOne, kTwo, kSummary };

// The source line for an image read through the reader unit.
inline constexpr const char* kSourceKey = "считан из ключа";

class ReportDocument {
 public:
  // report_one gives the title block (and the body of Report N1); source is
  // the image file's name or kSourceKey; fingerprint the grouped SHA-256.
  // PrintedReport::kSummary here gives the title block over an empty summary.
  ReportDocument(PrintedReport report, const ReportTable& report_one, const ReportTable& report_two,
                 const std::string& source, const std::string& fingerprint);
  // The summary of a key: report_one gives the title block, summary the
  // figures and charts.
  ReportDocument(const KeySummary& summary, const ReportTable& report_one,
                 const std::string& source, const std::string& fingerprint);

  PrintedReport Report() const { return report_; }
  // The time shown as "Напечатано ...": PrintingTime() when the document is
  // made; a test or a caller that wants one time for several documents sets it.
  const QDateTime& PrintedAt() const { return printed_at_; }
  void SetPrintedAt(const QDateTime& at) { printed_at_ = at; }
  // Now, or the time SOURCE_DATE_EPOCH gives (seconds since 1970 UTC, shown
  // in local time) when that variable holds a number, so that a reproducible
  // build or a test of two programs gets the same pages.
  static QDateTime PrintingTime();
  // The PDF's document title: the report, the crane and the identification
  // number ("Отчет N2 — КС-45717 №1234 — 12345").
  QString DocumentTitle() const;
  // The fingerprint as 64 plain hex digits, as sha256sum prints it.
  QString PlainFingerprint() const;
  // "Отчет N1", "Отчет N2" or "Сводка".
  const QString& Title() const { return title_; }
  // Report N2 printed with some of its rows only: what chose them, shown on
  // a line "Отбор: ..." of the title block of every page ("" for none).
  const QString& Selection() const { return selection_; }
  void SetSelection(const QString& selection) { selection_ = selection; }

  // A4 portrait, left margin 25 mm, the others 15 mm: the page of the reports.
  static QPageLayout DefaultPageLayout();
  // The page this document is made for: DefaultPageLayout for the reports,
  // the same in landscape for the summary.
  QPageLayout PageLayout() const;

  // Pages the document takes in the paint area of layout.
  int PageCount(const QPageLayout& layout) const;

  // Paints every page onto device in its current page layout, starting on the
  // device's current page.  False when no painter could be started on it
  // (QPainter::begin failed: a file that cannot be opened, a printer error).
  bool Print(QPagedPaintDevice& device) const;

 private:
  struct Geometry;
  // The rows [first, last) of a table page.
  struct PageRows {
    std::size_t first = 0;
    std::size_t last = 0;
  };
  Geometry Measure(const QPageLayout& layout, TextRuns& texts) const;
  void PaintTitleBlock(QPainter& painter, const Geometry& g, int page, int pages,
                       TextRuns& texts) const;
  void PaintReportOne(QPainter& painter, const Geometry& g) const;
  void PaintReportTwoPage(QPainter& painter, const Geometry& g, const PageRows& rows,
                          TextRuns& texts) const;
  void PaintSummaryPage(QPainter& painter, const Geometry& g, bool last) const;
  void PaintOverloadPage(QPainter& painter, const Geometry& g, const PageRows& rows,
                         TextRuns& texts) const;
  // The signature, date and (with inspector) inspector lines from y down.
  void PaintSignOff(QPainter& painter, const Geometry& g, double y, bool inspector) const;
  double TitleBlockMm(double width_mm) const;
  double SignOffMm(double width_mm, bool inspector) const;
  double NoteMm(double width_mm) const;
  // The table pages of Report N2 or of the summary's overloads: full pages,
  // the last one with room left for the sign-off.
  std::vector<PageRows> TablePages(const QPageLayout& layout) const;

  PrintedReport report_;
  QString title_;
  QDateTime printed_at_;
  // Title block: each entry a label and its value.
  QString crane_label_, crane_;
  QString id_label_, id_;
  QString date_label_, date_;
  QString blocks_label_, blocks_;
  QString source_;
  QString fingerprint_;
  QString selection_;
  // Report N1: rows 0..33 as label and value.  Every report: the signature
  // and date rows.
  std::vector<std::pair<QString, QString>> one_rows_;
  QString signature_label_, signature_;
  QString day_label_, day_;
  // Report N2: captions, then the cells row by row, each the index of its
  // text in texts_.  A full log's 55,000 cells hold some 10,000 different
  // texts: each is converted and measured once for the document.
  QStringList captions_;
  std::vector<QString> texts_;
  std::vector<std::uint32_t> cells_;
  std::size_t two_rows_ = 0;
  std::size_t two_columns_ = 0;
  // The summary.
  KeySummary summary_;
};

}  // namespace tarnik::print
