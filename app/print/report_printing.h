/*
 * The window's printed reports: the ReportDocument of a report or of the
 * summary with the window's key image and its source, and the print preview
 * from which the user prints.
 *
 * GUI thread only.  RunPrintPreview is modal: it returns when the preview has
 * closed; a failed print throws PrintFailed, which the application's
 * exception box shows.
 */
#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <stdexcept>
#include <string>

#include "decoder/key_summary.h"
#include "decoder/report_table.h"
#include "print/report_document.h"

class QPageLayout;
class QPrintPreviewDialog;
class QPrinter;
class QWidget;

namespace tarnik::app {

class PrintFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The document of report with the window's tables; source is the file path
// of the image the tables come from (its name is shown) or empty for an image
// read from the key, fingerprint that image's grouped SHA-256 (the order of
// ReportDocument's own).
print::ReportDocument MakeReportDocument(print::PrintedReport report, const ReportTable& report_one,
                                         const ReportTable& report_two, const QString& source,
                                         const std::string& fingerprint);

// The summary's document: summary as the summary page shows it, the title
// block from report_one; fingerprint and source as for the reports.
print::ReportDocument MakeSummaryDocument(const KeySummary& summary, const ReportTable& report_one,
                                          const QString& source, const std::string& fingerprint);

// The size a print preview opens with on a screen whose free area is
// available: four fifths of its width and nine tenths of its height (the
// preview's own default, about 700 x 500, shows an A4 page at a third of its
// size).
QSize PrintPreviewSize(QSize available);

// The zoom a preview shows its pages at: the whole page when that is at
// least 80 % of its size; else as wide as the view (fit_width), at most
// 100 %, so the text can be read and the page is scrolled instead.
double PreviewZoom(double fit_in_view, double fit_width);

// Sizes dialog for the primary screen, and sets its zoom by PreviewZoom once
// it has laid out its first pages.
void MakePreviewReadable(QPrintPreviewDialog& dialog);

// A print preview of a document of title on layout, owned by parent, whose
// pages print draws (false: it failed); the user prints from it.  Throws
// PrintFailed when the print or the printer failed.
void RunDocumentPreview(const QPageLayout& layout, const QString& title,
                        const std::function<bool(QPrinter&)>& print, QWidget* parent);

// A print preview of document on its page (A4, 25 mm left and 15 mm other margins; landscape for
// the summary), owned by parent; the user prints from it.
void RunPrintPreview(const print::ReportDocument& document, QWidget* parent);

}  // namespace tarnik::app
