/*
 * TForm_Main: the main window of the decoder ("  Дешифратор v.11").
 *
 * Owns everything that lives for the run: the KeyImage, the two report tables
 * and their grid models, the serial port CommPort1 and the 100 ms timer
 * Timer_TO, the state of the two file dialogs, and every bar item.  Each
 * control is a public member whose objectName equals the member's name, so
 * that the window's other units and the tests find it by name.
 *
 * A command with a menu face and a toolbar face is two QActions sharing one
 * slot; both faces are always switched together by the callers.
 *
 * The class is split over several files: Unit_Main.cpp (layout, view, port
 * and toolbar handlers, decoding, key image files), Unit_Main_Reading.cpp (the
 * key reading), Unit_Main_Reports.cpp (report export, display options, the
 * Report N1 data dialog command).
 *
 * Threads: GUI thread only.  The serial port's events are handed to the GUI
 * thread by its workers and run there.  Update() and the key reading process
 * pending events in the middle of a command; closing the window meanwhile is
 * deferred until that command has returned (see closeEvent).
 */
#pragma once

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/grid_lines_delegate.h"
#include "decoder/decoder_view.h"
#include "decoder/key_image.h"
#include "decoder/report_table.h"
#include "reading/key_reading.h"
#include "serial/CommPort.h"

class QAction;
class QCloseEvent;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QTabWidget;
class QTableView;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;

class TForm_EdRpOne;
class TForm_About;

namespace tarnik::app {
class Prompts;
class ReportTableModel;
class ColumnFilterProxyModel;
}  // namespace tarnik::app

// The settings of one file dialog that live for the run: the title, the
// filter (Qt form, "description (*.ext)") and the file name offered next.
struct TFileDialogState {
  QString Title;
  QString Filter;
  QString FileName;
};

class TForm_Main : public QMainWindow, public tarnik::DecoderView, public tarnik::ReadingEffects {
  Q_OBJECT

 public:
  // prompts shows every message box and file dialog of the window; it must
  // outlive the window.  The screen size, read here once, sets the window size.
  explicit TForm_Main(tarnik::app::Prompts& prompts, QWidget* parent = nullptr);
  ~TForm_Main() override;

  TForm_Main(const TForm_Main&) = delete;
  TForm_Main& operator=(const TForm_Main&) = delete;

  // ---- Data -------------------------------------------------------------
  tarnik::KeyImage KeyImage;
  tarnik::ReportTable RpOneTable;  // behind cxGrid_RpOne (3 columns, 36 rows)
  tarnik::ReportTable RpTwoTable;  // behind cxGrid_RpTwo (11 columns)
  tarnik::app::ReportTableModel* RpOneModel = nullptr;
  tarnik::app::ReportTableModel* RpTwoModel = nullptr;
  // Sorting and column filters of Report N2 sit between its model and the grid.
  tarnik::app::ColumnFilterProxyModel* RpTwoProxy = nullptr;

  // ---- Bars ---------------------------------------------------------------
  QMenuBar* Main_Menu = nullptr;
  QToolBar* Tool_Bar = nullptr;
  QToolBar* Status_Bar = nullptr;

  // Submenus of Main_Menu.
  QMenu* dxBarSubItem_File = nullptr;
  QMenu* dxBarSubItem_TypExp = nullptr;
  QMenu* dxBarSubItem_Edit = nullptr;
  QMenu* dxBarSubItem_Tools = nullptr;
  QMenu* dxBarSubItem_SelCom = nullptr;
  QMenu* dxBarSubItem_Wind = nullptr;
  QMenu* dxBarSubItem_Help = nullptr;

  // Menu faces.
  QAction* dxBarButton_FKey = nullptr;
  QAction* dxBarButton_FFile = nullptr;
  QAction* dxBarButton_SaveFile = nullptr;
  QAction* dxBarButton_EText = nullptr;
  QAction* dxBarButton_EExcel = nullptr;
  QAction* dxBarButton_EHtml = nullptr;
  QAction* dxBarButton_Exit = nullptr;
  QAction* dxBarButton_EdRpOne = nullptr;
  QAction* dxBarButton_Head = nullptr;
  QAction* dxBarButton_SOnOff = nullptr;
  QAction* dxBarButton_Com1 = nullptr;
  QAction* dxBarButton_Com2 = nullptr;
  QAction* dxBarButton_Com3 = nullptr;
  QAction* dxBarButton_Com4 = nullptr;
  QAction* dxBarButton_ToolBar = nullptr;
  QAction* dxBarButton_VRpOne = nullptr;
  QAction* dxBarButton_VRpTwo = nullptr;
  QAction* dxBarButton_About = nullptr;

  // Toolbar faces (the commands) and the tool buttons that show them; a tool
  // button carries the objectName of its action.
  QAction* dxBarLargeButton_FKey = nullptr;
  QAction* dxBarLargeButton_FFile = nullptr;
  QAction* dxBarLargeButton_TFile = nullptr;
  QAction* dxBarLargeButton_EText = nullptr;
  QAction* dxBarLargeButton_EExcel = nullptr;
  QAction* dxBarLargeButton_EHtml = nullptr;
  QAction* dxBarLargeButton_Head = nullptr;
  QAction* dxBarLargeButton_SOnOff = nullptr;
  QAction* dxBarLargeButton_EdRpOne = nullptr;
  QToolButton* dxBarLargeButton_FKeyButton = nullptr;
  QToolButton* dxBarLargeButton_FFileButton = nullptr;
  QToolButton* dxBarLargeButton_TFileButton = nullptr;
  QToolButton* dxBarLargeButton_ETextButton = nullptr;
  QToolButton* dxBarLargeButton_EExcelButton = nullptr;
  QToolButton* dxBarLargeButton_EHtmlButton = nullptr;
  QToolButton* dxBarLargeButton_HeadButton = nullptr;
  QToolButton* dxBarLargeButton_SOnOffButton = nullptr;
  QToolButton* dxBarLargeButton_EdRpOneButton = nullptr;

  // Status bar items.
  QComboBox* dxBarCombo_Com = nullptr;
  QLabel* dxBarStatic_NmPrc = nullptr;
  QProgressBar* dxBarProgressItem_Com = nullptr;
  QAction* dxBarButton_BrPrc = nullptr;
  QToolButton* dxBarButton_BrPrcButton = nullptr;

  // ---- Work area -------------------------------------------------------------
  QFrame* Panel_WorkSpace = nullptr;
  QTabWidget* cxPageControl_WorkSpace = nullptr;
  QWidget* cxTabSheet_AddInf = nullptr;
  QWidget* cxTabSheet_RpOne = nullptr;
  QWidget* cxTabSheet_RpTwo = nullptr;
  QTableView* cxGrid_RpOne = nullptr;
  QTableView* cxGrid_RpTwo = nullptr;
  // Under Report N2: says which column filter is on, with the action that clears it.
  QWidget* Panel_RpTwoFilter = nullptr;
  QLabel* Label_RpTwoFilter = nullptr;
  QAction* Action_ClearRpTwoFilter = nullptr;

  // ---- Non-visual components ----------------------------------------------------
  TFileDialogState OpenDialog1;
  TFileDialogState SaveDialog1;
  QTimer* Timer_TO = nullptr;  // 100 ms; timeout -> Timer_TOTimer
  std::unique_ptr<TCommPort> CommPort1;

  // ---- Key reading state (all false or 0 at creation) -----------------------
  bool TO_Running = false;
  std::uint32_t TO_Ticks = 0;
  bool WaitOpen = false;
  bool WaitReply = false;
  bool WaitPage = false;
  std::unique_ptr<tarnik::KeyReading> Reading;  // created by InitReading

  // ---- Other windows (created by main.cpp, owned there) ----------------------
  TForm_EdRpOne* Form_EdRpOne = nullptr;
  TForm_About* Form_About = nullptr;

  // ---- Display options of the grids (kept for the run) -----------------------
  void SetGridLines(QTableView* grid, tarnik::app::GridLines lines);
  tarnik::app::GridLines GridLinesOf(const QTableView* grid) const;
  void SetHeaderShown(QTableView* grid, bool shown);
  bool HeaderShown(const QTableView* grid) const;

  // ---- Dialogs -----------------------------------------------------------------
  tarnik::app::Prompts& UserPrompts() { return prompts_; }
  // Run a dialog with its state; the chosen name is kept as the name offered
  // next.  Empty when the user cancelled.
  std::optional<QString> RunOpenDialog1();
  std::optional<QString> RunSaveDialog1();

  // ---- Decoding --------------------------------------------------------------------
  // Decodes KeyImage into both reports with this window as the view.
  void Update();
  // True while Update or a key reading runs on the stack (events are being
  // processed inside a command).
  bool Busy() const { return busy_depth_ > 0; }
  // True once a close was asked for while busy; the close happens when the
  // busy command has returned.
  bool ClosePending() const { return close_pending_; }

  // Pure: the window size for a screen: height then width, each 0.8 times the
  // screen's, cut toward zero.
  static QSize MainWindowSize(QSize screen);

  // ---- DecoderView and ReadingEffects --------------------------------------------
  void ShowMessage(const std::string& text, const std::string& caption,
                   tarnik::MessageIcon icon) override;
  void SetWorkSpaceVisible(bool visible) override;
  void SetActivePage(tarnik::ReportPage page) override;
  void SetTabVisible(tarnik::ReportPage page, bool visible) override;
  void SetEnabled(tarnik::BarItem item, bool enabled) override;
  bool IsEnabled(tarnik::BarItem item) const override;
  void SetProcessText(const std::string& text) override;
  void SetProgressRange(int minimum, int maximum) override;
  void SetProgressPosition(int position) override;
  void ProcessPendingMessages() override;
  // ReadingEffects only (Unit_Main_Reading.cpp).
  void SetTimeOutTimerActive(bool active) override;
  void WaitForNextEvent() override;
  bool ReadingCancelled() const override;
  void AcceptKeyImage(std::span<const std::uint8_t, tarnik::usi::kKeySize> bytes) override;

  // The action of a bar item by name (the combo box is not an action: nullptr).
  QAction* ActionOf(tarnik::BarItem item) const;

 signals:
  // The window has closed for good: the program ends.
  void MainWindowClosed();

 public slots:
  // ---- Handlers of the window (Unit_Main.cpp) ----------------------------------
  void dxBarButton_ExitClick();
  void dxBarButton_AboutClick();
  void dxBarButton_VRpOneClick();
  void dxBarButton_VRpTwoClick();
  void cxPageControl_WorkSpaceChange();
  void dxBarButton_Com1Click();
  void dxBarButton_Com2Click();
  void dxBarButton_Com3Click();
  void dxBarButton_Com4Click();
  void dxBarCombo_ComChange();
  void dxBarButton_ToolBarClick();
  void dxBarButton_BrPrcClick();
  void dxBarLargeButton_FFileClick();
  void dxBarLargeButton_TFileClick();

  // ---- Key reading (Unit_Main_Reading.cpp) ----------------------------------------
  void dxBarLargeButton_FKeyClick();
  void CommPort1Open(TCommPort& sender);
  void CommPort1Close(TCommPort& sender);
  void CommPort1DataReceived(TCommPort& sender, std::uint32_t count);
  void Timer_TOTimer();

  // ---- Reports (Unit_Main_Reports.cpp) ----------------------------------------------
  void dxBarLargeButton_SOnOffClick();
  void dxBarLargeButton_HeadClick();
  void dxBarLargeButton_ETextClick();
  void dxBarLargeButton_EExcelClick();
  void dxBarLargeButton_EHtmlClick();
  void dxBarLargeButton_EdRpOneClick();

  // Clears every column filter of Report N2.
  void ClearRpTwoFilter();

 public:
  // No context menu on the bars: they cannot be hidden or customised.
  QMenu* createPopupMenu() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Creates CommPort1 with its stored settings and wires its events and the
  // thread hand-off hook (Unit_Main_Reading.cpp).  Called by the constructor.
  void InitReading();

  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  void CreateWorkSpace();
  void ConnectHandlers();
  void SelectPort(int index);
  void UpdateFilterLabel();
  QTableView* GridOf(tarnik::ReportPage page) const;
  QWidget* PageOf(tarnik::ReportPage page) const;
  tarnik::app::GridLinesDelegate* DelegateOf(const QTableView* grid) const;

  // Counts nested busy commands; a close asked for meanwhile is carried out
  // when the outermost one ends.
  class BusyScope {
   public:
    explicit BusyScope(TForm_Main& form);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    TForm_Main& form_;
  };
  friend class BusyScope;

  tarnik::app::Prompts& prompts_;
  tarnik::app::GridLinesDelegate* rp_one_delegate_ = nullptr;
  tarnik::app::GridLinesDelegate* rp_two_delegate_ = nullptr;
  int busy_depth_ = 0;
  bool close_pending_ = false;
  bool closing_ = false;
};
