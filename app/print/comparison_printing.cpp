/*
 * Turns a shown comparison into a printable document and previews it through the general document
 * preview.
 */
#include "app/print/comparison_printing.h"

#include <QLocale>
#include <QPrinter>

#include "app/archive/archive_models.h"
#include "app/print/report_printing.h"

namespace tarnik::app {

print::ComparisonDocument MakeComparisonDocument(const ShownComparison& shown) {
  const auto side = [](const archive::ReadingInfo& info) {
    return print::ComparedReading{ShownTime(info.read_at), ShownSource(info.source), info.sha256};
  };
  // If neither reading has a crane name, the document gets an empty one.
  const std::string& crane = !shown.newer.crane.empty() ? shown.newer.crane : shown.older.crane;
  return print::ComparisonDocument(shown.comparison, side(shown.older), side(shown.newer),
                                   QString::fromStdString(crane), QLocale().decimalPoint());
}

void RunComparisonPreview(const print::ComparisonDocument& document, QWidget* parent) {
  // The lambda may hold document by reference because the preview is modal and ends before this
  // call returns.
  RunDocumentPreview(
      document.PageLayout(), document.Title(),
      [&document](QPrinter& printer) { return document.Print(printer); }, parent);
}

}  // namespace tarnik::app
