/*
 * ReportDocument: the printed form of Report N1, Report N2 or the summary of
 * the key, one layout for the printer (QPrinter) and for PDF (QPdfWriter):
 * both are a QPagedPaintDevice, and Print paints every page onto it.
 *
 * The page: A4 portrait with 15 mm margins by default (DefaultPageLayout); a
 * title block on every page with the report's name, "Стр. k из n", the crane's
 * name and number, the limiter's identification number, the reading date and
 * the block count (all from Report N1), the image's source (a file name or
 * "считан из ключа") and the key's fingerprint.  Report N1 is one page: its
 * rows as a two-column table and, at the foot of the page, the signature row
 * with a line to sign on and the date row.  Report N2 is a table over as many
 * pages as it needs, the caption row on every page, every column on every
 * page.  The summary ("Сводка") is one A4 landscape page (PageLayout): the
 * title block, then the summary page's drawing (PaintSummary on paper) in the
 * rest; landscape because the drawing puts its figures beside the charts and
 * the load curve over thousands of blocks wants the width.  The text is
 * DejaVu Sans (fonts-dejavu-core), which the PDF embeds.
 *
 * The document copies what it shows when it is made, so the tables may change
 * or go away afterwards.  Fonts and painting need a QGuiApplication (on the
 * offscreen platform for the command line); use a document on the GUI thread.
 */
#pragma once

#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "decoder/key_summary.h"
#include "decoder/report_table.h"

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

namespace tarnik::print {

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
  // "Отчет N1", "Отчет N2" or "Сводка".
  const QString& Title() const { return title_; }

  // A4 portrait, margins 15 mm: the page of the reports.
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
  Geometry Measure(const QPageLayout& layout, QPaintDevice& device) const;
  void PaintTitleBlock(QPainter& painter, const Geometry& g, int page, int pages) const;
  void PaintReportOne(QPainter& painter, const Geometry& g) const;
  void PaintReportTwoPage(QPainter& painter, const Geometry& g, int page) const;
  void PaintSummaryPage(QPainter& painter, const Geometry& g) const;
  int RowsPerPage(double body_height_mm) const;

  PrintedReport report_;
  QString title_;
  // Title block: each entry a label and its value.
  QString crane_label_, crane_;
  QString id_label_, id_;
  QString date_label_, date_;
  QString blocks_label_, blocks_;
  QString source_;
  QString fingerprint_;
  // Report N1: rows 0..33 as label and value, then the signature and date rows.
  std::vector<std::pair<QString, QString>> one_rows_;
  QString signature_label_, signature_;
  QString day_label_, day_;
  // Report N2: captions, then the cells row by row.
  QStringList captions_;
  std::vector<QString> cells_;
  std::size_t two_rows_ = 0;
  std::size_t two_columns_ = 0;
  // The summary.
  KeySummary summary_;
};

}  // namespace tarnik::print
