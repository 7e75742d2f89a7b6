#include "app/print/report_printing.h"

#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPrinter>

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

void RunPrintPreview(const print::ReportDocument& document, QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(document.PageLayout());
  printer.setDocName(document.Title());
  QPrintPreviewDialog dialog(&printer, parent);
  dialog.setWindowTitle(QStringLiteral("Печать: ") + document.Title());
  bool failed = false;
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                   [&document, &failed](QPrinter* target) {
                     if (!document.Print(*target)) failed = true;
                   });
  dialog.exec();
  if (failed || printer.printerState() == QPrinter::Error) {
    throw PrintFailed("Не удается напечатать " + document.Title().toStdString() +
                      ": принтер не принял задание");
  }
}

}  // namespace tarnik::app
