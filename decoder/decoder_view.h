/*
 * DecoderView: the window effects that the decoding sequence (Update) needs,
 * and the names of the main window's bar items and report pages.
 *
 * The main window implements it; tests implement it with a recorder.  Every
 * call is made on the thread that runs Update (the GUI thread in the program).
 * ProcessPendingMessages is the one place where the view may run other work
 * (a click on the abort button, repaints) in the middle of the sequence.
 */
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

namespace tarnik {

// Bar items of the main window whose enabled state the decoder, the file
// commands and the key reading switch.  Names equal the window's controls.
enum class BarItem {
  dxBarButton_FKey,          // read the key (menu)
  dxBarLargeButton_FKey,     // read the key (toolbar)
  dxBarButton_FFile,         // open a key image file (menu)
  dxBarLargeButton_FFile,    // open a key image file (toolbar)
  dxBarButton_SaveFile,      // save the key image (menu)
  dxBarLargeButton_TFile,    // save the key image (toolbar)
  dxBarSubItem_TypExp,       // the export submenu (menu face of the three exports)
  dxBarLargeButton_EText,    // export to text (toolbar)
  dxBarLargeButton_EExcel,   // export to Excel (toolbar)
  dxBarLargeButton_EHtml,    // export to HTML (toolbar)
  dxBarButton_Head,          // column headers (menu)
  dxBarLargeButton_Head,     // column headers (toolbar)
  dxBarButton_SOnOff,        // grid lines (menu)
  dxBarLargeButton_SOnOff,   // grid lines (toolbar)
  dxBarButton_EdRpOne,       // Report N1 data dialog (menu)
  dxBarLargeButton_EdRpOne,  // Report N1 data dialog (toolbar)
  dxBarButton_VRpOne,        // show Report N1
  dxBarButton_VRpTwo,        // show Report N2
  dxBarButton_VSummary,      // show the summary page
  dxBarCombo_Com,            // port choice
  dxBarButton_BrPrc,         // abort
  kCount                     // the number of bar items, not an item: keep it last
};

// Stores indexed by a bar item are sized by this count.
inline constexpr std::size_t kBarItemCount = static_cast<std::size_t>(BarItem::kCount);

// The control name of each bar item, in the order of BarItem.
inline constexpr const char* kBarItemNames[] = {
    "dxBarButton_FKey",         "dxBarLargeButton_FKey",   "dxBarButton_FFile",
    "dxBarLargeButton_FFile",   "dxBarButton_SaveFile",    "dxBarLargeButton_TFile",
    "dxBarSubItem_TypExp",      "dxBarLargeButton_EText",  "dxBarLargeButton_EExcel",
    "dxBarLargeButton_EHtml",   "dxBarButton_Head",        "dxBarLargeButton_Head",
    "dxBarButton_SOnOff",       "dxBarLargeButton_SOnOff", "dxBarButton_EdRpOne",
    "dxBarLargeButton_EdRpOne", "dxBarButton_VRpOne",      "dxBarButton_VRpTwo",
    "dxBarButton_VSummary",     "dxBarCombo_Com",          "dxBarButton_BrPrc",
};
static_assert(std::size(kBarItemNames) == kBarItemCount,
              "every bar item has its control name in kBarItemNames");

// The control name of item ("" for Count).
constexpr const char* BarItemName(BarItem item) {
  const auto index = static_cast<std::size_t>(item);
  return index < kBarItemCount ? kBarItemNames[index] : "";
}

// Pages of cxPageControl_WorkSpace; the summary page follows the two reports.
enum class ReportPage { cxTabSheet_AddInf, cxTabSheet_RpOne, cxTabSheet_RpTwo, cxTabSheet_Summary };

enum class MessageIcon { kError, kInformation, kWarning };

// The fixed captions of the message boxes.
inline constexpr const char* kCaptionError = "Ошибка!";
inline constexpr const char* kCaptionNotice = "Внимание!";

class DecoderView {
 public:
  virtual ~DecoderView() = default;

  // A modal box without an owner window and with an OK button; returns when closed.
  virtual void ShowMessage(const std::string& text, const std::string& caption,
                           MessageIcon icon) = 0;

  // The report area (cxPageControl_WorkSpace) and its tabs.
  virtual void SetWorkSpaceVisible(bool visible) = 0;
  // Choosing the active page raises the page control's change event in the window.
  virtual void SetActivePage(ReportPage page) = 0;
  virtual void SetTabVisible(ReportPage page, bool visible) = 0;

  // Both faces of a command are separate items; each is switched on its own.
  virtual void SetEnabled(BarItem item, bool enabled) = 0;
  virtual bool IsEnabled(BarItem item) const = 0;

  // Status bar: dxBarStatic_NmPrc and dxBarProgressItem_Com.
  virtual void SetProcessText(const std::string& text) = 0;
  virtual void SetProgressRange(int minimum, int maximum) = 0;
  virtual void SetProgressPosition(int position) = 0;

  // Lets the window handle its pending messages once (clicks, repaints).
  virtual void ProcessPendingMessages() = 0;
};

}  // namespace tarnik
