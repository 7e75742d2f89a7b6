#include "decoder/update.h"

#include "decoder/classification.h"
#include "decoder/event_report.h"
#include "decoder/report_one.h"
#include "decoder/report_tables.h"

namespace tarnik {

namespace {

// The commands that Report N1 makes available, in the order they are enabled.
constexpr BarItem kReportOneCommands[] = {
    BarItem::dxBarLargeButton_Head,    BarItem::dxBarButton_Head,
    BarItem::dxBarLargeButton_SOnOff,  BarItem::dxBarButton_SOnOff,
    BarItem::dxBarLargeButton_EText,   BarItem::dxBarLargeButton_EExcel,
    BarItem::dxBarLargeButton_EHtml,   BarItem::dxBarSubItem_TypExp,
    BarItem::dxBarLargeButton_EdRpOne, BarItem::dxBarButton_EdRpOne,
    BarItem::dxBarButton_VRpOne,       BarItem::dxBarCombo_Com,
};

// Enabled again when a rejected image leaves the reports as they were.
constexpr BarItem kRejectedImageCommands[] = {
    BarItem::dxBarCombo_Com,    BarItem::dxBarButton_FKey,       BarItem::dxBarLargeButton_FKey,
    BarItem::dxBarButton_FFile, BarItem::dxBarLargeButton_FFile,
};

// Enabled at the end of the Report N2 build.
constexpr BarItem kEndCommands[] = {
    BarItem::dxBarButton_VRpTwo,    BarItem::dxBarButton_VSummary, BarItem::dxBarButton_FKey,
    BarItem::dxBarLargeButton_FKey, BarItem::dxBarButton_FFile,    BarItem::dxBarLargeButton_FFile,
};

}  // namespace

void Update(const KeyImage& image, ReportTable& report_one, ReportTable& report_two,
            DecoderView& view, const DecodeOptions& options) {
  if (!image.SignatureOk()) {
    view.ShowMessage(kMessageBadImage, kCaptionNotice, MessageIcon::kInformation);
    for (BarItem item : kRejectedImageCommands) view.SetEnabled(item, true);
    return;
  }

  view.SetWorkSpaceVisible(false);
  view.SetActivePage(ReportPage::cxTabSheet_AddInf);
  view.SetTabVisible(ReportPage::cxTabSheet_AddInf, false);
  view.SetTabVisible(ReportPage::cxTabSheet_RpOne, false);
  view.SetTabVisible(ReportPage::cxTabSheet_RpTwo, false);
  view.SetTabVisible(ReportPage::cxTabSheet_Summary, false);

  // Every result is known before the first cell is written.
  const Classification classification = Classify(image);
  const auto values = ReportOneValues(image, classification, options.decimal_separator);

  {
    ScopedUpdate batch(report_one);
    for (std::size_t k = 0; k < values.size(); ++k) {
      report_one.SetValue(kFirstValueRow + k, kValueColumn, values[k]);
    }
    view.SetWorkSpaceVisible(true);
    view.SetActivePage(ReportPage::cxTabSheet_RpOne);
    view.SetTabVisible(ReportPage::cxTabSheet_RpOne, true);
    for (BarItem item : kReportOneCommands) view.SetEnabled(item, true);
  }

  BuildEventReport(image, report_two, view);
}

void BuildEventReport(const KeyImage& image, ReportTable& report_two, DecoderView& view) {
  const std::size_t n = EventRowCount(image);
  report_two.SetRecordCount(n);
  // The view has one call for the range.  Blocks are counted from 0, so the
  // range starts at 0 and every position 0..n-1 lies inside it (the key
  // reading leaves a minimum of 1 behind, which would hide block 0).
  view.SetProgressRange(0, static_cast<int>(n));
  view.SetProcessText(kProcessReportTwo);
  view.SetEnabled(BarItem::dxBarButton_BrPrc, true);

  std::size_t i = 0;
  EventRowTexts texts;  // one row's texts, made again for every block
  {
    ScopedUpdate batch(report_two);
    while (i < n && view.IsEnabled(BarItem::dxBarButton_BrPrc)) {
      // The one place where a click on the abort button takes effect.
      view.ProcessPendingMessages();
      view.SetProgressPosition(static_cast<int>(i));
      FormatEventBlock(image, i, texts);
      report_two.SetRow(i, texts.Texts(), texts.Ends());
      ++i;
    }
    if (!view.IsEnabled(BarItem::dxBarButton_BrPrc)) report_two.SetRecordCount(i);
  }
  // The bar ends at the blocks done: the whole range after a complete build
  // (the loop's last position is n - 1, the block being listed).
  view.SetProgressPosition(static_cast<int>(i));

  view.SetEnabled(BarItem::dxBarButton_BrPrc, false);
  view.SetActivePage(ReportPage::cxTabSheet_RpTwo);
  view.SetTabVisible(ReportPage::cxTabSheet_RpTwo, true);
  // The summary of the image, also after an abort: its figures come from the
  // image, not from the rows listed.
  view.SetTabVisible(ReportPage::cxTabSheet_Summary, true);
  for (BarItem item : kEndCommands) view.SetEnabled(item, true);
}

}  // namespace tarnik
