// TForm_Main: report exports, display options and the Report N1 data command.
// The report on screen is the active page of cxPageControl_WorkSpace; with
// neither report page active these commands change and write nothing.
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

#include <span>
#include <string>

#include "app/Unit_EdRpOne.h"
#include "app/Unit_Main.h"
#include "app/application.h"
#include "app/dialogs/file_error_text.h"
#include "app/pages/archive_page.h"
#include "app/pages/comparison_page.h"
#include "decoder/report_tables.h"
#include "export/report_export.h"

namespace {

constexpr const char* kRpOneFileName = "Отчет-N1-";
constexpr const char* kRpTwoFileName = "Отчет-N2-";

enum class OnScreen { kNone, kRpOne, kRpTwo };

OnScreen ReportOnScreen(const TForm_Main& form) {
  const QWidget* page = form.cxPageControl_WorkSpace->currentWidget();
  if (page == form.cxTabSheet_RpOne) return OnScreen::kRpOne;
  if (page == form.cxTabSheet_RpTwo) return OnScreen::kRpTwo;
  return OnScreen::kNone;
}

constexpr const char* kMsgExportWantsReport =
    "Экспорт записывает отчет N1 или отчет N2: откройте вкладку отчета.";

// Asks for the file name and writes the report on screen.
void WriteOnScreen(TForm_Main& form, const tarnik::ReportFormat& format) {
  // The summary page is no report: a file dialog would take a name and then
  // write nothing.
  if (form.cxPageControl_WorkSpace->currentWidget() == form.cxTabSheet_Summary) {
    form.ShowMessage(kMsgExportWantsReport, tarnik::kCaptionNotice,
                     tarnik::MessageIcon::kInformation);
    return;
  }
  switch (ReportOnScreen(form)) {
    case OnScreen::kRpOne:
      form.SaveDialog1.FileName = QString::fromUtf8(kRpOneFileName);
      break;
    case OnScreen::kRpTwo:
      form.SaveDialog1.FileName = QString::fromUtf8(kRpTwoFileName);
      break;
    case OnScreen::kNone:
      break;  // the name stays as the dialog last had it
  }
  form.SaveDialog1.Title = QString::fromUtf8(format.dialog_title);
  form.SaveDialog1.Filter = QString::fromUtf8(format.dialog_filter);
  const std::optional<QString> chosen = form.RunSaveDialog1();
  if (!chosen) return;

  const std::string path = tarnik::ApplyExportExtension(
      QFile::encodeName(QFileInfo(*chosen).absoluteFilePath()).toStdString(), format.format);
  const OnScreen on_screen = ReportOnScreen(form);
  if (on_screen == OnScreen::kNone) return;
  tarnik::ReportHeading heading =
      on_screen == OnScreen::kRpOne ? tarnik::ReportOneHeading() : tarnik::ReportTwoHeading();
  // Whose key the file is, as the printed title block gives it: the crane
  // and identification number as Report N1 shows them, the fingerprint of
  // the image the reports were made from.
  heading.identity = tarnik::IdentityOf(form.RpOneTable, form.ReportsFingerprint());
  tarnik::ExportReport(on_screen == OnScreen::kRpOne ? form.RpOneTable : form.RpTwoTable, heading,
                       format.format, path);
}

// The export handlers' body.  A failure to write is shown in the application's
// exception box from here: no exception may leave a slot.
void ExportOnScreen(TForm_Main& form, tarnik::ExportFormat format) {
  try {
    WriteOnScreen(form, tarnik::FormatOf(format));
  } catch (const tarnik::ExportError& error) {
    tarnik::app::ShowInExceptionBox(tarnik::app::ExportFailureText(error));
  } catch (...) {
    tarnik::app::ShowInExceptionBox(tarnik::app::CurrentExceptionMessage());
  }
}

}  // namespace

void TForm_Main::dxBarLargeButton_SOnOffClick() {
  const OnScreen on_screen = ReportOnScreen(*this);
  if (on_screen == OnScreen::kRpOne) {
    SetGridLines(cxGrid_RpOne, tarnik::app::NextGridLines(GridLinesOf(cxGrid_RpOne)));
  }
  if (on_screen == OnScreen::kRpTwo) {
    SetGridLines(cxGrid_RpTwo, tarnik::app::NextGridLines(GridLinesOf(cxGrid_RpTwo)));
  }
  // The archive page's two grids go through the cycle together.
  if (cxPageControl_WorkSpace->currentWidget() == cxTabSheet_Archive) {
    const tarnik::app::GridLines next =
        tarnik::app::NextGridLines(GridLinesOf(ArchivePage->Grid_ArchiveLimiters));
    SetGridLines(ArchivePage->Grid_ArchiveLimiters, next);
    SetGridLines(ArchivePage->Grid_ArchiveReadings, next);
  }
  // So do the comparison page's two tables.
  if (cxPageControl_WorkSpace->currentWidget() == cxTabSheet_Comparison) {
    const tarnik::app::GridLines next =
        tarnik::app::NextGridLines(GridLinesOf(ComparisonPage->Grid_ComparisonCounters));
    SetGridLines(ComparisonPage->Grid_ComparisonCounters, next);
    SetGridLines(ComparisonPage->Grid_ComparisonOverloads, next);
  }
}

void TForm_Main::dxBarLargeButton_HeadClick() {
  const OnScreen on_screen = ReportOnScreen(*this);
  if (on_screen == OnScreen::kRpOne) SetHeaderShown(cxGrid_RpOne, !HeaderShown(cxGrid_RpOne));
  if (on_screen == OnScreen::kRpTwo) SetHeaderShown(cxGrid_RpTwo, !HeaderShown(cxGrid_RpTwo));
  if (cxPageControl_WorkSpace->currentWidget() == cxTabSheet_Archive) {
    const bool shown = !HeaderShown(ArchivePage->Grid_ArchiveLimiters);
    SetHeaderShown(ArchivePage->Grid_ArchiveLimiters, shown);
    SetHeaderShown(ArchivePage->Grid_ArchiveReadings, shown);
  }
  if (cxPageControl_WorkSpace->currentWidget() == cxTabSheet_Comparison) {
    const bool shown = !HeaderShown(ComparisonPage->Grid_ComparisonCounters);
    SetHeaderShown(ComparisonPage->Grid_ComparisonCounters, shown);
    SetHeaderShown(ComparisonPage->Grid_ComparisonOverloads, shown);
  }
}

void TForm_Main::dxBarLargeButton_ETextClick() {
  ExportOnScreen(*this, tarnik::ExportFormat::kText);
}

void TForm_Main::dxBarLargeButton_EExcelClick() {
  ExportOnScreen(*this, tarnik::ExportFormat::kExcel);
}

void TForm_Main::dxBarLargeButton_EHtmlClick() {
  ExportOnScreen(*this, tarnik::ExportFormat::kHtml);
}

void TForm_Main::dxBarButton_ECsvClick() { ExportOnScreen(*this, tarnik::ExportFormat::kCsv); }

void TForm_Main::dxBarButton_EJsonClick() { ExportOnScreen(*this, tarnik::ExportFormat::kJson); }

void TForm_Main::dxBarLargeButton_EdRpOneClick() {
  cxPageControl_WorkSpace->setCurrentWidget(cxTabSheet_RpOne);
  CheckViewItemOf(cxTabSheet_RpOne);
  if (Form_EdRpOne == nullptr) return;
  // Every opening reloads the edits from the table, also over texts typed in
  // a dialog that is still open.
  const auto text = [this](std::size_t row) {
    const std::string_view value = RpOneTable.GetValue(row, tarnik::kValueColumn);
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
  };
  Form_EdRpOne->cxTextEdit1->setText(text(tarnik::kRowCrane));
  Form_EdRpOne->cxTextEdit2->setText(text(tarnik::kRowSignature));
  Form_EdRpOne->show();
  Form_EdRpOne->raise();
  Form_EdRpOne->activateWindow();
}
