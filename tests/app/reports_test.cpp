// The Report N1 data dialog and the report commands of the main window: the
// dialog's layout, opening, accept and cancel; the grid lines cycle and the
// header toggle per report; the exports (text, workbook and HTML, CSV and
// JSON Lines from the menu) with their dialog settings, default names,
// extension rule, the key's identity, aborted builds and failed writes.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/Unit_EdRpOne.h"
#include "app/Unit_Main.h"
#include "app/application.h"
#include "app/grid/report_table_model.h"
#include "app_test_support.h"
#include "decoder/key_image.h"
#include "decoder/report_tables.h"
#include "export/report_format.h"
#include "scripted_prompts.h"
#include "window_fixture.h"

using tarnik::KeyImage;
using tarnik::KeyImageBuilder;
using tarnik::MessageIcon;
using tarnik::app::GridLines;
using tarnik::app::testing::BytesOf;
using tarnik::app::testing::GoodImage;
using tarnik::app::testing::ReadFile;
using tarnik::app::testing::U;

Q_DECLARE_METATYPE(tarnik::app::GridLines)

namespace {

// Splits at LF only. Text that ends in a line break gives one empty piece at the end, which is
// dropped: "a\nb\n" becomes two lines, not three. A CR before the break stays on its line, so the
// CSV test expects "\r" in the caption row.
QStringList Lines(const QString& path) {
  QStringList lines = QString::fromUtf8(ReadFile(path)).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  return lines;
}

// The focusable widgets of the dialog in focus order, starting at first.
QStringList FocusOrder(QWidget* first, int count) {
  // Walks Qt's focus chain, which is a ring holding the labels and the group box too. Testing the
  // TabFocus bit keeps just the widgets the Tab key can reach.
  QStringList names;
  QWidget* w = first;
  while (names.size() < count) {
    if (w->focusPolicy() & Qt::TabFocus) names.push_back(w->objectName());
    w = w->nextInFocusChain();
    // Back at the start the ring is exhausted. Without this stop, a dialog with fewer than count
    // focusable widgets would loop forever; with it the list comes back shorter and the comparison
    // fails.
    if (w == first) break;
  }
  return names;
}

enum class Face { kToolbar, kMenu };

}  // namespace

// QTest runs each private slot as a test, once for each row of the slot of the same name ending in
// _data, with init and cleanup around every run. The fixture supplies the window, the temporary
// folder and the scripted answers. A typical test opens a key image, triggers a command as the
// user would, then reads the grid models, the recorded dialogs or the written file.
class ReportsTest : public QObject, private tarnik::app::testing::WindowFixture {
  Q_OBJECT

 private:
  // Owned here, while the window holds just a plain pointer to it in Form_EdRpOne. It is built on
  // a reference to the window, so it must not outlive it.
  std::unique_ptr<TForm_EdRpOne> dialog_;

  TForm_EdRpOne& D() { return *dialog_; }

  // The block count is also the number of rows Report N2 gets. It goes into the file name, so a
  // test that opens 12 and then 40 blocks has two files, k12.512 and k40.512. The .512 ending is
  // what Exported() filters out.
  void OpenGoodImage(std::uint16_t blocks = 12) {
    OpenFile(SaveImage(QStringLiteral("k%1.512").arg(blocks), GoodImage(blocks)));
  }

  QString Cell(const tarnik::app::ReportTableModel* model, int row, int column) {
    return model->index(row, column).data().toString();
  }
  // Reads what the grid displays, through the model, and not the table behind it. Column 2 is the
  // value column of the Report N1 grid; row takes the kRow constants.
  QString RpOneValue(std::size_t row) { return Cell(F().RpOneModel, static_cast<int>(row), 2); }

  QWidget* Page() { return F().cxPageControl_WorkSpace->currentWidget(); }

  // Goes through the toolbar action, so the window's own handler fills, places and shows the
  // dialog.
  void OpenDialog() { F().dxBarLargeButton_EdRpOne->trigger(); }

  // Exports through one face of a command, with the dialog answered by path.
  void Export(QAction* face, const QString& path) {
    // The answer has to be in place first, because the file dialog is asked for while trigger() is
    // still running.
    prompts_->AnswerWith(path);
    face->trigger();
  }

  // Files in the temporary folder other than the key images.
  QStringList Exported() {
    // Folders are listed as well as files, so a folder created by mistake or a leftover beside the
    // target would show up in the comparison. Subfolders are not searched.
    QStringList names =
        QDir(dir_->path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    names.removeIf([](const QString& n) { return n.endsWith(QStringLiteral(".512")); });
    return names;
  }

 private slots:
  // A new window for every test and every data row, so grid settings, dialog texts and remembered
  // file names cannot pass from one to the next. The dialog must be attached before a test
  // triggers the edit command, and the window must be shown for the visibility and focus checks to
  // mean anything.
  void init() {
    QVERIFY(CreateWindow());
    dialog_ = std::make_unique<TForm_EdRpOne>(*form_);
    form_->Form_EdRpOne = dialog_.get();
    form_->show();
  }

  void cleanup() {
    // The dialog goes first because it refers to the window. The window follows at once, as its
    // Form_EdRpOne still holds the old address.
    dialog_.reset();
    DestroyWindow();
  }

  // ---- The dialog's shape -------------------------------------------------------

  void DialogStartsHiddenWithItsCaptionAndFrame() {
    QVERIFY(D().isHidden());
    QCOMPARE(D().objectName(), QStringLiteral("Form_EdRpOne"));
    QCOMPARE(D().windowTitle(), U("   Ввод данных отчета N1"));
    QCOMPARE(D().size(), QSize(445, 180));
    // Equal minimum and maximum sizes are what fix the dialog at 445 by 180.
    QCOMPARE(D().minimumSize(), QSize(445, 180));
    QCOMPARE(D().maximumSize(), QSize(445, 180));
    // Not modal, so the main window takes commands while the dialog is up;
    // MainWindowStaysUsableWhileTheDialogIsOpen relies on it.
    QVERIFY(!D().isModal());
    const Qt::WindowFlags flags = D().windowFlags();
    // With this hint Qt adds no title bar buttons of its own, and just the ones asked for would
    // appear. The next four checks make sure none was.
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QCOMPARE(D().cxGroupBox1->geometry(), QRect(0, 0, 445, 180));
  }

  void DialogControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QSize>("size");  // empty: the label's own size
    QTest::newRow("cxLabel1") << "cxLabel1" << U("Наименование крана, его номер:") << QPoint(16, 16)
                              << QSize();
    QTest::newRow("cxTextEdit1") << "cxTextEdit1" << QString() << QPoint(16, 40) << QSize(409, 21);
    QTest::newRow("cxLabel2") << "cxLabel2" << U("Подпись (ФИО):") << QPoint(16, 72) << QSize();
    QTest::newRow("cxTextEdit2") << "cxTextEdit2" << QString() << QPoint(16, 96) << QSize(409, 21);
    QTest::newRow("cxButton2") << "cxButton2" << U("Отменить изменения") << QPoint(16, 136)
                               << QSize(177, 25);
    QTest::newRow("cxButton1") << "cxButton1" << U("Принять изменения") << QPoint(248, 136)
                               << QSize(177, 25);
  }

  void DialogControls() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QPoint, position);
    QFETCH(QSize, size);
    // The search is by object name, so a control that was renamed fails here even if its look is
    // unchanged.
    QWidget* w = D().findChild<QWidget*>(name);
    QVERIFY(w != nullptr);
    QCOMPARE(w->parentWidget(), static_cast<QWidget*>(D().cxGroupBox1));
    QCOMPARE(w->pos(), position);
    // A default QSize is -1 by -1 and therefore not valid, which skips the check for the labels,
    // whose size depends on the font.
    if (size.isValid()) QCOMPARE(w->size(), size);
    // The line edits match neither cast, so their empty text column is not compared.
    if (auto* label = qobject_cast<QLabel*>(w)) QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QPushButton*>(w)) {
      QCOMPARE(button->text(), text);
      // Qt makes push buttons in a dialog auto-default unless told otherwise, and Enter would then
      // click one. EnterAndEscapePressNeitherButton checks the result with real keys.
      QVERIFY(!button->isDefault());
      QVERIFY(!button->autoDefault());
    }
  }

  void FocusOrderIsEditsThenAcceptThenCancel() {
    // The accept button comes before the cancel button in the Tab order although it stands to its
    // right, at x 248 against 16.
    QCOMPARE(FocusOrder(D().cxTextEdit1, 4),
             (QStringList{"cxTextEdit1", "cxTextEdit2", "cxButton1", "cxButton2"}));
  }

  // ---- Opening, accepting, cancelling ---------------------------------------------

  void OpeningAfterTheFirstDecodeShowsTheDefaults() {
    OpenGoodImage();
    OpenDialog();
    QVERIFY(D().isVisible());
    QCOMPARE(D().cxTextEdit1->text(), U("0289"));
    QCOMPARE(D().cxTextEdit2->text(), U("Сорокин С.С."));
    // Centred on the main window (within the frame's few pixels).
    QVERIFY((D().frameGeometry().center() - F().frameGeometry().center()).manhattanLength() <= 8);
  }

  void OpeningWhileReportTwoIsActiveSwitchesToReportOne() {
    OpenGoodImage();
    // A finished decode leaves Report N2 on screen. Without this check the switch below could pass
    // without anything having switched.
    QCOMPARE(Page(), F().cxTabSheet_RpTwo);
    F().dxBarButton_EdRpOne->trigger();  // the menu face
    QCOMPARE(Page(), F().cxTabSheet_RpOne);
    // The two view entries have to follow the page, so one turns on and the other off.
    QVERIFY(F().dxBarButton_VRpOne->isChecked());
    QVERIFY(!F().dxBarButton_VRpTwo->isChecked());
    QVERIFY(D().isVisible());
  }

  void AcceptShowsBothTextsInTheGridAndInATextExport() {
    OpenGoodImage();
    OpenDialog();
    D().cxTextEdit1->clear();
    // Markup characters and quotes must arrive in the grid and in the text file as typed, with no
    // escaping.
    QTest::keyClicks(D().cxTextEdit1,
                     QStringLiteral("<b>&\"x\""));  // typed (keyClicks is ASCII only)
    // Typing left the cursor at the end, so it goes to the start to put the Cyrillic part in
    // front. The argument false moves without selecting; with true the insert would replace the
    // typed text.
    D().cxTextEdit1->home(false);
    D().cxTextEdit1->insert(U("КС-4572 №17 "));
    // The spaces at both ends are deliberate: accept must not trim.
    D().cxTextEdit2->setText(U("  Иванов И.И.  "));
    QTest::mouseClick(D().cxButton1, Qt::LeftButton);
    QVERIFY(D().isHidden());
    QCOMPARE(RpOneValue(tarnik::kRowCrane), U("КС-4572 №17 <b>&\"x\""));
    QCOMPARE(RpOneValue(tarnik::kRowSignature), U("  Иванов И.И.  "));
    QCOMPARE(Page(), F().cxTabSheet_RpOne);

    Export(F().dxBarLargeButton_EText, dir_->filePath(QStringLiteral("n1")));
    const QStringList lines = Lines(dir_->filePath(QStringLiteral("n1.txt")));
    QCOMPARE(lines.size(), 37);
    QVERIFY2(lines[1 + tarnik::kRowCrane].endsWith(U("  КС-4572 №17 <b>&\"x\"")),
             qPrintable(lines[2]));
    QVERIFY2(lines[1 + tarnik::kRowSignature].endsWith(U("  Иванов И.И.  ")),
             qPrintable(lines[35]));
  }

  void CancelChangesNothingAndReopeningShowsTheTable() {
    OpenGoodImage();
    OpenDialog();
    D().cxTextEdit1->setText(U("другой кран"));
    D().cxTextEdit2->setText(U("другая подпись"));
    QTest::mouseClick(D().cxButton2, Qt::LeftButton);
    // Both edits held new text when cancel was clicked, so the two cells below show that nothing
    // was copied on the way out.
    QVERIFY(D().isHidden());
    QCOMPARE(RpOneValue(tarnik::kRowCrane), U("0289"));
    QCOMPARE(RpOneValue(tarnik::kRowSignature), U("Сорокин С.С."));
    // The edits are filled from the table on each opening. If they kept the cancelled text, a
    // later accept would bring it into the report.
    OpenDialog();
    QCOMPARE(D().cxTextEdit1->text(), U("0289"));
    QCOMPARE(D().cxTextEdit2->text(), U("Сорокин С.С."));
  }

  void OpeningAgainWhileOpenReloadsTheEdits() {
    OpenGoodImage();
    OpenDialog();
    D().cxTextEdit1->setText(U("набрано"));
    // The command is not ignored while the dialog is visible: it loads the edits again, and text
    // that was not accepted is lost.
    OpenDialog();
    QVERIFY(D().isVisible());
    QCOMPARE(D().cxTextEdit1->text(), U("0289"));
  }

  void EmptyTextsEmptyTheCells() {
    OpenGoodImage();
    OpenDialog();
    D().cxTextEdit1->clear();
    D().cxTextEdit2->clear();
    D().cxButton1->click();
    QCOMPARE(RpOneValue(tarnik::kRowCrane), QString());
    QCOMPARE(RpOneValue(tarnik::kRowSignature), QString());
    // Checks the table itself besides the grid. An empty edit stores an empty string and does not
    // fall back to the default.
    QCOMPARE(F().RpOneTable.GetValue(tarnik::kRowCrane, tarnik::kValueColumn), std::string());
  }

  void AcceptSurvivesALaterDecode() {
    OpenGoodImage(12);
    OpenDialog();
    D().cxTextEdit1->setText(U("Кран 7"));
    D().cxTextEdit2->setText(U("Петров П.П."));
    D().cxButton1->click();
    // Row 7 is a decoded value that differs between 12 and 40 blocks. Its change proves the second
    // decode did rewrite Report N1, without which the two checks after it would prove nothing.
    const QString blocks_before = RpOneValue(7);
    OpenGoodImage(40);
    QVERIFY(RpOneValue(7) != blocks_before);  // the decoded rows were rewritten
    QCOMPARE(RpOneValue(tarnik::kRowCrane), U("Кран 7"));
    QCOMPARE(RpOneValue(tarnik::kRowSignature), U("Петров П.П."));
  }

  void MainWindowStaysUsableWhileTheDialogIsOpen() {
    OpenGoodImage(12);
    OpenDialog();
    D().cxTextEdit1->setText(U("Кран 8"));
    OpenGoodImage(40);  // a file opened with the dialog still up
    QVERIFY(D().isVisible());
    QCOMPARE(F().RpTwoModel->rowCount(), 40);
    // The decode in between left the typed text alone, so accepting now still writes it, into the
    // table of the newly opened file.
    D().cxButton1->click();
    QCOMPARE(RpOneValue(tarnik::kRowCrane), U("Кран 8"));
  }

  void EnterAndEscapePressNeitherButton() {
    OpenGoodImage();
    OpenDialog();
    D().cxTextEdit1->setText(U("не принято"));
    // Also with the focus on either button: Enter is not a click there.
    for (QWidget* target :
         {static_cast<QWidget*>(D().cxTextEdit1), static_cast<QWidget*>(&D()),
          static_cast<QWidget*>(D().cxButton1), static_cast<QWidget*>(D().cxButton2)}) {
      // Each target gets the focus and then the keys directly. A plain Qt dialog would close on
      // Escape and might click a button on Enter; here it must stay open with the table unchanged
      // after every round.
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Return);
      QTest::keyClick(target, Qt::Key_Enter);
      QTest::keyClick(target, Qt::Key_Escape);
      QVERIFY(D().isVisible());
      QCOMPARE(RpOneValue(tarnik::kRowCrane), U("0289"));
    }
  }

  // ---- Grid lines and header --------------------------------------------------------

  void FourPressesOfGridLinesComeBack_data() {
    QTest::addColumn<bool>("first");
    QTest::addColumn<QList<int>>("cycle");  // the setting at start, then after each press
    using tarnik::app::glBoth;
    using tarnik::app::glHorizontal;
    using tarnik::app::glNone;
    using tarnik::app::glVertical;
    // Both rows walk the same ring, none, vertical, horizontal, both and back to none, but start
    // at different places. Report N1 starts at horizontal and Report N2 at both, so four presses
    // return each to its own start. The list has five entries: the start and one for each press.
    QTest::newRow("Report N1") << true
                               << QList<int>{glHorizontal, glBoth, glNone, glVertical,
                                             glHorizontal};
    QTest::newRow("Report N2") << false
                               << QList<int>{glBoth, glNone, glVertical, glHorizontal, glBoth};
  }

  void FourPressesOfGridLinesComeBack() {
    QFETCH(bool, first);
    QFETCH(QList<int>, cycle);
    OpenGoodImage();
    (first ? F().dxBarButton_VRpOne : F().dxBarButton_VRpTwo)->trigger();
    QTableView* grid = first ? F().cxGrid_RpOne : F().cxGrid_RpTwo;
    QTableView* other = first ? F().cxGrid_RpTwo : F().cxGrid_RpOne;
    // Remembered before the presses, since the setting belongs to a single grid and the other one
    // must still have it after each press.
    const GridLines other_lines = F().GridLinesOf(other);
    QCOMPARE(static_cast<int>(F().GridLinesOf(grid)), cycle[0]);
    for (int press = 1; press <= 4; ++press) {
      // Toolbar and menu faces in turn: one handler.
      (press % 2 != 0 ? F().dxBarLargeButton_SOnOff : F().dxBarButton_SOnOff)->trigger();
      // cycle[0] is the starting value, so press n is compared with cycle[n].
      QCOMPARE(static_cast<int>(F().GridLinesOf(grid)), cycle[press]);
      QCOMPARE(F().GridLinesOf(other), other_lines);
    }
  }

  void HeaderToggleLeavesTheOtherReport_data() {
    QTest::addColumn<bool>("first");
    QTest::newRow("Report N1") << true;
    QTest::newRow("Report N2") << false;
  }

  void HeaderToggleLeavesTheOtherReport() {
    QFETCH(bool, first);
    OpenGoodImage();
    (first ? F().dxBarButton_VRpOne : F().dxBarButton_VRpTwo)->trigger();
    QTableView* grid = first ? F().cxGrid_RpOne : F().cxGrid_RpTwo;
    QTableView* other = first ? F().cxGrid_RpTwo : F().cxGrid_RpOne;
    QVERIFY(F().HeaderShown(grid));
    QVERIFY(F().HeaderShown(other));
    F().dxBarLargeButton_Head->trigger();
    QVERIFY(!F().HeaderShown(grid));
    // Looks at the header widget too, so the window's own record cannot say hidden while the
    // header is still there. isHidden() reports the widget's own flag and does not depend on which
    // page is in front.
    QVERIFY(grid->horizontalHeader()->isHidden());
    QVERIFY(F().HeaderShown(other));
    F().dxBarButton_Head->trigger();
    QVERIFY(F().HeaderShown(grid));
    QVERIFY(F().HeaderShown(other));
  }

  void OptionsSurviveALaterDecode() {
    OpenGoodImage(12);
    F().dxBarButton_VRpOne->trigger();
    // Report N1 starts with horizontal lines, so one press gives both, the value expected after
    // the second file. Settings are read by grid, so it does not matter which page that decode
    // brings to the front.
    F().dxBarLargeButton_SOnOff->trigger();
    F().dxBarLargeButton_Head->trigger();
    OpenGoodImage(40);
    QCOMPARE(F().GridLinesOf(F().cxGrid_RpOne), tarnik::app::glBoth);
    QVERIFY(!F().HeaderShown(F().cxGrid_RpOne));
  }

  void WithNeitherReportPageActiveTheCommandsChangeAndWriteNothing() {
    OpenGoodImage();
    // A first export leaves its name in the dialog.
    Export(F().dxBarLargeButton_EText, dir_->filePath(QStringLiteral("first")));
    F().SetActivePage(tarnik::ReportPage::cxTabSheet_AddInf);
    const GridLines one = F().GridLinesOf(F().cxGrid_RpOne);
    const GridLines two = F().GridLinesOf(F().cxGrid_RpTwo);
    // The handlers are called directly because trigger() does nothing on a disabled action, and
    // the test would then pass without running them.
    F().dxBarLargeButton_SOnOffClick();
    F().dxBarLargeButton_HeadClick();
    QCOMPARE(F().GridLinesOf(F().cxGrid_RpOne), one);
    QCOMPARE(F().GridLinesOf(F().cxGrid_RpTwo), two);
    QVERIFY(F().HeaderShown(F().cxGrid_RpOne));
    QVERIFY(F().HeaderShown(F().cxGrid_RpTwo));
    for (QAction* face :
         {F().dxBarLargeButton_EText, F().dxBarLargeButton_EExcel, F().dxBarLargeButton_EHtml}) {
      // Drops the dialogs recorded earlier, so that index 0 below is the one this command opened.
      prompts_->dialogs.clear();
      prompts_->AnswerWith(dir_->filePath(QStringLiteral("none")));
      if (face == F().dxBarLargeButton_EText) F().dxBarLargeButton_ETextClick();
      if (face == F().dxBarLargeButton_EExcel) F().dxBarLargeButton_EExcelClick();
      if (face == F().dxBarLargeButton_EHtml) F().dxBarLargeButton_EHtmlClick();
      // The file dialog is still shown and answered with a path; the writing is what is left out.
      // The list of files at the end, with just first.txt, confirms it.
      QCOMPARE(prompts_->dialogs.size(), std::size_t(1));
      // The name offered is the one the dialog last had.
      QVERIFY(prompts_->dialogs[0].file_name != U("Отчет-N1-"));
      QVERIFY(prompts_->dialogs[0].file_name != U("Отчет-N2-"));
    }
    QCOMPARE(Exported(), QStringList{"first.txt"});
  }

  // ---- Exports ----------------------------------------------------------------------

  void ExportDialogSettingsAndDefaultNames_data() {
    QTest::addColumn<bool>("first");
    QTest::addColumn<QString>("command");  // the toolbar face
    QTest::addColumn<QString>("menu_face");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written");
    struct Row {
      const char* command;
      const char* menu;
      const char* title;
      const char* filter;
      const char* extension;
    };
    const Row rows[] = {
        {"dxBarLargeButton_EText", "dxBarButton_EText", " Экспорт в простой текст",
         "простой текст (*.txt)", "txt"},
        {"dxBarLargeButton_EExcel", "dxBarButton_EExcel", " Экспорт в книгу Excel",
         "книга Excel (*.xls)", "xls"},
        {"dxBarLargeButton_EHtml", "dxBarButton_EHtml", " Экспорт в формат HTML",
         "страница Web (*.html)", "html"},
    };
    // Three formats for two reports make six rows. The offered name ends in a hyphen and the
    // extension goes straight after it, so Report N1 as text becomes "Отчет-N1-.txt".
    for (const Row& r : rows) {
      for (bool first : {true, false}) {
        const QString name = first ? U("Отчет-N1-") : U("Отчет-N2-");
        QTest::addRow("%s %s", r.extension, first ? "N1" : "N2")
            << first << U(r.command) << U(r.menu) << U(r.title) << U(r.filter)
            << name + QLatin1Char('.') + U(r.extension);
      }
    }
  }

  void ExportDialogSettingsAndDefaultNames() {
    QFETCH(bool, first);
    QFETCH(QString, command);
    QFETCH(QString, menu_face);
    QFETCH(QString, title);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    OpenGoodImage(25);
    (first ? F().dxBarButton_VRpOne : F().dxBarButton_VRpTwo)->trigger();
    const QString offered = first ? U("Отчет-N1-") : U("Отчет-N2-");
    for (const QString& face_name : {command, menu_face}) {
      auto* face = F().findChild<QAction*>(face_name);
      QVERIFY(face != nullptr);
      // Opening the key image was recorded as a dialog too, and on the second pass so was the
      // first face's export. Both must go for the count of one to hold.
      prompts_->dialogs.clear();
      // The user accepts the offered name unchanged.
      Export(face, dir_->filePath(offered));
      QCOMPARE(prompts_->dialogs.size(), std::size_t(1));
      QVERIFY(prompts_->dialogs[0].save);
      QCOMPARE(prompts_->dialogs[0].title, title);
      QCOMPARE(prompts_->dialogs[0].filter, filter);
      QCOMPARE(prompts_->dialogs[0].file_name, offered);
      QCOMPARE(Exported(), QStringList{written});
      const QByteArray bytes = ReadFile(dir_->filePath(written));
      if (written.endsWith(QStringLiteral(".txt"))) {
        const QStringList lines = Lines(dir_->filePath(written));
        // A caption line plus one line for each row: 37 for Report N1, 26 for Report N2 of a
        // 25-block image.
        QCOMPARE(lines.size(), 1 + (first ? 36 : 25));
        QVERIFY(lines[0].startsWith(first ? U("Поле") : U("Блок")));
      } else if (written.endsWith(QStringLiteral(".html"))) {
        QVERIFY(bytes.contains(first ? "<title>Отчет N1</title>" : "<title>Отчет N2</title>"));
        // Body rows are counted by their first cell, so the figure is 36 or 25 without the caption
        // row.
        QCOMPARE(bytes.count("<tr><td>"), first ? 36 : 25);
      } else {
        // The workbook is binary, so just its first eight bytes are compared.
        QVERIFY(bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));
      }
      // The menu face writes the same name next. With the old file still there, the second pass
      // would succeed even if that face wrote nothing.
      QVERIFY(QFile::remove(dir_->filePath(written)));
    }
    QVERIFY(prompts_->messages.empty());
  }

  // CSV and JSON Lines: menu entries of the export submenu after the text,
  // workbook, HTML and PDF ones, their dialogs' title and filter from the format table,
  // the file the one of the command line.
  void ExchangeExportsFromTheMenu_data() {
    QTest::addColumn<bool>("first");
    QTest::addColumn<QString>("menu_face");
    // The format travels through the data table as an int and is cast back in the test, which then
    // takes the expected title, filter and extension from the format's own table row.
    QTest::addColumn<int>("format");
    for (bool first : {true, false}) {
      QTest::addRow("csv %s", first ? "N1" : "N2")
          << first << U("dxBarButton_ECsv") << static_cast<int>(tarnik::ExportFormat::kCsv);
      QTest::addRow("json %s", first ? "N1" : "N2")
          << first << U("dxBarButton_EJson") << static_cast<int>(tarnik::ExportFormat::kJson);
    }
  }

  void ExchangeExportsFromTheMenu() {
    QFETCH(bool, first);
    QFETCH(QString, menu_face);
    QFETCH(int, format);
    const tarnik::ReportFormat& row = tarnik::FormatOf(static_cast<tarnik::ExportFormat>(format));
    OpenGoodImage(25);
    (first ? F().dxBarButton_VRpOne : F().dxBarButton_VRpTwo)->trigger();
    auto* face = F().findChild<QAction*>(menu_face);
    QVERIFY(face != nullptr);
    // The action is found by name anywhere in the window, so its place in the export submenu needs
    // a check of its own.
    QVERIFY(F().dxBarSubItem_TypExp->actions().contains(face));
    prompts_->dialogs.clear();
    const QString offered = first ? U("Отчет-N1-") : U("Отчет-N2-");
    Export(face, dir_->filePath(offered));
    QCOMPARE(prompts_->dialogs.size(), std::size_t(1));
    QVERIFY(prompts_->dialogs[0].save);
    QCOMPARE(prompts_->dialogs[0].title, U(row.dialog_title));
    QCOMPARE(prompts_->dialogs[0].filter, U(row.dialog_filter));
    QCOMPARE(prompts_->dialogs[0].file_name, offered);
    const QString written = offered + QLatin1Char('.') + U(row.extension);
    QCOMPARE(Exported(), QStringList{written});
    const QStringList lines = Lines(dir_->filePath(written));
    // Report N1's 36 label/value rows or Report N2's 25 blocks; CSV has its
    // caption row first.
    const bool csv = row.format == tarnik::ExportFormat::kCsv;
    QCOMPARE(lines.size(), (first ? 36 : 25) + (csv ? 1 : 0));
    if (csv) {
      QCOMPARE(lines[0], first ? U("label,value\r")
                               : U("Блок,Дата,Время,Г,%,Период,Датчик,Упр,"
                                   "Блкр,Контр.вх,Реле\r"));
    } else {
      // Every line is an object of its own, and its first key is the first column: the label in
      // Report N1, the block in Report N2.
      QVERIFY(lines[0].startsWith(first ? U("{\"label\":") : U("{\"Блок\":")));
    }
    QVERIFY(prompts_->messages.empty());
  }

  // The two exchange entries are on and off exactly as the text, workbook and
  // HTML exports' menu entries: reached through the export submenu, which is
  // switched.
  void ExchangeExportsAreSwitchedWithTheOtherExports() {
    // Compares the enabled state of both entries with that of the text export. The stage goes into
    // the failure message, since the same check runs before and after a decode.
    const auto expect_like_text = [&](const char* when) {
      for (QAction* face : {F().dxBarButton_ECsv, F().dxBarButton_EJson}) {
        QVERIFY2(face->isEnabled() == F().dxBarButton_EText->isEnabled(),
                 qPrintable(face->objectName() + U(" ") + U(when)));
      }
    };
    QVERIFY(!F().dxBarSubItem_TypExp->menuAction()->isEnabled());
    expect_like_text("at start");
    OpenGoodImage();
    QVERIFY(F().dxBarSubItem_TypExp->menuAction()->isEnabled());
    expect_like_text("after a decoding");
    QCOMPARE(F().dxBarButton_ECsv->text(), U("  Экспорт в CSV"));
    QCOMPARE(F().dxBarButton_EJson->text(), U("  Экспорт в JSON"));
  }

  // The window's HTML page and workbook say whose key they are: the crane and
  // number as Report N1 has them, the fingerprint the status bar shows.
  void ExportedFilesCarryTheKeysIdentity() {
    OpenGoodImage(25);
    const std::string fingerprint = F().ReportsFingerprint();
    QVERIFY(!fingerprint.empty());
    // The fingerprint is shown in groups separated by spaces. This copy without them is the form
    // expected in the page's content attribute and in the workbook; the visible part of the page
    // keeps the spaces.
    std::string plain = fingerprint;
    plain.erase(std::remove(plain.begin(), plain.end(), ' '), plain.end());
    QCOMPARE(plain.size(), std::size_t(64));
    // Report N2 is exported on purpose: the crane still has to come from the table of Report N1.
    F().dxBarButton_VRpTwo->trigger();
    Export(F().dxBarButton_EHtml, dir_->filePath(U("n2.html")));
    const QByteArray html = ReadFile(dir_->filePath(U("n2.html")));
    QVERIFY(html.contains("<h1>Отчет N2</h1>"));
    QVERIFY(html.contains(QByteArray("<span class=\"value\">") +
                          QByteArray::fromStdString(fingerprint) + "</span>"));
    QVERIFY(html.contains(QByteArray("content=\"") + QByteArray::fromStdString(plain) + "\""));
    const QByteArray crane = QByteArray::fromStdString(
        std::string(F().RpOneTable.GetValue(tarnik::kRowCrane, tarnik::kValueColumn)));
    QVERIFY(html.contains("Наименование крана, его номер:</span> <span class=\"value\">" + crane));
    Export(F().dxBarButton_EExcel, dir_->filePath(U("n2.xls")));
    // The subject of the document properties: the 64 digits in UTF-16.
    const QByteArray xls = ReadFile(dir_->filePath(U("n2.xls")));
    QByteArray wide;
    // Each character is followed by a zero byte, low byte first, so "a" becomes 61 00 and the 64
    // digits become 128 bytes to search for.
    for (char ch : plain) wide += QByteArray(1, ch) + QByteArray(1, '\0');
    QVERIFY(xls.contains(wide));
  }

  void ChosenNameGetsTheExportsExtension_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("x.doc as text") << "dxBarLargeButton_EText"
                                   << "x.doc"
                                   << "x.txt";
    QTest::newRow("x.doc as Excel") << "dxBarLargeButton_EExcel"
                                    << "x.doc"
                                    << "x.xls";
    QTest::newRow("html name as text") << "dxBarLargeButton_EText"
                                       << "a.html"
                                       << "a.txt";
    QTest::newRow("no extension as HTML") << "dxBarLargeButton_EHtml"
                                          << "report"
                                          << "report.html";
    // Just the part after the last slash counts. Taking the dot of "keys.d" for the start of an
    // extension would turn the path into "keys.txt".
    QTest::newRow("dotted folder") << "dxBarLargeButton_EText"
                                   << "keys.d/report"
                                   << "keys.d/report.txt";
  }

  void ChosenNameGetsTheExportsExtension() {
    QFETCH(QString, command);
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("keys.d")));
    OpenGoodImage();
    Export(F().findChild<QAction*>(command), dir_->filePath(chosen));
    QVERIFY(QFile::exists(dir_->filePath(written)));
    // The extension is replaced, not added beside the chosen name. The condition spares a row
    // whose two names are equal, where the file is meant to exist.
    if (chosen != written) QVERIFY(!QFile::exists(dir_->filePath(chosen)));
  }

  void CancellingTheDialogWritesNothing() {
    OpenGoodImage();
    // Set after the image is open, so the cancel answers the export's dialog and not the opening
    // one.
    prompts_->AnswerCancel();
    F().dxBarLargeButton_EExcel->trigger();
    QCOMPARE(prompts_->dialogs.size(), std::size_t(2));  // the open, then the export
    QVERIFY(Exported().isEmpty());
    QVERIFY(prompts_->messages.empty());
  }

  void AbortedReportTwoExportsOnlyItsRows() {
    OpenGoodImage(12);
    // A click on " Прервать " while block 5 is listed: 7 rows are built.
    QMetaObject::Connection hook =
        connect(F().dxBarProgressItem_Com, &QProgressBar::valueChanged, &F(), [&](int value) {
          // The click is queued, so it is delivered after this signal has returned, when the build
          // next lets events through. That is why more rows exist at the end than the value at
          // which it was sent.
          if (value == 5)
            QMetaObject::invokeMethod(F().dxBarButton_BrPrcButton, &QToolButton::click,
                                      Qt::QueuedConnection);
        });
    OpenFile(SaveImage(QStringLiteral("long.512"), GoodImage(300)));
    // The hook would fire again at value 5 of a later build, so it is removed as soon as this one
    // is over.
    disconnect(hook);
    QCOMPARE(F().RpTwoModel->rowCount(), 7);
    QCOMPARE(Page(), F().cxTabSheet_RpTwo);
    Export(F().dxBarLargeButton_EText, dir_->filePath(QStringLiteral("aborted")));
    const QStringList lines = Lines(dir_->filePath(QStringLiteral("aborted.txt")));
    QCOMPARE(lines.size(), 1 + 7);
    // Block numbers are padded to four digits, so the seven lines must begin with "0001 " to "0007
    // ", in order and without a gap.
    for (int row = 0; row < 7; ++row)
      QVERIFY(lines[row + 1].startsWith(QStringLiteral("%1 ").arg(row + 1, 4, 10, QChar('0'))));
  }

  void ExportDuringTheBuildWritesReportOne() {
    // While Report N2 is being built Report N1 is on screen; the build waits
    // until the export is over.
    const QString target = dir_->filePath(QStringLiteral("during"));
    QMetaObject::Connection hook =
        connect(F().dxBarProgressItem_Com, &QProgressBar::valueChanged, &F(), [&](int value) {
          if (value == 3) {
            // Given here and not before the open, because opening the image goes through a file
            // dialog too and needs its own answer first.
            prompts_->AnswerWith(target);
            QMetaObject::invokeMethod(F().dxBarLargeButton_EText, &QAction::trigger,
                                      Qt::QueuedConnection);
          }
        });
    OpenGoodImage(60);
    disconnect(hook);
    // All 60 rows are there, so the export held the build up without ending it or losing a row.
    QCOMPARE(F().RpTwoModel->rowCount(), 60);
    // The last dialog is the export's; the opening one was recorded before it.
    QCOMPARE(prompts_->dialogs.back().file_name, U("Отчет-N1-"));
    const QStringList lines = Lines(target + QStringLiteral(".txt"));
    QCOMPARE(lines.size(), 37);
    QVERIFY(lines[0].startsWith(U("Поле")));
  }

  void FailedWriteShowsTheMessageAndLeavesNothingBehind_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("named");  // what the message names
    QTest::newRow("missing folder") << "missing/x"
                                    << "missing/x.txt";
    QTest::newRow("folder in the way") << "taken"
                                       << "taken.txt";
  }

  void FailedWriteShowsTheMessageAndLeavesNothingBehind() {
    QFETCH(QString, chosen);
    QFETCH(QString, named);
    // A folder with the very name the export will use once the extension is added. It is made for
    // both rows, so both expect it as the single entry in the listing.
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("taken.txt")));
    OpenGoodImage();
    prompts_->AnswerWith(dir_->filePath(chosen));
    // Pressed as a user would: the exception leaves the handler through the event loop.
    QVERIFY(TriggerFromTheEventLoop(F().dxBarLargeButton_EText));
    // In Russian, for the engineer: the file in guillemets, then the reason.
    QVERIFY2(prompts_->messages[0].text.startsWith(U("Не удается записать файл «") +
                                                   dir_->filePath(named) + U("»: ")),
             qPrintable(prompts_->messages[0].text));
    QCOMPARE(prompts_->messages[0].icon, MessageIcon::kError);
    // Neither a partial file nor the missing folder may appear: a failed export does not create
    // folders on the way.
    QCOMPARE(Exported(), QStringList{"taken.txt"});
    QVERIFY(QDir(dir_->filePath(QStringLiteral("taken.txt"))).isEmpty());
    // The window goes on as it was.
    QCOMPARE(F().RpTwoModel->rowCount(), 12);
    // The same command with a good path succeeds right after the failure, so no state from the
    // failed attempt is left in the handler.
    Export(F().dxBarLargeButton_EText, dir_->filePath(QStringLiteral("ok")));
    QVERIFY(QFile::exists(dir_->filePath(QStringLiteral("ok.txt"))));
  }

  void ReadOnlyFileIsNotReplaced() {
    // A file without write permission cannot be written, also for root, whom
    // the permissions do not stop: the export fails and the file stays.
    const QString target = dir_->filePath(QStringLiteral("ro.html"));
    {
      // The inner block closes the file, so "old" is on disk before the permissions are taken
      // away.
      QFile file(target);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("old");
    }
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    OpenGoodImage();
    // The chosen name has no extension; "ro" becomes "ro.html" and so meets the existing file.
    prompts_->AnswerWith(dir_->filePath(QStringLiteral("ro")));
    QVERIFY(TriggerFromTheEventLoop(F().dxBarLargeButton_EHtml));
    // The reason in Russian, as the window gives it for the common codes.
    QCOMPARE(prompts_->messages[0].text,
             U("Не удается записать файл «") + target + U("»: доступ запрещен"));
    QCOMPARE(prompts_->messages[0].icon, MessageIcon::kError);
    // The old content must be intact, so the failure has to come before the file is emptied or
    // replaced.
    QCOMPARE(ReadFile(target), QByteArray("old"));
    QCOMPARE(Exported(), QStringList{"ro.html"});
  }

  // The handler shows a failed write itself: called directly, outside the
  // event loop, nothing is thrown out of it, and the box names the file and
  // the reason in Russian.
  void FailedWriteDoesNotLeaveTheHandler_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "missing/x"
                                    << "missing/x.txt" << U("нет такого файла или папки");
    QTest::newRow("folder in the way") << "taken"
                                       << "taken.txt" << U("это папка");
    // A code without a Russian text of its own keeps the system's text.
    QTest::newRow("file in place of the folder")
        << "plain/x"
        << "plain/x.txt" << QString::fromLocal8Bit(std::strerror(ENOTDIR));
  }

  void FailedWriteDoesNotLeaveTheHandler() {
    QFETCH(QString, chosen);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("taken.txt")));
    {
      // An ordinary empty file named "plain". The path plain/x.txt then uses a file as a folder,
      // which the system reports as ENOTDIR.
      QFile plain(dir_->filePath(QStringLiteral("plain")));
      QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    OpenGoodImage();
    auto* app = qobject_cast<tarnik::app::TApplication*>(QCoreApplication::instance());
    QVERIFY(app != nullptr);
    // A direct call does not pass through the fixture's event loop helper, so the application is
    // pointed at the scripted prompts here; the message is then recorded and no real box waits for
    // a click.
    app->SetPrompts(prompts_.get());
    prompts_->AnswerWith(dir_->filePath(chosen));
    // The outcome is kept in a flag and checked later. A failing check inside the catch would
    // return at once and skip putting the prompts back.
    bool thrown = false;
    try {
      F().dxBarLargeButton_ETextClick();
    } catch (...) {
      thrown = true;
    }
    // Done before the checks, because a failed QVERIFY leaves the function and the application
    // would keep a pointer to prompts that belong to this test.
    app->SetPrompts(nullptr);
    QVERIFY(!thrown);
    // Exactly one box: the failure is neither swallowed nor shown twice.
    QCOMPARE(prompts_->messages.size(), std::size_t(1));
    QCOMPARE(prompts_->messages[0].text,
             U("Не удается записать файл «") + dir_->filePath(named) + U("»: ") + reason);
    QCOMPARE(prompts_->messages[0].caption, QCoreApplication::applicationName());
    QCOMPARE(prompts_->messages[0].icon, MessageIcon::kError);
  }
};

// The application must be a TApplication, since a test casts the running instance to it, and must
// exist before any widget. The name is set before the tests because the error box's caption is
// compared with it. qExec returns the number of failed tests, so the exit code is zero when all
// pass.
int main(int argc, char** argv) {
  tarnik::app::TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnik-decoder"));
  ReportsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "reports_test.moc"
