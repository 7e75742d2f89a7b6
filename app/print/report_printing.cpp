#include "app/print/report_printing.h"

#include <QFileInfo>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace tarnik::app {

namespace {

// The file's name alone: the folder says nothing on paper and would crowd
// the title block; the fingerprint is what ties the paper to the image.
std::string ShownSource(const QString& source) {
  return source.isEmpty() ? std::string(print::kSourceKey)
                          : QFileInfo(source).fileName().toStdString();
}

}  // namespace

print::ReportDocument MakeReportDocument(print::PrintedReport report, const ReportTable& report_one,
                                         const ReportTable& report_two, const QString& source,
                                         const std::string& fingerprint) {
  return print::ReportDocument(report, report_one, report_two, ShownSource(source), fingerprint);
}

print::ReportDocument MakeSummaryDocument(const KeySummary& summary, const ReportTable& report_one,
                                          const QString& source, const std::string& fingerprint) {
  return print::ReportDocument(summary, report_one, ShownSource(source), fingerprint);
}

QSize PrintPreviewSize(QSize available) {
  return {available.width() * 4 / 5, available.height() * 9 / 10};
}

double PreviewZoom(double fit_in_view, double fit_width) {
  if (fit_in_view >= 0.8) return fit_in_view;
  return std::max(fit_in_view, std::min(1.0, fit_width));
}

void MakePreviewReadable(QPrintPreviewDialog& dialog) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    dialog.resize(PrintPreviewSize(screen->availableGeometry().size()));
  }
  auto* preview = dialog.findChild<QPrintPreviewWidget*>();
  if (preview == nullptr) return;
  // The fits are known once the preview has its size and its pages; after
  // that the user's own zoom stays.
  auto fitted = std::make_shared<bool>(false);
  QObject::connect(preview, &QPrintPreviewWidget::previewChanged, preview, [preview, fitted] {
    if (*fitted || preview->pageCount() == 0 || !preview->isVisible()) return;
    *fitted = true;
    preview->fitInView();
    const double in_view = preview->zoomFactor();
    preview->fitToWidth();
    const double zoom = PreviewZoom(in_view, preview->zoomFactor());
    if (zoom == in_view) {
      preview->fitInView();
    } else {
      preview->setZoomFactor(zoom);
      // A page taller than the view starts at its top, where the title block
      // is, once the view has taken the new zoom.
      QTimer::singleShot(0, preview, [preview] {
        if (auto* view = preview->findChild<QGraphicsView*>()) {
          view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
        }
      });
    }
  });
}

void RunDocumentPreview(const QPageLayout& layout, const QString& title,
                        const std::function<bool(QPrinter&)>& print, QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(layout);
  printer.setDocName(title);
  QPrintPreviewDialog dialog(&printer, parent);
  dialog.setWindowTitle(QStringLiteral("Печать: ") + title);
  MakePreviewReadable(dialog);
  bool failed = false;
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                   [&print, &failed](QPrinter* target) {
                     if (!print(*target)) failed = true;
                   });
  dialog.exec();
  if (failed || printer.printerState() == QPrinter::Error) {
    throw PrintFailed("Не удается напечатать " + title.toStdString() +
                      ": принтер не принял задание");
  }
}

void RunPrintPreview(const print::ReportDocument& document, QWidget* parent) {
  RunDocumentPreview(
      document.PageLayout(), document.Title(),
      [&document](QPrinter& printer) { return document.Print(printer); }, parent);
}

}  // namespace tarnik::app
