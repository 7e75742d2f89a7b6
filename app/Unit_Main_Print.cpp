// TForm_Main: the printed reports.  "  Печать..." (Ctrl+P) opens a print
// preview of the report on screen, or of the summary on the summary page,
// from which the user prints; "  Экспорт в PDF" writes the same document to a
// PDF file.  Both join the export group: the action table (main_bars.cpp)
// places them and switches them with the exports.  The status bar shows the
// fingerprint of the key image whose reports are shown.
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTabWidget>

#include "app/Unit_Main.h"
#include "app/application.h"
#include "app/dialogs/file_error_text.h"
#include "app/pages/comparison_page.h"
#include "app/pages/summary_page.h"
#include "app/print/comparison_printing.h"
#include "app/print/report_printing.h"
#include "export/report_export.h"
#include "print/comparison_document.h"
#include "print/pdf_writer.h"

namespace {

constexpr const char* kRpOneFileName = "Отчет-N1-";
constexpr const char* kRpTwoFileName = "Отчет-N2-";
constexpr const char* kSummaryFileName = "Сводка-";
constexpr const char* kComparisonFileName = "Сравнение-";

// The report on screen, or the summary on the summary page once it shows one;
// nothing on the empty page.
std::optional<tarnik::print::PrintedReport> ReportOnScreen(const TForm_Main& form) {
  const QWidget* page = form.cxPageControl_WorkSpace->currentWidget();
  if (page == form.cxTabSheet_RpOne) return tarnik::print::PrintedReport::kOne;
  if (page == form.cxTabSheet_RpTwo) return tarnik::print::PrintedReport::kTwo;
  if (page == form.cxTabSheet_Summary && form.SummaryPage->Canvas()->Summary().has_value())
    return tarnik::print::PrintedReport::kSummary;
  return std::nullopt;
}

// The summary is printed as the page shows it (its crane follows Report N1
// row 1), under the title block of the reports it was decoded with.
tarnik::print::ReportDocument DocumentOf(const TForm_Main& form,
                                         tarnik::print::PrintedReport report) {
  if (report == tarnik::print::PrintedReport::kSummary) {
    return tarnik::app::MakeSummaryDocument(*form.SummaryPage->Canvas()->Summary(), form.RpOneTable,
                                            form.ReportsSource(), form.ReportsFingerprint());
  }
  return tarnik::app::MakeReportDocument(report, form.RpOneTable, form.RpTwoTable,
                                         form.ReportsSource(), form.ReportsFingerprint());
}

// No exception leaves a slot: a failure goes to the application's exception box.
template <typename Body>
void ShowingFailures(Body body) {
  try {
    body();
  } catch (const tarnik::print::PdfError& error) {
    tarnik::app::ShowInExceptionBox(tarnik::app::ExportFailureText(error));
  } catch (...) {
    tarnik::app::ShowInExceptionBox(tarnik::app::CurrentExceptionMessage());
  }
}

}  // namespace

void TForm_Main::SetReportsImage(std::string fingerprint, QString source) {
  reports_fingerprint_ = std::move(fingerprint);
  reports_source_ = std::move(source);
  // The whole fingerprint (71 characters) does not fit beside the port,
  // process, progress and abort items of a status bar 1092 px wide, and a
  // toolbar hides what does not fit.  The bar shows its first two groups; the
  // tooltip, the summary page and every printed page show it whole.
  const QString whole = QString::fromStdString(reports_fingerprint_);
  const QString gloss =
      QString::fromUtf8("Отпечаток образа ключа (SHA-256), по которому построены отчеты");
  dxBarStatic_Fingerprint->setText(whole.isEmpty() ? QString()
                                                   : QStringLiteral(" SHA-256: ") + whole.left(17) +
                                                         QString::fromUtf8(" … "));
  dxBarStatic_Fingerprint->setToolTip(whole.isEmpty() ? gloss
                                                      : gloss + QStringLiteral(":\n") + whole);
}

void TForm_Main::dxBarLargeButton_PrintClick() {
  if (ComparisonOnScreen()) {
    ShowingFailures([&] {
      tarnik::app::RunComparisonPreview(
          tarnik::app::MakeComparisonDocument(*ComparisonPage->Shown()), this);
    });
    return;
  }
  const std::optional<tarnik::print::PrintedReport> report = ReportOnScreen(*this);
  if (!report) return;
  ShowingFailures([&] { tarnik::app::RunPrintPreview(DocumentOf(*this, *report), this); });
}

// As the other exports: the dialog offers "Отчет-N1-", "Отчет-N2-" or
// "Сводка-", the chosen name gets ".pdf" in place of its extension, and a
// failed write keeps an existing file and is shown in the application's
// exception box.
void TForm_Main::dxBarLargeButton_EPdfClick() {
  if (ComparisonOnScreen()) {
    ExportComparisonPdf();
    return;
  }
  std::optional<tarnik::print::PrintedReport> report = ReportOnScreen(*this);
  if (report == tarnik::print::PrintedReport::kOne)
    SaveDialog1.FileName = QString::fromUtf8(kRpOneFileName);
  if (report == tarnik::print::PrintedReport::kTwo)
    SaveDialog1.FileName = QString::fromUtf8(kRpTwoFileName);
  if (report == tarnik::print::PrintedReport::kSummary)
    SaveDialog1.FileName = QString::fromUtf8(kSummaryFileName);
  const tarnik::ReportFormat& pdf = tarnik::FormatOf(tarnik::ExportFormat::kPdf);
  SaveDialog1.Title = QString::fromUtf8(pdf.dialog_title);
  SaveDialog1.Filter = QString::fromUtf8(pdf.dialog_filter);
  const std::optional<QString> chosen = RunSaveDialog1();
  if (!chosen) return;
  report = ReportOnScreen(*this);
  if (!report) return;
  const std::string path = tarnik::ApplyExportExtension(
      QFile::encodeName(QFileInfo(*chosen).absoluteFilePath()).toStdString(), pdf.format);
  ShowingFailures([&] { tarnik::print::WritePdf(DocumentOf(*this, *report), path); });
}

bool TForm_Main::ComparisonOnScreen() const {
  return cxPageControl_WorkSpace->currentWidget() == cxTabSheet_Comparison &&
         ComparisonPage->Shown().has_value();
}

// The comparison's PDF as the reports': "Сравнение-" offered, ".pdf" in place
// of the chosen name's extension, a failed write shown and the old file kept.
void TForm_Main::ExportComparisonPdf() {
  const tarnik::ReportFormat& pdf = tarnik::FormatOf(tarnik::ExportFormat::kPdf);
  SaveDialog1.FileName = QString::fromUtf8(kComparisonFileName);
  SaveDialog1.Title = QString::fromUtf8(pdf.dialog_title);
  SaveDialog1.Filter = QString::fromUtf8(pdf.dialog_filter);
  const std::optional<QString> chosen = RunSaveDialog1();
  if (!chosen || !ComparisonOnScreen()) return;
  const std::string path = tarnik::ApplyExportExtension(
      QFile::encodeName(QFileInfo(*chosen).absoluteFilePath()).toStdString(), pdf.format);
  ShowingFailures([&] {
    tarnik::print::WriteComparisonPdf(tarnik::app::MakeComparisonDocument(*ComparisonPage->Shown()),
                                      path);
  });
}

void TForm_Main::UpdateComparisonPrintCommands() {
  // Print and PDF follow the exports, and are on for a comparison on screen.
  const bool on = ComparisonOnScreen() || dxBarLargeButton_EText->isEnabled();
  for (QAction* action :
       {dxBarButton_Print, dxBarLargeButton_Print, dxBarButton_EPdf, dxBarLargeButton_EPdf})
    action->setEnabled(on);
}
