// TForm_Main: the window's layout, its bar items, the view, port and toolbar
// handlers, the decoder's view, and the key image file commands.
#include "app/Unit_Main.h"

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
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Unit_About.h"
#include "app/bar_icons.h"
#include "app/column_filter_proxy.h"
#include "app/prompts.h"
#include "app/report_table_model.h"
#include "decoder/key_image_file.h"
#include "decoder/report_tables.h"
#include "decoder/update.h"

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

// A bar item: the caption, the hint (tooltip and status tip) and the name.
QAction* MakeAction(QObject* owner, const char* name, const char* caption, const char* hint) {
  auto* action = new QAction(U(caption), owner);
  action->setObjectName(U(name));
  action->setIconText(U(caption));
  action->setToolTip(U(hint));
  action->setStatusTip(U(hint));
  return action;
}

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
  setWindowIcon(BarIcon(BarPicture::Program));
  // The window and the bars use the system font: "MS Sans Serif" 8 pt, the
  // font the window was designed with, does not exist on this platform.

  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateWorkSpace();
  CreateStatusBar();
  ConnectHandlers();

  OpenDialog1 = {U(kOpenDialogTitle), U(kKeyFileFilter), QString()};

  Timer_TO = new QTimer(this);
  Timer_TO->setObjectName(QStringLiteral("Timer_TO"));
  Timer_TO->setInterval(100);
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

  const QDate today = QDate::currentDate();
  tarnik::CreateReportTables(RpOneTable, RpTwoTable,
                             tarnik::FormatIsoDate(today.year(), today.month(), today.day()));

  InitReading();
}

TForm_Main::~TForm_Main() = default;

QSize TForm_Main::MainWindowSize(QSize screen) {
  // Height first, then width, each product cut toward zero (integer arithmetic
  // keeps 0.8 exact: 1366 * 0.8 = 1092.8 gives 1092).
  const int height = static_cast<int>(static_cast<long long>(screen.height()) * 4 / 5);
  const int width = static_cast<int>(static_cast<long long>(screen.width()) * 4 / 5);
  return {width, height};
}

void TForm_Main::CreateActions() {
  dxBarButton_FKey = MakeAction(this, "dxBarButton_FKey", "  Считать ключ", "  Считать ключ");
  dxBarLargeButton_FKey =
      MakeAction(this, "dxBarLargeButton_FKey", "Из ключа", "Считать содержимое ключа");
  dxBarButton_FFile =
      MakeAction(this, "dxBarButton_FFile", "  Открыть файл", "Загрузить образ ключа из файла");
  dxBarLargeButton_FFile =
      MakeAction(this, "dxBarLargeButton_FFile", "Из файла", "Загрузить образ ключа из файла");
  dxBarButton_SaveFile =
      MakeAction(this, "dxBarButton_SaveFile", "  Сохранить файл", "Сохранить образ ключа в файл");
  dxBarLargeButton_TFile =
      MakeAction(this, "dxBarLargeButton_TFile", "В файл", "Сохранить образ ключа в файл");
  dxBarButton_EText =
      MakeAction(this, "dxBarButton_EText", "  Экспорт в текст", "  Экспорт в текст");
  dxBarButton_EExcel =
      MakeAction(this, "dxBarButton_EExcel", "  Экспорт в книгу Excel", "  Экспорт в книгу Excel");
  dxBarButton_EHtml =
      MakeAction(this, "dxBarButton_EHtml", "  Экпорт в формат HTML", "  Экпорт в формат HTML");
  dxBarLargeButton_EText = MakeAction(this, "dxBarLargeButton_EText", "Текст", "Экспорт в текст");
  dxBarLargeButton_EExcel =
      MakeAction(this, "dxBarLargeButton_EExcel", "Excel", "Экспорт в книгу Excel");
  dxBarLargeButton_EHtml =
      MakeAction(this, "dxBarLargeButton_EHtml", "HTML", "Экпорт в формат HTML");
  dxBarButton_Exit = MakeAction(this, "dxBarButton_Exit", "  Выход", "  Выход");
  dxBarButton_EdRpOne =
      MakeAction(this, "dxBarButton_EdRpOne", "  Данные отчета N1", "  Данные отчета N1");
  dxBarLargeButton_EdRpOne =
      MakeAction(this, "dxBarLargeButton_EdRpOne", "Данные", "Данные отчета N1");
  dxBarButton_Head =
      MakeAction(this, "dxBarButton_Head", "  Заголовок", "Скрыть/показать заголовок");
  dxBarLargeButton_Head =
      MakeAction(this, "dxBarLargeButton_Head", "Заголовок", "Скрыть/показать заголовок");
  dxBarButton_SOnOff = MakeAction(this, "dxBarButton_SOnOff", "  Сетка", "Скрыть/показать сетку");
  dxBarLargeButton_SOnOff =
      MakeAction(this, "dxBarLargeButton_SOnOff", "Сетка", "Скрыть/показать сетку");
  dxBarButton_Com1 = MakeAction(this, "dxBarButton_Com1", "  COM1", "  COM1");
  dxBarButton_Com2 = MakeAction(this, "dxBarButton_Com2", "  COM2", "  COM2");
  dxBarButton_Com3 = MakeAction(this, "dxBarButton_Com3", "  COM3", "  COM3");
  dxBarButton_Com4 = MakeAction(this, "dxBarButton_Com4", "  COM4", "  COM4");
  dxBarButton_ToolBar =
      MakeAction(this, "dxBarButton_ToolBar", "  Панель инструментов", "  Панель инструментов");
  dxBarButton_VRpOne = MakeAction(this, "dxBarButton_VRpOne", "  Отчет N1", "  Отчет N1");
  dxBarButton_VRpTwo = MakeAction(this, "dxBarButton_VRpTwo", "  Отчет N2", "  Отчет N2");
  dxBarButton_About =
      MakeAction(this, "dxBarButton_About", "  О прораграмме ...", "  О прораграмме ");
  dxBarButton_BrPrc = MakeAction(this, "dxBarButton_BrPrc", " Прервать ", "Прервать процесс");

  for (QAction* check : {dxBarButton_Com1, dxBarButton_Com2, dxBarButton_Com3, dxBarButton_Com4,
                         dxBarButton_ToolBar, dxBarButton_VRpOne, dxBarButton_VRpTwo})
    check->setCheckable(true);
  dxBarButton_Com1->setChecked(true);
  dxBarButton_ToolBar->setChecked(true);
  dxBarButton_VRpOne->setChecked(true);

  // Pictures: the large buttons and the abort button; the menu faces share them.
  const std::pair<QAction*, BarPicture> pictures[] = {
      {dxBarLargeButton_FKey, BarPicture::ReadKey},
      {dxBarButton_FKey, BarPicture::ReadKey},
      {dxBarLargeButton_FFile, BarPicture::OpenFile},
      {dxBarButton_FFile, BarPicture::OpenFile},
      {dxBarLargeButton_TFile, BarPicture::SaveFile},
      {dxBarButton_SaveFile, BarPicture::SaveFile},
      {dxBarLargeButton_EText, BarPicture::ExportText},
      {dxBarButton_EText, BarPicture::ExportText},
      {dxBarLargeButton_EExcel, BarPicture::ExportExcel},
      {dxBarButton_EExcel, BarPicture::ExportExcel},
      {dxBarLargeButton_EHtml, BarPicture::ExportHtml},
      {dxBarButton_EHtml, BarPicture::ExportHtml},
      {dxBarLargeButton_Head, BarPicture::Header},
      {dxBarButton_Head, BarPicture::Header},
      {dxBarLargeButton_SOnOff, BarPicture::GridLines},
      {dxBarButton_SOnOff, BarPicture::GridLines},
      {dxBarLargeButton_EdRpOne, BarPicture::ReportData},
      {dxBarButton_EdRpOne, BarPicture::ReportData},
      {dxBarButton_BrPrc, BarPicture::Abort},
  };
  for (const auto& [action, picture] : pictures) action->setIcon(BarIcon(picture));

  // Standard shortcuts, shown beside the captions in the menu.
  dxBarButton_FFile->setShortcut(QKeySequence::Open);
  dxBarButton_SaveFile->setShortcut(QKeySequence::Save);
  dxBarButton_Exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  dxBarButton_BrPrc->setShortcut(QKeySequence(Qt::Key_Escape));
  dxBarButton_BrPrc->setShortcutContext(Qt::WindowShortcut);
  // The shortcut works while the window has focus, whichever bar is shown.
  addAction(dxBarButton_BrPrc);

  // The states at start.
  for (QAction* off :
       {dxBarButton_SaveFile, dxBarLargeButton_TFile, dxBarLargeButton_EText,
        dxBarLargeButton_EExcel, dxBarLargeButton_EHtml, dxBarButton_EdRpOne,
        dxBarLargeButton_EdRpOne, dxBarButton_Head, dxBarLargeButton_Head, dxBarButton_SOnOff,
        dxBarLargeButton_SOnOff, dxBarButton_VRpOne, dxBarButton_VRpTwo, dxBarButton_BrPrc})
    off->setEnabled(false);
}

void TForm_Main::CreateMenus() {
  Main_Menu = new QMenuBar(this);
  Main_Menu->setObjectName(QStringLiteral("Main_Menu"));
  Main_Menu->setWindowTitle(U("Главное меню"));
  setMenuBar(Main_Menu);

  auto make_menu = [this](QWidget* parent, const char* name, const char* title) {
    auto* menu = new QMenu(U(title), parent);
    menu->setObjectName(U(name));
    menu->menuAction()->setObjectName(U(name));
    menu->setToolTipsVisible(true);
    return menu;
  };

  dxBarSubItem_File = make_menu(Main_Menu, "dxBarSubItem_File", "Файл");
  dxBarSubItem_TypExp = make_menu(dxBarSubItem_File, "dxBarSubItem_TypExp", "  Экспорт отчетов");
  dxBarSubItem_Edit = make_menu(Main_Menu, "dxBarSubItem_Edit", "Редактирование");
  dxBarSubItem_Tools = make_menu(Main_Menu, "dxBarSubItem_Tools", "Настройки");
  dxBarSubItem_SelCom = make_menu(dxBarSubItem_Tools, "dxBarSubItem_SelCom", "  Номер порта");
  dxBarSubItem_Wind = make_menu(Main_Menu, "dxBarSubItem_Wind", "Окно");
  dxBarSubItem_Help = make_menu(Main_Menu, "dxBarSubItem_Help", "Помощь");

  dxBarSubItem_File->addAction(dxBarButton_FKey);
  dxBarSubItem_File->addAction(dxBarButton_FFile);
  dxBarSubItem_File->addAction(dxBarButton_SaveFile);
  dxBarSubItem_File->addMenu(dxBarSubItem_TypExp);
  dxBarSubItem_File->addSeparator();
  dxBarSubItem_File->addAction(dxBarButton_Exit);

  dxBarSubItem_TypExp->addAction(dxBarButton_EText);
  dxBarSubItem_TypExp->addAction(dxBarButton_EExcel);
  dxBarSubItem_TypExp->addAction(dxBarButton_EHtml);
  dxBarSubItem_TypExp->menuAction()->setEnabled(false);

  dxBarSubItem_Edit->addAction(dxBarButton_EdRpOne);

  dxBarSubItem_Tools->addAction(dxBarButton_Head);
  dxBarSubItem_Tools->addAction(dxBarButton_SOnOff);
  dxBarSubItem_Tools->addSeparator();
  dxBarSubItem_Tools->addMenu(dxBarSubItem_SelCom);
  dxBarSubItem_Tools->addSeparator();
  dxBarSubItem_Tools->addAction(dxBarButton_ToolBar);

  dxBarSubItem_SelCom->addAction(dxBarButton_Com1);
  dxBarSubItem_SelCom->addAction(dxBarButton_Com2);
  dxBarSubItem_SelCom->addAction(dxBarButton_Com3);
  dxBarSubItem_SelCom->addAction(dxBarButton_Com4);

  dxBarSubItem_Wind->addAction(dxBarButton_VRpOne);
  dxBarSubItem_Wind->addAction(dxBarButton_VRpTwo);

  dxBarSubItem_Help->addAction(dxBarButton_About);

  for (QMenu* menu : {dxBarSubItem_File, dxBarSubItem_Edit, dxBarSubItem_Tools, dxBarSubItem_Wind,
                      dxBarSubItem_Help})
    Main_Menu->addMenu(menu);
}

void TForm_Main::CreateToolBar() {
  Tool_Bar = new QToolBar(U("Панель инструментов"), this);
  Tool_Bar->setObjectName(QStringLiteral("Tool_Bar"));
  Tool_Bar->setMovable(false);
  Tool_Bar->setFloatable(false);
  Tool_Bar->setAllowedAreas(Qt::TopToolBarArea);
  Tool_Bar->setContextMenuPolicy(Qt::PreventContextMenu);
  Tool_Bar->toggleViewAction()->setVisible(false);
  Tool_Bar->setIconSize(QSize(32, 32));
  addToolBar(Qt::TopToolBarArea, Tool_Bar);

  auto large = [this](QAction* action) {
    auto* button = new QToolButton(Tool_Bar);
    button->setObjectName(action->objectName());
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setMinimumWidth(64);
    Tool_Bar->addWidget(button);
    return button;
  };
  dxBarLargeButton_FKeyButton = large(dxBarLargeButton_FKey);
  dxBarLargeButton_FFileButton = large(dxBarLargeButton_FFile);
  dxBarLargeButton_TFileButton = large(dxBarLargeButton_TFile);
  Tool_Bar->addSeparator();
  dxBarLargeButton_ETextButton = large(dxBarLargeButton_EText);
  dxBarLargeButton_EExcelButton = large(dxBarLargeButton_EExcel);
  dxBarLargeButton_EHtmlButton = large(dxBarLargeButton_EHtml);
  Tool_Bar->addSeparator();
  dxBarLargeButton_HeadButton = large(dxBarLargeButton_Head);
  dxBarLargeButton_SOnOffButton = large(dxBarLargeButton_SOnOff);
  Tool_Bar->addSeparator();
  dxBarLargeButton_EdRpOneButton = large(dxBarLargeButton_EdRpOne);
}

void TForm_Main::CreateStatusBar() {
  Status_Bar = new QToolBar(U("Панель состояния"), this);
  Status_Bar->setObjectName(QStringLiteral("Status_Bar"));
  Status_Bar->setMovable(false);
  Status_Bar->setFloatable(false);
  Status_Bar->setAllowedAreas(Qt::BottomToolBarArea);
  Status_Bar->setContextMenuPolicy(Qt::PreventContextMenu);
  Status_Bar->toggleViewAction()->setVisible(false);
  Status_Bar->setIconSize(QSize(16, 16));
  addToolBar(Qt::BottomToolBarArea, Status_Bar);

  dxBarCombo_Com = new QComboBox(Status_Bar);
  dxBarCombo_Com->setObjectName(QStringLiteral("dxBarCombo_Com"));
  dxBarCombo_Com->setAccessibleName(U("Выбор порта "));
  dxBarCombo_Com->setToolTip(U("Выбор порта "));
  dxBarCombo_Com->setStatusTip(U("Выбор порта "));
  dxBarCombo_Com->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                            QStringLiteral("COM4")});
  dxBarCombo_Com->setCurrentIndex(0);
  dxBarCombo_Com->setFixedWidth(80);
  Status_Bar->addWidget(dxBarCombo_Com);

  dxBarStatic_NmPrc = new QLabel(U(" Имя процесса: "), Status_Bar);
  dxBarStatic_NmPrc->setObjectName(QStringLiteral("dxBarStatic_NmPrc"));
  dxBarStatic_NmPrc->setToolTip(U(" Имя процесса: "));
  dxBarStatic_NmPrc->setStatusTip(U(" Имя процесса: "));
  dxBarStatic_NmPrc->setMinimumWidth(160);
  Status_Bar->addWidget(dxBarStatic_NmPrc);

  dxBarProgressItem_Com = new QProgressBar(Status_Bar);
  dxBarProgressItem_Com->setObjectName(QStringLiteral("dxBarProgressItem_Com"));
  dxBarProgressItem_Com->setAccessibleName(U("Прогресс"));
  dxBarProgressItem_Com->setToolTip(U("Прогресс"));
  dxBarProgressItem_Com->setStatusTip(U("Прогресс"));
  dxBarProgressItem_Com->setTextVisible(false);  // caption hidden
  dxBarProgressItem_Com->setRange(0, 100);
  dxBarProgressItem_Com->setValue(0);
  dxBarProgressItem_Com->setFixedWidth(200);
  Status_Bar->addWidget(dxBarProgressItem_Com);

  dxBarButton_BrPrcButton = new QToolButton(Status_Bar);
  dxBarButton_BrPrcButton->setObjectName(QStringLiteral("dxBarButton_BrPrc"));
  dxBarButton_BrPrcButton->setDefaultAction(dxBarButton_BrPrc);
  dxBarButton_BrPrcButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  dxBarButton_BrPrcButton->setAutoRaise(true);
  Status_Bar->addWidget(dxBarButton_BrPrcButton);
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
  cxTabSheet_RpTwo = new QWidget;
  cxTabSheet_RpTwo->setObjectName(QStringLiteral("cxTabSheet_RpTwo"));
  cxPageControl_WorkSpace->addTab(cxTabSheet_AddInf, U("Дополнительно "));
  cxPageControl_WorkSpace->addTab(cxTabSheet_RpOne, BarIcon(BarPicture::TabReportOne), U("Отчет "));
  cxPageControl_WorkSpace->addTab(cxTabSheet_RpTwo, BarIcon(BarPicture::TabReportTwo), U("Отчет "));

  auto make_grid = [](QWidget* sheet, const char* name) {
    auto* grid = new QTableView(sheet);
    grid->setObjectName(U(name));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setShowGrid(false);  // the delegate draws the chosen lines
    grid->setWordWrap(false);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->horizontalHeader()->setSectionsMovable(false);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->horizontalHeader()->setHighlightSections(false);
    return grid;
  };

  // Report N1: plain cells, horizontal lines only, no sorting or filtering.
  cxGrid_RpOne = make_grid(cxTabSheet_RpOne, "cxGrid_RpOne");
  RpOneModel = new tarnik::app::ReportTableModel(RpOneTable, tarnik::kReportOneCaptions,
                                                 tarnik::kReportOneColumnNames, false, this);
  RpOneModel->setObjectName(QStringLiteral("cxGrid_RpOneDBTableView1"));
  cxGrid_RpOne->setModel(RpOneModel);
  rp_one_delegate_ = new GridLinesDelegate(tarnik::app::glHorizontal, cxGrid_RpOne);
  cxGrid_RpOne->setItemDelegate(rp_one_delegate_);
  cxGrid_RpOne->setSortingEnabled(false);
  auto* one_layout = new QVBoxLayout(cxTabSheet_RpOne);
  one_layout->setContentsMargins(0, 0, 0, 0);
  one_layout->addWidget(cxGrid_RpOne);

  // Report N2: centred cells and captions, columns of at least 64 pixels that
  // share the width and cannot be resized, sorting by a header click, filters
  // from the header's context menu.
  cxGrid_RpTwo = make_grid(cxTabSheet_RpTwo, "cxGrid_RpTwo");
  RpTwoModel = new tarnik::app::ReportTableModel(RpTwoTable, tarnik::kReportTwoCaptions,
                                                 tarnik::kReportTwoColumnNames, true, this);
  RpTwoModel->setObjectName(QStringLiteral("cxGrid_RpTwoDBTableView1"));
  RpTwoProxy = new tarnik::app::ColumnFilterProxyModel(this);
  RpTwoProxy->setObjectName(QStringLiteral("RpTwoProxy"));
  RpTwoProxy->setSourceModel(RpTwoModel);
  RpTwoProxy->setSortRole(Qt::DisplayRole);
  cxGrid_RpTwo->setModel(RpTwoProxy);
  rp_two_delegate_ = new GridLinesDelegate(tarnik::app::glBoth, cxGrid_RpTwo);
  cxGrid_RpTwo->setItemDelegate(rp_two_delegate_);
  QHeaderView* two_header = cxGrid_RpTwo->horizontalHeader();
  two_header->setMinimumSectionSize(64);
  two_header->setDefaultAlignment(Qt::AlignCenter);
  two_header->setSortIndicator(-1, Qt::AscendingOrder);  // the table's own order at first
  cxGrid_RpTwo->setSortingEnabled(true);
  two_header->setContextMenuPolicy(Qt::CustomContextMenu);
  two_header->setToolTip(U("Щелчок: сортировка; правая кнопка: фильтр по значению"));
  connect(two_header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& pos) {
    const int column = cxGrid_RpTwo->horizontalHeader()->logicalIndexAt(pos);
    if (column < 0) return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("Menu_RpTwoFilter"));
    QAction* all = menu.addAction(U("(Все)"));
    all->setCheckable(true);
    const auto& filters = RpTwoProxy->Filters();
    all->setChecked(!filters.contains(column));
    connect(all, &QAction::triggered, this,
            [this, column] { RpTwoProxy->ClearColumnFilter(column); });
    menu.addSeparator();
    for (const QString& value : RpTwoProxy->DistinctValues(column)) {
      QAction* item = menu.addAction(value);
      item->setCheckable(true);
      item->setChecked(filters.contains(column) && filters.value(column) == value);
      connect(item, &QAction::triggered, this,
              [this, column, value] { RpTwoProxy->SetColumnFilter(column, value); });
    }
    menu.exec(cxGrid_RpTwo->horizontalHeader()->mapToGlobal(pos));
  });

  Panel_RpTwoFilter = new QWidget(cxTabSheet_RpTwo);
  Panel_RpTwoFilter->setObjectName(QStringLiteral("Panel_RpTwoFilter"));
  auto* filter_layout = new QHBoxLayout(Panel_RpTwoFilter);
  filter_layout->setContentsMargins(4, 2, 4, 2);
  Label_RpTwoFilter = new QLabel(Panel_RpTwoFilter);
  Label_RpTwoFilter->setObjectName(QStringLiteral("Label_RpTwoFilter"));
  Action_ClearRpTwoFilter = new QAction(U("Сбросить фильтр"), this);
  Action_ClearRpTwoFilter->setObjectName(QStringLiteral("Action_ClearRpTwoFilter"));
  Action_ClearRpTwoFilter->setToolTip(U("Показать все строки отчета N2"));
  auto* clear_button = new QToolButton(Panel_RpTwoFilter);
  clear_button->setObjectName(QStringLiteral("Button_ClearRpTwoFilter"));
  clear_button->setDefaultAction(Action_ClearRpTwoFilter);
  filter_layout->addWidget(Label_RpTwoFilter, 1);
  filter_layout->addWidget(clear_button);
  Panel_RpTwoFilter->setVisible(false);
  connect(Action_ClearRpTwoFilter, &QAction::triggered, this, &TForm_Main::ClearRpTwoFilter);
  connect(RpTwoProxy, &tarnik::app::ColumnFilterProxyModel::FiltersChanged, this,
          &TForm_Main::UpdateFilterLabel);
  // A new decoding replaces the rows under a filter that stays: recount them.
  connect(RpTwoProxy, &QAbstractItemModel::modelReset, this, &TForm_Main::UpdateFilterLabel);
  connect(RpTwoProxy, &QAbstractItemModel::rowsInserted, this, &TForm_Main::UpdateFilterLabel);
  connect(RpTwoProxy, &QAbstractItemModel::rowsRemoved, this, &TForm_Main::UpdateFilterLabel);

  auto* two_layout = new QVBoxLayout(cxTabSheet_RpTwo);
  two_layout->setContentsMargins(0, 0, 0, 0);
  two_layout->setSpacing(0);
  two_layout->addWidget(cxGrid_RpTwo, 1);
  two_layout->addWidget(Panel_RpTwoFilter);
}

void TForm_Main::ConnectHandlers() {
  connect(dxBarButton_Exit, &QAction::triggered, this, &TForm_Main::dxBarButton_ExitClick);
  connect(dxBarButton_About, &QAction::triggered, this, &TForm_Main::dxBarButton_AboutClick);
  connect(dxBarButton_VRpOne, &QAction::triggered, this, &TForm_Main::dxBarButton_VRpOneClick);
  connect(dxBarButton_VRpTwo, &QAction::triggered, this, &TForm_Main::dxBarButton_VRpTwoClick);
  connect(cxPageControl_WorkSpace, &QTabWidget::currentChanged, this,
          &TForm_Main::cxPageControl_WorkSpaceChange);
  connect(dxBarButton_Com1, &QAction::triggered, this, &TForm_Main::dxBarButton_Com1Click);
  connect(dxBarButton_Com2, &QAction::triggered, this, &TForm_Main::dxBarButton_Com2Click);
  connect(dxBarButton_Com3, &QAction::triggered, this, &TForm_Main::dxBarButton_Com3Click);
  connect(dxBarButton_Com4, &QAction::triggered, this, &TForm_Main::dxBarButton_Com4Click);
  connect(dxBarCombo_Com, &QComboBox::currentIndexChanged, this, &TForm_Main::dxBarCombo_ComChange);
  connect(dxBarButton_ToolBar, &QAction::triggered, this, &TForm_Main::dxBarButton_ToolBarClick);
  connect(dxBarButton_BrPrc, &QAction::triggered, this, &TForm_Main::dxBarButton_BrPrcClick);

  // Both faces of a command share one handler.
  const std::pair<QAction*, void (TForm_Main::*)()> commands[] = {
      {dxBarButton_FKey, &TForm_Main::dxBarLargeButton_FKeyClick},
      {dxBarLargeButton_FKey, &TForm_Main::dxBarLargeButton_FKeyClick},
      {dxBarButton_FFile, &TForm_Main::dxBarLargeButton_FFileClick},
      {dxBarLargeButton_FFile, &TForm_Main::dxBarLargeButton_FFileClick},
      {dxBarButton_SaveFile, &TForm_Main::dxBarLargeButton_TFileClick},
      {dxBarLargeButton_TFile, &TForm_Main::dxBarLargeButton_TFileClick},
      {dxBarButton_EText, &TForm_Main::dxBarLargeButton_ETextClick},
      {dxBarLargeButton_EText, &TForm_Main::dxBarLargeButton_ETextClick},
      {dxBarButton_EExcel, &TForm_Main::dxBarLargeButton_EExcelClick},
      {dxBarLargeButton_EExcel, &TForm_Main::dxBarLargeButton_EExcelClick},
      {dxBarButton_EHtml, &TForm_Main::dxBarLargeButton_EHtmlClick},
      {dxBarLargeButton_EHtml, &TForm_Main::dxBarLargeButton_EHtmlClick},
      {dxBarButton_Head, &TForm_Main::dxBarLargeButton_HeadClick},
      {dxBarLargeButton_Head, &TForm_Main::dxBarLargeButton_HeadClick},
      {dxBarButton_SOnOff, &TForm_Main::dxBarLargeButton_SOnOffClick},
      {dxBarLargeButton_SOnOff, &TForm_Main::dxBarLargeButton_SOnOffClick},
      {dxBarButton_EdRpOne, &TForm_Main::dxBarLargeButton_EdRpOneClick},
      {dxBarLargeButton_EdRpOne, &TForm_Main::dxBarLargeButton_EdRpOneClick},
  };
  for (const auto& [action, handler] : commands)
    connect(action, &QAction::triggered, this, handler);
}

QMenu* TForm_Main::createPopupMenu() { return nullptr; }

// ---------------------------------------------------------------------------
// View, port and toolbar handlers

void TForm_Main::dxBarButton_ExitClick() { close(); }

void TForm_Main::dxBarButton_AboutClick() {
  if (Form_About != nullptr) Form_About->exec();
}

void TForm_Main::dxBarButton_VRpOneClick() {
  cxPageControl_WorkSpace->setCurrentWidget(cxTabSheet_RpOne);
  dxBarButton_VRpOne->setChecked(true);
  dxBarButton_VRpTwo->setChecked(false);
}

void TForm_Main::dxBarButton_VRpTwoClick() {
  cxPageControl_WorkSpace->setCurrentWidget(cxTabSheet_RpTwo);
  dxBarButton_VRpOne->setChecked(false);
  dxBarButton_VRpTwo->setChecked(true);
}

void TForm_Main::cxPageControl_WorkSpaceChange() {
  QWidget* page = cxPageControl_WorkSpace->currentWidget();
  if (page == cxTabSheet_RpOne) {
    dxBarButton_VRpOne->setChecked(true);
    dxBarButton_VRpTwo->setChecked(false);
  } else if (page == cxTabSheet_RpTwo) {
    dxBarButton_VRpOne->setChecked(false);
    dxBarButton_VRpTwo->setChecked(true);
  }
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

void TForm_Main::ClearRpTwoFilter() { RpTwoProxy->ClearAllFilters(); }

void TForm_Main::UpdateFilterLabel() {
  const auto& filters = RpTwoProxy->Filters();
  if (filters.isEmpty()) {
    Panel_RpTwoFilter->setVisible(false);
    Label_RpTwoFilter->clear();
    return;
  }
  QStringList parts;
  for (auto it = filters.cbegin(); it != filters.cend(); ++it) {
    const QString caption = RpTwoModel->headerData(it.key(), Qt::Horizontal).toString();
    parts.push_back(QStringLiteral("%1 = «%2»").arg(caption, it.value()));
  }
  Label_RpTwoFilter->setText(
      U("Фильтр: ") + parts.join(QStringLiteral("; ")) +
      QStringLiteral(" (%1 из %2)").arg(RpTwoProxy->rowCount()).arg(RpTwoModel->rowCount()));
  Panel_RpTwoFilter->setVisible(true);
}

// ---------------------------------------------------------------------------
// Grid display options

GridLinesDelegate* TForm_Main::DelegateOf(const QTableView* grid) const {
  if (grid == cxGrid_RpOne) return rp_one_delegate_;
  if (grid == cxGrid_RpTwo) return rp_two_delegate_;
  return nullptr;
}

void TForm_Main::SetGridLines(QTableView* grid, GridLines lines) {
  if (GridLinesDelegate* delegate = DelegateOf(grid)) {
    delegate->SetLines(lines);
    grid->viewport()->update();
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

std::optional<QString> TForm_Main::RunOpenDialog1() {
  auto chosen = prompts_.OpenFileName(OpenDialog1.Title, OpenDialog1.Filter, OpenDialog1.FileName);
  if (chosen) OpenDialog1.FileName = *chosen;
  return chosen;
}

std::optional<QString> TForm_Main::RunSaveDialog1() {
  auto chosen = prompts_.SaveFileName(SaveDialog1.Title, SaveDialog1.Filter, SaveDialog1.FileName);
  if (chosen) SaveDialog1.FileName = *chosen;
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
    ShowMessage(kMsgCannotOpenFile, tarnik::kCaptionError, MessageIcon::Error);
    return;
  }

  for (BarItem item :
       {BarItem::dxBarButton_FKey, BarItem::dxBarLargeButton_FKey, BarItem::dxBarButton_FFile,
        BarItem::dxBarLargeButton_FFile, BarItem::dxBarLargeButton_Head, BarItem::dxBarButton_Head,
        BarItem::dxBarLargeButton_SOnOff, BarItem::dxBarButton_SOnOff,
        BarItem::dxBarLargeButton_EText, BarItem::dxBarLargeButton_EExcel,
        BarItem::dxBarLargeButton_EHtml, BarItem::dxBarSubItem_TypExp,
        BarItem::dxBarLargeButton_EdRpOne, BarItem::dxBarButton_EdRpOne,
        BarItem::dxBarButton_VRpOne, BarItem::dxBarButton_VRpTwo})
    SetEnabled(item, false);
  KeyImage = loaded;
  SetEnabled(BarItem::dxBarLargeButton_TFile, true);
  SetEnabled(BarItem::dxBarButton_SaveFile, true);
  setWindowTitle(QStringLiteral(" ") + path);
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
    ShowMessage(kMsgCannotCreateFile, tarnik::kCaptionError, MessageIcon::Error);
    return;
  }
  setWindowTitle(QStringLiteral(" ") + target);
}

// ---------------------------------------------------------------------------
// Decoding

TForm_Main::BusyScope::BusyScope(TForm_Main& form) : form_(form) { ++form_.busy_depth_; }

TForm_Main::BusyScope::~BusyScope() {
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
  tarnik::Update(KeyImage, RpOneTable, RpTwoTable, *this, options);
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
  }
  return nullptr;
}

QTableView* TForm_Main::GridOf(ReportPage page) const {
  switch (page) {
    case ReportPage::cxTabSheet_RpOne:
      return cxGrid_RpOne;
    case ReportPage::cxTabSheet_RpTwo:
      return cxGrid_RpTwo;
    case ReportPage::cxTabSheet_AddInf:
      return nullptr;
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
  switch (item) {
    case BarItem::dxBarButton_FKey:
      return dxBarButton_FKey;
    case BarItem::dxBarLargeButton_FKey:
      return dxBarLargeButton_FKey;
    case BarItem::dxBarButton_FFile:
      return dxBarButton_FFile;
    case BarItem::dxBarLargeButton_FFile:
      return dxBarLargeButton_FFile;
    case BarItem::dxBarButton_SaveFile:
      return dxBarButton_SaveFile;
    case BarItem::dxBarLargeButton_TFile:
      return dxBarLargeButton_TFile;
    case BarItem::dxBarSubItem_TypExp:
      return dxBarSubItem_TypExp->menuAction();
    case BarItem::dxBarLargeButton_EText:
      return dxBarLargeButton_EText;
    case BarItem::dxBarLargeButton_EExcel:
      return dxBarLargeButton_EExcel;
    case BarItem::dxBarLargeButton_EHtml:
      return dxBarLargeButton_EHtml;
    case BarItem::dxBarButton_Head:
      return dxBarButton_Head;
    case BarItem::dxBarLargeButton_Head:
      return dxBarLargeButton_Head;
    case BarItem::dxBarButton_SOnOff:
      return dxBarButton_SOnOff;
    case BarItem::dxBarLargeButton_SOnOff:
      return dxBarLargeButton_SOnOff;
    case BarItem::dxBarButton_EdRpOne:
      return dxBarButton_EdRpOne;
    case BarItem::dxBarLargeButton_EdRpOne:
      return dxBarLargeButton_EdRpOne;
    case BarItem::dxBarButton_VRpOne:
      return dxBarButton_VRpOne;
    case BarItem::dxBarButton_VRpTwo:
      return dxBarButton_VRpTwo;
    case BarItem::dxBarButton_BrPrc:
      return dxBarButton_BrPrc;
    case BarItem::dxBarCombo_Com:
      return nullptr;
  }
  return nullptr;
}

void TForm_Main::SetEnabled(BarItem item, bool enabled) {
  if (item == BarItem::dxBarCombo_Com) {
    dxBarCombo_Com->setEnabled(enabled);
    return;
  }
  if (QAction* action = ActionOf(item)) action->setEnabled(enabled);
}

bool TForm_Main::IsEnabled(BarItem item) const {
  if (item == BarItem::dxBarCombo_Com) return dxBarCombo_Com->isEnabled();
  const QAction* action = ActionOf(item);
  return action != nullptr && action->isEnabled();
}

void TForm_Main::SetProcessText(const std::string& text) {
  dxBarStatic_NmPrc->setText(QString::fromStdString(text));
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
