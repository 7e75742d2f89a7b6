#include "app/print/comparison_printing.h"

#include <QLocale>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "app/archive/archive_models.h"
#include "app/print/report_printing.h"

namespace tarnik::app {

print::ComparisonDocument MakeComparisonDocument(const ShownComparison& shown) {
  const auto side = [](const archive::ReadingInfo& info) {
    return print::ComparedReading{ShownTime(info.read_at), ShownSource(info.source), info.sha256};
  };
  const std::string& crane = !shown.newer.crane.empty() ? shown.newer.crane : shown.older.crane;
  return print::ComparisonDocument(shown.comparison, side(shown.older), side(shown.newer),
                                   QString::fromStdString(crane), QLocale().decimalPoint());
}

void RunComparisonPreview(const print::ComparisonDocument& document, QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(document.PageLayout());
  printer.setDocName(document.Title());
  QPrintPreviewDialog dialog(&printer, parent);
  dialog.setWindowTitle(QStringLiteral("Печать: ") + document.Title());
  MakePreviewReadable(dialog);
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
