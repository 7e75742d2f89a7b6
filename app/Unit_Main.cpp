// TForm_Main: the window's creation and work area, the view, port and toolbar
// handlers, the decoder's view (which actions a bar item switches), and the
// key image file commands.  The bars and their action table are in
// main_bars.cpp, the Report N2 page in report_two_page.cpp.
#include "app/Unit_Main.h"
#include "serial/serial_port_list.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Unit_About.h"
#include "app/archive/archive_service.h"
#include "app/bar_icons.h"
#include "app/dialogs/prompts.h"
#include "app/grid/column_filter_proxy.h"
#include "app/grid/report_grid.h"
#include "app/grid/report_table_model.h"
#include "app/pages/archive_page.h"
#include "app/pages/comparison_page.h"
#include "app/pages/report_two_page.h"
#include "app/pages/summary_page.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_image_file.h"
#include "decoder/key_summary.h"
#include "decoder/report_tables.h"
#include "decoder/update.h"
#include "serial/CommPort.h"

using tarnik::BarItem;
using tarnik::MessageIcon;
using tarnik::ReportPage;
using tarnik::app::BarIcon;
using tarnik::app::BarPicture;
using tarnik::app::GridLines;
using tarnik::app::GridLinesDelegate;

namespace {

constexpr const char* kCaptionStart = "  Дешифратор v.11";
constexpr const char* kKeyFileFilter = "образ ключа (*.512)";
constexpr const char* kKeyFileSuffix = ".512";
constexpr const char* kOpenDialogTitle = " Открытие файла ключа";
constexpr const char* kSaveDialogTitle = " Сохранение образа ключа";
constexpr const char* kSaveDialogName = "Ключ-";
constexpr const char* kMsgCannotOpenFile = "Файл не удается открыть !";
constexpr const char* kMsgCannotCreateFile = "Не удается создать файл !";

QString U(const char* text) { return QString::fromUtf8(text); }

std::string EncodePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// ---------------------------------------------------------------------------
// Creation

TForm_Main::TForm_Main(tarnik::app::Prompts& prompts, QWidget* parent)
    : QMainWindow(parent),
      RpOneTable(tarnik::kReportOneColumns),
      RpTwoTable(tarnik::kReportTwoColumns),
      prompts_(prompts) {
  setObjectName(QStringLiteral("Form_Main"));
  setWindowTitle(U(kCaptionStart));
  setWindowIcon(BarIcon(BarPicture::kProgram));
  // The window and the bars use the system font: "MS Sans Serif" 8 pt, the
  // font the window was designed with, does not exist on this platform.

  CreateActions();
  InitArchive();
  CreateMenus();
  CreateToolBar();
  CreateWorkSpace();
  CreateStatusBar();
  ConnectHandlers();

  OpenDialog1 = {U(kOpenDialogTitle), U(kKeyFileFilter), QString()};

  Timer_TO = new QTimer(this);
  Timer_TO->setObjectName(QStringLiteral("Timer_TO"));
  Timer_TO->setInterval(100);
  // A coarse timer may fire each tick 5 % early or late, which moves the
  // eleventh tick of a wait step, the time-out, by up to 50 ms.
  Timer_TO->setTimerType(Qt::PreciseTimer);
  connect(Timer_TO, &QTimer::timeout, this, &TForm_Main::Timer_TOTimer);

  // Size: 0.8 of the screen, centred on it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->geometry();
    resize(MainWindowSize(desktop.size()));
    move(desktop.center() - QPoint(width() / 2, height() / 2));
  }

  // The report area starts hidden, on the empty page, with every tab hidden.
  SetWorkSpaceVisible(false);
  SetActivePage(ReportPage::cxTabSheet_AddInf);
  SetTabVisible(ReportPage::cxTabSheet_AddInf, false);
  SetTabVisible(ReportPage::cxTabSheet_RpOne, false);
  SetTabVisible(ReportPage::cxTabSheet_RpTwo, false);
  SetTabVisible(ReportPage::cxTabSheet_Summary, false);

  const QDate today = QDate::currentDate();
  tarnik::CreateReportTables(RpOneTable, RpTwoTable,
                             tarnik::FormatIsoDate(today.year(), today.month(), today.day()));

  InitReading();
  InitPorts();
}

QSize TForm_Main::MainWindowSize(QSize screen) {
  // Height first, then width, each product cut toward zero (integer arithmetic
  // keeps 0.8 exact: 1366 * 0.8 = 1092.8 gives 1092).
  const int height = static_cast<int>(static_cast<long long>(screen.height()) * 4 / 5);
  const int width = static_cast<int>(static_cast<long long>(screen.width()) * 4 / 5);
  return {width, height};
}

void TForm_Main::CreateWorkSpace() {
  Panel_WorkSpace = new QFrame(this);
  Panel_WorkSpace->setObjectName(QStringLiteral("Panel_WorkSpace"));
  Panel_WorkSpace->setFrameShape(QFrame::Panel);
  Panel_WorkSpace->setFrameShadow(QFrame::Sunken);
  Panel_WorkSpace->setAutoFillBackground(true);
  QPalette workspace = Panel_WorkSpace->palette();
  workspace.setColor(QPalette::Window, workspace.color(QPalette::Dark));
  Panel_WorkSpace->setPalette(workspace);
  setCentralWidget(Panel_WorkSpace);

  auto* panel_layout = new QVBoxLayout(Panel_WorkSpace);
  panel_layout->setContentsMargins(2, 2, 2, 2);

  cxPageControl_WorkSpace = new QTabWidget(Panel_WorkSpace);
  cxPageControl_WorkSpace->setObjectName(QStringLiteral("cxPageControl_WorkSpace"));
  cxPageControl_WorkSpace->setTabPosition(QTabWidget::South);
  cxPageControl_WorkSpace->setAutoFillBackground(true);
  cxPageControl_WorkSpace->setPalette(QApplication::palette());
  panel_layout->addWidget(cxPageControl_WorkSpace);

  cxTabSheet_AddInf = new QWidget;
  cxTabSheet_AddInf->setObjectName(QStringLiteral("cxTabSheet_AddInf"));
  cxTabSheet_RpOne = new QWidget;
  cxTabSheet_RpOne->setObjectName(QStringLiteral("cxTabSheet_RpOne"));
  RpTwoPage = new tarnik::app::ReportTwoPage(RpTwoTable);
  cxTabSheet_RpTwo = RpTwoPage;
  cxPageControl_WorkSpace->addTab(cxTabSheet_AddInf, U("Дополнительно "));
  cxPageControl_WorkSpace->addTab(cxTabSheet_RpOne, BarIcon(BarPicture::kTabReportOne),
                                  U("Отчет "));
  cxPageControl_WorkSpace->addTab(cxTabSheet_RpTwo, BarIcon(BarPicture::kTabReportTwo),
                                  U("Отчет "));
  SummaryPage = new tarnik::app::SummaryPage;
  SummaryPage->SetReportTwo(&RpTwoTable);
  cxTabSheet_Summary = SummaryPage;
  cxTabSheet_Summary->setObjectName(QStringLiteral("cxTabSheet_Summary"));
  cxPageControl_WorkSpace->addTab(cxTabSheet_Summary, U("3 Сводка"));
  CreateArchivePages();

  // Report N1: plain cells, horizontal lines only, no sorting or filtering.
  cxGrid_RpOne = tarnik::app::MakeReportGrid(cxTabSheet_RpOne, "cxGrid_RpOne");
  RpOneModel = new tarnik::app::ReportTableModel(RpOneTable, tarnik::kReportOneCaptions,
                                                 tarnik::kReportOneColumnNames, false, this);
  RpOneModel->setObjectName(QStringLiteral("cxGrid_RpOneDBTableView1"));
  cxGrid_RpOne->setModel(RpOneModel);
  rp_one_delegate_ = new GridLinesDelegate(tarnik::app::glHorizontal, cxGrid_RpOne);
  cxGrid_RpOne->setItemDelegate(rp_one_delegate_);
  cxGrid_RpOne->setSortingEnabled(false);
  // The first column is always empty: narrow and fixed; the labels and the
  // values share the rest.  Rows as low as the font allows, so that the 36 rows fit
  // a small screen.
  QHeaderView* one_header = cxGrid_RpOne->horizontalHeader();
  const int first_width = ReportOneFirstColumnWidth(one_header->fontMetrics());
  one_header->setMinimumSectionSize(std::min(first_width, one_header->minimumSectionSize()));
  one_header->setSectionResizeMode(0, QHeaderView::Fixed);
  one_header->resizeSection(0, first_width);
  const int one_row = ReportOneRowHeight(cxGrid_RpOne->fontMetrics());
  cxGrid_RpOne->verticalHeader()->setMinimumSectionSize(one_row);
  cxGrid_RpOne->verticalHeader()->setDefaultSectionSize(one_row);
  auto* one_layout = new QVBoxLayout(cxTabSheet_RpOne);
  one_layout->setContentsMargins(0, 0, 0, 0);
  one_layout->addWidget(cxGrid_RpOne);

  // Report N2: a page of its own; the window's members name its controls.
  cxGrid_RpTwo = RpTwoPage->Grid();
  RpTwoModel = RpTwoPage->Model();
  RpTwoProxy = RpTwoPage->Proxy();
  Panel_RpTwoFilter = RpTwoPage->FilterPanel();
  Label_RpTwoFilter = RpTwoPage->FilterLabel();
  Action_ClearRpTwoFilter = RpTwoPage->ClearFilterAction();

  // The crane on the summary page is Report N1 row 1 as it stands, also
  // after the report data dialog has changed it.
  const auto follow_crane = [this] {
    SummaryPage->SetCrane(
        std::string(RpOneTable.GetValue(tarnik::kRowCrane, tarnik::kValueColumn)));
  };
  connect(RpOneModel, &QAbstractItemModel::dataChanged, this, follow_crane);
  connect(RpOneModel, &QAbstractItemModel::modelReset, this, follow_crane);
}

void TForm_Main::ConnectHandlers() {
  // The actions' handlers are wired with the actions (main_bars.cpp).
  connect(SummaryPage, &tarnik::app::SummaryPage::BlockRequested, this,
          &TForm_Main::ShowReportTwoRow);
  connect(cxPageControl_WorkSpace, &QTabWidget::currentChanged, this,
          &TForm_Main::cxPageControl_WorkSpaceChange);
  connect(cxGrid_RpTwo->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TForm_Main::UpdateOverloadCommands);
  connect(dxBarCombo_Com, &QComboBox::currentIndexChanged, this, &TForm_Main::dxBarCombo_ComChange);
}

// ---------------------------------------------------------------------------
// View, port and toolbar handlers

void TForm_Main::dxBarButton_ExitClick() { close(); }

void TForm_Main::dxBarButton_AboutClick() {
  if (Form_About != nullptr) Form_About->exec();
}

void TForm_Main::CheckViewItemOf(const QWidget* page) {
  dxBarButton_VRpOne->setChecked(page == cxTabSheet_RpOne);
  dxBarButton_VRpTwo->setChecked(page == cxTabSheet_RpTwo);
  dxBarButton_VSummary->setChecked(page == cxTabSheet_Summary);
  dxBarButton_VArchive->setChecked(page == cxTabSheet_Archive);
}

void TForm_Main::dxBarButton_VRpOneClick() {
  cxPageControl_WorkSpace->setCurrentWidget(cxTabSheet_RpOne);
  CheckViewItemOf(cxTabSheet_RpOne);
}

void TForm_Main::dxBarButton_VRpTwoClick() {
  cxPageControl_WorkSpace->setCurrentWidget(cxTabSheet_RpTwo);
  CheckViewItemOf(cxTabSheet_RpTwo);
}

void TForm_Main::dxBarButton_VSummaryClick() {
  cxPageControl_WorkSpace->setCurrentWidget(cxTabSheet_Summary);
  CheckViewItemOf(cxTabSheet_Summary);
}

void TForm_Main::cxPageControl_WorkSpaceChange() {
  // The checked view item names the page shown; the empty page changes nothing.
  QWidget* page = cxPageControl_WorkSpace->currentWidget();
  if (page == cxTabSheet_RpOne || page == cxTabSheet_RpTwo || page == cxTabSheet_Summary ||
      page == cxTabSheet_Archive || page == cxTabSheet_Comparison) {
    CheckViewItemOf(page);
  }
  if (page == cxTabSheet_Archive) ArchivePage->Refresh();
  UpdateComparisonPrintCommands();
}

void TForm_Main::ShowReportTwoRow(std::size_t row) {
  // Report N2 is offered only once its view item is on (the end of a decoding).
  if (!dxBarButton_VRpTwo->isEnabled()) return;
  dxBarButton_VRpTwoClick();
  RpTwoPage->ShowRow(row);
}

std::vector<std::size_t> TForm_Main::OverloadRows() const {
  std::vector<std::size_t> rows;
  const std::optional<tarnik::KeySummary>& summary = SummaryPage->Canvas()->Summary();
  if (!summary) return rows;
  const auto listed = static_cast<std::size_t>(RpTwoModel->rowCount());
  for (const tarnik::OverloadBlock& block : summary->overload_blocks) {
    if (block.block_number >= 1 && block.block_number <= listed)
      rows.push_back(block.block_number - 1);
  }
  return rows;
}

std::optional<std::size_t> TForm_Main::NextOverloadRow(bool forward) const {
  // Nothing to step through while Report N2 is not offered (during a build).
  if (!dxBarButton_VRpTwo->isEnabled()) return std::nullopt;
  const std::vector<std::size_t> rows = OverloadRows();
  if (rows.empty()) return std::nullopt;
  const QModelIndex current = RpTwoProxy->mapToSource(cxGrid_RpTwo->currentIndex());
  if (!current.isValid()) return forward ? rows.front() : rows.back();
  const auto at = static_cast<std::size_t>(current.row());
  if (forward) {
    const auto next = std::upper_bound(rows.begin(), rows.end(), at);
    if (next == rows.end()) return std::nullopt;
    return *next;
  }
  const auto before = std::lower_bound(rows.begin(), rows.end(), at);
  if (before == rows.begin()) return std::nullopt;
  return *std::prev(before);
}

void TForm_Main::UpdateOverloadCommands() {
  if (cxGrid_RpTwo == nullptr) return;  // the work area is not made yet
  dxBarButton_NextOverload->setEnabled(NextOverloadRow(true).has_value());
  dxBarButton_PrevOverload->setEnabled(NextOverloadRow(false).has_value());
}

void TForm_Main::dxBarButton_NextOverloadClick() {
  if (const auto row = NextOverloadRow(true)) ShowReportTwoRow(*row);
}

void TForm_Main::dxBarButton_PrevOverloadClick() {
  if (const auto row = NextOverloadRow(false)) ShowReportTwoRow(*row);
}

void TForm_Main::SelectPort(int index) {
  dxBarCombo_Com->setCurrentIndex(index);
  QAction* items[] = {dxBarButton_Com1, dxBarButton_Com2, dxBarButton_Com3, dxBarButton_Com4};
  for (int i = 0; i < 4; ++i) items[i]->setChecked(i == index);
}

void TForm_Main::dxBarButton_Com1Click() { SelectPort(0); }
void TForm_Main::dxBarButton_Com2Click() { SelectPort(1); }
void TForm_Main::dxBarButton_Com3Click() { SelectPort(2); }
void TForm_Main::dxBarButton_Com4Click() { SelectPort(3); }

void TForm_Main::dxBarCombo_ComChange() {
  const int index = dxBarCombo_Com->currentIndex();
  if (index < 0 || index > 3) return;
  QAction* items[] = {dxBarButton_Com1, dxBarButton_Com2, dxBarButton_Com3, dxBarButton_Com4};
  for (int i = 0; i < 4; ++i) items[i]->setChecked(i == index);
}

void TForm_Main::dxBarButton_ToolBarClick() {
  Tool_Bar->setVisible(dxBarButton_ToolBar->isChecked());
}

void TForm_Main::dxBarButton_BrPrcClick() { dxBarButton_BrPrc->setEnabled(false); }

void TForm_Main::ClearRpTwoFilter() { RpTwoPage->ClearFilters(); }

// ---------------------------------------------------------------------------
// Grid display options

GridLinesDelegate* TForm_Main::DelegateOf(const QTableView* grid) const {
  if (grid == cxGrid_RpOne) return rp_one_delegate_;
  if (grid == cxGrid_RpTwo) return RpTwoPage->Delegate();
  if (grid != nullptr &&
      (grid == ArchivePage->Grid_ArchiveLimiters || grid == ArchivePage->Grid_ArchiveReadings ||
       grid == ComparisonPage->Grid_ComparisonCounters ||
       grid == ComparisonPage->Grid_ComparisonOverloads)) {
    return qobject_cast<GridLinesDelegate*>(grid->itemDelegate());
  }
  return nullptr;
}

int TForm_Main::ReportOneFirstColumnWidth(const QFontMetrics& metrics) {
  // Its caption "Поле" whole, with the header's margins.
  return metrics.horizontalAdvance(QString::fromUtf8(tarnik::kReportOneCaptions[0])) + 16;
}

int TForm_Main::ReportOneRowHeight(const QFontMetrics& metrics) { return metrics.height() + 2; }

void TForm_Main::SetGridLines(QTableView* grid, GridLines lines) {
  if (GridLinesDelegate* delegate = DelegateOf(grid)) {
    delegate->SetLines(lines);
    // Painted before the command returns instead of being left to a queued
    // update, so the grid never goes on showing the previous lines.
    if (grid->viewport()->isVisible()) {
      grid->viewport()->repaint();
    } else {
      grid->viewport()->update();
    }
  }
}

GridLines TForm_Main::GridLinesOf(const QTableView* grid) const {
  const GridLinesDelegate* delegate = DelegateOf(grid);
  return delegate != nullptr ? delegate->Lines() : tarnik::app::glNone;
}

void TForm_Main::SetHeaderShown(QTableView* grid, bool shown) {
  if (grid != nullptr) grid->horizontalHeader()->setVisible(shown);
}

bool TForm_Main::HeaderShown(const QTableView* grid) const {
  return grid != nullptr && !grid->horizontalHeader()->isHidden();
}

// ---------------------------------------------------------------------------
// Dialogs

namespace {

// The kind of file a dialog filter names: its pattern, "*.txt" of
// "простой текст (*.txt)".
QString KindOfFilter(const QString& filter) {
  const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
  const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
  if (open < 0 || close <= open) return filter.trimmed();
  return filter.mid(open + 1, close - open - 1).trimmed();
}

}  // namespace

QString TForm_Main::FolderForFilter(const QString& filter) const {
  const auto it = folder_of_kind_.find(KindOfFilter(filter));
  return it == folder_of_kind_.end() ? QString() : it->second;
}

std::optional<QString> TForm_Main::RunOpenDialog1() {
  // The open dialog offers the whole path chosen last, so it opens there.
  auto chosen = prompts_.OpenFileName(OpenDialog1.Title, OpenDialog1.Filter, OpenDialog1.FileName);
  if (chosen) {
    OpenDialog1.FileName = *chosen;
    folder_of_kind_[KindOfFilter(OpenDialog1.Filter)] = QFileInfo(*chosen).absolutePath();
  }
  return chosen;
}

std::optional<QString> TForm_Main::RunSaveDialog1() {
  // The name offered stays the command's own ("Отчет-N2-"); the folder is the
  // one the last file of this kind went to, not the working folder or that
  // of the last dialog of another kind.
  auto chosen = prompts_.SaveFileName(SaveDialog1.Title, SaveDialog1.Filter, SaveDialog1.FileName,
                                      FolderForFilter(SaveDialog1.Filter));
  if (chosen) {
    SaveDialog1.FileName = *chosen;
    folder_of_kind_[KindOfFilter(SaveDialog1.Filter)] = QFileInfo(*chosen).absolutePath();
  }
  return chosen;
}

// ---------------------------------------------------------------------------
// Key image files

void TForm_Main::dxBarLargeButton_FFileClick() {
  const std::optional<QString> chosen = RunOpenDialog1();
  if (!chosen) return;
  OpenKeyImageFile(*chosen);
}

void TForm_Main::OpenKeyImageFile(const QString& chosen) {
  const QString path = QFileInfo(chosen).absoluteFilePath();

  // The file is read into a scratch image first: KeyImage changes only when
  // the file opened.
  tarnik::KeyImage loaded;
  if (!tarnik::LoadKeyImageFile(EncodePath(path), loaded)) {
    ShowMessage(kMsgCannotOpenFile, tarnik::kCaptionError, MessageIcon::kError);
    return;
  }

  // A rejected image leaves the reports, and their reading, as they were.
  if (loaded.SignatureOk()) archived_sha_.clear();
  ShowLoadedImage(loaded, path, QStringLiteral(" ") + path);
}

void TForm_Main::ShowLoadedImage(const tarnik::KeyImage& loaded, const QString& source,
                                 const QString& caption) {
  for (BarItem item :
       {BarItem::dxBarButton_FKey, BarItem::dxBarLargeButton_FKey, BarItem::dxBarButton_FFile,
        BarItem::dxBarLargeButton_FFile, BarItem::dxBarLargeButton_Head, BarItem::dxBarButton_Head,
        BarItem::dxBarLargeButton_SOnOff, BarItem::dxBarButton_SOnOff,
        BarItem::dxBarLargeButton_EText, BarItem::dxBarLargeButton_EExcel,
        BarItem::dxBarLargeButton_EHtml, BarItem::dxBarSubItem_TypExp,
        BarItem::dxBarLargeButton_EdRpOne, BarItem::dxBarButton_EdRpOne,
        BarItem::dxBarButton_VRpOne, BarItem::dxBarButton_VRpTwo, BarItem::dxBarButton_VSummary})
    SetEnabled(item, false);
  KeyImage = loaded;
  image_source_ = source;
  SetEnabled(BarItem::dxBarLargeButton_TFile, true);
  SetEnabled(BarItem::dxBarButton_SaveFile, true);
  setWindowTitle(caption);
  Update();
}

void TForm_Main::dxBarLargeButton_TFileClick() {
  SaveDialog1.FileName = U(kSaveDialogName);
  SaveDialog1.Title = U(kSaveDialogTitle);
  SaveDialog1.Filter = U(kKeyFileFilter);
  const std::optional<QString> chosen = RunSaveDialog1();
  if (!chosen) return;
  // The suffix is appended always, also to a name that already ends in it.
  const QString target = QFileInfo(*chosen).absoluteFilePath() + U(kKeyFileSuffix);
  // A temporary file renamed over the target: a failure at any stage leaves
  // an existing file as it was and is reported as a failure to create it.
  if (!tarnik::SaveKeyImageFile(EncodePath(target), KeyImage)) {
    ShowMessage(kMsgCannotCreateFile, tarnik::kCaptionError, MessageIcon::kError);
    return;
  }
  setWindowTitle(QStringLiteral(" ") + target);
  if (KeyImage == shown_image_) shown_caption_ = windowTitle();
}

// ---------------------------------------------------------------------------
// Decoding

TForm_Main::BusyScope::BusyScope(TForm_Main& form) : form_(form) { ++form_.busy_depth_; }

TForm_Main::BusyScope::~BusyScope() {
  if (form_.busy_depth_ == 1 && !form_.told_when_idle_.empty()) {
    // What the archive had to tell meanwhile, once the command has returned.
    QMetaObject::invokeMethod(
        &form_,
        [form = &form_] {
          if (form->Busy()) return;
          auto tell = std::move(form->told_when_idle_);
          form->told_when_idle_.clear();
          for (auto& one : tell) one();
        },
        Qt::QueuedConnection);
  }
  if (--form_.busy_depth_ == 0 && form_.close_pending_) {
    // The close asked for during the command: now that it has returned from
    // the stack, close the window from the event loop.
    QMetaObject::invokeMethod(&form_, &QWidget::close, Qt::QueuedConnection);
  }
}

void TForm_Main::Update() {
  BusyScope busy(*this);
  tarnik::DecodeOptions options;
  options.decimal_separator = QLocale().decimalPoint().toStdString();
  // An image that fails the signature test leaves the reports of the one
  // before, so the printed fingerprint and source stay that image's.
  const bool accepted = KeyImage.SignatureOk();
  if (accepted) SetReportsImage(tarnik::KeyFingerprint(KeyImage), image_source_);
  tarnik::Update(KeyImage, RpOneTable, RpTwoTable, *this, options);
  if (accepted) {
    // The signature test is the decoding's: a rejected image leaves the page
    // with the key decoded before.
    ShowSummary();
    UpdateOverloadCommands();
    shown_image_ = KeyImage;
    shown_caption_ = windowTitle();  // a save during the build may have renamed it
  } else if (!reports_fingerprint_.empty()) {
    // The reports still show the image before: it stays the one that is
    // saved, and the caption names it again, so that "В файл" saves what is
    // on screen and an unsaved reading is not replaced by the rejected bytes.
    KeyImage = shown_image_;
    image_source_ = reports_source_;
    setWindowTitle(shown_caption_);
  }
  // The image shown can be added to the archive unless it is there already.
  dxBarButton_AddArchive->setEnabled(accepted &&
                                     archived_sha_ != tarnik::KeyFingerprintHex(KeyImage));
}

void TForm_Main::ShowSummary() {
  tarnik::SummaryOptions options;
  options.crane = RpOneTable.GetValue(tarnik::kRowCrane, tarnik::kValueColumn);
  options.decimal_separator = QLocale().decimalPoint().toStdString();
  SummaryPage->SetSummary(tarnik::SummarizeKey(KeyImage, options));
}

void TForm_Main::closeEvent(QCloseEvent* event) {
  if (busy_depth_ > 0) {
    // Update or a key reading is on the stack: stop it (its loop watches the
    // abort button) and close once it has returned.
    close_pending_ = true;
    dxBarButton_BrPrc->setEnabled(false);
    event->ignore();
    return;
  }
  closing_ = true;
  Timer_TO->stop();
  event->accept();
  emit MainWindowClosed();
}

// ---------------------------------------------------------------------------
// DecoderView

void TForm_Main::ShowMessage(const std::string& text, const std::string& caption,
                             MessageIcon icon) {
  // A reading's message gets the reason for it when there is one.
  if (const QString detail = ReadingMessageDetail(text); !detail.isEmpty()) {
    prompts_.MessageWithDetail(QString::fromStdString(text), detail,
                               QString::fromStdString(caption), icon);
    return;
  }
  prompts_.Message(QString::fromStdString(text), QString::fromStdString(caption), icon);
}

QWidget* TForm_Main::PageOf(ReportPage page) const {
  switch (page) {
    case ReportPage::cxTabSheet_AddInf:
      return cxTabSheet_AddInf;
    case ReportPage::cxTabSheet_RpOne:
      return cxTabSheet_RpOne;
    case ReportPage::cxTabSheet_RpTwo:
      return cxTabSheet_RpTwo;
    case ReportPage::cxTabSheet_Summary:
      return cxTabSheet_Summary;
  }
  return nullptr;
}

void TForm_Main::SetWorkSpaceVisible(bool visible) { cxPageControl_WorkSpace->setVisible(visible); }

void TForm_Main::SetActivePage(ReportPage page) {
  // The change of page reaches cxPageControl_WorkSpaceChange through the
  // page control's currentChanged signal.
  cxPageControl_WorkSpace->setCurrentWidget(PageOf(page));
}

void TForm_Main::SetTabVisible(ReportPage page, bool visible) {
  const int index = cxPageControl_WorkSpace->indexOf(PageOf(page));
  QTabBar* bar = cxPageControl_WorkSpace->tabBar();
  // Hiding the tab of the active page would make the tab bar move to another
  // page; hiding a tab does not change the active page here.
  const int current = cxPageControl_WorkSpace->currentIndex();
  {
    const QSignalBlocker block_bar(bar);
    const QSignalBlocker block_pages(cxPageControl_WorkSpace);
    cxPageControl_WorkSpace->setTabVisible(index, visible);
    // The tab bar's keys and wheel step over disabled tabs only, not over
    // hidden ones: a hidden tab is disabled too, so they never reach its page.
    // (On the tab bar alone: the page itself stays enabled.)
    bar->setTabEnabled(index, visible);
    bar->setCurrentIndex(current);
  }
}

QAction* TForm_Main::ActionOf(BarItem item) const {
  const std::vector<QAction*>& actions = bar_item_actions_.at(static_cast<std::size_t>(item));
  return actions.empty() ? nullptr : actions.front();
}

void TForm_Main::SetEnabled(BarItem item, bool enabled) {
  if (item == BarItem::dxBarCombo_Com) {
    dxBarCombo_Com->setEnabled(enabled);
    return;
  }
  for (QAction* action : bar_item_actions_.at(static_cast<std::size_t>(item)))
    action->setEnabled(enabled);
  // The overload steps follow Report N2's view item: off during a build.
  if (item == BarItem::dxBarButton_VRpTwo) UpdateOverloadCommands();
}

bool TForm_Main::IsEnabled(BarItem item) const {
  if (item == BarItem::dxBarCombo_Com) return dxBarCombo_Com->isEnabled();
  const QAction* action = ActionOf(item);
  return action != nullptr && action->isEnabled();
}

void TForm_Main::SetProcessText(const std::string& text) {
  dxBarStatic_NmPrc->setText(QString::fromStdString(text));
  // A longer process text leaves the fingerprint less room.
  UpdateFingerprintText();
}

void TForm_Main::SetProgressRange(int minimum, int maximum) {
  // A range of 0 to 0 (no blocks) would turn the bar into a busy indicator;
  // it shows an empty bar instead.
  if (minimum == 0 && maximum <= 0) maximum = 1;
  dxBarProgressItem_Com->setRange(minimum, std::max(minimum, maximum));
}

void TForm_Main::SetProgressPosition(int position) {
  // The bar keeps a position within its range, as the toolkit's progress item
  // does: QProgressBar would ignore a value outside it and keep the old one.
  dxBarProgressItem_Com->setValue(
      std::clamp(position, dxBarProgressItem_Com->minimum(), dxBarProgressItem_Com->maximum()));
}

void TForm_Main::ProcessPendingMessages() { QCoreApplication::processEvents(); }
