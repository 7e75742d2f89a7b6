// The main window: its items at start, the command states through the
// decoding, the view, port and toolbar handlers, the key image files, the
// abort and the close during the Report N2 build, the exception box, and the
// process-wide hooks it installs and removes.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "app/Unit_About.h"
#include "app/Unit_Main.h"
#include "app/application.h"
#include "app/grid/column_filter_proxy.h"
#include "app/grid/report_table_model.h"
#include "app_test_support.h"
#include "decoder/key_image.h"
#include "decoder/report_tables.h"
#include "scripted_prompts.h"
#include "serial/CommPort.h"
#include "serial/thread_base.h"
#include "window_fixture.h"

using tarnik::BarItem;
using tarnik::KeyImage;
using tarnik::KeyImageBuilder;
using tarnik::MessageIcon;
using tarnik::app::testing::BadImage;
using tarnik::app::testing::BytesOf;
using tarnik::app::testing::GoodImage;
using tarnik::app::testing::ReadFile;
using tarnik::app::testing::ScriptedPrompts;
using tarnik::app::testing::U;
using tarnik::app::testing::WriteFile;

namespace {

// The commands of the state table, each with both faces.
struct Command {
  // Printed as %1 in the failure text of ExpectCommand, so a failing state names its command.
  const char* name;
  // The bar items that must agree: ExpectCommand fails on the first one whose state differs. A
  // command with a menu entry and a large toolbar button lists both, so a handler that switches
  // just one of them is noticed.
  std::vector<BarItem> faces;
};

const Command kReadKey{"read key", {BarItem::dxBarButton_FKey, BarItem::dxBarLargeButton_FKey}};
const Command kOpenFile{"open file", {BarItem::dxBarButton_FFile, BarItem::dxBarLargeButton_FFile}};
// The port is chosen in the status bar's combo box, so this command has one face and the COM1 to
// COM4 menu items are not part of it.
const Command kPortChoice{"port choice", {BarItem::dxBarCombo_Com}};
const Command kSaveImage{"save image",
                         {BarItem::dxBarButton_SaveFile, BarItem::dxBarLargeButton_TFile}};
// The menu face is the export submenu, not the entries inside it. The small entries
// dxBarButton_EText, dxBarButton_EExcel and dxBarButton_EHtml start enabled in the start table
// while the submenu around them is off, so they would fail a check for "off".
const Command kExport{"export",
                      {BarItem::dxBarSubItem_TypExp, BarItem::dxBarLargeButton_EText,
                       BarItem::dxBarLargeButton_EExcel, BarItem::dxBarLargeButton_EHtml}};
const Command kHeader{"header", {BarItem::dxBarButton_Head, BarItem::dxBarLargeButton_Head}};
const Command kGridLines{"grid lines",
                         {BarItem::dxBarButton_SOnOff, BarItem::dxBarLargeButton_SOnOff}};
const Command kReportData{"report data",
                          {BarItem::dxBarButton_EdRpOne, BarItem::dxBarLargeButton_EdRpOne}};
const Command kViewOne{"view N1", {BarItem::dxBarButton_VRpOne}};
const Command kViewTwo{"view N2", {BarItem::dxBarButton_VRpTwo}};
const Command kAbort{"abort", {BarItem::dxBarButton_BrPrc}};

}  // namespace

// QObject has to be the first base for moc. The fixture is a private base and supplies F(),
// prompts_, dir_, form_, OpenFile and SaveImage. Qt Test runs init and cleanup around each test
// function and each data row, so no state of one window reaches the next case.
class MainWindowTest : public QObject, private tarnik::app::testing::WindowFixture {
  Q_OBJECT

 private:
  // Checks every face of the command against the expected state.
  void ExpectCommand(const Command& command, bool on) {
    // QFAIL returns from this helper and not from the test that called it. The test is marked as
    // failed, but the caller's remaining lines still run, so a caller must not rely on a passed
    // check to protect what follows.
    for (BarItem face : command.faces) {
      if (F().IsEnabled(face) != on)
        QFAIL(qPrintable(QStringLiteral("%1: a face is %2, expected %3")
                             .arg(command.name)
                             .arg(F().IsEnabled(face) ? "on" : "off")
                             .arg(on ? "on" : "off")));
    }
  }

  // Reads the display text by row and column of the given model. With the report model the row is
  // the order of decoding; with the grid's model, a proxy, it is the row after sorting and
  // filtering. An index outside the model yields an empty string, not a crash.
  QString Cell(const QAbstractItemModel* model, int row, int column) {
    return model->index(row, column).data().toString();
  }

 private slots:
  void init() { QVERIFY(CreateWindow()); }
  void cleanup() { DestroyWindow(); }

  // ---- Start state ---------------------------------------------------------

  void StartStateOfEveryItem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("enabled");
    // The int carries three states: -1 for a plain item, 0 for a check item that starts unchecked
    // and 1 for one that starts checked. Exactly one port item and one view item carry 1.
    QTest::addColumn<int>("checked");  // -1: not a check item
    struct Row {
      const char* name;
      const char* caption;
      const char* hint;
      bool enabled;
      int checked;
    };
    // Captions and hints are compared character for character, leading and trailing blanks
    // included, so any change of these texts in the window has to be repeated here.
    const Row rows[] = {
        {"dxBarButton_FKey", "  Считать ключ", "  Считать ключ", true, -1},
        {"dxBarLargeButton_FKey", "Из ключа", "Считать содержимое ключа", true, -1},
        {"dxBarButton_FFile", "  Открыть файл", "Загрузить образ ключа из файла", true, -1},
        {"dxBarLargeButton_FFile", "Из файла", "Загрузить образ ключа из файла", true, -1},
        {"dxBarButton_SaveFile", "  Сохранить файл", "Сохранить образ ключа в файл", false, -1},
        {"dxBarLargeButton_TFile", "В файл", "Сохранить образ ключа в файл", false, -1},
        {"dxBarButton_EText", "  Экспорт в текст", "  Экспорт в текст", true, -1},
        {"dxBarButton_EExcel", "  Экспорт в книгу Excel", "  Экспорт в книгу Excel", true, -1},
        {"dxBarButton_EHtml", "  Экпорт в формат HTML", "  Экпорт в формат HTML", true, -1},
        {"dxBarLargeButton_EText", "Текст", "Экспорт в текст", false, -1},
        {"dxBarLargeButton_EExcel", "Excel", "Экспорт в книгу Excel", false, -1},
        {"dxBarLargeButton_EHtml", "HTML", "Экпорт в формат HTML", false, -1},
        {"dxBarButton_Exit", "  Выход", "  Выход", true, -1},
        {"dxBarButton_EdRpOne", "  Данные отчета N1", "  Данные отчета N1", false, -1},
        {"dxBarLargeButton_EdRpOne", "Данные", "Данные отчета N1", false, -1},
        {"dxBarButton_Head", "  Заголовок", "Скрыть/показать заголовок", false, -1},
        {"dxBarLargeButton_Head", "Заголовок", "Скрыть/показать заголовок", false, -1},
        {"dxBarButton_SOnOff", "  Сетка", "Скрыть/показать сетку", false, -1},
        {"dxBarLargeButton_SOnOff", "Сетка", "Скрыть/показать сетку", false, -1},
        {"dxBarButton_Com1", "  COM1", "  COM1", true, 1},
        {"dxBarButton_Com2", "  COM2", "  COM2", true, 0},
        {"dxBarButton_Com3", "  COM3", "  COM3", true, 0},
        {"dxBarButton_Com4", "  COM4", "  COM4", true, 0},
        {"dxBarButton_ToolBar", "  Панель инструментов", "  Панель инструментов", true, 1},
        {"dxBarButton_VRpOne", "  Отчет N1", "  Отчет N1", false, 1},
        {"dxBarButton_VRpTwo", "  Отчет N2", "  Отчет N2", false, 0},
        {"dxBarButton_About", "  О прораграмме ...", "  О прораграмме ", true, -1},
        {"dxBarButton_BrPrc", " Прервать ", "Прервать процесс", false, -1},
    };
    // The item's object name doubles as the row name, so a failure report points at the item, and
    // one item can be run alone by its name.
    for (const Row& r : rows)
      QTest::newRow(r.name) << U(r.name) << U(r.caption) << U(r.hint) << r.enabled << r.checked;
  }

  void StartStateOfEveryItem() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(bool, enabled);
    QFETCH(int, checked);
    // The lookup goes by objectName, so renaming an action in the window without renaming it here
    // fails at the next line and not with a null access.
    auto* action = F().findChild<QAction*>(name);
    QVERIFY2(action != nullptr, qPrintable(name));
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->toolTip(), hint);
    QCOMPARE(action->statusTip(), hint);
    QCOMPARE(action->isEnabled(), enabled);
    // For -1 the comparison is false, so the action must not be checkable; for 0 and 1 it must be.
    // The next line then looks at the check mark only for the latter two.
    QCOMPARE(action->isCheckable(), checked >= 0);
    if (checked >= 0) QCOMPARE(action->isChecked(), checked == 1);
    // A toolbar or status bar face shows the same caption and hint.
    if (auto* button = F().findChild<QToolButton*>(name)) {
      // Reached only when a tool button of the same name exists; menu-only items have none and end
      // the test above. Testing the button itself shows that it really follows its action instead
      // of holding a state of its own.
      QCOMPARE(button->text(), caption);
      QCOMPARE(button->toolTip(), hint);
      QCOMPARE(button->isEnabled(), enabled);
    }
  }

  void StartStateOfTheWindow() {
    QCOMPARE(F().windowTitle(), U("  Дешифратор v.11"));
    // Submenus.
    const std::pair<const char*, const char*> menus[] = {
        {"dxBarSubItem_File", "Файл"},
        {"dxBarSubItem_TypExp", "  Экспорт отчетов"},
        {"dxBarSubItem_Edit", "Редактирование"},
        {"dxBarSubItem_Tools", "Настройки"},
        {"dxBarSubItem_SelCom", "  Номер порта"},
        {"dxBarSubItem_Wind", "Окно"},
        {"dxBarSubItem_Help", "Помощь"}};
    // The submenus are found by name, and the name is also the failure message, since a missing
    // menu would otherwise not say which of the seven it was.
    for (const auto& [name, title] : menus) {
      auto* menu = F().findChild<QMenu*>(U(name));
      QVERIFY2(menu != nullptr, name);
      QCOMPARE(menu->title(), U(title));
    }
    // The export submenu is off as a whole because no report exists yet, which blocks the enabled
    // entries inside it. The port submenu is on, since a port can be chosen before any key is
    // read.
    QVERIFY(!F().dxBarSubItem_TypExp->menuAction()->isEnabled());
    QVERIFY(F().dxBarSubItem_SelCom->menuAction()->isEnabled());
    // Status bar items.
    QCOMPARE(F().dxBarCombo_Com->count(), 4);
    // Index 0 has to agree with the COM1 menu item, which the start table expects to be checked.
    QCOMPARE(F().dxBarCombo_Com->currentIndex(), 0);
    QCOMPARE(F().dxBarCombo_Com->currentText(), U("COM1"));
    QCOMPARE(F().dxBarCombo_Com->itemText(3), U("COM4"));
    QCOMPARE(F().dxBarCombo_Com->width(), 80);
    QCOMPARE(F().dxBarCombo_Com->toolTip(), U("Выбор порта "));
    QVERIFY(F().dxBarCombo_Com->isEnabled());
    QCOMPARE(F().dxBarStatic_NmPrc->text(), U(" Имя процесса: "));
    QCOMPARE(F().dxBarProgressItem_Com->toolTip(), U("Прогресс"));
    QVERIFY(!F().dxBarProgressItem_Com->isTextVisible());
    QCOMPARE(F().dxBarButton_BrPrcButton->text(), U(" Прервать "));
    // Report area hidden, on the empty page, every tab hidden; tables set up.
    QVERIFY(F().cxPageControl_WorkSpace->isHidden());
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_AddInf);
    QCOMPARE(F().cxPageControl_WorkSpace->tabPosition(), QTabWidget::South);
    // Page 0 is the empty page, page 1 Report N1 and page 2 Report N2. The other tests use these
    // same indices with isTabVisible and tabRect.
    for (int i = 0; i < 3; ++i) QVERIFY(!F().cxPageControl_WorkSpace->isTabVisible(i));
    QCOMPARE(F().cxPageControl_WorkSpace->tabText(0), U("Дополнительно "));
    QCOMPARE(F().cxPageControl_WorkSpace->tabText(1), U("Отчет "));
    QCOMPARE(F().cxPageControl_WorkSpace->tabText(2), U("Отчет "));
    // Report N1 has its full set of rows before any decoding, whereas Report N2 starts with none
    // and gets one row per decoded block.
    QCOMPARE(F().RpOneModel->rowCount(), 36);
    QCOMPARE(Cell(F().RpOneModel, 1, 2), U("0289"));
    QCOMPARE(Cell(F().RpOneModel, 34, 2), U("Сорокин С.С."));
    // The last row holds the current date in ISO form, so the expected text is worked out at run
    // time.
    QCOMPARE(Cell(F().RpOneModel, 35, 2), QDate::currentDate().toString(Qt::ISODate));
    QCOMPARE(F().RpTwoModel->rowCount(), 0);
    // Timer and reading members.
    QCOMPARE(F().Timer_TO->interval(), 100);
    QVERIFY(!F().TO_Running && !F().WaitOpen && !F().WaitReply && !F().WaitPage);
    QCOMPARE(F().TO_Ticks, 0u);
  }

  void BarsInTheirOrderAndGroups() {
    // Menu bar: the five submenus in order.
    QStringList menus;
    // The bar's actions are the submenus' own menu actions, so the comparison needs each menu
    // action to carry the object name of its menu.
    for (QAction* a : F().Main_Menu->actions()) menus << a->objectName();
    QCOMPARE(menus, (QStringList{"dxBarSubItem_File", "dxBarSubItem_Edit", "dxBarSubItem_Tools",
                                 "dxBarSubItem_Wind", "dxBarSubItem_Help"}));
    // Turns a menu or a toolbar into a list of names in display order, with "|" for a separator,
    // so that order and grouping are compared in one step.
    auto names = [](QWidget* w) {
      QStringList list;
      for (QAction* a : w->actions()) {
        if (a->isSeparator()) {
          list << "|";
        } else if (auto* bar = qobject_cast<QToolBar*>(w)) {
          // In a toolbar the name is taken from the widget that stands for the action. The combo
          // box, the label and the progress bar are named as widgets, and the wrapping action need
          // not have a name; without a widget the action's own name is used.
          QWidget* item = bar->widgetForAction(a);
          list << (item != nullptr ? item->objectName() : a->objectName());
        } else {
          list << a->objectName();
        }
      }
      return list;
    };
    QCOMPARE(names(F().dxBarSubItem_File),
             (QStringList{"dxBarButton_FKey", "dxBarButton_FFile", "dxBarButton_SaveFile",
                          "dxBarButton_AddArchive", "dxBarSubItem_TypExp", "dxBarButton_Print", "|",
                          "dxBarButton_Exit"}));
    QCOMPARE(names(F().dxBarSubItem_TypExp),
             (QStringList{"dxBarButton_EText", "dxBarButton_EExcel", "dxBarButton_EHtml",
                          "dxBarButton_EPdf", "dxBarButton_ECsv", "dxBarButton_EJson"}));
    QCOMPARE(names(F().dxBarSubItem_Tools),
             (QStringList{"dxBarButton_Head", "dxBarButton_SOnOff", "|", "dxBarSubItem_SelCom",
                          "dxBarButton_SetPorts", "|", "dxBarButton_ToolBar", "|",
                          "dxBarButton_KeepReadings", "dxBarButton_ArchiveLocation",
                          "dxBarButton_PushArchive"}));
    QCOMPARE(names(F().dxBarSubItem_SelCom), (QStringList{"dxBarButton_Com1", "dxBarButton_Com2",
                                                          "dxBarButton_Com3", "dxBarButton_Com4"}));
    // The summary page's view item follows the two reports' items.
    QCOMPARE(names(F().dxBarSubItem_Wind),
             (QStringList{"dxBarButton_VRpOne", "dxBarButton_VRpTwo", "dxBarButton_VSummary",
                          "dxBarButton_VArchive"}));
    QCOMPARE(names(F().Tool_Bar),
             (QStringList{
                 "dxBarLargeButton_FKey", "dxBarLargeButton_FFile", "dxBarLargeButton_TFile", "|",
                 "dxBarLargeButton_EText", "dxBarLargeButton_EExcel", "dxBarLargeButton_EHtml",
                 "dxBarLargeButton_EPdf", "dxBarLargeButton_Print", "|", "dxBarLargeButton_Head",
                 "dxBarLargeButton_SOnOff", "|", "dxBarLargeButton_EdRpOne"}));
    QCOMPARE(names(F().Status_Bar),
             (QStringList{"dxBarCombo_Com", "dxBarStatic_NmPrc", "dxBarProgressItem_Com",
                          "dxBarButton_BrPrc", "dxBarStatic_Fingerprint"}));
    // Large buttons: picture above the caption; the bars stay where they are.
    QCOMPARE(F().dxBarLargeButton_FKeyButton->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QVERIFY(!F().dxBarLargeButton_FKeyButton->icon().isNull());
    for (QToolBar* bar : {F().Tool_Bar, F().Status_Bar}) {
      QVERIFY(!bar->isMovable());
      QVERIFY(!bar->isFloatable());
    }
    QCOMPARE(F().toolBarArea(F().Tool_Bar), Qt::TopToolBarArea);
    QCOMPARE(F().toolBarArea(F().Status_Bar), Qt::BottomToolBarArea);
    QCOMPARE(F().Tool_Bar->windowTitle(), U("Панель инструментов"));
    QCOMPARE(F().Status_Bar->windowTitle(), U("Панель состояния"));
    // No context menu that could hide or customise a bar.
    QVERIFY(F().createPopupMenu() == nullptr);
  }

  // Open and Save are compared with Qt's standard keys, so the expected keys follow the platform.
  // Exit and the abort are fixed combinations and are the same on each platform.
  void StandardShortcuts() {
    QCOMPARE(F().dxBarButton_FFile->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(F().dxBarButton_SaveFile->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(F().dxBarButton_Exit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QCOMPARE(F().dxBarButton_BrPrc->shortcut(), QKeySequence(Qt::Key_Escape));
  }

  // The shortcuts work from the window with the menus closed.
  void ShortcutsRunTheirCommands() {
    // Window shortcuts are delivered only to the active window, so without this the key presses
    // below would do nothing and the first check would pass for the wrong reason.
    QVERIFY(ShowActive());
    // Ctrl+S does nothing while no image is loaded.
    QTest::keyClick(&F(), Qt::Key_S, Qt::ControlModifier);
    // The save action is disabled at this point, and a disabled action does not react to its
    // shortcut. No dialog may have been asked for.
    QVERIFY(prompts_->dialogs.empty());
    // Ctrl+O opens an image file.
    const KeyImage image = GoodImage(4);
    // The answer has to be in place before the key press, because the handler asks for the file
    // name within that key press.
    prompts_->AnswerWith(SaveImage("good.512", image));
    QTest::keyClick(&F(), Qt::Key_O, Qt::ControlModifier);
    // One dialog in all: this also confirms that the earlier Ctrl+S left nothing behind.
    QCOMPARE(prompts_->dialogs.size(), std::size_t(1));
    QCOMPARE(F().RpTwoModel->rowCount(), 4);
    // Ctrl+S saves it.
    prompts_->AnswerWith(dir_->filePath("copy"));
    QTest::keyClick(&F(), Qt::Key_S, Qt::ControlModifier);
    // The answer was "copy" and the file on disk is "copy.512", because the save handler appends
    // the suffix itself.
    QCOMPARE(ReadFile(dir_->filePath("copy.512")), BytesOf(image));
    // Ctrl+Q ends the program.
    QSignalSpy closed(&F(), &TForm_Main::MainWindowClosed);
    QTest::keyClick(&F(), Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(closed.count(), 1);
  }

  // Alt puts the keyboard on the menu bar; Down opens "Файл".
  void MenusAreReachableByKeyboard() {
    QVERIFY(ShowActive());
    // The menu bar takes the keyboard when Alt goes down and up again with no other key in
    // between. The release is sent without the Alt modifier, since the key is no longer held by
    // then.
    QTest::keyPress(&F(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(&F(), Qt::Key_Alt, Qt::NoModifier);
    QVERIFY(F().Main_Menu->activeAction() != nullptr);
    QCOMPARE(F().Main_Menu->activeAction(), F().dxBarSubItem_File->menuAction());
    QTest::keyClick(F().Main_Menu, Qt::Key_Down);
    // The popup may become visible only after some events have been handled, hence the retrying
    // check.
    QTRY_VERIFY(F().dxBarSubItem_File->isVisible());
    // Closes the popup again so that cleanup does not destroy the window with a menu still open.
    F().dxBarSubItem_File->close();
  }

  void WindowSizeOnAScreen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("window");
    // Both sides are four fifths of the screen, with the fraction dropped. 1366 x 768 gives 1092.8
    // x 614.4 and so 1092 x 614; 801 x 601 gives 640.8 x 480.8 and so 640 x 480. Rounding to
    // nearest would fail both rows.
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(1536, 864);
    QTest::newRow("1366x768") << QSize(1366, 768) << QSize(1092, 614);
    QTest::newRow("1280x1024") << QSize(1280, 1024) << QSize(1024, 819);
    QTest::newRow("801x601") << QSize(801, 601) << QSize(640, 480);
  }

  void WindowSizeOnAScreen() {
    QFETCH(QSize, screen);
    QFETCH(QSize, window);
    // The size rule is a static function of the screen size, so screens other than the one of the
    // test machine can be checked.
    QCOMPARE(TForm_Main::MainWindowSize(screen), window);
  }

  void WindowIsSizedAndCentredOnItsScreen() {
    // The whole screen geometry is used, not the available area, so a task bar does not move the
    // expected centre.
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(F().size(), TForm_Main::MainWindowSize(desktop.size()));
    const QPoint centre = F().geometry().center();
    // A tolerance of one pixel is needed because the centre of a QRect is an integer: with an even
    // width or height it falls half a pixel to one side.
    QVERIFY(std::abs(centre.x() - desktop.center().x()) <= 1);
    QVERIFY(std::abs(centre.y() - desktop.center().y()) <= 1);
  }

  void GridSettings() {
    // Settings common to both grids are checked here. Neither can be edited, a click selects a
    // whole row, and columns keep their order, so the column numbers used by the other tests stay
    // valid.
    for (QTableView* grid : {F().cxGrid_RpOne, F().cxGrid_RpTwo}) {
      QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
      QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
      // Report N1's first column, always empty, is narrow and fixed; the
      // other columns share the width.
      QCOMPARE(grid->horizontalHeader()->sectionResizeMode(0),
               grid == F().cxGrid_RpOne ? QHeaderView::Fixed : QHeaderView::Stretch);
      QCOMPARE(grid->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
      QVERIFY(!grid->horizontalHeader()->sectionsMovable());
    }
    QVERIFY(!F().cxGrid_RpOne->isSortingEnabled());
    QVERIFY(F().cxGrid_RpTwo->isSortingEnabled());
    QCOMPARE(F().cxGrid_RpTwo->horizontalHeader()->minimumSectionSize(), 64);
    QCOMPARE(F().GridLinesOf(F().cxGrid_RpOne), tarnik::app::glHorizontal);
    QCOMPARE(F().GridLinesOf(F().cxGrid_RpTwo), tarnik::app::glBoth);
    QVERIFY(F().HeaderShown(F().cxGrid_RpOne));
    QVERIFY(F().HeaderShown(F().cxGrid_RpTwo));
    // From here on one grid is changed and both are read back. The values for Report N1 must stay
    // as they were, which shows that lines and header are kept per grid and not shared.
    F().SetGridLines(F().cxGrid_RpTwo, tarnik::app::glVertical);
    F().SetHeaderShown(F().cxGrid_RpTwo, false);
    QCOMPARE(F().GridLinesOf(F().cxGrid_RpTwo), tarnik::app::glVertical);
    QCOMPARE(F().GridLinesOf(F().cxGrid_RpOne), tarnik::app::glHorizontal);
    QVERIFY(!F().HeaderShown(F().cxGrid_RpTwo));
    QVERIFY(F().HeaderShown(F().cxGrid_RpOne));
    // Report N2: centred cells and captions.
    QCOMPARE(F().RpTwoModel->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignCenter));
    // Every Report N2 column shares the width and cannot be resized by the user.
    QHeaderView* two = F().cxGrid_RpTwo->horizontalHeader();
    // A section in Stretch mode gets its width from the header, so neither the user nor a call to
    // resizeSection can change it. The count is checked first, so that a column added later is
    // noticed.
    QCOMPARE(two->count(), 11);
    for (int column = 0; column < two->count(); ++column)
      QCOMPARE(two->sectionResizeMode(column), QHeaderView::Stretch);
    // Only Report N2 offers filters from its header.
    QCOMPARE(two->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(F().cxGrid_RpOne->horizontalHeader()->contextMenuPolicy() != Qt::CustomContextMenu);
    // An image is needed before cell alignment can be asked for: row 0 of Report N2 does not exist
    // until a block has been decoded.
    OpenFile(SaveImage("good.512", GoodImage(2)));
    QCOMPARE(F().cxGrid_RpTwo->model()->index(0, 5).data(Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignCenter));
    QVERIFY(!(
        Qt::Alignment(F().cxGrid_RpOne->model()->index(4, 2).data(Qt::TextAlignmentRole).toInt()) &
        Qt::AlignHCenter));
  }

  // ---- Command states through the decoding --------------------------------------

  void GoodOpenSwitchesEveryCommandOn() {
    const QString path = SaveImage("good.512", GoodImage(40));
    // OpenFile returns after Update has run to its end, so the checks below see the finished state
    // and need no waiting.
    OpenFile(path);
    QVERIFY(prompts_->messages.empty());
    // The abort is left out of this list and checked separately: it is the one command that must
    // be off again once the build is over.
    for (const Command* c : {&kReadKey, &kOpenFile, &kPortChoice, &kSaveImage, &kExport, &kHeader,
                             &kGridLines, &kReportData, &kViewOne, &kViewTwo})
      ExpectCommand(*c, true);
    ExpectCommand(kAbort, false);
    // The caption is one blank followed by the absolute path of the image.
    QCOMPARE(F().windowTitle(), " " + QFileInfo(path).absoluteFilePath());
    QVERIFY(!F().cxPageControl_WorkSpace->isHidden());
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpTwo);
    QVERIFY(!F().cxPageControl_WorkSpace->isTabVisible(0));
    QVERIFY(F().cxPageControl_WorkSpace->isTabVisible(1));
    QVERIFY(F().cxPageControl_WorkSpace->isTabVisible(2));
    QVERIFY(F().dxBarButton_VRpTwo->isChecked());
    QVERIFY(!F().dxBarButton_VRpOne->isChecked());
    QCOMPARE(F().RpTwoModel->rowCount(), 40);
    // The model counts rows from 0 and the blocks are numbered from 1 with four digits, so row 39
    // shows 0040. Report N1 shows the number of blocks in the same form in its row 7.
    QCOMPARE(Cell(F().RpTwoModel, 39, 0), U("0040"));
    QCOMPARE(Cell(F().RpOneModel, 7, 2), U("0040"));
    QCOMPARE(F().dxBarStatic_NmPrc->text(), U(" Формирование отчета 2: "));
    // The range ends at the number of blocks, which is why a complete build leaves the bar at 40.
    QCOMPARE(F().dxBarProgressItem_Com->maximum(), 40);
    // The whole range done: all 40 blocks listed.
    QCOMPARE(F().dxBarProgressItem_Com->value(), 40);
  }

  void StateWhileReportTwoIsListed() {
    // Look at the commands from inside the build's event processing.
    const QString path = SaveImage("good.512", GoodImage(20));
    // Set from inside the callback. A check that fails there returns only from the lambda, and a
    // callback that never ran would check nothing at all, so the flag is verified after the build.
    bool looked = false;
    // A zero timer fires at the next event processing. OpenFile is called before control returns
    // to the event loop, so that is the processing done by the build itself, at a moment when
    // Report N2 is still being listed.
    QTimer::singleShot(0, &F(), [&] {
      looked = true;
      for (const Command* c : {&kPortChoice, &kSaveImage, &kExport, &kHeader, &kGridLines,
                               &kReportData, &kViewOne, &kAbort})
        ExpectCommand(*c, true);
      // Loading is off so that a second decoding cannot start within the first, and the view item
      // of Report N2 is off because its tab is still hidden at this point.
      for (const Command* c : {&kReadKey, &kOpenFile, &kViewTwo}) ExpectCommand(*c, false);
      // Report N1 is complete before the listing of Report N2 starts, so it is the page in front
      // meanwhile; the finished build then changes to Report N2.
      QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpOne);
      QVERIFY(!F().cxPageControl_WorkSpace->isTabVisible(2));
      // A hidden tab does not disable its page: the grids stay usable.
      QVERIFY(F().cxGrid_RpOne->isEnabled());
      QVERIFY(F().cxGrid_RpTwo->isEnabled());
      QVERIFY(F().Busy());
    });
    OpenFile(path);
    QVERIFY(looked);
    QVERIFY(!F().Busy());
  }

  void RejectedImageAfterAGoodOneKeepsTheReports() {
    OpenFile(SaveImage("good.512", GoodImage(12)));
    // A value of Report N1 is kept from before, so that it can be shown below that the rejected
    // image did not overwrite the report.
    const QString first_kp = Cell(F().RpOneModel, 3, 2);
    const QString bad = SaveImage("bad.512", BadImage());
    OpenFile(bad);
    QCOMPARE(prompts_->messages.size(), std::size_t(1));
    QCOMPARE(prompts_->messages[0].text, U("Файл не верный !"));
    QCOMPARE(prompts_->messages[0].caption, U("Внимание!"));
    QCOMPARE(prompts_->messages[0].icon, MessageIcon::kInformation);
    // After a rejection another key can be read and the image saved, but the commands that work on
    // reports are off, although the reports remain visible.
    for (const Command* c : {&kReadKey, &kOpenFile, &kPortChoice, &kSaveImage})
      ExpectCommand(*c, true);
    for (const Command* c :
         {&kExport, &kHeader, &kGridLines, &kReportData, &kViewOne, &kViewTwo, &kAbort})
      ExpectCommand(*c, false);
    // The first reports stay on screen, their tabs can still be clicked.
    QCOMPARE(F().RpTwoModel->rowCount(), 12);
    QCOMPARE(Cell(F().RpOneModel, 3, 2), first_kp);
    QVERIFY(!F().cxPageControl_WorkSpace->isHidden());
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpTwo);
    QVERIFY(F().cxPageControl_WorkSpace->isTabVisible(1));
    // The caption names the image the reports show.
    QCOMPARE(F().windowTitle(), " " + QFileInfo(dir_->filePath("good.512")).absoluteFilePath());
    // Selecting the tab still works while the view commands are off. The check mark follows the
    // page and does not depend on the item being enabled.
    F().cxPageControl_WorkSpace->tabBar()->setCurrentIndex(1);
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpOne);
    QVERIFY(F().dxBarButton_VRpOne->isChecked());
  }

  // Inside Update (here: while its rejection box is open) the open command has
  // already switched its commands: the loading ones and the report ones off,
  // the save command on, the caption set, the port choice untouched.
  void OpenSwitchesCommandsBeforeUpdate() {
    OpenFile(SaveImage("good.512", GoodImage(6)));
    const QString bad = SaveImage("bad.512", BadImage());
    bool looked = false;
    // The scripted box calls this function at the point where a real box would be open, so the
    // commands are seen halfway through Update and before their final switching.
    prompts_->on_message = [&](const auto&) {
      looked = true;
      for (const Command* c : {&kReadKey, &kOpenFile, &kExport, &kHeader, &kGridLines, &kReportData,
                               &kViewOne, &kViewTwo, &kAbort})
        ExpectCommand(*c, false);
      ExpectCommand(kSaveImage, true);
      ExpectCommand(kPortChoice, true);
      // Here the caption names the rejected file. It goes back to the image the reports show after
      // the rejection, as RejectedImageAfterAGoodOneKeepsTheReports checks.
      QCOMPARE(F().windowTitle(), " " + QFileInfo(bad).absoluteFilePath());
    };
    OpenFile(bad);
    // The function captures local variables by reference, so it must not remain in the prompts
    // when this test returns.
    prompts_->on_message = nullptr;
    QVERIFY(looked);
  }

  void RejectedFirstImageLeavesTheAreaHidden() {
    // An empty file can be opened without an error and loads as 65536 bytes of 0xFF, as
    // LoadedBytes shows. It is the decoder that turns it down, hence this message and not the one
    // for a file that cannot be opened.
    OpenFile(SaveImage("empty.512", QByteArray()));
    QCOMPARE(prompts_->messages.size(), std::size_t(1));
    QCOMPARE(prompts_->messages[0].text, U("Файл не верный !"));
    QVERIFY(F().cxPageControl_WorkSpace->isHidden());
    // The loaded bytes can be saved although no report came of them.
    ExpectCommand(kSaveImage, true);
    ExpectCommand(kExport, false);
  }

  void SavedImageIsTheOneTheReportsShow_data() {
    QTest::addColumn<bool>("good_first");
    QTest::addColumn<bool>("saved_first");
    QTest::newRow("rejected after a good one") << true << false;
    QTest::newRow("rejected after a good one saved") << true << true;
    QTest::newRow("rejected with none before") << false << false;
  }

  // After "Файл не верный !" the reports still show the key before: "В файл",
  // the fingerprint and the caption stay with that key, so that what is saved
  // is what is on screen.  With no key on screen the rejected bytes are saved
  // as they are.
  void SavedImageIsTheOneTheReportsShow() {
    QFETCH(bool, good_first);
    QFETCH(bool, saved_first);
    const KeyImage good = GoodImage(12);
    const KeyImage bad = BadImage();
    // Holds the caption the window should have so far: the program title at first, then the path
    // of the opened image, then the path of its saved copy.
    QString shown_caption = U("  Дешифратор v.11");
    if (good_first) {
      OpenFile(SaveImage("good.512", good));
      shown_caption = " " + dir_->filePath("good.512");
    }
    if (saved_first) {
      prompts_->AnswerWith(dir_->filePath("copy"));
      F().dxBarLargeButton_TFile->trigger();
      shown_caption = " " + dir_->filePath("copy.512");
    }
    // Taken before the rejected image is opened. With no report on screen this is the value for
    // "no report", and it has to stay the same in that case too.
    const std::string fingerprint = F().ReportsFingerprint();
    const QString bad_path = SaveImage("bad.512", bad);
    OpenFile(bad_path);
    QCOMPARE(prompts_->messages.size(), std::size_t(1));
    QCOMPARE(prompts_->messages[0].text, U("Файл не верный !"));
    // With reports on screen the caption returns to what it was, including the name of a saved
    // copy. Without them it names the rejected file, because those are the bytes that a save would
    // write.
    QCOMPARE(F().windowTitle(), good_first ? shown_caption : " " + bad_path);
    QCOMPARE(F().ReportsFingerprint(), fingerprint);
    prompts_->AnswerWith(dir_->filePath("saved"));
    F().dxBarLargeButton_TFile->trigger();
    // Traced for "rejected after a good one": opening good.512 and then bad.512 leaves the reports
    // of the good image, so saved.512 must equal the good bytes. In the row without a good image
    // it equals the rejected ones.
    QCOMPARE(ReadFile(dir_->filePath("saved.512")), BytesOf(good_first ? good : bad));
    QCOMPARE(F().windowTitle(), " " + dir_->filePath("saved.512"));
  }

  void AbortDuringTheBuild() {
    // The first build runs to its end and leaves 300 rows. Fewer rows after the second one then
    // show that the old rows were removed and not just added to.
    OpenFile(SaveImage("good.512", GoodImage(300)));
    QCOMPARE(F().RpTwoModel->rowCount(), 300);
    // A click on " Прервать " queued while block 5 is listed is handled when
    // the pending events of block 6 are processed: 7 rows stay.
    QMetaObject::Connection hook =
        connect(F().dxBarProgressItem_Com, &QProgressBar::valueChanged, &F(), [&](int value) {
          // The click is queued instead of made directly. A direct click would act inside the
          // progress bar's signal, whereas the queued one arrives when the build next processes
          // events, as a user's click does, and gives a fixed row count.
          if (value == 5)
            QMetaObject::invokeMethod(F().dxBarButton_BrPrcButton, &QToolButton::click,
                                      Qt::QueuedConnection);
        });
    OpenFile(SaveImage("second.512", GoodImage(300)));
    // Without this a later build in the same window would be cut off at block 5 as well.
    disconnect(hook);
    QCOMPARE(F().RpTwoModel->rowCount(), 7);
    // The rows that stay are the first seven, 0001 to 0007, in order: an abort cuts the list short
    // and does not disturb what is already in it.
    for (int row = 0; row < 7; ++row)
      QCOMPARE(Cell(F().RpTwoModel, row, 0), QStringLiteral("%1").arg(row + 1, 4, 10, QChar('0')));
    QVERIFY(prompts_->messages.empty());
    ExpectCommand(kAbort, false);
    // An aborted build ends in the same command states as a complete one, so the partial report
    // can be viewed, exported and its image saved.
    for (const Command* c : {&kReadKey, &kOpenFile, &kViewTwo, &kSaveImage, &kExport})
      ExpectCommand(*c, true);
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpTwo);
    QVERIFY(F().dxBarButton_VRpTwo->isChecked());
  }

  void EscapePressesAbortWhileItIsOn() {
    QVERIFY(ShowActive());
    bool pressed = false;
    // The key has to arrive while the build runs, because the shortcut is dead as long as the
    // abort action is disabled. Pressed after OpenFile it would do nothing.
    QTimer::singleShot(0, &F(), [&] {
      pressed = true;
      QTest::keyClick(&F(), Qt::Key_Escape);
    });
    OpenFile(SaveImage("good.512", GoodImage(500)));
    QVERIFY(pressed);
    // The exact number of rows is left open, since it depends on the point at which the key is
    // handled. The report must be shorter than the image, yet not empty.
    QVERIFY(F().RpTwoModel->rowCount() < 500);
    QVERIFY(F().RpTwoModel->rowCount() >= 1);
    ExpectCommand(kAbort, false);
  }

  void SaveWhileTheBuildRuns() {
    // The save command is on during the build and saves the image being decoded.
    const KeyImage image = GoodImage(50);
    const QString target = dir_->filePath("during");
    // The answer for the save dialog is given inside the callback and not before OpenFile, because
    // opening shows a dialog of its own that takes an answer first.
    QTimer::singleShot(0, &F(), [&] {
      prompts_->AnswerWith(target);
      F().dxBarLargeButton_TFile->trigger();
    });
    OpenFile(SaveImage("good.512", image));
    QCOMPARE(ReadFile(target + ".512"), BytesOf(image));
    QCOMPARE(F().RpTwoModel->rowCount(), 50);
    // The save happened in the middle of the build, and the rest of the build must not put the
    // name of the opened file back into the caption.
    QCOMPARE(F().windowTitle(), " " + target + ".512");
  }

  void CloseDuringTheBuildEndsCleanly_data() {
    QTest::addColumn<bool>("by_exit");
    QTest::newRow("Exit") << true;
    QTest::newRow("close box") << false;
  }

  void CloseDuringTheBuildEndsCleanly() {
    QFETCH(bool, by_exit);
    F().show();
    // Connected before the close is requested, so that a signal sent too early, from within the
    // build, is counted as well.
    QSignalSpy closed(&F(), &TForm_Main::MainWindowClosed);
    QTimer::singleShot(0, &F(), [&] {
      if (by_exit) {
        F().dxBarButton_Exit->trigger();
      } else {
        // What the window system's close box sends.
        QCloseEvent event;
        // The event is sent directly so that its accepted flag can be read afterwards. Not
        // accepted means the window has refused to close for the moment and remembers the request.
        QCoreApplication::sendEvent(&F(), &event);
        QVERIFY(!event.isAccepted());
      }
      // Still on Update's stack: the window stays until the build has returned.
      QVERIFY(F().isVisible());
      // The request is held as pending until the build unwinds. The abort is off from then on, as
      // the build is already being stopped and a second request would have no use.
      QVERIFY(F().ClosePending());
      QVERIFY(!F().dxBarButton_BrPrc->isEnabled());
    });
    // With 2000 blocks the build is long enough for the request to arrive before the last one, so
    // a row count below 2000 shows that it was cut short.
    OpenFile(SaveImage("good.512", GoodImage(2000)));
    QVERIFY(F().RpTwoModel->rowCount() < 2000);
    // OpenFile has returned and the signal is still not sent: the real closing is left to the
    // event loop, which first runs inside the retrying check on the next line.
    QCOMPARE(closed.count(), 0);
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!F().isVisible());
  }

  void CloseWhenIdleClosesAtOnce() {
    F().show();
    QSignalSpy closed(&F(), &TForm_Main::MainWindowClosed);
    // With no build running, close() is accepted and the signal is sent before the call returns,
    // so no waiting is needed.
    QVERIFY(F().close());
    QCOMPARE(closed.count(), 1);
  }

  // ---- View, port and toolbar handlers ---------------------------------------------

  void ViewItemsFollowTheActiveTab() {
    OpenFile(SaveImage("good.512", GoodImage(3)));
    // Opening leaves Report N2 in front, so this trigger is a real change of page. The two view
    // items exclude each other, and each test below looks at both.
    F().dxBarButton_VRpOne->trigger();
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpOne);
    QVERIFY(F().dxBarButton_VRpOne->isChecked());
    QVERIFY(!F().dxBarButton_VRpTwo->isChecked());
    // Clicking the checked item again leaves it checked.
    F().dxBarButton_VRpOne->trigger();
    QVERIFY(F().dxBarButton_VRpOne->isChecked());
    F().dxBarButton_VRpTwo->trigger();
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpTwo);
    QVERIFY(!F().dxBarButton_VRpOne->isChecked());
    QVERIFY(F().dxBarButton_VRpTwo->isChecked());
    // A click on a tab.
    F().show();
    // Tab positions are known once the window has been laid out, which is why it is shown before a
    // click is aimed at the middle of tab 1.
    QTabBar* bar = F().cxPageControl_WorkSpace->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpOne);
    QVERIFY(F().dxBarButton_VRpOne->isChecked());
    QVERIFY(!F().dxBarButton_VRpTwo->isChecked());
  }

  // The empty page's tab is hidden; no key or wheel on the tabs may bring it
  // to the front, and the checked view item keeps naming the shown report.
  void EmptyPageIsNeverOffered_data() {
    // Each gesture would reach the empty page if its tab took part in the navigation. The number
    // selects the branch of the switch in the test.
    QTest::addColumn<int>("gesture");
    QTest::newRow("Left on the tab bar") << 0;
    QTest::newRow("Home on the tab bar") << 1;
    QTest::newRow("Ctrl+Shift+Tab") << 2;
    QTest::newRow("Ctrl+Tab twice") << 3;
    QTest::newRow("wheel over the tabs") << 4;
  }

  void EmptyPageIsNeverOffered() {
    QFETCH(int, gesture);
    OpenFile(SaveImage("good.512", GoodImage(3)));
    F().show();
    QVERIFY(QTest::qWaitForWindowExposed(&F()));
    // Starts from Report N1 because it is the direct neighbour of the hidden tab 0. Left, Home,
    // Ctrl+Shift+Tab and a wheel turn upwards all lead towards that tab.
    F().dxBarButton_VRpOne->trigger();
    QTabWidget* pages = F().cxPageControl_WorkSpace;
    QTabBar* bar = pages->tabBar();
    switch (gesture) {
      case 0:
        QTest::keyClick(bar, Qt::Key_Left);
        break;
      case 1:
        QTest::keyClick(bar, Qt::Key_Home);
        break;
      case 2:
        // Shift+Tab reaches a widget as Key_Backtab, so that key is sent here and not Key_Tab with
        // the shift modifier.
        QTest::keyClick(pages, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        break;
      case 3:
        // From page 1 the first press goes to page 2, and the second wraps round past the end,
        // where the hidden page 0 would be next.
        QTest::keyClick(pages, Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyClick(pages, Qt::Key_Tab, Qt::ControlModifier);
        break;
      default: {
        const QPoint at = bar->tabRect(1).center();
        // An angle delta of 120 is one notch of a common wheel, and positive means away from the
        // user, which selects the previous tab.
        QWheelEvent wheel(at, bar->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(bar, &wheel);
        break;
      }
    }
    // Which report ends up in front is left open. What must hold is that it is not the empty page
    // and that the two check marks agree with it.
    QVERIFY(pages->currentWidget() != F().cxTabSheet_AddInf);
    QCOMPARE(F().dxBarButton_VRpOne->isChecked(), pages->currentWidget() == F().cxTabSheet_RpOne);
    QCOMPARE(F().dxBarButton_VRpTwo->isChecked(), pages->currentWidget() == F().cxTabSheet_RpTwo);
  }

  void PortItemsStayInStep_data() {
    QTest::addColumn<bool>("from_menu");
    QTest::addColumn<int>("index");
    // "COM1 again" triggers the item that is already checked. It must stay checked, where an
    // ordinary check item would be switched off by a second trigger.
    QTest::newRow("menu COM3") << true << 2;
    QTest::newRow("menu COM1 again") << true << 0;
    QTest::newRow("menu COM4") << true << 3;
    QTest::newRow("list COM2") << false << 1;
    QTest::newRow("list COM4") << false << 3;
  }

  void PortItemsStayInStep() {
    QFETCH(bool, from_menu);
    QFETCH(int, index);
    // Same order as the entries of the combo box, so one index serves both: 2 is COM3 in the menu
    // and in the list.
    QAction* items[] = {F().dxBarButton_Com1, F().dxBarButton_Com2, F().dxBarButton_Com3,
                        F().dxBarButton_Com4};
    if (from_menu)
      items[index]->trigger();
    else
      F().dxBarCombo_Com->setCurrentIndex(index);
    QCOMPARE(F().dxBarCombo_Com->currentIndex(), index);
    QCOMPARE(F().dxBarCombo_Com->currentText(), QStringLiteral("COM%1").arg(index + 1));
    // Checks all four items, so that an old check mark that was not removed is found as well as a
    // missing new one.
    for (int i = 0; i < 4; ++i) QCOMPARE(items[i]->isChecked(), i == index);
  }

  void ToolbarToggleHidesOnlyTheToolbar() {
    F().show();
    QVERIFY(QTest::qWaitForWindowExposed(&F()));
    // The item starts checked, so the first trigger hides the toolbar and the second shows it
    // again. The window has to be on screen, because isVisible is false for the children of a
    // hidden window.
    F().dxBarButton_ToolBar->trigger();
    QVERIFY(!F().dxBarButton_ToolBar->isChecked());
    QVERIFY(!F().Tool_Bar->isVisible());
    QVERIFY(F().Main_Menu->isVisible());
    QVERIFY(F().Status_Bar->isVisible());
    F().dxBarButton_ToolBar->trigger();
    QVERIFY(F().dxBarButton_ToolBar->isChecked());
    QVERIFY(F().Tool_Bar->isVisible());
    QVERIFY(F().Status_Bar->isVisible());
  }

  void AboutShowsTheDialog() {
    TForm_About about(&F());
    // The window uses this pointer to find the dialog. It is pointed at a local object here, so it
    // is set back to null before that object is destroyed.
    F().Form_About = &about;
    bool shown = false;
    // The handler does not return while the dialog is open. The timer runs in the dialog's own
    // event loop and is the only place from which it can be examined.
    QTimer::singleShot(0, &about, [&] {
      shown = about.isVisible();
      QCOMPARE(about.cxLabel1->text(), U("Дешифратор для 'ТАРНИК-9'"));
      QCOMPARE(about.size(), QSize(178, 119));
      // Without this click the dialog would stay open and the handler below would never return.
      about.cxButton1->click();
    });
    F().dxBarButton_AboutClick();
    QVERIFY(shown);
    QVERIFY(!about.isVisible());
    F().Form_About = nullptr;
  }

  // Borderless, 178 x 119, centred on the main window wherever that stands.
  void AboutIsBorderlessAndCentredOnTheWindow() {
    // The window is moved off the middle of the screen, so that a dialog centred on the screen and
    // one centred on the window can be told apart.
    F().resize(700, 500);
    F().move(150, 90);
    F().show();
    QVERIFY(QTest::qWaitForWindowExposed(&F()));
    TForm_About about(&F());
    F().Form_About = &about;
    QPoint about_centre;
    QRect about_rect;
    QTimer::singleShot(0, &about, [&] {
      // Read while the dialog is visible and compared after it has closed, as a position taken
      // later need not be the one it was shown at.
      about_centre = about.frameGeometry().center();
      about_rect = about.geometry();
      about.cxButton1->click();
    });
    F().dxBarButton_About->trigger();
    F().Form_About = nullptr;
    QVERIFY(about.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(about_rect.size(), QSize(178, 119));
    const QPoint centre = F().frameGeometry().center();
    // The distance is the sum of both axes. Integer centres can differ by one pixel on each, hence
    // 2.
    QVERIFY2((about_centre - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2 vs %3,%4")
                            .arg(about_centre.x())
                            .arg(about_centre.y())
                            .arg(centre.x())
                            .arg(centre.y())));
    QCOMPARE(about.cxButton1->objectName(), QStringLiteral("cxButton1"));
    QCOMPARE(about.cxButton1->text(), QStringLiteral("OK"));
  }

  // ---- Report N2 sorting and filtering ---------------------------------------------

  void ReportTwoSortsAndFiltersByColumn() {
    OpenFile(SaveImage("good.512", GoodImage(30)));
    // The grid's model is the filtering proxy, so row 0 is the first visible row and rowCount
    // counts the rows that pass the filter.
    QAbstractItemModel* view_model = F().cxGrid_RpTwo->model();
    QCOMPARE(Cell(view_model, 0, 0), U("0001"));
    F().cxGrid_RpTwo->sortByColumn(0, Qt::DescendingOrder);
    QCOMPARE(Cell(view_model, 0, 0), U("0030"));
    F().cxGrid_RpTwo->sortByColumn(0, Qt::AscendingOrder);
    // Column 6 "Датчик": a fault on every third block (10 of 30).
    const QStringList values = F().RpTwoProxy->DistinctValues(6);
    QCOMPARE(values, (QStringList{U("Норма "), U("Ошибка")}));
    // Of 30 blocks every third has the fault text, so 10 rows remain. The filter line then has to
    // name the column and show "10 из 30".
    F().RpTwoProxy->SetColumnFilter(6, U("Ошибка"));
    QCOMPARE(view_model->rowCount(), 10);
    QVERIFY(!F().Panel_RpTwoFilter->isHidden());
    QVERIFY(F().Label_RpTwoFilter->text().contains(U("Датчик")));
    QVERIFY(F().Label_RpTwoFilter->text().contains(U("10 из 30")));
    // The command of the filter panel has to remove the filter and hide the panel, so that the
    // panel is visible exactly while rows are held back here.
    F().Action_ClearRpTwoFilter->trigger();
    QCOMPARE(view_model->rowCount(), 30);
    QVERIFY(F().Panel_RpTwoFilter->isHidden());
  }

  // The filter line counts the rows of the report on screen, also after a new
  // decoding has replaced them.
  void FilterLineFollowsANewDecoding() {
    OpenFile(SaveImage("a.512", GoodImage(30)));
    F().RpTwoProxy->SetColumnFilter(6, U("Ошибка"));  // every third block
    QVERIFY(F().Label_RpTwoFilter->text().contains(U("(10 из 30)")));
    // The filter stays set across a decoding. Of the 9 new blocks 3 match, so the grid shows 3
    // rows and the line must count both numbers again.
    OpenFile(SaveImage("b.512", GoodImage(9)));
    QCOMPARE(F().cxGrid_RpTwo->model()->rowCount(), 3);
    QVERIFY2(F().Label_RpTwoFilter->text().contains(U("(3 из 9)")),
             qPrintable(F().Label_RpTwoFilter->text()));
  }

  void HeaderContextMenuOffersAllAndTheValues() {
    OpenFile(SaveImage("good.512", GoodImage(9)));
    F().show();
    QHeaderView* header = F().cxGrid_RpTwo->horizontalHeader();
    QStringList offered;
    // The menu runs its own event loop, so the timer fires while it is open and the signal emitted
    // below returns after it has been closed.
    QTimer::singleShot(0, &F(), [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QVERIFY(menu != nullptr);
      // Separators are skipped, leaving the entry for all rows followed by the distinct values of
      // the column.
      for (QAction* a : menu->actions())
        if (!a->isSeparator()) offered << a->text();
      // Column 3 "Г": "1" for the blocks with load data, "-" for the others.
      for (QAction* a : menu->actions())
        if (a->text() == "1") a->trigger();
      // Triggering an action from code does not close its menu, so it is closed here; otherwise
      // the emit below would not return.
      menu->close();
    });
    // The position is the middle of column 3 in the header's own coordinates; the handler works
    // out the column from it.
    const int x = header->sectionViewportPosition(3) + header->sectionSize(3) / 2;
    emit header->customContextMenuRequested(QPoint(x, header->height() / 2));
    QCOMPARE(offered, (QStringList{U("(Все)"), U("-"), U("1")}));
    QCOMPARE(F().cxGrid_RpTwo->model()->rowCount(), 5);  // blocks 1, 3, 5, 7, 9 carry load data
  }

  // ---- Key image files ---------------------------------------------------------------

  void OpenDialogSettingsAndLastNameOffered() {
    const QString path = SaveImage("good.512", GoodImage(1));
    OpenFile(path);
    prompts_->AnswerCancel();
    F().dxBarButton_FFile->trigger();
    // OpenFile has asked once and the cancelled command once, which gives the two entries compared
    // below.
    QCOMPARE(prompts_->dialogs.size(), std::size_t(2));
    for (const auto& d : prompts_->dialogs) {
      QVERIFY(!d.save);
      QCOMPARE(d.title, U(" Открытие файла ключа"));
      QCOMPARE(d.filter, U("образ ключа (*.512)"));
    }
    QCOMPARE(prompts_->dialogs[0].file_name, QString());
    // The path opened last is offered again. Before the first opening the name is empty.
    QCOMPARE(prompts_->dialogs[1].file_name, path);
  }

  void LoadedBytes_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("image");
    QByteArray hundred(100, '\0');
    for (int i = 0; i < 100; ++i) hundred[i] = static_cast<char>(i);
    // A short file is filled up with 0xFF: bytes 0 to 99 keep their values 0 to 99, and the
    // remaining 65436 become 0xFF.
    QTest::newRow("100 bytes") << hundred << (hundred + QByteArray(65536 - 100, char(0xFF)));
    QByteArray big(70000, '\0');
    // A changing pattern, 3, 10, 17 and so on in the low byte, so that a file read from the wrong
    // place gives a different image. Of the 70000 bytes the first 65536 are kept.
    for (int i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
    QTest::newRow("70000 bytes") << big << big.left(65536);
    QByteArray controls(65536, '\0');
    const char specials[] = {0x0D, 0x0A, 0x1A, 0x00, 0x0A, 0x0D};
    // Line ends, 0x1A and zero are the bytes that a text-mode read or a string function would
    // convert, drop or stop at. The image must come back unchanged.
    for (int i = 0; i < controls.size(); ++i) controls[i] = specials[i % 6];
    controls[1] = char(0xAA);
    controls[2] = char(0x55);
    controls[3] = char(0x0B);
    controls[102] = 0;
    controls[103] = 0;
    QTest::newRow("0D 0A 1A 00") << controls << controls;
    QTest::newRow("empty") << QByteArray() << QByteArray(65536, char(0xFF));
  }

  void LoadedBytes() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, image);
    const QString path = dir_->filePath("case.512");
    WriteFile(path, file);
    OpenFile(path);
    // The bytes in memory are compared whether or not the decoder accepts the image, since loading
    // comes before decoding.
    QCOMPARE(BytesOf(F().KeyImage), image);
    ExpectCommand(kSaveImage, true);
    QCOMPARE(F().windowTitle(), " " + path);
    // Saved again, the image is written byte for byte.
    prompts_->AnswerWith(dir_->filePath("out"));
    F().dxBarLargeButton_TFile->trigger();
    // The whole image is written and not the length that was read: the 100-byte file is saved as
    // 65536 bytes.
    QCOMPARE(ReadFile(dir_->filePath("out.512")), image);
  }

  void FileThatCannotBeOpenedChangesNothing() {
    OpenFile(SaveImage("good.512", GoodImage(4)));
    // A copy, so the comparison below is with the bytes as they were and not with the window's own
    // member.
    const KeyImage before = F().KeyImage;
    const QString caption = F().windowTitle();
    // Emptied so that the single message counted below can come only from the failed opening.
    prompts_->messages.clear();
    OpenFile(dir_->filePath("missing.512"));
    QCOMPARE(prompts_->messages.size(), std::size_t(1));
    QCOMPARE(prompts_->messages[0].text, U("Файл не удается открыть !"));
    QCOMPARE(prompts_->messages[0].caption, U("Ошибка!"));
    QCOMPARE(prompts_->messages[0].icon, MessageIcon::kError);
    // The failed opening is noticed before anything is replaced: image, caption and command states
    // are those of the earlier file.
    QVERIFY(F().KeyImage == before);
    QCOMPARE(F().windowTitle(), caption);
    for (const Command* c : {&kReadKey, &kOpenFile, &kSaveImage, &kExport, &kViewOne, &kViewTwo})
      ExpectCommand(*c, true);
  }

  void SaveDialogSettingsAndSuffix_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("preset name") << "Ключ-"
                                 << "Ключ-.512";
    // The suffix is added to whatever name was chosen, even one that already has it: "Ключ-15.512"
    // is written as "Ключ-15.512.512".
    QTest::newRow("name ending in .512") << "Ключ-15.512"
                                         << "Ключ-15.512.512";
    QTest::newRow("other name") << "a.bin"
                                << "a.bin.512";
  }

  void SaveDialogSettingsAndSuffix() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    const KeyImage image = GoodImage(2);
    OpenFile(SaveImage("good.512", image));
    // An existing file is replaced without a question.
    WriteFile(dir_->filePath(written), "old contents");
    prompts_->AnswerWith(dir_->filePath(chosen));
    F().dxBarButton_SaveFile->trigger();
    // The last entry is the save dialog, because the opening above has recorded its own dialog
    // before it.
    const auto& d = prompts_->dialogs.back();
    QVERIFY(d.save);
    QCOMPARE(d.title, U(" Сохранение образа ключа"));
    QCOMPARE(d.filter, U("образ ключа (*.512)"));
    // The save dialog offers this fixed beginning of a name and not the name of the opened file.
    QCOMPARE(d.file_name, U("Ключ-"));
    QCOMPARE(ReadFile(dir_->filePath(written)), BytesOf(image));
    QCOMPARE(F().windowTitle(), " " + dir_->filePath(written));
    QVERIFY(prompts_->messages.empty());
    // Saving switches no command.
    for (const Command* c : {&kReadKey, &kOpenFile, &kSaveImage, &kExport, &kViewTwo})
      ExpectCommand(*c, true);
    ExpectCommand(kAbort, false);
  }

  void SaveFailureKeepsCaptionAndExistingFile_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("blocked_by_folder");
    // Two ways to fail: the folder of the target is missing, or the name "k" becomes "k.512",
    // which the test has created as a folder.
    QTest::newRow("folder that does not exist") << "no/such/folder/k" << false;
    QTest::newRow("target is a folder") << "k" << true;
  }

  // A file marked read-only (no write permission for anyone) is not replaced:
  // the save fails with its message, the file and the caption stay.
  void ReadOnlyFileIsNotReplaced() {
    OpenFile(SaveImage("good.512", GoodImage(2)));
    const QString caption = F().windowTitle();
    const QString target = dir_->filePath("locked.512");
    WriteFile(target, "keep");
    // On Unix, renaming a new file over this one needs write permission for the folder only, so
    // the mark on the file alone does not prevent such a replacement.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    prompts_->AnswerWith(dir_->filePath("locked"));
    F().dxBarLargeButton_TFile->trigger();
    QCOMPARE(prompts_->messages.size(), std::size_t(1));
    QCOMPARE(prompts_->messages[0].text, U("Не удается создать файл !"));
    QCOMPARE(prompts_->messages[0].caption, U("Ошибка!"));
    QCOMPARE(ReadFile(target), QByteArray("keep"));
    QCOMPARE(F().windowTitle(), caption);
    // The listing is sorted by name and has just the two known files, so a temporary file left by
    // the failed save would appear here.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), (QStringList{"good.512", "locked.512"}));
  }

  void SaveFailureKeepsCaptionAndExistingFile() {
    QFETCH(QString, chosen);
    QFETCH(bool, blocked_by_folder);
    OpenFile(SaveImage("good.512", GoodImage(2)));
    const QString caption = F().windowTitle();
    if (blocked_by_folder) {
      // A folder in the target's place cannot be replaced: what it holds stays.
      QVERIFY(QDir(dir_->path()).mkdir("k.512"));
      // A file inside makes it possible to see that the folder was neither emptied nor replaced.
      WriteFile(dir_->filePath("k.512/inside"), "keep");
    }
    // Taken after the folder has been created, so that it belongs to the expected contents.
    const QStringList before =
        QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    prompts_->AnswerWith(dir_->filePath(chosen));
    F().dxBarLargeButton_TFile->trigger();
    QCOMPARE(prompts_->messages.size(), std::size_t(1));
    QCOMPARE(prompts_->messages[0].text, U("Не удается создать файл !"));
    QCOMPARE(prompts_->messages[0].caption, U("Ошибка!"));
    QCOMPARE(prompts_->messages[0].icon, MessageIcon::kError);
    QCOMPARE(F().windowTitle(), caption);
    // No temporary file is left behind.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    if (blocked_by_folder) QCOMPARE(ReadFile(dir_->filePath("k.512/inside")), QByteArray("keep"));
  }

  void CancelledDialogsChangeNothing() {
    OpenFile(SaveImage("good.512", GoodImage(5)));
    const KeyImage image = F().KeyImage;
    const QString caption = F().windowTitle();
    // Kept to show that a cancelled save creates no file, not even an empty one.
    const QStringList files = QDir(dir_->path()).entryList(QDir::Files);
    prompts_->AnswerCancel();
    F().dxBarLargeButton_FFile->trigger();
    prompts_->AnswerCancel();
    F().dxBarLargeButton_TFile->trigger();
    // One dialog from OpenFile and the two that were cancelled. This confirms that both commands
    // really asked and did not return early.
    QCOMPARE(prompts_->dialogs.size(), std::size_t(3));
    QVERIFY(prompts_->messages.empty());
    QVERIFY(F().KeyImage == image);
    QCOMPARE(F().windowTitle(), caption);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), files);
    for (const Command* c : {&kReadKey, &kOpenFile, &kSaveImage, &kExport, &kViewTwo})
      ExpectCommand(*c, true);
  }

  void CancelledOpenAtStartChangesNothing() {
    prompts_->AnswerCancel();
    F().dxBarLargeButton_FFile->trigger();
    QCOMPARE(F().windowTitle(), U("  Дешифратор v.11"));
    ExpectCommand(kSaveImage, false);
    ExpectCommand(kOpenFile, true);
    // Before any loading the image equals a default constructed one, and a cancelled dialog must
    // leave it so.
    QVERIFY(F().KeyImage == KeyImage());
  }

  // ---- Models under the tester -----------------------------------------------------

  void ModelsPassTheModelTester() {
    // A tester listens to its model and checks indices, row counts and parents at each change. In
    // this mode a violation fails the running test, so the steps below need few checks of their
    // own.
    QAbstractItemModelTester one(F().RpOneModel,
                                 QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester two(F().RpTwoModel,
                                 QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The proxy is tested along with its source, because it has to translate the source's row
    // changes into its own while a filter and a sort order are set.
    QAbstractItemModelTester proxy(F().RpTwoProxy,
                                   QAbstractItemModelTester::FailureReportingMode::QtTest);
    OpenFile(SaveImage("a.512", GoodImage(25)));
    // Leaves the blocks without load data, the even ones: 12 of 25. The next decoding then
    // replaces the rows under an active filter and a descending sort.
    F().RpTwoProxy->SetColumnFilter(3, "-");
    F().cxGrid_RpTwo->sortByColumn(1, Qt::DescendingOrder);
    OpenFile(SaveImage("b.512", GoodImage(7)));
    F().RpTwoProxy->ClearAllFilters();
    // An image with no blocks is still a valid one: the report is empty, but its tab is offered.
    OpenFile(SaveImage("c.512", GoodImage(0)));
    QCOMPARE(F().RpTwoModel->rowCount(), 0);
    QVERIFY(F().cxPageControl_WorkSpace->isTabVisible(2));
  }

  // ---- The exception box -----------------------------------------------------------

  // A key reading leaves the range 1..P; the next reading's position 0 then
  // shows the start of that range instead of keeping the old, full bar.
  void ProgressPositionStaysWithinTheRange() {
    // QProgressBar ignores a value outside its range, so the window has to bring it inside first.
    // With the range 1 to 10, position 0 becomes 1 and position 12 becomes 10.
    F().SetProgressRange(1, 10);
    F().SetProgressPosition(10);
    QCOMPARE(F().dxBarProgressItem_Com->value(), 10);
    F().SetProgressPosition(0);
    QCOMPARE(F().dxBarProgressItem_Com->value(), 1);
    F().SetProgressPosition(12);
    QCOMPARE(F().dxBarProgressItem_Com->value(), 10);
  }

  // A standard exception shows its message; anything else thrown, a Russian
  // text that says the error is unknown.
  void ExceptionLeavingAHandlerIsShown_data() {
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("text");
    QTest::newRow("std::exception") << true << QStringLiteral("Cannot write x.txt");
    QTest::newRow("other value") << false << U("Неизвестная ошибка");
  }

  void ExceptionLeavingAHandlerIsShown() {
    QFETCH(bool, standard);
    QFETCH(QString, text);
    // The box belongs to the application object and not to the window, so the cast needs the
    // TApplication that main creates.
    auto* app = qobject_cast<tarnik::app::TApplication*>(QCoreApplication::instance());
    QVERIFY(app != nullptr);
    // Separate prompts, so that the messages counted here cannot be mixed with those of the
    // window.
    ScriptedPrompts boxes;
    app->SetPrompts(&boxes);
    // The exception has to leave a slot called from the event loop, because that is where the
    // application catches it. Thrown directly in the test function it would not pass through
    // there.
    QTimer thrower;
    connect(&thrower, &QTimer::timeout, &thrower, [&] {
      // Stops before throwing, as nothing after the throw is run. A timer left running at interval
      // 0 would throw again and add further messages.
      thrower.stop();
      if (standard) throw std::runtime_error("Cannot write x.txt");
      throw 42;
    });
    thrower.start(0);
    QTRY_COMPARE(boxes.messages.size(), std::size_t(1));
    // The prompts are a local object, so the application must let go of them before this function
    // ends.
    app->SetPrompts(nullptr);
    QCOMPARE(boxes.messages[0].text, text);
    QCOMPARE(boxes.messages[0].icon, MessageIcon::kError);
    // The program goes on: the window still works.
    F().dxBarButton_Com2->trigger();
    // Choosing a port after the exception shows that events and handlers still work.
    QCOMPARE(F().dxBarCombo_Com->currentIndex(), 1);
  }

  // ---- The window's place in the process ------------------------------------

  // Each bar item names its control: the action it switches (or the combo box)
  // carries that objectName, and switching the item switches that control.
  void EveryBarItemSwitchesTheControlOfItsName() {
    // Goes through the whole enumeration by number, so an item added to it is tested without a
    // change here.
    for (std::size_t i = 0; i < tarnik::kBarItemCount; ++i) {
      const auto item = static_cast<BarItem>(i);
      const QString name = U(tarnik::BarItemName(item));
      QWidget* combo = item == BarItem::dxBarCombo_Com ? F().dxBarCombo_Com : nullptr;
      QAction* action = F().ActionOf(item);
      // An item has either an action or the combo box, never both and never neither. The next line
      // relies on this when it picks one of the two pointers.
      QVERIFY2((action != nullptr) != (combo != nullptr), qPrintable(name));
      QCOMPARE(action != nullptr ? action->objectName() : combo->objectName(), name);
      // On, off and on again gives a change in both directions whatever the start state was. The
      // control itself is read as well as IsEnabled, so that the two cannot drift apart.
      for (bool on : {true, false, true}) {
        F().SetEnabled(item, on);
        QCOMPARE(action != nullptr ? action->isEnabled() : combo->isEnabled(), on);
        QCOMPARE(F().IsEnabled(item), on);
      }
    }
  }

  // The window installs the serial layer's process-wide hooks and removes them
  // when it is destroyed: afterwards a port's box does not reach the prompts
  // it held (which their owner may destroy next), and a worker's hand-off is no
  // longer run from the event loop on the window's behalf.
  void TheWindowsHooksGoWithTheWindow() {
    // Destroys the window early. F() must not be used from here on, while prompts_ belongs to the
    // fixture and is still there to be looked at.
    form_.reset();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The variable maps COM3 to a path. This one does not exist in the new folder, so opening the
    // port is bound to fail.
    setenv("TARNIK_COM3", QFile::encodeName(dir.filePath(QStringLiteral("no-port"))).constData(),
           1);
    {
      TCommPort port;
      port.SetComNumber(3);
      port.SetOpen(true);
      QVERIFY(!port.Open());
    }
    // The failed opening would have been reported through the window's hook. With the hook removed
    // the message does not arrive here.
    QVERIFY(prompts_->messages.empty());

    // A pseudo terminal stands in for a serial line: the port opens one end and the test writes
    // into the other. O_NOCTTY keeps it from becoming the controlling terminal of the process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    char name[128] = {};
    // The steps have to be done in this order, and the name of the port's end is valid only if all
    // of them succeed.
    const bool pty = ::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
                     ::ptsname_r(master, name, sizeof name) == 0;
    setenv("TARNIK_COM3", name, 1);
    int received = 0;
    // Stays at -1 if the port could not be opened or written to, so the final comparison with 0
    // fails instead of passing without having tested anything.
    int from_the_event_loop = -1;
    {
      TCommPort port;
      // Counts the deliveries. The port calls it by way of the hand-off queue, which is what makes
      // it a measure of who runs that queue.
      port.OnDataReceived = [&received](TCommPort&, std::uint32_t) { ++received; };
      port.SetComNumber(3);
      port.SetOpen(pty);
      if (port.Open() && ::write(master, "ab", 2) == 2) {
        // The event loop runs for 300 ms with data waiting. If the window's hook were still
        // installed, the queued hand-off would be run in this time and the counter would rise.
        QTest::qWait(300);
        // Recorded before the queue is run by hand, so that the two kinds of delivery are kept
        // apart.
        from_the_event_loop = received;
        // The hand-off was queued all the same: the host runs the queue itself.
        for (int round = 0; round < 100 && received == 0; ++round)
          ProcessSynchronized(std::chrono::milliseconds(50));
      }
    }
    ::close(master);
    // The variable holds for the whole process, so it is removed before the checks below, which
    // may leave the function early.
    unsetenv("TARNIK_COM3");
    QCOMPARE(from_the_event_loop, 0);
    // The second half of the proof: after up to 100 rounds of running the queue the data did
    // arrive, so the 0 above means that the event loop left it alone and not that nothing was
    // sent.
    QVERIFY(received > 0);
  }
};

// Written out instead of using the Qt Test macro, because the exception test needs a TApplication
// as the application object.
int main(int argc, char** argv) {
  tarnik::app::TApplication app(argc, argv);
  // Set before the first window is created, since anything that Qt derives from the application
  // name would otherwise start with a different one.
  QCoreApplication::setApplicationName(QStringLiteral("tarnik-decoder"));
  // Declared after the application object, so it is destroyed before it; widgets must not outlive
  // the application.
  MainWindowTest test;
  // The return value is 0 if no test has failed, so it serves directly as the exit code.
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
