// The window's dialogs: each save or export dialog opens in the folder last
// used for its kind of file, the print preview opens at a size where a page
// can be read, the status bar shows the whole fingerprint when it has room,
// and the About box shows the version.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "app/Unit_About.h"
#include "app/Unit_Main.h"
#include "app/application.h"
#include "app/print/report_printing.h"
#include "app_test_support.h"
#include "decoder/key_fingerprint.h"
#include "window_fixture.h"

using tarnik::app::testing::GoodImage;
using tarnik::app::testing::U;

// Triggers the window's commands and checks the dialogs that follow, along with the layout of the
// status bar and the About box. File dialogs go through the scripted prompts, which record the
// folder asked for and return an answer that must be queued before the command is triggered. The
// print preview is a real modal dialog, so its test inspects it from a timer. Qt Test calls init()
// and cleanup() around each data row, so a row starts with a new window and an empty temporary
// folder.
class WindowDialogsTest : public QObject, private tarnik::app::testing::WindowFixture {
  Q_OBJECT

 private:
  // mkpath also succeeds when the folder exists, so several steps may name the same one.
  QString Folder(const QString& name) {
    QString path = dir_->filePath(name);
    QDir().mkpath(path);
    return path;
  }
  // Looks the action up by object name; the result is null if there is none, which the caller
  // checks.
  QAction* Command(const QString& name) { return F().findChild<QAction*>(name); }

 private slots:
  void init() { QVERIFY(CreateWindow()); }
  void cleanup() { DestroyWindow(); }

  void SaveDialogsOpenInTheFolderOfTheirKind_data() {
    // Each step: the command, where its file goes, and where its dialog must open.
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QStringList>("opened");  // "" for the toolkit's choice, "keys" for the key's
    // The first text and Excel exports have no folder yet. The Excel export must not pick up
    // "texts", and on the second round each kind returns to its own folder.
    QTest::newRow("text after Excel after text")
        << QStringList{"dxBarLargeButton_EText", "dxBarLargeButton_EExcel",
                       "dxBarLargeButton_EText", "dxBarLargeButton_EExcel"}
        << QStringList{"texts", "books", "texts", "books"} << QStringList{"", "", "texts", "books"};
    // The second HTML export uses the other face and still opens in "web". PDF starts with no
    // folder, although HTML already has one.
    QTest::newRow("menu and toolbar faces share the kind")
        << QStringList{"dxBarButton_EHtml", "dxBarLargeButton_EHtml", "dxBarLargeButton_EPdf",
                       "dxBarButton_EPdf"}
        << QStringList{"web", "web2", "pdf", "pdf"} << QStringList{"", "web", "", "pdf"};
    // Opening the key in "keys" counts for the first save of an image, but not for the text
    // export. The second save follows the first, to "saved".
    QTest::newRow("key image after an opened key")
        << QStringList{"dxBarLargeButton_TFile", "dxBarLargeButton_EText", "dxBarLargeButton_TFile"}
        << QStringList{"saved", "texts", "saved"} << QStringList{"keys", "", "saved"};
  }

  void SaveDialogsOpenInTheFolderOfTheirKind() {
    QFETCH(QStringList, commands);
    QFETCH(QStringList, targets);
    QFETCH(QStringList, opened);
    const QString key = Folder(QStringLiteral("keys")) + QStringLiteral("/k.512");
    // The key has to lie in "keys", since the third data row expects the first save dialog to open
    // there.
    tarnik::app::testing::WriteFile(key, tarnik::app::testing::BytesOf(GoodImage(30)));
    OpenFile(key);
    QVERIFY(prompts_->messages.empty());
    for (int k = 0; k < commands.size(); ++k) {
      QAction* command = Command(commands[k]);
      QVERIFY2(command != nullptr, qPrintable(commands[k]));
      const std::size_t before = prompts_->dialogs.size();
      // The answer does two jobs: it is this step's target, and its folder is what a later step of
      // the same kind must open in.
      prompts_->AnswerWith(Folder(targets[k]) + QStringLiteral("/out"));
      command->trigger();
      // Exactly one new dialog; otherwise back() below could be the record of an earlier step.
      QCOMPARE(prompts_->dialogs.size(), before + 1);
      const QString expected = opened[k].isEmpty() ? QString() : dir_->filePath(opened[k]);
      QCOMPARE(prompts_->dialogs.back().folder, expected);
    }
  }

  void PrintPreviewSizeOnScreens_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("size");
    // 80 % of the available width and 90 % of the height, fractions dropped: 1920 gives 1536 and
    // 1040 gives 936. In the next row 1092.8 becomes 1092 and 655.2 becomes 655.
    QTest::newRow("1920 x 1040") << QSize(1920, 1040) << QSize(1536, 936);
    QTest::newRow("1366 x 728") << QSize(1366, 728) << QSize(1092, 655);
    QTest::newRow("800 x 600") << QSize(800, 600) << QSize(640, 540);
  }

  void PrintPreviewSizeOnScreens() {
    QFETCH(QSize, available);
    QFETCH(QSize, size);
    QCOMPARE(tarnik::app::PrintPreviewSize(available), size);
  }

  void PreviewZoom_data() {
    QTest::addColumn<double>("in_view");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("zoom");
    // The zoom that shows the whole page, 0.85, is kept although fitting the width would give 1.4.
    QTest::newRow("whole page large enough") << 0.85 << 1.4 << 0.85;
    QTest::newRow("small page: as wide as the view") << 0.45 << 0.75 << 0.75;
    // The page is too small at 0.6, so the width decides, but 1.3 is cut to 1.0.
    QTest::newRow("never above 100 %") << 0.6 << 1.3 << 1.0;
    // Fitting the width would make the page smaller still, 0.4 against 0.5, so the larger value
    // stays.
    QTest::newRow("landscape wider than the view") << 0.5 << 0.4 << 0.5;
  }

  void PreviewZoom() {
    QFETCH(double, in_view);
    QFETCH(double, width);
    QFETCH(double, zoom);
    QCOMPARE(tarnik::app::PreviewZoom(in_view, width), zoom);
  }

  // The preview's own default showed an A4 page at 38 %, in 692 x 515.
  void PrintPreviewOpensReadable() {
    OpenFile(SaveImage(QStringLiteral("k.512"), GoodImage(300)));
    QSize size;
    double zoom = 0;
    // trigger() below blocks in the dialog's own event loop, so this is scheduled beforehand and
    // runs inside that loop.
    QTimer::singleShot(0, &F(), [&] {
      auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
      // With no preview open, size and zoom keep their initial values and the checks after
      // trigger() fail.
      if (dialog == nullptr) return;
      auto* preview = dialog->findChild<QPrintPreviewWidget*>();
      QVERIFY(preview != nullptr);
      // Fitted once the first pages are laid out.
      (void)QTest::qWaitFor([preview] { return preview->zoomFactor() >= 0.7; }, 3000);
      // Copied out before the dialog closes, as the checks run after it has gone.
      size = dialog->size();
      zoom = preview->zoomFactor();
      // Ends the modal loop, which lets trigger() return.
      dialog->reject();
    });
    F().dxBarLargeButton_Print->trigger();
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    QCOMPARE(size, tarnik::app::PrintPreviewSize(available));
    QVERIFY2(zoom >= 0.7, qPrintable(QString::number(zoom)));
    QVERIFY2(zoom <= 1.0, qPrintable(QString::number(zoom)));
  }

  void StatusBarShowsTheWholeFingerprintWhenThereIsRoom_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("whole");
    QTest::newRow("1092 px") << 1092 << false;
    QTest::newRow("1536 px") << 1536 << true;
  }

  void StatusBarShowsTheWholeFingerprintWhenThereIsRoom() {
    QFETCH(int, width);
    QFETCH(bool, whole);
    F().resize(width, 600);
    F().show();
    // The window has to be on screen before the label's position and visibility mean anything.
    QVERIFY(QTest::qWaitForWindowExposed(&F()));
    OpenFile(SaveImage(QStringLiteral("k.512"), GoodImage(5)));
    const QString fingerprint = QString::fromStdString(F().ReportsFingerprint());
    QLabel* label = F().dxBarStatic_Fingerprint;
    QCOMPARE(label->text().contains(fingerprint), whole);
    // The first 17 characters are shown at both widths.
    QVERIFY(label->text().contains(fingerprint.left(17)));
    // Shown, not moved into the toolbar's overflow.
    QTRY_VERIFY(label->isVisible());
    QVERIFY(label->geometry().right() <= F().Status_Bar->contentsRect().right());
    // A change of width changes the text.
    F().resize(whole ? 1092 : 1536, 600);
    // The window has just taken the other width, so the expectation is reversed: 1536 becomes 1092
    // and the whole fingerprint has to go. The new layout comes through the event loop, hence the
    // retry.
    QTRY_COMPARE(label->text().contains(fingerprint), !whole);
    QTRY_VERIFY(label->isVisible());
  }

  void AboutShowsTheVersion() {
    // The box is never shown, so these checks cover the layout as the constructor leaves it.
    TForm_About about(&F());
    QCOMPARE(about.Label_Version->text(), QStringLiteral("версия " TARNIK_VERSION));
    QCOMPARE(about.cxLabel1->text(), U("Дешифратор для 'ТАРНИК-9'"));
    QCOMPARE(about.size(), QSize(178, 119));
    // Inside the frame, beside the picture, under the name.
    QVERIFY(about.cxGroupBox1->rect().contains(about.Label_Version->geometry()));
    QVERIFY(!about.Label_Version->geometry().intersects(about.cxLabel1->geometry()));
    QVERIFY(!about.Label_Version->geometry().intersects(about.Image1->geometry()));
    // Measured in the label's own font, so a version string too long for the label fails here and
    // is not cut off unnoticed.
    QVERIFY(about.Label_Version->fontMetrics().horizontalAdvance(about.Label_Version->text()) <=
            about.Label_Version->width());
  }
};

int main(int argc, char** argv) {
  // The fixture's TriggerFromTheEventLoop casts the application object to TApplication, so a plain
  // QApplication would not do.
  tarnik::app::TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnik-decoder"));
  WindowDialogsTest test;
  // The result is the number of failed tests, so the program exits with 0 when they all pass.
  return QTest::qExec(&test, argc, argv);
}

#include "window_dialogs_test.moc"
