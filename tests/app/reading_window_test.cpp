// The key reading in the main window, over the reader unit simulator on a
// pseudo-terminal: a good reading with Update, the component's box before the
// reading's own, a message shown while the port is still open, the abort
// button, closing the window in the middle, a modal dialog open during the
// pages, and saving an image Update rejected.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

#include "app/Unit_About.h"
#include "app/Unit_Main.h"
#include "app/application.h"
#include "app_test_support.h"
#include "decoder/key_image.h"
#include "scripted_prompts.h"
#include "serial/CommPort.h"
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

class ReadingWindowTest : public QObject, private tarnik::app::testing::WindowFixture {
  Q_OBJECT

 private:
  std::unique_ptr<TempFolder> sim_folder_;
  std::unique_ptr<SimProcess> sim_;

  // Starts the simulator and points port n at it.
  bool StartSim(const KeyImage& image, const std::vector<std::string>& options, int port = 1) {
    if (!sim_->Start(*sim_folder_, image, options)) return false;
    setenv(("TARNIK_COM" + std::to_string(port)).c_str(), sim_->Terminal().c_str(), 1);
    return true;
  }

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
  void init() {
    CreateWindow();
    sim_folder_ = std::make_unique<TempFolder>("tarnik-reading");
    sim_ = std::make_unique<SimProcess>();
    QVERIFY(!sim_folder_->Path().empty());
  }

  void cleanup() {
    DestroyWindow();
    QCOMPARE(sim_->Stop(), 0);
    sim_.reset();
    sim_folder_.reset();
    for (const char* name : {"TARNIK_COM1", "TARNIK_COM2"}) unsetenv(name);
  }

  // The stored settings of CommPort1, before a reading and after it (the
  // reading sets only the port number).
  void thePortHoldsTheReaderUnitsSettings() {
    const TCommPort& port = *F().CommPort1;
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
    F().dxBarCombo_Com->setCurrentIndex(1);  // COM2
    const QString title = F().windowTitle();

    F().dxBarLargeButton_FKey->trigger();

    QVERIFY2(prompts_->messages.empty(),
             prompts_->messages.empty() ? "" : qPrintable(prompts_->messages[0].text));
    // Pages 0 and 1 as on the key, the rest 0xFF.
    for (std::size_t i = 0; i < 256; ++i) QCOMPARE(F().KeyImage.ReadU8(i), image.ReadU8(i));
    for (std::size_t i = 256; i < KeyImage::kSize; i += 97) QCOMPARE(F().KeyImage.ReadU8(i), 0xFF);
    QCOMPARE(F().RpTwoTable.RecordCount(), std::size_t{0});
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
    setenv("TARNIK_COM1", (sim_folder_->Path() + "/missing").c_str(), 1);
    const KeyImage before = F().KeyImage;

    F().dxBarLargeButton_FKey->trigger();

    QCOMPARE(prompts_->messages.size(), std::size_t{2});
    QCOMPARE(prompts_->messages[0].text, QStringLiteral("Can't open COM port"));
    QCOMPARE(prompts_->messages[0].caption, QStringLiteral("COM port error"));
    QCOMPARE(prompts_->messages[0].icon, MessageIcon::kError);
    QCOMPARE(prompts_->messages[1].text, U("Не могу открыть выбранный порт !"));
    QCOMPARE(prompts_->messages[1].caption, U("Ошибка!"));
    QCOMPARE(prompts_->messages[1].icon, MessageIcon::kError);
    ExpectUnchangedAfterFailure(before);
  }

  void noKeyIsReportedWhileThePortIsOpen() {
    QVERIFY(StartSim(PatternImage(0), {"--fast", "--no-key"}));
    const KeyImage before = F().KeyImage;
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
    QCOMPARE(sim_->CountLog("request first-page"), 0);
    ExpectUnchangedAfterFailure(before);
  }

  // Regression: Timer_TO was a coarse timer, whose eleventh tick came
  // anywhere from 1.05 s to 1.15 s after the request, so the window refused
  // replies that came in time. A silent reader is given up on 1.1 s after the
  // presence query (the opening before it takes a few milliseconds), as on
  // the command line.
  void aSilentReaderIsGivenUpOnAfterOnePointOneSeconds() {
    QVERIFY(StartSim(PatternImage(0), {"--fast", "--silent"}));
    QElapsedTimer clock;
    qint64 shown_at = -1;
    prompts_->on_message = [&](const tarnik::app::testing::RecordedMessage&) {
      shown_at = clock.elapsed();
    };
    clock.start();
    F().dxBarLargeButton_FKey->trigger();
    QCOMPARE(prompts_->messages.size(), std::size_t{1});
    QCOMPARE(prompts_->messages[0].text, U("Нет связи с УСИ !"));
    QVERIFY2(shown_at >= 1100 - 25 && shown_at <= 1100 + 25,
             qPrintable(QStringLiteral("given up on after %1 ms").arg(shown_at)));
  }

  void abortButtonStopsTheReading() {
    QVERIFY(StartSim(PatternImage(5030), {"--fast", "--reply-delay", "10"}));
    const KeyImage before = F().KeyImage;
    bool on_during_pages = false;
    Watcher click([this, &on_during_pages] {
      if (F().dxBarProgressItem_Com->value() < 3 || !F().IsEnabled(BarItem::dxBarButton_BrPrc))
        return false;
      on_during_pages =
          !F().IsEnabled(BarItem::dxBarButton_FKey) && !F().IsEnabled(BarItem::dxBarCombo_Com);
      F().dxBarButton_BrPrc->trigger();
      return true;
    });

    F().dxBarLargeButton_FKey->trigger();

    QVERIFY(on_during_pages);
    QCOMPARE(prompts_->messages.size(), std::size_t{1});
    QCOMPARE(prompts_->messages[0].text, U("Считывание прервано !"));
    QCOMPARE(prompts_->messages[0].caption, U("Внимание!"));
    QCOMPARE(prompts_->messages[0].icon, MessageIcon::kInformation);
    QCOMPARE(F().dxBarStatic_NmPrc->text(), U(" Считывание ключа: "));
    QVERIFY(sim_->CountLog("request next-page") < 20);
    ExpectUnchangedAfterFailure(before);
  }

  void closingTheWindowDuringTheReadingEndsItAndTheProgram() {
    QVERIFY(StartSim(PatternImage(5030), {"--fast", "--reply-delay", "10"}));
    const KeyImage before = F().KeyImage;
    QSignalSpy closed(form_.get(), &TForm_Main::MainWindowClosed);
    F().show();
    Watcher exit([this] {
      if (F().dxBarProgressItem_Com->value() < 3) return false;
      F().dxBarButton_Exit->trigger();
      return true;
    });

    F().dxBarLargeButton_FKey->trigger();

    QVERIFY(prompts_->messages.empty());
    QVERIFY(F().KeyImage == before);
    QVERIFY(!F().CommPort1->Open());
    QVERIFY(closed.wait(2000));
  }

  // The About box, opened through its command while page 3 is awaited and
  // closed 3 s later, holds the reading's loop in its own. A page that came
  // meanwhile is taken when it closes and the reading goes on; a reader that
  // stayed silent has timed out, which the reading reports after the close.
  void aModalDialogDuringThePagesHoldsTheReadingWithoutEndingIt_data() {
    QTest::addColumn<QStringList>("sim_options");
    QTest::addColumn<bool>("answers");
    // The reply comes 200 ms after each request, so that page 3 is still
    // awaited when the dialog opens.
    QTest::newRow("reader answers") << QStringList{"--fast", "--reply-delay", "200"} << true;
    QTest::newRow("reader silent from page 3")
        << QStringList{"--fast", "--silent-after-pages", "3"} << false;
  }

  void aModalDialogDuringThePagesHoldsTheReadingWithoutEndingIt() {
    QFETCH(QStringList, sim_options);
    QFETCH(bool, answers);
    std::vector<std::string> options;
    for (const QString& o : sim_options) options.push_back(o.toStdString());
    const KeyImage image = PatternImage(100);  // 11 further pages
    QVERIFY(StartSim(image, options));
    const KeyImage before = F().KeyImage;
    TForm_About about(&F());
    F().Form_About = &about;

    struct Seen {
      bool about_enabled = false;
      int progress = -1;
      bool visible = false;
      bool running = false;
      bool wait_page = true;
      bool to_running = false;
      std::size_t messages = 0;
    };
    Seen at_open;
    Seen at_close;
    const auto seen = [this, &about] {
      Seen s;
      s.about_enabled = F().dxBarButton_About->isEnabled();
      s.progress = F().dxBarProgressItem_Com->value();
      s.visible = about.isVisible();
      s.running = F().Reading->Running();
      s.wait_page = F().WaitPage;
      s.to_running = F().TO_Running;
      s.messages = prompts_->messages.size();
      return s;
    };
    Watcher open([&] {
      if (F().dxBarProgressItem_Com->value() < 3) return false;
      // From the reading's own loop, as a click on the menu item would come.
      QTimer::singleShot(0, &F(), [&] {
        at_open = seen();
        QTimer::singleShot(3000, &about, [&] {
          at_close = seen();
          about.cxButton1->click();
        });
        F().dxBarButton_About->trigger();
      });
      return true;
    });

    F().dxBarLargeButton_FKey->trigger();

    QVERIFY(at_open.running);
    QVERIFY(at_open.about_enabled);
    QCOMPARE(at_open.progress, 3);
    QVERIFY(at_open.wait_page);
    // The dialog was up for the 3 s and the reading did not move meanwhile.
    QVERIFY(at_close.visible);
    QVERIFY(at_close.running);
    QCOMPARE(at_close.progress, at_open.progress);
    QCOMPARE(at_close.messages, std::size_t{0});
    QVERIFY(!about.isVisible());
    if (answers) {
      // Page 3 had come while the dialog was open, and the ticks after it counted nothing.
      QVERIFY(!at_close.wait_page);
      QVERIFY(at_close.to_running);
      QVERIFY2(prompts_->messages.empty(),
               prompts_->messages.empty() ? "" : qPrintable(prompts_->messages[0].text));
      QCOMPARE(sim_->CountLog("request next-page"), 11);
      const std::size_t fetched = 12 * KeyImage::kPageSize;
      for (std::size_t i = 0; i < fetched; ++i) QCOMPARE(F().KeyImage.ReadU8(i), image.ReadU8(i));
      for (std::size_t i = fetched; i < KeyImage::kSize; i += 97)
        QCOMPARE(F().KeyImage.ReadU8(i), 0xFF);
      QVERIFY(!F().CommPort1->Open());
      QVERIFY(F().IsEnabled(BarItem::dxBarButton_FKey));
    } else {
      QVERIFY(at_close.wait_page);
      QVERIFY(!at_close.to_running);
      QCOMPARE(prompts_->messages.size(), std::size_t{1});
      QCOMPARE(prompts_->messages[0].text, U("Ошибка связи с УСИ !"));
      QCOMPARE(sim_->CountLog("request next-page"), 3);
      ExpectUnchangedAfterFailure(before);
    }
    F().Form_About = nullptr;
  }

  void aWrongVersionIsReadThenRejectedAndCanBeSaved() {
    const KeyImage image = PatternImage(12, 0x0C);
    QVERIFY(StartSim(image, {"--fast"}));

    F().dxBarLargeButton_FKey->trigger();

    QCOMPARE(prompts_->messages.size(), std::size_t{1});
    QCOMPARE(prompts_->messages[0].text, U("Файл не верный !"));
    QCOMPARE(F().KeyImage.ReadU8(3), 0x0C);
    QVERIFY(F().IsEnabled(BarItem::dxBarLargeButton_TFile));
    QVERIFY(!F().IsEnabled(BarItem::dxBarButton_VRpOne));
    QVERIFY(!F().IsEnabled(BarItem::dxBarButton_VRpTwo));

    // The save command appends the suffix itself.
    const QString path = QString::fromStdString(sim_folder_->File("saved.512"));
    prompts_->AnswerWith(QString::fromStdString(sim_folder_->File("saved")));
    F().dxBarLargeButton_TFile->trigger();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    QCOMPARE(saved.size(), qsizetype{65536});
    QVERIFY(std::equal(saved.begin(), saved.end(), F().KeyImage.AllBytes().begin(),
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  }
};

int main(int argc, char** argv) {
  tarnik::app::TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnik-decoder"));
  ReadingWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "reading_window_test.moc"
