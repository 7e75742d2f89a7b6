// The key reading in the main window, over the reader unit simulator on a
// pseudo-terminal: a good reading with Update, the component's box before the
// reading's own, a message shown while the port is still open, the abort
// button, closing the window in the middle, and saving an image Update rejected.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

#include "app/Unit_Main.h"
#include "app/application.h"
#include "app_test_support.h"
#include "decoder/key_image.h"
#include "scripted_prompts.h"
#include "tests/reading/sim_process.h"
#include "window_fixture.h"

using reading_test::PatternImage;
using reading_test::SimProcess;
using reading_test::TempFolder;
using tarnik::BarItem;
using tarnik::KeyImage;
using tarnik::MessageIcon;
using tarnik::app::testing::U;

namespace {

// Runs check every few milliseconds while the reading runs, until it returns true.
class Watcher {
 public:
  // The lambda holds this, so a Watcher has to stay where it was built. Ticks arrive only while
  // events are processed, so the check runs inside the trigger() call that performs the reading.
  explicit Watcher(std::function<bool()> check) : check_(std::move(check)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (check_()) timer_.stop();
    });
    timer_.start(5);
  }

 private:
  QTimer timer_;
  std::function<bool()> check_;
};

}  // namespace

// Each test starts the simulator, triggers the read command and then checks the window. The
// trigger() call returns when the reading is over, so whatever must be seen or done in the middle
// goes through a Watcher or the on_message callback.
class ReadingWindowTest : public QObject, private tarnik::app::testing::WindowFixture {
  Q_OBJECT

 private:
  // Hides the fixture's dir_, which has another type; the fixture's own methods, such as
  // SaveImage, go on using theirs.
  std::unique_ptr<TempFolder> dir_;
  std::unique_ptr<SimProcess> sim_;

  // Starts the simulator and points port n at it.
  bool StartSim(const KeyImage& image, const std::vector<std::string>& options, int port = 1) {
    // The simulator has to run first, because the path of its terminal is what goes into the
    // variable. Port 2, for example, sets TARNIK_COM2. cleanup() clears just the variables of
    // ports 1 and 2, so another port number would leak into the next test.
    if (!sim_->Start(*dir_, image, options)) return false;
    setenv(("TARNIK_COM" + std::to_string(port)).c_str(), sim_->Terminal().c_str(), 1);
    return true;
  }

  // A failed check leaves this helper but not the test that called it, so the tests call it as
  // their last step. before must be a copy of the image taken ahead of the reading.
  void ExpectUnchangedAfterFailure(const KeyImage& before) {
    QVERIFY(F().KeyImage == before);
    QVERIFY(!F().CommPort1->Open());
    QVERIFY(F().IsEnabled(BarItem::dxBarButton_FKey));
    QVERIFY(F().IsEnabled(BarItem::dxBarLargeButton_FKey));
    QVERIFY(F().IsEnabled(BarItem::dxBarButton_FFile));
    QVERIFY(F().IsEnabled(BarItem::dxBarLargeButton_FFile));
    QVERIFY(F().IsEnabled(BarItem::dxBarCombo_Com));
    QVERIFY(!F().IsEnabled(BarItem::dxBarButton_BrPrc));
  }

 private slots:
  // The window is built before StartSim sets the port variable, so the tests rely on the variable
  // being looked up when a reading starts.
  void init() {
    CreateWindow();
    dir_ = std::make_unique<TempFolder>("tarnik-reading");
    sim_ = std::make_unique<SimProcess>();
    QVERIFY(!dir_->Path().empty());
  }

  void cleanup() {
    // The window goes first, then the simulator is stopped while the folder it was started with
    // still exists. Stop() has to return 0 even after a reading that was broken off.
    DestroyWindow();
    QCOMPARE(sim_->Stop(), 0);
    sim_.reset();
    dir_.reset();
    for (const char* name : {"TARNIK_COM1", "TARNIK_COM2"}) unsetenv(name);
  }

  // The stored settings of CommPort1, before a reading and after it (the
  // reading sets only the port number).
  void thePortHoldsTheReaderUnitsSettings() {
    const TCommPort& port = *F().CommPort1;
    // Run twice on the same port object. A failed check returns from the lambda only, so the test
    // itself goes on.
    const auto check_settings = [&port] {
      QVERIFY(!port.Open());
      QCOMPARE(port.InSize(), 2048u);
      QCOMPARE(port.OutSize(), 4096u);
      QCOMPARE(port.GetBaud(), 9600);
      QCOMPARE(port.Control(), ccNone);
      QCOMPARE(port.Parity(), paNone);
      QCOMPARE(port.DataBits(), std::uint16_t{8});
      QCOMPARE(port.StopBits(), sb1_0);
      QVERIFY(port.MonitorEvents() ==
              (TEventSet{evRxChar, evTxEmpty, evCTS, evDSR, evRlsd, evBreak, evError, evRing}));
      QCOMPARE(port.XoffLim(), std::uint16_t{1024});
      QCOMPARE(port.XonChar(), std::uint8_t{0x11});
      QCOMPARE(port.XoffChar(), std::uint8_t{0x13});
      QVERIFY(!port.DTR());
      QVERIFY(!port.RTS());
    };
    // The stored number is 2; it becomes 1 below because the list of a new window stands on its
    // first entry, COM1.
    QCOMPARE(port.ComNumber(), 2);
    check_settings();
    QCOMPARE(F().Timer_TO->interval(), 100);

    QVERIFY(StartSim(PatternImage(0), {"--fast"}));
    F().dxBarLargeButton_FKey->trigger();
    QVERIFY(prompts_->messages.empty());
    QCOMPARE(port.ComNumber(), 1);
    check_settings();
  }

  void readsThePortOfTheListAndDecodes() {
    const KeyImage image = PatternImage(0);
    QVERIFY(StartSim(image, {"--fast"}, 2));
    // List indexes start at 0, so index 1 matches the port 2 given to StartSim. TARNIK_COM1 is not
    // set here, so a reading from the wrong port could not reach the simulator.
    F().dxBarCombo_Com->setCurrentIndex(1);  // COM2
    const QString title = F().windowTitle();

    F().dxBarLargeButton_FKey->trigger();

    // The conditional keeps messages[0] from being read when the list is empty, even if the macro
    // evaluates its text on success.
    QVERIFY2(prompts_->messages.empty(),
             prompts_->messages.empty() ? "" : qPrintable(prompts_->messages[0].text));
    // Pages 0 and 1 as on the key, the rest 0xFF.
    for (std::size_t i = 0; i < 256; ++i) QCOMPARE(F().KeyImage.ReadU8(i), image.ReadU8(i));
    // A sample is enough here. 97 shares no factor with the 128-byte page, so the offsets 256,
    // 353, 450 and so on fall at shifting places within the pages.
    for (std::size_t i = 256; i < KeyImage::kSize; i += 97) QCOMPARE(F().KeyImage.ReadU8(i), 0xFF);
    QCOMPARE(F().RpTwoTable.RecordCount(), std::size_t{0});
    // Page 0 answers the first-page request and page 1 the single next-page request; a higher
    // count would mean that the reading went on past the two pages.
    QCOMPARE(sim_->CountLog("request next-page"), 1);
    QVERIFY(F().IsEnabled(BarItem::dxBarButton_SaveFile));
    QVERIFY(F().IsEnabled(BarItem::dxBarLargeButton_TFile));
    QVERIFY(F().IsEnabled(BarItem::dxBarButton_FKey));
    QVERIFY(F().IsEnabled(BarItem::dxBarCombo_Com));
    QVERIFY(!F().IsEnabled(BarItem::dxBarButton_BrPrc));
    QCOMPARE(F().windowTitle(), title);
    QVERIFY(!F().CommPort1->Open());
  }

  void missingPortShowsTheComponentBoxThenItsOwn() {
    QVERIFY(StartSim(PatternImage(0), {"--fast"}));
    // Replaces the path StartSim has just set with one that does not exist. The simulator still
    // runs, so cleanup() can stop it as usual.
    setenv("TARNIK_COM1", (dir_->Path() + "/missing").c_str(), 1);
    const KeyImage before = F().KeyImage;

    F().dxBarLargeButton_FKey->trigger();

    // A wrong count ends the test here, before the entries are indexed.
    QCOMPARE(prompts_->messages.size(), std::size_t{2});
    QCOMPARE(prompts_->messages[0].text, QStringLiteral("Can't open COM port"));
    QCOMPARE(prompts_->messages[0].caption, QStringLiteral("COM port error"));
    QCOMPARE(prompts_->messages[0].icon, MessageIcon::Error);
    QCOMPARE(prompts_->messages[1].text, U("Не могу открыть выбранный порт !"));
    QCOMPARE(prompts_->messages[1].caption, U("Ошибка!"));
    QCOMPARE(prompts_->messages[1].icon, MessageIcon::Error);
    ExpectUnchangedAfterFailure(before);
  }

  void noKeyIsReportedWhileThePortIsOpen() {
    QVERIFY(StartSim(PatternImage(0), {"--fast", "--no-key"}));
    const KeyImage before = F().KeyImage;
    // Both flags are recorded while the message is being shown, because by the time trigger()
    // returns the port is closed and the list enabled again.
    bool open_at_message = false;
    bool list_off_at_message = false;
    prompts_->on_message = [&](const tarnik::app::testing::RecordedMessage&) {
      open_at_message = F().CommPort1->Open();
      list_off_at_message = !F().IsEnabled(BarItem::dxBarCombo_Com);
    };

    F().dxBarLargeButton_FKey->trigger();

    QCOMPARE(prompts_->messages.size(), std::size_t{1});
    QCOMPARE(prompts_->messages[0].text, U("Ключ не вставлен в УСИ !"));
    QVERIFY(open_at_message);
    QVERIFY(list_off_at_message);
    // The missing key is noticed before a page is asked for.
    QCOMPARE(sim_->CountLog("request first-page"), 0);
    ExpectUnchangedAfterFailure(before);
  }

  void abortButtonStopsTheReading() {
    // A large image and delayed replies keep the reading going long enough for the watcher to step
    // in.
    QVERIFY(StartSim(PatternImage(5030), {"--fast", "--reply-delay", "10"}));
    const KeyImage before = F().KeyImage;
    bool on_during_pages = false;
    Watcher click([this, &on_during_pages] {
      // Returning false means trying again at the next tick, until progress has reached 3 and the
      // abort button is enabled.
      if (F().dxBarProgressItem_Com->value() < 3 || !F().IsEnabled(BarItem::dxBarButton_BrPrc))
        return false;
      // Sampled before the click, since the abort enables these items again.
      on_during_pages =
          !F().IsEnabled(BarItem::dxBarButton_FKey) && !F().IsEnabled(BarItem::dxBarCombo_Com);
      F().dxBarButton_BrPrc->trigger();
      return true;
    });

    F().dxBarLargeButton_FKey->trigger();

    // The flag starts as false, so this also fails if the watcher never got as far as the click.
    QVERIFY(on_during_pages);
    QCOMPARE(prompts_->messages.size(), std::size_t{1});
    QCOMPARE(prompts_->messages[0].text, U("Считывание прервано !"));
    QCOMPARE(prompts_->messages[0].caption, U("Внимание!"));
    QCOMPARE(prompts_->messages[0].icon, MessageIcon::Information);
    QCOMPARE(F().dxBarStatic_NmPrc->text(), U(" Считывание ключа: "));
    // The click came at progress 3, so a count below 20 shows that the reading stopped soon after
    // it and did not run through the image.
    QVERIFY(sim_->CountLog("request next-page") < 20);
    ExpectUnchangedAfterFailure(before);
  }

  void closingTheWindowDuringTheReadingEndsItAndTheProgram() {
    QVERIFY(StartSim(PatternImage(5030), {"--fast", "--reply-delay", "10"}));
    const KeyImage before = F().KeyImage;
    QSignalSpy closed(form_.get(), &TForm_Main::MainWindowClosed);
    // The fixture leaves the window hidden, so it is shown here to give the exit command a visible
    // window to close.
    F().show();
    Watcher exit([this] {
      if (F().dxBarProgressItem_Com->value() < 3) return false;
      // Runs while the read command's trigger() is still on the stack. form_ keeps owning the
      // window, so the checks below can still use it.
      F().dxBarButton_Exit->trigger();
      return true;
    });

    F().dxBarLargeButton_FKey->trigger();

    // Ending by closing the window is silent, unlike the abort button, which reports the
    // interruption.
    QVERIFY(prompts_->messages.empty());
    QVERIFY(F().KeyImage == before);
    QVERIFY(!F().CommPort1->Open());
    // wait() counts only signals that arrive while it waits, so the closing has to be signalled
    // after trigger() has returned, from the event loop.
    QVERIFY(closed.wait(2000));
  }

  void aWrongVersionIsReadThenRejectedAndCanBeSaved() {
    // The second argument ends up in byte 3 of the image, which is checked below.
    const KeyImage image = PatternImage(12, 0x0C);
    QVERIFY(StartSim(image, {"--fast"}));

    F().dxBarLargeButton_FKey->trigger();

    QCOMPARE(prompts_->messages.size(), std::size_t{1});
    QCOMPARE(prompts_->messages[0].text, U("Файл не верный !"));
    // The rejected image stays in the window, which is what makes saving it possible; the two
    // report commands stay disabled.
    QCOMPARE(F().KeyImage.ReadU8(3), 0x0C);
    QVERIFY(F().IsEnabled(BarItem::dxBarLargeButton_TFile));
    QVERIFY(!F().IsEnabled(BarItem::dxBarButton_VRpOne));
    QVERIFY(!F().IsEnabled(BarItem::dxBarButton_VRpTwo));

    // The save command appends the suffix itself.
    const QString path = QString::fromStdString(dir_->File("saved.512"));
    // The answer has to be queued first, because the dialog is asked for and answered inside
    // trigger().
    prompts_->AnswerWith(QString::fromStdString(dir_->File("saved")));
    F().dxBarLargeButton_TFile->trigger();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // The whole image is written, not just the pages in use. The size is checked first because the
    // comparison below takes its length from the file alone.
    QCOMPARE(saved.size(), qsizetype{65536});
    // char may be signed, in which case 0xFF from the file would compare as -1 and differ from 255
    // without the cast.
    QVERIFY(std::equal(saved.begin(), saved.end(), F().KeyImage.AllBytes().begin(),
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  }
};

int main(int argc, char** argv) {
  // Written out in place of QTEST_MAIN, which would not create a TApplication. It must exist
  // before the first window is built.
  tarnik::app::TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnik-decoder"));
  ReadingWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_reading_window.moc"
