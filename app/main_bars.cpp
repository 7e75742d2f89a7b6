// TForm_Main: the bars of the window: every action from one table (name,
// caption, hint, picture, start state, handler, the bar item that switches
// it), the shortcuts, the main menu, the toolbar of large buttons and the
// status bar (port choice, process name, progress, abort).
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>

#include <cstddef>
#include <optional>
#include <string_view>

#include "app/Unit_Main.h"
#include "app/bar_icons.h"
#include "app/ports/port_combo_box.h"

using tarnik::BarItem;
using tarnik::app::BarIcon;
using tarnik::app::BarPicture;

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

enum class Check { kNone, kOff, kOn };  // not a check item, unchecked, checked

// One action of the bars: the member that holds it and its objectName (the
// same name), the caption (text and icon text), the hint (tooltip and status
// tip), the picture, the state at start and the handler its trigger runs (the
// two faces of a command share one).  An action whose name is a BarItem's is
// that item's: SetEnabled switches it.  follows names another bar item whose
// SetEnabled switches this action too: the print and PDF commands are on
// exactly when the exports are, so they follow the toolbar's text export.
struct ActionRow {
  // A pointer to member lets the table stay a compile-time constant: it names the slot, and
  // CreateActions fills that slot in the window it runs on.
  QAction* TForm_Main::*member;
  // Compared letter for letter with the bar item names. A name that matches none is no error: the
  // action is then switched only through follows, or by code that uses the member directly.
  const char* name;
  const char* caption;
  const char* hint;
  std::optional<BarPicture> picture;
  // Only the state at creation. For an item that is switched later, it has to agree with what the
  // window can do before any key image is loaded.
  bool enabled;
  Check check;
  // Takes no argument, so the checked flag that QAction::triggered carries is dropped on the way.
  // A handler that needs the new check state reads it from the action.
  void (TForm_Main::*handler)();
  // Left out in all rows but the PDF and print ones, which means that no second bar item switches
  // the action.
  std::optional<BarItem> follows = std::nullopt;
};

using Main = TForm_Main;
constexpr auto kNoPicture = std::nullopt;

// In the order of creation: menu faces, then toolbar faces, beside each other.
constexpr ActionRow kActions[] = {
    {&Main::dxBarButton_FKey, "dxBarButton_FKey", "  Считать ключ", "  Считать ключ",
     BarPicture::kReadKey, true, Check::kNone, &Main::dxBarLargeButton_FKeyClick},
    {&Main::dxBarLargeButton_FKey, "dxBarLargeButton_FKey", "Из ключа", "Считать содержимое ключа",
     BarPicture::kReadKey, true, Check::kNone, &Main::dxBarLargeButton_FKeyClick},
    {&Main::dxBarButton_FFile, "dxBarButton_FFile", "  Открыть файл",
     "Загрузить образ ключа из файла", BarPicture::kOpenFile, true, Check::kNone,
     &Main::dxBarLargeButton_FFileClick},
    {&Main::dxBarLargeButton_FFile, "dxBarLargeButton_FFile", "Из файла",
     "Загрузить образ ключа из файла", BarPicture::kOpenFile, true, Check::kNone,
     &Main::dxBarLargeButton_FFileClick},
    {&Main::dxBarButton_SaveFile, "dxBarButton_SaveFile", "  Сохранить файл",
     "Сохранить образ ключа в файл", BarPicture::kSaveFile, false, Check::kNone,
     &Main::dxBarLargeButton_TFileClick},
    {&Main::dxBarLargeButton_TFile, "dxBarLargeButton_TFile", "В файл",
     "Сохранить образ ключа в файл", BarPicture::kSaveFile, false, Check::kNone,
     &Main::dxBarLargeButton_TFileClick},
    {&Main::dxBarButton_EText, "dxBarButton_EText", "  Экспорт в текст", "  Экспорт в текст",
     BarPicture::kExportText, true, Check::kNone, &Main::dxBarLargeButton_ETextClick},
    {&Main::dxBarButton_EExcel, "dxBarButton_EExcel", "  Экспорт в книгу Excel",
     "  Экспорт в книгу Excel", BarPicture::kExportExcel, true, Check::kNone,
     &Main::dxBarLargeButton_EExcelClick},
    {&Main::dxBarButton_EHtml, "dxBarButton_EHtml", "  Экпорт в формат HTML",
     "  Экпорт в формат HTML", BarPicture::kExportHtml, true, Check::kNone,
     &Main::dxBarLargeButton_EHtmlClick},
    // The exchange formats have a menu face only, on like the three above:
    // the export submenu is what is switched.
    {&Main::dxBarButton_ECsv, "dxBarButton_ECsv", "  Экспорт в CSV", "  Экспорт в CSV", kNoPicture,
     true, Check::kNone, &Main::dxBarButton_ECsvClick},
    {&Main::dxBarButton_EJson, "dxBarButton_EJson", "  Экспорт в JSON", "  Экспорт в JSON",
     kNoPicture, true, Check::kNone, &Main::dxBarButton_EJsonClick},
    {&Main::dxBarLargeButton_EText, "dxBarLargeButton_EText", "Текст", "Экспорт в текст",
     BarPicture::kExportText, false, Check::kNone, &Main::dxBarLargeButton_ETextClick},
    {&Main::dxBarLargeButton_EExcel, "dxBarLargeButton_EExcel", "Excel", "Экспорт в книгу Excel",
     BarPicture::kExportExcel, false, Check::kNone, &Main::dxBarLargeButton_EExcelClick},
    {&Main::dxBarLargeButton_EHtml, "dxBarLargeButton_EHtml", "HTML", "Экпорт в формат HTML",
     BarPicture::kExportHtml, false, Check::kNone, &Main::dxBarLargeButton_EHtmlClick},
    {&Main::dxBarButton_EPdf, "dxBarButton_EPdf", "  Экспорт в PDF", "  Экспорт в PDF",
     BarPicture::kExportPdf, false, Check::kNone, &Main::dxBarLargeButton_EPdfClick,
     BarItem::dxBarLargeButton_EText},
    {&Main::dxBarLargeButton_EPdf, "dxBarLargeButton_EPdf", "PDF", "Экспорт в PDF",
     BarPicture::kExportPdf, false, Check::kNone, &Main::dxBarLargeButton_EPdfClick,
     BarItem::dxBarLargeButton_EText},
    {&Main::dxBarButton_Print, "dxBarButton_Print", "  Печать...", "Просмотр и печать отчета",
     BarPicture::kPrint, false, Check::kNone, &Main::dxBarLargeButton_PrintClick,
     BarItem::dxBarLargeButton_EText},
    {&Main::dxBarLargeButton_Print, "dxBarLargeButton_Print", "Печать", "Просмотр и печать отчета",
     BarPicture::kPrint, false, Check::kNone, &Main::dxBarLargeButton_PrintClick,
     BarItem::dxBarLargeButton_EText},
    {&Main::dxBarButton_Exit, "dxBarButton_Exit", "  Выход", "  Выход", kNoPicture, true,
     Check::kNone, &Main::dxBarButton_ExitClick},
    {&Main::dxBarButton_EdRpOne, "dxBarButton_EdRpOne", "  Данные отчета N1", "  Данные отчета N1",
     BarPicture::kReportData, false, Check::kNone, &Main::dxBarLargeButton_EdRpOneClick},
    {&Main::dxBarLargeButton_EdRpOne, "dxBarLargeButton_EdRpOne", "Данные", "Данные отчета N1",
     BarPicture::kReportData, false, Check::kNone, &Main::dxBarLargeButton_EdRpOneClick},
    {&Main::dxBarButton_Head, "dxBarButton_Head", "  Заголовок", "Скрыть/показать заголовок",
     BarPicture::kHeader, false, Check::kNone, &Main::dxBarLargeButton_HeadClick},
    {&Main::dxBarLargeButton_Head, "dxBarLargeButton_Head", "Заголовок",
     "Скрыть/показать заголовок", BarPicture::kHeader, false, Check::kNone,
     &Main::dxBarLargeButton_HeadClick},
    {&Main::dxBarButton_SOnOff, "dxBarButton_SOnOff", "  Сетка", "Скрыть/показать сетку",
     BarPicture::kGridLines, false, Check::kNone, &Main::dxBarLargeButton_SOnOffClick},
    {&Main::dxBarLargeButton_SOnOff, "dxBarLargeButton_SOnOff", "Сетка", "Скрыть/показать сетку",
     BarPicture::kGridLines, false, Check::kNone, &Main::dxBarLargeButton_SOnOffClick},
    {&Main::dxBarButton_Com1, "dxBarButton_Com1", "  COM1", "  COM1", kNoPicture, true, Check::kOn,
     &Main::dxBarButton_Com1Click},
    {&Main::dxBarButton_Com2, "dxBarButton_Com2", "  COM2", "  COM2", kNoPicture, true, Check::kOff,
     &Main::dxBarButton_Com2Click},
    {&Main::dxBarButton_Com3, "dxBarButton_Com3", "  COM3", "  COM3", kNoPicture, true, Check::kOff,
     &Main::dxBarButton_Com3Click},
    {&Main::dxBarButton_Com4, "dxBarButton_Com4", "  COM4", "  COM4", kNoPicture, true, Check::kOff,
     &Main::dxBarButton_Com4Click},
    {&Main::dxBarButton_SetPorts, "dxBarButton_SetPorts", "  Настройка портов...",
     "Настройка портов", kNoPicture, true, Check::kNone, &Main::dxBarButton_SetPortsClick},
    {&Main::dxBarButton_ToolBar, "dxBarButton_ToolBar", "  Панель инструментов",
     "  Панель инструментов", kNoPicture, true, Check::kOn, &Main::dxBarButton_ToolBarClick},
    {&Main::dxBarButton_VRpOne, "dxBarButton_VRpOne", "  Отчет N1", "  Отчет N1", kNoPicture, false,
     Check::kOn, &Main::dxBarButton_VRpOneClick},
    {&Main::dxBarButton_VRpTwo, "dxBarButton_VRpTwo", "  Отчет N2", "  Отчет N2", kNoPicture, false,
     Check::kOff, &Main::dxBarButton_VRpTwoClick},
    {&Main::dxBarButton_VSummary, "dxBarButton_VSummary", "  Сводка", "  Сводка", kNoPicture, false,
     Check::kOff, &Main::dxBarButton_VSummaryClick},
    {&Main::dxBarButton_About, "dxBarButton_About", "  О прораграмме ...", "  О прораграмме ",
     kNoPicture, true, Check::kNone, &Main::dxBarButton_AboutClick},
    {&Main::dxBarButton_BrPrc, "dxBarButton_BrPrc", " Прервать ", "Прервать процесс",
     BarPicture::kAbort, false, Check::kNone, &Main::dxBarButton_BrPrcClick},
    // The archive of readings.
    {&Main::dxBarButton_AddArchive, "dxBarButton_AddArchive", "  Добавить в архив",
     "Добавить образ ключа в архив показаний", kNoPicture, false, Check::kNone,
     &Main::dxBarButton_AddArchiveClick},
    {&Main::dxBarButton_KeepReadings, "dxBarButton_KeepReadings",
     "  Сохранять считанные ключи в архив", "Сохранять каждый считанный ключ в архив показаний",
     kNoPicture, true, Check::kOn, &Main::dxBarButton_KeepReadingsClick},
    {&Main::dxBarButton_VArchive, "dxBarButton_VArchive", "  Архив", "  Архив", kNoPicture, true,
     Check::kOff, &Main::dxBarButton_VArchiveClick},
    {&Main::dxBarButton_ArchiveLocation, "dxBarButton_ArchiveLocation", "  Архив...",
     "Где хранится архив показаний", kNoPicture, true, Check::kNone,
     &Main::dxBarButton_ArchiveLocationClick},
    {&Main::dxBarButton_PushArchive, "dxBarButton_PushArchive", "  Отправить в общий архив...",
     "Отправить показания локального архива на сервер", kNoPicture, true, Check::kNone,
     &Main::dxBarButton_PushArchiveClick},
    // Stepping through the overload blocks of Report N2.
    {&Main::dxBarButton_NextOverload, "dxBarButton_NextOverload", "  Следующая перегрузка",
     "Следующий блок с загрузкой более 100 % в отчете N2", kNoPicture, false, Check::kNone,
     &Main::dxBarButton_NextOverloadClick},
    {&Main::dxBarButton_PrevOverload, "dxBarButton_PrevOverload", "  Предыдущая перегрузка",
     "Предыдущий блок с загрузкой более 100 % в отчете N2", kNoPicture, false, Check::kNone,
     &Main::dxBarButton_PrevOverloadClick},
};

// The bar item whose control name is name, if any.
std::optional<BarItem> BarItemNamed(std::string_view name) {
  // The position found is cast straight to BarItem, so kBarItemNames has to stand in the order of
  // the enum: a match at index 5 gives the item whose value is 5. The comparison is by text,
  // because name is a string_view, and not by pointer.
  for (std::size_t i = 0; i < tarnik::kBarItemCount; ++i) {
    if (name == tarnik::kBarItemNames[i]) return static_cast<BarItem>(i);
  }
  return std::nullopt;
}

}  // namespace

// Turns each row of kActions into a QAction, stores it in its member, registers it with the bar
// items that switch it and connects its handler. It has to run before CreateMenus, CreateToolBar
// and CreateStatusBar, which read the members filled here. It is meant for one run per window: a
// second would overwrite the members and add a second set of actions to the switching lists.
void TForm_Main::CreateActions() {
  for (const ActionRow& row : kActions) {
    // The window is the parent and owns the action; the menus and buttons that show it only refer
    // to it.
    auto* action = new QAction(U(row.caption), this);
    action->setObjectName(U(row.name));
    // Tool buttons show the icon text, not the text. Set explicitly, it is exactly the caption;
    // otherwise Qt would derive one from the text, without an ellipsis such as that of the print
    // command.
    action->setIconText(U(row.caption));
    action->setToolTip(U(row.hint));
    action->setStatusTip(U(row.hint));
    if (row.picture) action->setIcon(BarIcon(*row.picture));
    action->setCheckable(row.check != Check::kNone);
    // Comes after setCheckable, since a check state has meaning only on a checkable action. It
    // runs no handler: setChecked emits toggled, while the handlers listen to triggered, which
    // comes from a click, a shortcut or trigger().
    action->setChecked(row.check == Check::kOn);
    action->setEnabled(row.enabled);
    this->*row.member = action;
    // One action can land in two lists, by its own name and by follows. For example,
    // dxBarButton_Print has follows set to dxBarLargeButton_EText, so it joins that item's list,
    // as do the other print face and both PDF faces; switching the text export then reaches all of
    // them.
    if (const std::optional<BarItem> item = BarItemNamed(row.name)) SwitchWith(*item, action);
    if (row.follows) SwitchWith(*row.follows, action);
    // For a checkable action, Qt flips the check mark before it emits triggered, so the handler
    // already finds the new state.
    connect(action, &QAction::triggered, this, row.handler);
  }

  // Standard shortcuts, shown beside the captions in the menu.
  dxBarButton_FFile->setShortcut(QKeySequence::Open);
  // Shortcuts go to the menu faces only. The toolbar face of a command is a separate action in the
  // same window, and giving it the same keys would make them ambiguous, in which case Qt triggers
  // neither. A disabled action ignores its keys, so saving by keyboard does nothing until the
  // command is switched on.
  dxBarButton_SaveFile->setShortcut(QKeySequence::Save);
  dxBarButton_Print->setShortcut(QKeySequence::Print);
  // Spelled out, because the standard key QKeySequence::Quit has no binding on Windows.
  dxBarButton_Exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // The keys of "find next" and "find previous".
  dxBarButton_NextOverload->setShortcut(QKeySequence(Qt::Key_F3));
  dxBarButton_PrevOverload->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  // The abort action starts disabled, so Escape triggers it only while it is switched on.
  dxBarButton_BrPrc->setShortcut(QKeySequence(Qt::Key_Escape));
  // Window scope limits the key to times when this window is the active one; in a separate dialog,
  // Escape keeps the dialog's own meaning.
  dxBarButton_BrPrc->setShortcutContext(Qt::WindowShortcut);
  // The shortcut works while the window has focus, whichever bar is shown.
  addAction(dxBarButton_BrPrc);
}

// Adds an action to those that a bar item switches. The enum's value is the index into
// bar_item_actions_, and one item may hold several actions. The list keeps plain pointers and owns
// nothing. The action's present state is not touched, so the caller sets the start state itself,
// as CreateActions does from the table and CreateMenus does for the export submenu.
void TForm_Main::SwitchWith(BarItem item, QAction* action) {
  bar_item_actions_[static_cast<std::size_t>(item)].push_back(action);
}

// Builds the menu bar from the actions that CreateActions stored: first the empty menus, then
// their items, and last the top-level menus on the bar. The order of the calls is the order on
// screen, so a new item goes where its line stands.
void TForm_Main::CreateMenus() {
  Main_Menu = new QMenuBar(this);
  Main_Menu->setObjectName(QStringLiteral("Main_Menu"));
  Main_Menu->setWindowTitle(U("Главное меню"));
  setMenuBar(Main_Menu);

  // The parent given here is what owns the menu, because QMenu::addMenu and QMenuBar::addMenu do
  // not take ownership. Hence a submenu is created on the menu that holds it and is destroyed with
  // it.
  auto make_menu = [this](QWidget* parent, const char* name, const char* title) {
    auto* menu = new QMenu(U(title), parent);
    menu->setObjectName(U(name));
    // The menu and the action that stands for it share one name, so a search by object name has to
    // give the type, QMenu or QAction, to get the right one.
    menu->menuAction()->setObjectName(U(name));
    // QMenu does not show the tooltips of its items by default; without this the hints from the
    // table would not appear in the menus.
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
  // Unlike its neighbours, the PDF item starts disabled and is switched through follows. It can be
  // chosen only when both it and the submenu around it are on.
  dxBarSubItem_TypExp->addAction(dxBarButton_EPdf);
  dxBarSubItem_TypExp->addAction(dxBarButton_ECsv);
  dxBarSubItem_TypExp->addAction(dxBarButton_EJson);
  // The submenu is the menu face of the three exports: switched, while its
  // items stay on.
  dxBarSubItem_TypExp->menuAction()->setEnabled(false);
  // A submenu's action is made by QMenu and has no row in kActions, so CreateActions cannot
  // register it; this is done by hand.
  SwitchWith(BarItem::dxBarSubItem_TypExp, dxBarSubItem_TypExp->menuAction());

  dxBarSubItem_Edit->addAction(dxBarButton_EdRpOne);
  dxBarSubItem_Edit->addSeparator();
  dxBarSubItem_Edit->addAction(dxBarButton_NextOverload);
  dxBarSubItem_Edit->addAction(dxBarButton_PrevOverload);

  dxBarSubItem_Tools->addAction(dxBarButton_Head);
  dxBarSubItem_Tools->addAction(dxBarButton_SOnOff);
  dxBarSubItem_Tools->addSeparator();
  dxBarSubItem_Tools->addMenu(dxBarSubItem_SelCom);
  dxBarSubItem_Tools->addAction(dxBarButton_SetPorts);
  dxBarSubItem_Tools->addSeparator();
  dxBarSubItem_Tools->addAction(dxBarButton_ToolBar);
  dxBarSubItem_Tools->addSeparator();
  dxBarSubItem_Tools->addAction(dxBarButton_KeepReadings);
  dxBarSubItem_Tools->addAction(dxBarButton_ArchiveLocation);
  dxBarSubItem_Tools->addAction(dxBarButton_PushArchive);

  // No QActionGroup ties the port items together here, so Qt itself flips only the item that was
  // clicked. Keeping a single port checked is up to the code that handles the choice. The same
  // holds for the report items of the window menu below.
  dxBarSubItem_SelCom->addAction(dxBarButton_Com1);
  dxBarSubItem_SelCom->addAction(dxBarButton_Com2);
  dxBarSubItem_SelCom->addAction(dxBarButton_Com3);
  dxBarSubItem_SelCom->addAction(dxBarButton_Com4);

  dxBarSubItem_Wind->addAction(dxBarButton_VRpOne);
  dxBarSubItem_Wind->addAction(dxBarButton_VRpTwo);
  dxBarSubItem_Wind->addAction(dxBarButton_VSummary);
  dxBarSubItem_Wind->addAction(dxBarButton_VArchive);

  dxBarSubItem_Help->addAction(dxBarButton_About);

  // The export and port submenus are left out, since they already hang in the file and settings
  // menus; adding them here would show them on the bar as well.
  for (QMenu* menu : {dxBarSubItem_File, dxBarSubItem_Edit, dxBarSubItem_Tools, dxBarSubItem_Wind,
                      dxBarSubItem_Help})
    Main_Menu->addMenu(menu);
}

// Builds the fixed bar at the top of the window. Its buttons are created one by one, not by
// QToolBar::addAction, so that each can have its own style and width and be kept in a member. It
// needs the actions from CreateActions, because each button takes its caption, picture and state
// from one.
void TForm_Main::CreateToolBar() {
  Tool_Bar = new QToolBar(U("Панель инструментов"), this);
  Tool_Bar->setObjectName(QStringLiteral("Tool_Bar"));
  Tool_Bar->setMovable(false);
  Tool_Bar->setFloatable(false);
  Tool_Bar->setAllowedAreas(Qt::TopToolBarArea);
  // With PreventContextMenu a right click on the bar is not passed on to the window, as it would
  // be with NoContextMenu.
  Tool_Bar->setContextMenuPolicy(Qt::PreventContextMenu);
  // Hides the ready-made action with which a QToolBar can be shown or hidden from a menu.
  Tool_Bar->toggleViewAction()->setVisible(false);
  Tool_Bar->setIconSize(QSize(32, 32));
  addToolBar(Qt::TopToolBarArea, Tool_Bar);

  // Makes the button for one action, puts it at the end of the bar and returns it for its member.
  // Calls and separators therefore follow the order on screen, which is not the order of kActions:
  // the report data button is created before the header button there but comes last here.
  auto large = [this](QAction* action) {
    auto* button = new QToolButton(Tool_Bar);
    button->setObjectName(action->objectName());
    // From here on the button follows the action: caption, picture, hint and enabled state, and a
    // click triggers it. So SwitchWith needs to know the action only, not the button.
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    // A minimum, not a fixed width: short captions get buttons of at least 64 pixels, while a
    // longer caption can still widen its own.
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

// Builds the bottom bar as a second QToolBar, not a QStatusBar, so its widgets stand from left to
// right in the order they are added. CreateActions has to come first, because the abort button
// shows dxBarButton_BrPrc.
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

  // The open list shows beside each number what it means now (Unit_Main_Ports.cpp).
  dxBarCombo_Com = new tarnik::app::PortComboBox(Status_Bar);
  dxBarCombo_Com->setObjectName(QStringLiteral("dxBarCombo_Com"));
  dxBarCombo_Com->setAccessibleName(U("Выбор порта "));
  dxBarCombo_Com->setToolTip(U("Выбор порта "));
  dxBarCombo_Com->setStatusTip(U("Выбор порта "));
  dxBarCombo_Com->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                            QStringLiteral("COM4")});
  // Index 0 is COM1, the one port item that kActions starts checked, so the list and the port menu
  // agree at start. Index i stands for COM(i + 1).
  dxBarCombo_Com->setCurrentIndex(0);
  dxBarCombo_Com->setFixedWidth(80);
  Status_Bar->addWidget(dxBarCombo_Com);

  dxBarStatic_NmPrc = new QLabel(U(" Имя процесса: "), Status_Bar);
  dxBarStatic_NmPrc->setObjectName(QStringLiteral("dxBarStatic_NmPrc"));
  dxBarStatic_NmPrc->setToolTip(U(" Имя процесса: "));
  dxBarStatic_NmPrc->setStatusTip(U(" Имя процесса: "));
  // Within these 160 pixels the text can change without moving the progress bar beside it; a
  // longer text may take more room.
  dxBarStatic_NmPrc->setMinimumWidth(160);
  Status_Bar->addWidget(dxBarStatic_NmPrc);

  dxBarProgressItem_Com = new QProgressBar(Status_Bar);
  dxBarProgressItem_Com->setObjectName(QStringLiteral("dxBarProgressItem_Com"));
  dxBarProgressItem_Com->setAccessibleName(U("Прогресс"));
  dxBarProgressItem_Com->setToolTip(U("Прогресс"));
  dxBarProgressItem_Com->setStatusTip(U("Прогресс"));
  dxBarProgressItem_Com->setTextVisible(false);  // caption hidden
  // Progress is given in percent: 50 fills half the bar. QProgressBar ignores a value outside its
  // range, so 120 would leave the bar as it was.
  dxBarProgressItem_Com->setRange(0, 100);
  dxBarProgressItem_Com->setValue(0);
  dxBarProgressItem_Com->setFixedWidth(200);
  Status_Bar->addWidget(dxBarProgressItem_Com);

  dxBarButton_BrPrcButton = new QToolButton(Status_Bar);
  dxBarButton_BrPrcButton->setObjectName(QStringLiteral("dxBarButton_BrPrc"));
  // The button shows the same action that has the Escape shortcut, so switching that action
  // enables or disables the click and the key together.
  dxBarButton_BrPrcButton->setDefaultAction(dxBarButton_BrPrc);
  dxBarButton_BrPrcButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  dxBarButton_BrPrcButton->setAutoRaise(true);
  Status_Bar->addWidget(dxBarButton_BrPrcButton);

  // Empty until a decoding: the SHA-256 of the image the reports come from.
  dxBarStatic_Fingerprint = new QLabel(Status_Bar);
  dxBarStatic_Fingerprint->setObjectName(QStringLiteral("dxBarStatic_Fingerprint"));
  // A label's text cannot be selected by default; this lets the user mark the fingerprint with the
  // mouse and copy it.
  dxBarStatic_Fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
  dxBarStatic_Fingerprint->setToolTip(
      U("Отпечаток образа ключа (SHA-256), по которому построены отчеты"));
  Status_Bar->addWidget(dxBarStatic_Fingerprint);
}

// QMainWindow asks for this menu on a right click, by default to list its toolbars and dock
// widgets. A null pointer means that no menu appears, so neither bar can be hidden that way.
QMenu* TForm_Main::createPopupMenu() { return nullptr; }
