// TForm_Main: the bars of the window: every bar item with its caption, hint,
// picture, shortcut and start state, the main menu, the toolbar of large
// buttons and the status bar (port choice, process name, progress, abort).
// The handlers are wired in Unit_Main.cpp.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>

#include <utility>

#include "app/Unit_Main.h"
#include "app/bar_icons.h"

using tarnik::app::BarIcon;
using tarnik::app::BarPicture;

namespace {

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

}  // namespace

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
  dxBarButton_EPdf = MakeAction(this, "dxBarButton_EPdf", "  Экспорт в PDF", "  Экспорт в PDF");
  dxBarLargeButton_EPdf = MakeAction(this, "dxBarLargeButton_EPdf", "PDF", "Экспорт в PDF");
  dxBarButton_Print =
      MakeAction(this, "dxBarButton_Print", "  Печать...", "Просмотр и печать отчета");
  dxBarLargeButton_Print =
      MakeAction(this, "dxBarLargeButton_Print", "Печать", "Просмотр и печать отчета");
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
  dxBarButton_VSummary = MakeAction(this, "dxBarButton_VSummary", "  Сводка", "  Сводка");
  dxBarButton_About =
      MakeAction(this, "dxBarButton_About", "  О прораграмме ...", "  О прораграмме ");
  dxBarButton_BrPrc = MakeAction(this, "dxBarButton_BrPrc", " Прервать ", "Прервать процесс");
  dxBarButton_AddArchive = MakeAction(this, "dxBarButton_AddArchive", "  Добавить в архив",
                                      "Добавить образ ключа в архив показаний");
  dxBarButton_KeepReadings =
      MakeAction(this, "dxBarButton_KeepReadings", "  Сохранять считанные ключи в архив",
                 "Сохранять каждый считанный ключ в архив показаний");
  dxBarButton_VArchive = MakeAction(this, "dxBarButton_VArchive", "  Архив", "  Архив");

  for (QAction* check : {dxBarButton_Com1, dxBarButton_Com2, dxBarButton_Com3, dxBarButton_Com4,
                         dxBarButton_ToolBar, dxBarButton_VRpOne, dxBarButton_VRpTwo,
                         dxBarButton_VSummary, dxBarButton_KeepReadings, dxBarButton_VArchive})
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
      {dxBarLargeButton_EPdf, BarPicture::ExportPdf},
      {dxBarButton_EPdf, BarPicture::ExportPdf},
      {dxBarLargeButton_Print, BarPicture::Print},
      {dxBarButton_Print, BarPicture::Print},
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
  dxBarButton_Print->setShortcut(QKeySequence::Print);
  dxBarButton_Exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  dxBarButton_BrPrc->setShortcut(QKeySequence(Qt::Key_Escape));
  dxBarButton_BrPrc->setShortcutContext(Qt::WindowShortcut);
  // The shortcut works while the window has focus, whichever bar is shown.
  addAction(dxBarButton_BrPrc);

  // The states at start.
  for (QAction* off : {dxBarButton_SaveFile,     dxBarLargeButton_TFile,  dxBarLargeButton_EText,
                       dxBarLargeButton_EExcel,  dxBarLargeButton_EHtml,  dxBarButton_EdRpOne,
                       dxBarLargeButton_EdRpOne, dxBarButton_Head,        dxBarLargeButton_Head,
                       dxBarButton_SOnOff,       dxBarLargeButton_SOnOff, dxBarButton_VRpOne,
                       dxBarButton_VRpTwo,       dxBarButton_VSummary,    dxBarButton_BrPrc,
                       dxBarButton_Print,        dxBarLargeButton_Print,  dxBarButton_EPdf,
                       dxBarLargeButton_EPdf,    dxBarButton_AddArchive})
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
  dxBarSubItem_File->addAction(dxBarButton_AddArchive);
  dxBarSubItem_File->addMenu(dxBarSubItem_TypExp);
  dxBarSubItem_File->addAction(dxBarButton_Print);
  dxBarSubItem_File->addSeparator();
  dxBarSubItem_File->addAction(dxBarButton_Exit);

  dxBarSubItem_TypExp->addAction(dxBarButton_EText);
  dxBarSubItem_TypExp->addAction(dxBarButton_EExcel);
  dxBarSubItem_TypExp->addAction(dxBarButton_EHtml);
  dxBarSubItem_TypExp->addAction(dxBarButton_EPdf);
  dxBarSubItem_TypExp->menuAction()->setEnabled(false);

  dxBarSubItem_Edit->addAction(dxBarButton_EdRpOne);

  dxBarSubItem_Tools->addAction(dxBarButton_Head);
  dxBarSubItem_Tools->addAction(dxBarButton_SOnOff);
  dxBarSubItem_Tools->addSeparator();
  dxBarSubItem_Tools->addMenu(dxBarSubItem_SelCom);
  dxBarSubItem_Tools->addSeparator();
  dxBarSubItem_Tools->addAction(dxBarButton_ToolBar);
  dxBarSubItem_Tools->addSeparator();
  dxBarSubItem_Tools->addAction(dxBarButton_KeepReadings);

  dxBarSubItem_SelCom->addAction(dxBarButton_Com1);
  dxBarSubItem_SelCom->addAction(dxBarButton_Com2);
  dxBarSubItem_SelCom->addAction(dxBarButton_Com3);
  dxBarSubItem_SelCom->addAction(dxBarButton_Com4);

  dxBarSubItem_Wind->addAction(dxBarButton_VRpOne);
  dxBarSubItem_Wind->addAction(dxBarButton_VRpTwo);
  dxBarSubItem_Wind->addAction(dxBarButton_VSummary);
  dxBarSubItem_Wind->addAction(dxBarButton_VArchive);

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
  dxBarLargeButton_EPdfButton = large(dxBarLargeButton_EPdf);
  dxBarLargeButton_PrintButton = large(dxBarLargeButton_Print);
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

  // Empty until a decoding: the SHA-256 of the image the reports come from.
  dxBarStatic_Fingerprint = new QLabel(Status_Bar);
  dxBarStatic_Fingerprint->setObjectName(QStringLiteral("dxBarStatic_Fingerprint"));
  dxBarStatic_Fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
  dxBarStatic_Fingerprint->setToolTip(
      U("Отпечаток образа ключа (SHA-256), по которому построены отчеты"));
  Status_Bar->addWidget(dxBarStatic_Fingerprint);
}

QMenu* TForm_Main::createPopupMenu() { return nullptr; }
