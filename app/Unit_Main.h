/*
 * TForm_Main: the main window of the decoder ("  Дешифратор v.11").
 *
 * Owns everything that lives for the run: the KeyImage, the two report tables
 * with their grid models (Report N2's through its page), the serial port
 * CommPort1 and the 100 ms timer Timer_TO, the state of the two file dialogs,
 * and every bar item.  Each control is a public member whose objectName
 * equals the member's name, so that the window's other units and the tests
 * find it by name.
 *
 * A command with a menu face and a toolbar face is two QActions sharing one
 * slot; the callers switch both faces together.  The three exports have one
 * menu face between them: the export submenu (dxBarSubItem_TypExp) is
 * switched, its items stay on.
 *
 * The class is the command table and the view of the decoder and the key
 * reading.  It is split over several files: Unit_Main.cpp (the work area, the
 * wiring of the commands, the view, port and toolbar handlers, decoding, key
 * image files), main_bars.cpp (building the menu, the toolbar and the status
 * bar), Unit_Main_Reading.cpp (the key reading), Unit_Main_Reports.cpp (report
 * export, display options, the Report N1 data dialog command),
 * Unit_Main_Print.cpp (print preview, PDF export, the fingerprint in the
 * status bar), Unit_Main_Ports.cpp (what each COM number means now, shown in
 * the port list and the port menu, the port dialog, the reasons a port did
 * not open).  The Report N2 page is a widget of its own (ReportTwoPage); the
 * members cxGrid_RpTwo, RpTwoModel, RpTwoProxy and the filter line's members
 * name its controls.  The summary page is a widget of its own too
 * (SummaryPage).
 *
 * Threads: GUI thread only.  The serial port's events are handed to the GUI
 * thread by its workers and run there.  Update() and the key reading process
 * pending events in the middle of a command; closing the window meanwhile is
 * deferred until that command has returned (see closeEvent).
 */
#pragma once

#include <QMainWindow>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/archive/window_settings.h"
#include "app/grid/grid_lines_delegate.h"
#include "archive/archive.h"
#include "decoder/decoder_view.h"
#include "decoder/key_image.h"
#include "decoder/report_table.h"
#include "reading/key_reading.h"

class QAction;
class SerialPortMonitor;
class QCloseEvent;
class QResizeEvent;
class QComboBox;
class QFontMetrics;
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
// The serial port (serial/CommPort.h): only the units that use it include it.
class TCommPort;

namespace tarnik::print {
enum class PrintedReport;  // print/report_document.h
}

namespace tarnik::app {
class ArchivePage;
class ArchiveService;
class ComparisonPage;
class Prompts;
class ReportTableModel;
class ColumnFilterProxyModel;
class ReportTwoPage;
class SummaryPage;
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
  // The window installs two process-wide hooks of the serial layer: the
  // hand-off wake hook (SetSynchronizeWakeHook: a queued call on the
  // application runs the hand-off queue) and the port's message box hook
  // (SetCommMessageHook: the boxes go through prompts).  One window at a time
  // owns them; the destructor closes CommPort1 and then removes both.
  explicit TForm_Main(tarnik::app::Prompts& prompts, QWidget* parent = nullptr);
  ~TForm_Main() override;

  TForm_Main(const TForm_Main&) = delete;
  TForm_Main& operator=(const TForm_Main&) = delete;

  // ---- Data -------------------------------------------------------------
  tarnik::KeyImage KeyImage;       // the key being shown: read, opened or saved
  tarnik::ReportTable RpOneTable;  // behind cxGrid_RpOne (3 columns, 36 rows)
  tarnik::ReportTable RpTwoTable;  // behind cxGrid_RpTwo (11 columns)
  // `RpOneModel`: the grid model of Report N1 over RpOneTable.
  tarnik::app::ReportTableModel* RpOneModel = nullptr;
  // `RpTwoModel`: the grid model of Report N2 over RpTwoTable (owned by RpTwoPage).
  tarnik::app::ReportTableModel* RpTwoModel = nullptr;
  // `RpTwoProxy`: sorting and column filters of Report N2, between its model and the grid.
  tarnik::app::ColumnFilterProxyModel* RpTwoProxy = nullptr;

  // ---- Bars ---------------------------------------------------------------
  // `Main_Menu`: the menu bar.
  QMenuBar* Main_Menu = nullptr;
  // `Tool_Bar`: the toolbar of large buttons (shown or hidden from the menu).
  QToolBar* Tool_Bar = nullptr;
  // `Status_Bar`: the bottom bar: port choice, process name, progress, abort.
  QToolBar* Status_Bar = nullptr;

  // Submenus of Main_Menu.
  // `dxBarSubItem_File`: menu "Файл".
  QMenu* dxBarSubItem_File = nullptr;
  // `dxBarSubItem_TypExp`: submenu "Экспорт отчетов" of "Файл": the three exports.
  QMenu* dxBarSubItem_TypExp = nullptr;
  // `dxBarSubItem_Edit`: menu "Редактирование".
  QMenu* dxBarSubItem_Edit = nullptr;
  // `dxBarSubItem_Tools`: menu "Настройки".
  QMenu* dxBarSubItem_Tools = nullptr;
  // `dxBarSubItem_SelCom`: submenu "Номер порта" of "Настройки": the four ports.
  QMenu* dxBarSubItem_SelCom = nullptr;
  // `dxBarSubItem_Wind`: menu "Окно": which report is shown.
  QMenu* dxBarSubItem_Wind = nullptr;
  // `dxBarSubItem_Help`: menu "Помощь".
  QMenu* dxBarSubItem_Help = nullptr;

  // Menu faces.
  // `dxBarButton_FKey`: read the key through the reader unit.
  QAction* dxBarButton_FKey = nullptr;
  // `dxBarButton_FFile`: open a key image file (.512).
  QAction* dxBarButton_FFile = nullptr;
  // `dxBarButton_SaveFile`: save the key image to a file.
  QAction* dxBarButton_SaveFile = nullptr;
  // `dxBarButton_EText`: export the shown report to a text file.
  QAction* dxBarButton_EText = nullptr;
  // `dxBarButton_EExcel`: export the shown report to an Excel workbook.
  QAction* dxBarButton_EExcel = nullptr;
  // `dxBarButton_EHtml`: export the shown report to an HTML file.
  QAction* dxBarButton_EHtml = nullptr;
  // `dxBarButton_EPdf`: export the shown report to a PDF file (in the export submenu).
  QAction* dxBarButton_EPdf = nullptr;
  // `dxBarButton_ECsv`: export the shown report to CSV, for other programs (menu only).
  QAction* dxBarButton_ECsv = nullptr;
  // `dxBarButton_EJson`: export the shown report to JSON Lines, for other programs (menu only).
  QAction* dxBarButton_EJson = nullptr;
  // `dxBarButton_Print`: print preview of the shown report, printing from it (Ctrl+P).
  QAction* dxBarButton_Print = nullptr;
  // `dxBarButton_Exit`: quit.
  QAction* dxBarButton_Exit = nullptr;
  // `dxBarButton_EdRpOne`: the Report N1 data dialog (crane and signature lines).
  QAction* dxBarButton_EdRpOne = nullptr;
  // `dxBarButton_Head`: column headers of the shown report on or off.
  QAction* dxBarButton_Head = nullptr;
  // `dxBarButton_SOnOff`: grid lines (cycles the lines of the shown report).
  QAction* dxBarButton_SOnOff = nullptr;
  // `dxBarButton_Com1`: port COM1 (one of the four is checked).
  QAction* dxBarButton_Com1 = nullptr;
  // `dxBarButton_Com2`: port COM2.
  QAction* dxBarButton_Com2 = nullptr;
  // `dxBarButton_Com3`: port COM3.
  QAction* dxBarButton_Com3 = nullptr;
  // `dxBarButton_Com4`: port COM4.
  QAction* dxBarButton_Com4 = nullptr;
  // `dxBarButton_SetPorts`: the dialog that puts a device behind a COM number.
  QAction* dxBarButton_SetPorts = nullptr;
  // `dxBarButton_ToolBar`: toolbar shown (check item).
  QAction* dxBarButton_ToolBar = nullptr;
  // `dxBarButton_VRpOne`: show Report N1 (checked while it is shown).
  QAction* dxBarButton_VRpOne = nullptr;
  // `dxBarButton_VRpTwo`: show Report N2 (checked while it is shown).
  QAction* dxBarButton_VRpTwo = nullptr;
  // `dxBarButton_VSummary`: show the summary page (checked while it is shown).
  QAction* dxBarButton_VSummary = nullptr;
  // `dxBarButton_About`: the about box.
  QAction* dxBarButton_About = nullptr;
  // `dxBarButton_AddArchive`: add the key image shown (opened from a file) to the archive.
  QAction* dxBarButton_AddArchive = nullptr;
  // `dxBarButton_KeepReadings`: keys read through the reader unit go to the
  // archive (check item, on by default, remembered between runs).
  QAction* dxBarButton_KeepReadings = nullptr;
  // `dxBarButton_VArchive`: show the archive page (checked while it is shown).
  QAction* dxBarButton_VArchive = nullptr;
  // `dxBarButton_ArchiveLocation`: "  Архив...", where the archive is.
  QAction* dxBarButton_ArchiveLocation = nullptr;
  // `dxBarButton_PushArchive`: "  Отправить в общий архив...", the local
  // archive's readings onto a server.
  QAction* dxBarButton_PushArchive = nullptr;
  // `dxBarButton_NextOverload`: the next block above 100 % in Report N2 (F3).
  QAction* dxBarButton_NextOverload = nullptr;
  // `dxBarButton_PrevOverload`: the block above 100 % before it (Shift+F3).
  QAction* dxBarButton_PrevOverload = nullptr;

  // Toolbar faces (the commands) and the tool buttons that show them; a tool
  // button carries the objectName of its action.
  // `dxBarLargeButton_FKey`: read the key.
  QAction* dxBarLargeButton_FKey = nullptr;
  // `dxBarLargeButton_FFile`: open a key image file.
  QAction* dxBarLargeButton_FFile = nullptr;
  // `dxBarLargeButton_TFile`: save the key image to a file.
  QAction* dxBarLargeButton_TFile = nullptr;
  // `dxBarLargeButton_EText`: export to text.
  QAction* dxBarLargeButton_EText = nullptr;
  // `dxBarLargeButton_EExcel`: export to Excel.
  QAction* dxBarLargeButton_EExcel = nullptr;
  // `dxBarLargeButton_EHtml`: export to HTML.
  QAction* dxBarLargeButton_EHtml = nullptr;
  // `dxBarLargeButton_EPdf`: export to PDF.
  QAction* dxBarLargeButton_EPdf = nullptr;
  // `dxBarLargeButton_Print`: print preview and print.
  QAction* dxBarLargeButton_Print = nullptr;
  // `dxBarLargeButton_Head`: column headers.
  QAction* dxBarLargeButton_Head = nullptr;
  // `dxBarLargeButton_SOnOff`: grid lines.
  QAction* dxBarLargeButton_SOnOff = nullptr;
  // `dxBarLargeButton_EdRpOne`: the Report N1 data dialog.
  QAction* dxBarLargeButton_EdRpOne = nullptr;
  // `dxBarLargeButton_FKeyButton`: the toolbar button of read the key.
  QToolButton* dxBarLargeButton_FKeyButton = nullptr;
  // `dxBarLargeButton_FFileButton`: the toolbar button of open file.
  QToolButton* dxBarLargeButton_FFileButton = nullptr;
  // `dxBarLargeButton_TFileButton`: the toolbar button of save image.
  QToolButton* dxBarLargeButton_TFileButton = nullptr;
  // `dxBarLargeButton_ETextButton`: the toolbar button of export to text.
  QToolButton* dxBarLargeButton_ETextButton = nullptr;
  // `dxBarLargeButton_EExcelButton`: the toolbar button of export to Excel.
  QToolButton* dxBarLargeButton_EExcelButton = nullptr;
  // `dxBarLargeButton_EHtmlButton`: the toolbar button of export to HTML.
  QToolButton* dxBarLargeButton_EHtmlButton = nullptr;
  // `dxBarLargeButton_EPdfButton`: the toolbar button of export to PDF.
  QToolButton* dxBarLargeButton_EPdfButton = nullptr;
  // `dxBarLargeButton_PrintButton`: the toolbar button of print.
  QToolButton* dxBarLargeButton_PrintButton = nullptr;
  // `dxBarLargeButton_HeadButton`: the toolbar button of column headers.
  QToolButton* dxBarLargeButton_HeadButton = nullptr;
  // `dxBarLargeButton_SOnOffButton`: the toolbar button of grid lines.
  QToolButton* dxBarLargeButton_SOnOffButton = nullptr;
  // `dxBarLargeButton_EdRpOneButton`: the toolbar button of the Report N1 data.
  QToolButton* dxBarLargeButton_EdRpOneButton = nullptr;

  // Status bar items.
  // `dxBarCombo_Com`: port choice, COM1 to COM4 (the port a reading uses).
  QComboBox* dxBarCombo_Com = nullptr;
  // `dxBarStatic_NmPrc`: process name: what the program is doing.
  QLabel* dxBarStatic_NmPrc = nullptr;
  // `dxBarProgressItem_Com`: progress of the reading or the decoding.
  QProgressBar* dxBarProgressItem_Com = nullptr;
  // `dxBarButton_BrPrc`: abort (also Escape); on while a long job runs.
  QAction* dxBarButton_BrPrc = nullptr;
  // `dxBarButton_BrPrcButton`: the status bar button of abort.
  QToolButton* dxBarButton_BrPrcButton = nullptr;
  // The SHA-256 fingerprint of the key image the reports show.
  QLabel* dxBarStatic_Fingerprint = nullptr;

  // ---- Work area -------------------------------------------------------------
  // `Panel_WorkSpace`: the dark frame around the report pages.
  QFrame* Panel_WorkSpace = nullptr;
  // `cxPageControl_WorkSpace`: the report pages, tabs at the bottom.
  QTabWidget* cxPageControl_WorkSpace = nullptr;
  // `cxTabSheet_AddInf`: the empty page, shown before a key is decoded.
  QWidget* cxTabSheet_AddInf = nullptr;
  // `cxTabSheet_RpOne`: the Report N1 page: key header and counters.
  QWidget* cxTabSheet_RpOne = nullptr;
  // `cxTabSheet_RpTwo`: the Report N2 page: the events (a ReportTwoPage).
  QWidget* cxTabSheet_RpTwo = nullptr;
  // The same page as cxTabSheet_RpTwo, as the widget that owns its controls.
  tarnik::app::ReportTwoPage* RpTwoPage = nullptr;
  // `cxTabSheet_Summary`: the summary page "3 Сводка": the key at a glance.
  QWidget* cxTabSheet_Summary = nullptr;
  // The same page as cxTabSheet_Summary, as the widget that draws it.
  tarnik::app::SummaryPage* SummaryPage = nullptr;
  // `cxTabSheet_Archive`: the archive page "4 Архив", reachable at any time.
  QWidget* cxTabSheet_Archive = nullptr;
  tarnik::app::ArchivePage* ArchivePage = nullptr;
  // `cxTabSheet_Comparison`: the comparison page "5 Сравнение", its tab shown
  // once two readings have been compared.
  QWidget* cxTabSheet_Comparison = nullptr;
  tarnik::app::ComparisonPage* ComparisonPage = nullptr;
  // `cxGrid_RpOne`: the Report N1 grid.
  QTableView* cxGrid_RpOne = nullptr;
  // `cxGrid_RpTwo`: the Report N2 grid.
  QTableView* cxGrid_RpTwo = nullptr;
  // `Panel_RpTwoFilter`: the line under Report N2, shown while a filter is on.
  QWidget* Panel_RpTwoFilter = nullptr;
  // `Label_RpTwoFilter`: which filters are on and how many rows they leave.
  QLabel* Label_RpTwoFilter = nullptr;
  // `Action_ClearRpTwoFilter`: clear every filter (the button beside the label).
  QAction* Action_ClearRpTwoFilter = nullptr;

  // ---- Non-visual components ----------------------------------------------------
  // `OpenDialog1`: the open dialog (key image files).
  TFileDialogState OpenDialog1;
  // `SaveDialog1`: the save dialog (key image and the exports).
  TFileDialogState SaveDialog1;
  // `Timer_TO`: the reading's 100 ms time-out tick, a precise timer; timeout ->
  // Timer_TOTimer.
  QTimer* Timer_TO = nullptr;
  // `CommPort1`: the serial port to the reader unit.
  std::unique_ptr<TCommPort> CommPort1;

  // ---- Key reading state (all false or 0 at creation) -----------------------
  // `TO_Running`: the reading's time-out is counting.
  bool TO_Running = false;
  // `TO_Ticks`: timer ticks left of that time-out.
  std::uint32_t TO_Ticks = 0;
  // `WaitOpen`: the reading waits for the port to open.
  bool WaitOpen = false;
  // `WaitReply`: the reading waits for the reader unit's reply.
  bool WaitReply = false;
  // `WaitPage`: the reading waits for a whole page of the key.
  bool WaitPage = false;
  // `Reading`: the key reading over CommPort1 with these flags (created by InitReading).
  std::unique_ptr<tarnik::KeyReading> Reading;

  // ---- Other windows (created by main.cpp, owned there) ----------------------
  TForm_EdRpOne* Form_EdRpOne = nullptr;
  TForm_About* Form_About = nullptr;

  // ---- Display options of the grids (kept for the run) -----------------------
  void SetGridLines(QTableView* grid, tarnik::app::GridLines lines);
  tarnik::app::GridLines GridLinesOf(const QTableView* grid) const;
  void SetHeaderShown(QTableView* grid, bool shown);
  bool HeaderShown(const QTableView* grid) const;

  // ---- Dialogs -----------------------------------------------------------------
  // Run a dialog with its state; the chosen name is kept as the name offered
  // next.  Empty when the user cancelled.  The save dialog opens in the folder
  // last used in this run for the kind of file its filter names (its pattern:
  // "*.txt", "*.512"); a key image opened counts for "*.512".
  std::optional<QString> RunOpenDialog1();
  std::optional<QString> RunSaveDialog1();
  // That folder for a filter ("" before the first use of its kind).
  QString FolderForFilter(const QString& filter) const;

  // ---- The image the reports show (set when an image passes the signature test) --
  // Its fingerprint in groups of 8, and the file it came from (empty: read
  // from the key).  Empty fingerprint before the first decoding.
  const std::string& ReportsFingerprint() const { return reports_fingerprint_; }
  const QString& ReportsSource() const { return reports_source_; }

  // ---- Decoding --------------------------------------------------------------------
  // Decodes KeyImage into both reports with this window as the view.
  void Update();
  // True while Update or a key reading runs on the stack (events are being
  // processed inside a command).
  bool Busy() const { return busy_depth_ > 0; }
  // True once a close was asked for while busy; the close happens when the
  // busy command has returned.
  bool ClosePending() const { return close_pending_; }

  // The rows of Report N2 (blocks counted from 0) above 100 %, in block
  // order: those of the summary shown that the report lists.
  std::vector<std::size_t> OverloadRows() const;

  // Report N1's grid: the width of its always-empty first column (for the
  // header's font) and the height of its rows (for the grid's font).
  static int ReportOneFirstColumnWidth(const QFontMetrics& metrics);
  static int ReportOneRowHeight(const QFontMetrics& metrics);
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
  // SetEnabled switches it with the actions that follow it (print and PDF
  // follow dxBarLargeButton_EText).
  QAction* ActionOf(tarnik::BarItem item) const;

  // ---- The archive (Unit_Main_Archive.cpp) -------------------------------------------
  // The worker that holds the archive; its location follows the settings.
  tarnik::app::ArchiveService& ArchiveLink() { return *archive_; }
  const tarnik::app::WindowSettings& Settings() const { return settings_; }
  // The fingerprint (64 hex digits) of the reading shown when the archive
  // holds it or is being given it; empty otherwise.
  const std::string& ArchivedFingerprint() const { return archived_sha_; }
  // The Report N1 data dialog accepted these texts: the archive's reading
  // gets them too.
  void ReportDataAccepted(const QString& crane, const QString& signature);
  // The reading time of the key read now (the clock; tests may set it).
  std::function<std::int64_t()> Clock;

 signals:
  // The window has closed for good: the program ends.
  void MainWindowClosed();

 public slots:
  // ---- Handlers of the window (Unit_Main.cpp) ----------------------------------
  void dxBarButton_ExitClick();
  void dxBarButton_AboutClick();
  void dxBarButton_VRpOneClick();
  void dxBarButton_VRpTwoClick();
  void dxBarButton_VSummaryClick();
  // Shows row `row` of Report N2 (a block counted from 0), selected and in
  // view; a column filter that hides it is cleared.
  void ShowReportTwoRow(std::size_t row);
  // "  Следующая перегрузка" and "  Предыдущая перегрузка": the overload block
  // after or before the current row of Report N2, in block order (the first
  // or the last one when no row is current), whatever the grid's sorting; on
  // only while there is one to go to.
  void dxBarButton_NextOverloadClick();
  void dxBarButton_PrevOverloadClick();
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
  // The open command's work on a file already chosen (the program's start
  // with a .512 argument uses it too): the same messages and states.
  void OpenKeyImageFile(const QString& chosen);

  // ---- The archive (Unit_Main_Archive.cpp) ---------------------------------------------
  void dxBarButton_AddArchiveClick();
  void dxBarButton_KeepReadingsClick();
  void dxBarButton_VArchiveClick();
  void dxBarButton_ArchiveLocationClick();
  void dxBarButton_PushArchiveClick();
  // Opens a reading of the archive as a file is opened.
  void OpenArchiveReading(const QString& sha256);
  // Compares two readings of the archive on the comparison page.
  void CompareArchiveReadings(const QString& older_sha256, const QString& newer_sha256);
  // The comparison page is on screen with a comparison (Unit_Main_Print.cpp).
  bool ComparisonOnScreen() const;
  // Shows block row of Report N2 of the comparison's newer reading, which is
  // decoded first unless the reports show it.
  void ShowNewerReadingBlock(std::size_t row);
  // Print and PDF: on for a comparison on screen, else as the exports.
  void UpdateComparisonPrintCommands();
  // Uses another archive from now on (and remembers it); "" for the default.
  void SetArchiveLocation(const QString& location);

  // ---- Key reading (Unit_Main_Reading.cpp) ----------------------------------------
  void dxBarLargeButton_FKeyClick();
  void CommPort1Open(TCommPort& sender);
  void CommPort1Close(TCommPort& sender);
  void CommPort1DataReceived(TCommPort& sender, std::uint32_t count);
  void Timer_TOTimer();

  // ---- Ports (Unit_Main_Ports.cpp) --------------------------------------------------
  // "  Настройка портов...": the dialog; its choices are saved for the
  // window and tarnik-key alike.
  void dxBarButton_SetPortsClick();
  // Shows beside each COM number of the port list and the port menu what it
  // means now; done when either opens and when a device comes or goes.
  void RefreshPortLists();

  // ---- Reports (Unit_Main_Reports.cpp) ----------------------------------------------
  void dxBarLargeButton_SOnOffClick();
  void dxBarLargeButton_HeadClick();
  void dxBarLargeButton_ETextClick();
  void dxBarLargeButton_EExcelClick();
  void dxBarLargeButton_EHtmlClick();
  void dxBarButton_ECsvClick();
  void dxBarButton_EJsonClick();
  void dxBarLargeButton_EdRpOneClick();

  // ---- Print and PDF (Unit_Main_Print.cpp) ------------------------------------------
  void dxBarLargeButton_PrintClick();
  void dxBarLargeButton_EPdfClick();

  // Clears every column filter of Report N2.
  void ClearRpTwoFilter();

 public:
  // No context menu on the bars: they cannot be hidden or customised.
  QMenu* createPopupMenu() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Creates CommPort1 with its stored settings and wires its events and the
  // thread hand-off hook (Unit_Main_Reading.cpp).  Called by the constructor.
  void InitReading();
  // The port list's details, and the monitor that renews them when a device
  // is plugged in or out (Unit_Main_Ports.cpp).  Called by the constructor.
  void InitPorts();
  // The reason under a reading's message: why the port did not open, or that
  // its device went away ("" when there is none to give).
  QString ReadingMessageDetail(const std::string& text) const;
  QString PortOpenDetail() const;

  // The bars (main_bars.cpp): every action from the action table, with its
  // handler and the bar item that switches it, then the faces that show them.
  void CreateActions();
  // Adds action to those SetEnabled(item) switches; the first is the item's own.
  void SwitchWith(tarnik::BarItem item, QAction* action);
  void SetReportsImage(std::string fingerprint, QString source);
  // The fingerprint in the status bar: whole when the bar has room for it.
  void UpdateFingerprintText();
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  // The work area with both report pages, and the wiring of its signals.
  void CreateWorkSpace();
  void ConnectHandlers();
  void SelectPort(int index);
  // The view items' check marks for the page now active.
  void CheckViewItemOf(const QWidget* page);
  // The summary of KeyImage on the summary page, after a decoding accepted it.
  void ShowSummary();
  // The overload steps on or off for the current row of Report N2.
  void UpdateOverloadCommands();
  // The overload row after (forward) or before the current one.
  std::optional<std::size_t> NextOverloadRow(bool forward) const;
  // The archive's part of the window (Unit_Main_Archive.cpp): the worker, the
  // pages' wiring and the settings.  Called by the constructor.
  void InitArchive();
  void CreateArchivePages();
  // Queues KeyImage, just read from the key, for the archive.
  void KeepKeyReading();
  // Queues reading for the archive; failure_text is the window's sentence
  // for a failure, with "%1" for the reason.
  void AddToArchive(tarnik::archive::NewReading reading, const char* failure_text);
  // The window's report of a failed archive write: once in the status bar and
  // in a message box, when the busy command (if any) has returned.
  void TellArchiveFailure(const QString& text);
  void TellWhenIdle(std::function<void()> tell);
  void ShowArchiveError(const tarnik::archive::ArchiveError& error);
  // "Экспорт в PDF" on the comparison page.
  void ExportComparisonPdf();
  // Before report is printed or written to PDF: whether Report N2 under a
  // filter is printed with the rows shown only (true) or whole (false), as
  // the user answers a question with caption; nothing when cancelled.  No
  // question for another report or without a filter (false).
  std::optional<bool> AskShownRowsOnly(tarnik::print::PrintedReport report, const char* caption);
  // The work after a key image is loaded from a file or from the archive: the
  // states of an open command, then the decoding.
  void ShowLoadedImage(const tarnik::KeyImage& loaded, const QString& source,
                       const QString& caption);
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
  // The actions each bar item switches (none for the combo box).
  std::array<std::vector<QAction*>, tarnik::kBarItemCount> bar_item_actions_;
  tarnik::app::GridLinesDelegate* rp_one_delegate_ = nullptr;
  int busy_depth_ = 0;
  // Where the image in KeyImage came from: its path, empty for the key.
  QString image_source_;
  std::string reports_fingerprint_;
  QString reports_source_;
  // The image the reports show and the caption that names it (the file it
  // came from or was last saved to), for a rejected image to give way to.
  tarnik::KeyImage shown_image_;
  QString shown_caption_;
  bool close_pending_ = false;
  bool closing_ = false;
  // Tells when a serial device is plugged in or out.
  std::unique_ptr<SerialPortMonitor> port_monitor_;
  tarnik::app::WindowSettings settings_;
  std::unique_ptr<tarnik::app::ArchiveService> archive_;
  std::string archived_sha_;
  // The Report N2 row to show once the reading being opened is decoded.
  std::optional<std::size_t> block_after_opening_;
  std::vector<std::function<void()>> told_when_idle_;
  // The folder last used for each kind of file, by the pattern of its filter.
  std::map<QString, QString> folder_of_kind_;
};
