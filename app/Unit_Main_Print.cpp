// TForm_Main: the printed reports.  "  Печать..." (Ctrl+P) opens a print
// preview of the report on screen, from which the user prints; "  Экспорт в
// PDF" writes the same document to a PDF file.  Both join the export group
// (the menu face of the PDF export in the export submenu, print beside it in
// the "Файл" menu, the toolbar faces after "HTML") and are on exactly when
// the exports are.  The status bar shows the fingerprint of the key image
// whose reports are on screen.
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "app/Unit_Main.h"
#include "app/bar_icons.h"
#include "app/report_printing.h"
#include "export/report_export.h"
#include "print/pdf_writer.h"

namespace {

using tarnik::app::BarIcon;
using tarnik::app::BarPicture;

constexpr const char* kRpOneFileName = "Отчет-N1-";
constexpr const char* kRpTwoFileName = "Отчет-N2-";

QAction* NewAction(TForm_Main* form, const char* name, const char* text, const char* tip,
                   BarPicture picture) {
  auto* action = new QAction(QString::fromUtf8(text), form);
  action->setObjectName(QString::fromUtf8(name));
  action->setToolTip(QString::fromUtf8(tip));
  action->setIcon(BarIcon(picture));
  action->setEnabled(false);
  return action;
}

// The action that follows after in actions, nullptr when after is the last.
QAction* ActionAfter(const QList<QAction*>& actions, const QAction* after) {
  const qsizetype at = actions.indexOf(const_cast<QAction*>(after));
  return at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr;
}

// The report on screen; nothing with neither report page active.
std::optional<tarnik::print::PrintedReport> ReportOnScreen(const TForm_Main& form) {
  const QWidget* page = form.cxPageControl_WorkSpace->currentWidget();
  if (page == form.cxTabSheet_RpOne) return tarnik::print::PrintedReport::One;
  if (page == form.cxTabSheet_RpTwo) return tarnik::print::PrintedReport::Two;
  return std::nullopt;
}

tarnik::print::ReportDocument DocumentOf(const TForm_Main& form,
                                         tarnik::print::PrintedReport report) {
  return tarnik::app::MakeReportDocument(report, form.RpOneTable, form.RpTwoTable,
                                         form.ReportsFingerprint(), form.ReportsSource());
}

}  // namespace

void TForm_Main::CreatePrintCommands() {
  dxBarButton_Print = NewAction(this, "dxBarButton_Print", "  Печать...",
                                "Просмотр и печать отчета", BarPicture::Print);
  dxBarLargeButton_Print = NewAction(this, "dxBarLargeButton_Print", "Печать",
                                     "Просмотр и печать отчета", BarPicture::Print);
  dxBarButton_EPdf = NewAction(this, "dxBarButton_EPdf", "  Экспорт в PDF", "  Экспорт в PDF",
                               BarPicture::ExportPdf);
  dxBarLargeButton_EPdf =
      NewAction(this, "dxBarLargeButton_EPdf", "PDF", "Экспорт в PDF", BarPicture::ExportPdf);
  dxBarButton_Print->setShortcut(QKeySequence::Print);

  // "Файл": print right after the export submenu; the PDF export last in it.
  dxBarSubItem_File->insertAction(
      ActionAfter(dxBarSubItem_File->actions(), dxBarSubItem_TypExp->menuAction()),
      dxBarButton_Print);
  dxBarSubItem_TypExp->addAction(dxBarButton_EPdf);

  // Toolbar: after "HTML", in the export group.
  auto large = [this](QAction* action) {
    auto* button = new QToolButton(Tool_Bar);
    button->setObjectName(action->objectName());
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setMinimumWidth(64);
    return button;
  };
  QAction* html_slot = nullptr;
  for (QAction* slot : Tool_Bar->actions()) {
    if (Tool_Bar->widgetForAction(slot) == dxBarLargeButton_EHtmlButton) html_slot = slot;
  }
  QAction* before = ActionAfter(Tool_Bar->actions(), html_slot);
  dxBarLargeButton_EPdfButton = large(dxBarLargeButton_EPdf);
  dxBarLargeButton_PrintButton = large(dxBarLargeButton_Print);
  Tool_Bar->insertWidget(before, dxBarLargeButton_EPdfButton);
  Tool_Bar->insertWidget(before, dxBarLargeButton_PrintButton);

  // On and off with the exports: the toolbar's text export is switched with
  // every export command (the menu faces through their submenu).
  connect(dxBarLargeButton_EText, &QAction::enabledChanged, this, [this](bool enabled) {
    for (QAction* action :
         {dxBarButton_Print, dxBarLargeButton_Print, dxBarButton_EPdf, dxBarLargeButton_EPdf})
      action->setEnabled(enabled);
  });

  for (QAction* action : {dxBarButton_Print, dxBarLargeButton_Print})
    connect(action, &QAction::triggered, this, &TForm_Main::dxBarLargeButton_PrintClick);
  for (QAction* action : {dxBarButton_EPdf, dxBarLargeButton_EPdf})
    connect(action, &QAction::triggered, this, &TForm_Main::dxBarLargeButton_EPdfClick);

  dxBarStatic_Fingerprint = new QLabel(Status_Bar);
  dxBarStatic_Fingerprint->setObjectName(QStringLiteral("dxBarStatic_Fingerprint"));
  dxBarStatic_Fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
  dxBarStatic_Fingerprint->setToolTip(
      QStringLiteral("Отпечаток образа ключа (SHA-256), по которому построены отчеты"));
  Status_Bar->addWidget(dxBarStatic_Fingerprint);
}

void TForm_Main::SetReportsImage(std::string fingerprint, QString source) {
  reports_fingerprint_ = std::move(fingerprint);
  reports_source_ = std::move(source);
  dxBarStatic_Fingerprint->setText(QStringLiteral(" SHA-256: ") +
                                   QString::fromStdString(reports_fingerprint_) +
                                   QStringLiteral(" "));
}

void TForm_Main::dxBarLargeButton_PrintClick() {
  const std::optional<tarnik::print::PrintedReport> report = ReportOnScreen(*this);
  if (!report) return;
  tarnik::app::RunPrintPreview(DocumentOf(*this, *report), this);
}

// As the other exports: the dialog offers "Отчет-N1-" or "Отчет-N2-", the
// chosen name gets ".pdf" in place of its extension, and a write failure
// leaves the handler as an exception for the application's exception box,
// with an existing file kept.
void TForm_Main::dxBarLargeButton_EPdfClick() {
  std::optional<tarnik::print::PrintedReport> report = ReportOnScreen(*this);
  if (report == tarnik::print::PrintedReport::One)
    SaveDialog1.FileName = QString::fromUtf8(kRpOneFileName);
  if (report == tarnik::print::PrintedReport::Two)
    SaveDialog1.FileName = QString::fromUtf8(kRpTwoFileName);
  SaveDialog1.Title = QString::fromUtf8(tarnik::app::kPdfExportTitle);
  SaveDialog1.Filter = QString::fromUtf8(tarnik::app::kPdfExportFilter);
  const std::optional<QString> chosen = RunSaveDialog1();
  if (!chosen) return;
  report = ReportOnScreen(*this);
  if (!report) return;
  const std::string path = tarnik::ReplaceExtension(
      QFile::encodeName(QFileInfo(*chosen).absoluteFilePath()).toStdString(),
      tarnik::print::kPdfExtension);
  tarnik::print::WritePdf(DocumentOf(*this, *report), path);
}
