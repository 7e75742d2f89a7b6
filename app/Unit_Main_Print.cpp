// TForm_Main: the printed reports.  "  Печать..." (Ctrl+P) opens a print
// preview of the report on screen, or of the summary on the summary page,
// from which the user prints; "  Экспорт в PDF" writes the same document to a
// PDF file.  Both join the export group: the action table (main_bars.cpp)
// places them and switches them with the exports.  The status bar shows the
// fingerprint of the key image whose reports are shown.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <vector>

#include "app/Unit_Main.h"
#include "app/application.h"
#include "app/dialogs/file_error_text.h"
#include "app/dialogs/prompts.h"
#include "app/grid/column_filter_proxy.h"
#include "app/grid/report_table_model.h"
#include "app/pages/comparison_page.h"
#include "app/pages/report_two_page.h"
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
constexpr const char* kCaptionPrint = "Печать";
constexpr const char* kCaptionPdf = "Экспорт в PDF";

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

// The rows of Report N2 that its filters leave, in block order.
tarnik::ReportTable ShownRowsOfReportTwo(const TForm_Main& form) {
  std::vector<int> rows;
  const int shown = form.RpTwoProxy->rowCount();
  rows.reserve(static_cast<std::size_t>(shown));
  for (int row = 0; row < shown; ++row) {
    rows.push_back(form.RpTwoProxy->mapToSource(form.RpTwoProxy->index(row, 0)).row());
  }
  std::sort(rows.begin(), rows.end());
  tarnik::ReportTable table(form.RpTwoTable.ColumnCount());
  table.SetRecordCount(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    for (std::size_t column = 0; column < table.ColumnCount(); ++column) {
      table.SetValue(k, column,
                     form.RpTwoTable.GetValue(static_cast<std::size_t>(rows[k]), column));
    }
  }
  return table;
}

// The summary is printed as the page shows it (its crane follows Report N1
// row 1), under the title block of the reports it was decoded with.  Report
// N2 with shown_only holds the rows its filters leave, and says so on every
// page.
tarnik::print::ReportDocument DocumentOf(const TForm_Main& form,
                                         tarnik::print::PrintedReport report,
                                         bool shown_only = false) {
  if (report == tarnik::print::PrintedReport::kSummary) {
    return tarnik::app::MakeSummaryDocument(*form.SummaryPage->Canvas()->Summary(), form.RpOneTable,
                                            form.ReportsSource(), form.ReportsFingerprint());
  }
  if (report == tarnik::print::PrintedReport::kTwo && shown_only) {
    tarnik::print::ReportDocument document =
        tarnik::app::MakeReportDocument(report, form.RpOneTable, ShownRowsOfReportTwo(form),
                                        form.ReportsSource(), form.ReportsFingerprint());
    document.SetSelection(QString::fromUtf8("%1 — %2 из %3 строк")
                              .arg(form.RpTwoPage->FilterText())
                              .arg(form.RpTwoProxy->rowCount())
                              .arg(form.RpTwoModel->rowCount()));
    return document;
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
  const QString whole = QString::fromStdString(reports_fingerprint_);
  const QString gloss =
      QString::fromUtf8("Отпечаток образа ключа (SHA-256), по которому построены отчеты");
  dxBarStatic_Fingerprint->setToolTip(whole.isEmpty() ? gloss
                                                      : gloss + QStringLiteral(":\n") + whole);
  UpdateFingerprintText();
}

void TForm_Main::UpdateFingerprintText() {
  if (dxBarStatic_Fingerprint == nullptr) return;  // the status bar is not made yet
  const QString whole = QString::fromStdString(reports_fingerprint_);
  if (whole.isEmpty()) {
    dxBarStatic_Fingerprint->clear();
    return;
  }
  // The whole fingerprint (71 characters) where the status bar has room for
  // it beside the port, process, progress and abort items (a window of about
  // 1300 px and more); else its first two groups, since a toolbar hides what
  // does not fit.  The tooltip, the summary page and every printed page show
  // it whole.
  const QString full = QStringLiteral(" SHA-256: ") + whole + QStringLiteral(" ");
  const QString brief = QStringLiteral(" SHA-256: ") + whole.left(17) + QString::fromUtf8(" … ");
  int room = width();
  if (const QLayout* layout = Status_Bar->layout()) {
    const QMargins margins = layout->contentsMargins();
    room -= margins.left() + margins.right() + 5 * layout->spacing();
  }
  for (const QWidget* item :
       {static_cast<QWidget*>(dxBarCombo_Com), static_cast<QWidget*>(dxBarStatic_NmPrc),
        static_cast<QWidget*>(dxBarProgressItem_Com),
        static_cast<QWidget*>(dxBarButton_BrPrcButton)}) {
    room -= std::max({item->sizeHint().width(), item->minimumWidth(), item->width()});
  }
  // Slack for the toolbar's own frame and the room its extension button takes.
  room -= 24;
  const int needed = dxBarStatic_Fingerprint->fontMetrics().horizontalAdvance(full) +
                     dxBarStatic_Fingerprint->contentsMargins().left() +
                     dxBarStatic_Fingerprint->contentsMargins().right() +
                     2 * dxBarStatic_Fingerprint->margin();
  const QString text = needed <= room ? full : brief;
  if (dxBarStatic_Fingerprint->text() == text) return;
  dxBarStatic_Fingerprint->setText(text);
  // A toolbar lays out again only for its shown items: the label it moved
  // out of sight while it was too long would stay out of sight.
  if (QLayout* layout = Status_Bar->layout()) layout->invalidate();
}

void TForm_Main::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  UpdateFingerprintText();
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
  const std::optional<bool> shown_only = AskShownRowsOnly(*report, kCaptionPrint);
  if (!shown_only) return;
  ShowingFailures(
      [&] { tarnik::app::RunPrintPreview(DocumentOf(*this, *report, *shown_only), this); });
}

std::optional<bool> TForm_Main::AskShownRowsOnly(tarnik::print::PrintedReport report,
                                                 const char* caption) {
  if (report != tarnik::print::PrintedReport::kTwo || !RpTwoProxy->Filtered()) return false;
  const int shown = RpTwoProxy->rowCount();
  const int all = RpTwoModel->rowCount();
  const std::optional<int> choice = prompts_.Choose(
      QString::fromUtf8("В отчете N2 включен фильтр: %1.\nПоказано строк: %2 из %3.")
          .arg(RpTwoPage->FilterText())
          .arg(shown)
          .arg(all),
      QString::fromUtf8(caption),
      {QString::fromUtf8("Показанные строки (%1)").arg(shown),
       QString::fromUtf8("Все строки (%1)").arg(all)});
  if (!choice) return std::nullopt;
  return *choice == 0;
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
  // Under a filter the rows are chosen first: the file dialog is the last question.
  std::optional<bool> shown_only = false;
  if (report) shown_only = AskShownRowsOnly(*report, kCaptionPdf);
  if (!shown_only) return;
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
  ShowingFailures([&] { tarnik::print::WritePdf(DocumentOf(*this, *report, *shown_only), path); });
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
