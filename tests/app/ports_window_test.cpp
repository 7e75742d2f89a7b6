// The window's ports on a umockdev testbed (the program runs under
// umockdev-wrapper): what each COM number means in the port list and the port
// menu, the lists following a plug and an unplug, a reading through COM1
// that reaches the single adapter, the reasons a port did not open or was
// lost, and the port dialog with its choice kept across a restart and a
// re-plug.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <umockdev.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QStyleOptionMenuItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/port_settings_dialog.h"
#include "app/ports/port_combo_box.h"
#include "app/ports/port_menu_style.h"
#include "app/ports/port_texts.h"
#include "serial/CommPort.h"
#include "serial/com_ports.h"
#include "tests/reading/reader_on_terminal.h"
#include "tests/serial/umockdev_devices.h"
#include "window_fixture.h"

using reading_test::ReaderOnTerminal;
using reading_test::SmallKey;
using tarnik::KeyImage;
using tarnik::KeyImageBuilder;
using tarnik::MessageIcon;
using tarnik::app::kPortDetailProperty;
using tarnik::app::kPortDetailRole;
using tarnik::app::PortListText;
using tarnik::app::PortSettingsDialog;
using tarnik::app::testing::WindowFixture;

namespace {

// Feeds simulated serial devices to the main window and checks the texts, messages and settings
// that come out. init() makes a fresh testbed and a private settings directory, and a test then
// adds its devices and creates the window, or adds a device later to imitate a plug. Where a port
// must behave like a real terminal, a pseudo-terminal is put behind COM1 through the TARNIK_COM1
// variable. Messages are collected in prompts_, and cleanup() takes everything down in reverse
// order.
QString U(const char* text) { return QString::fromUtf8(text); }

// The adapter's stable name, as the settings file stores it. It stays the same when the adapter
// comes back under another ttyUSB number.
constexpr const char* kCp210xById =
    "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0";
// The adapter's description as the window shows it; the tests append the device node to it.
const QString kCp2102 = QStringLiteral("CP2102 USB to UART Bridge Controller (Silicon Labs)");

}  // namespace

// QObject has to be the first base class, as moc requires.
class PortsWindowTest : public QObject, public WindowFixture {
  Q_OBJECT

 private:
  // Adds devices in umockdev's text format; several descriptions can be joined by a newline. The
  // method returns void because QVERIFY2 leaves it with a plain return on failure.
  void Add(const std::string& description) {
    GError* error = nullptr;
    QVERIFY2(umockdev_testbed_add_from_string(testbed_, description.c_str(), &error),
             error != nullptr ? error->message : "");
  }
  // The index counts from 0, so index 1 is COM2. The detail is kept under a role of its own, apart
  // from the item's text.
  QString ComboDetail(int index) {
    return F().dxBarCombo_Com->itemData(index, kPortDetailRole).toString();
  }
  // A menu action has no data roles, so its detail is held in a dynamic property instead.
  QString MenuDetail(QAction* item) { return item->property(kPortDetailProperty).toString(); }
  // Runs the event loop until the port list's COM number com shows what
  // contains text (a plug or an unplug reaches the window through its monitor).
  bool ComboDetailBecomes(int index, const QString& text) {
    // Events keep running while the text is checked repeatedly; after 5 seconds without a match
    // the result is false.
    return QTest::qWaitFor([&] { return ComboDetail(index).contains(text); }, 5000);
  }

 private slots:
  void init() {
    // umockdev-wrapper works by preloading a library that redirects device access to the testbed.
    // Without it the tests would look at the machine's real ports, so they stop here.
    const char* preload = std::getenv("LD_PRELOAD");
    QVERIFY2(preload != nullptr && std::strstr(preload, "umockdev") != nullptr,
             "run under umockdev-wrapper");
    testbed_ = umockdev_testbed_new();
    config_ = std::make_unique<QTemporaryDir>();
    QVERIFY(config_->isValid());
    // Must be set before a window is created, so that port choices are read from and saved to the
    // temporary directory instead of the user's own settings.
    setenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit().constData(), 1);
    // Variables inherited from the caller's shell would put other devices behind COM1 to COM4.
    for (int n = 1; n <= 4; ++n) unsetenv(("TARNIK_COM" + std::to_string(n)).c_str());
  }
  void cleanup() {
    // The window goes first, while the testbed and the settings directory it was created with
    // still exist.
    DestroyWindow();
    if (testbed_ != nullptr) g_object_unref(testbed_);
    testbed_ = nullptr;
    config_.reset();
    // TARNIK_COM1 is the one variable of the four that tests set, and it must not reach the next
    // test.
    unsetenv("TARNIK_COM1");
  }

  void theListShowsBesideEachNumberWhatItMeans() {
    // The four placeholder ports get no COM number: the adapter becomes COM1, and COM3 reads as
    // having no device.
    Add(std::string(port_testbed::kCp210x) + "\n" + port_testbed::Placeholders({0, 1, 2, 3}));
    QVERIFY(CreateWindow());
    QComboBox* combo = F().dxBarCombo_Com;
    // The items' own texts, the closed box and its width stay.
    for (int i = 0; i < 4; ++i) QCOMPARE(combo->itemText(i), QStringLiteral("COM%1").arg(i + 1));
    QCOMPARE(combo->currentText(), QStringLiteral("COM1"));
    QCOMPARE(combo->width(), 80);
    QCOMPARE(ComboDetail(0), kCp2102 + QStringLiteral(", /dev/ttyUSB0"));
    // PortListText joins the item's text and its detail with a dash; this is the line shown in the
    // open list.
    QCOMPARE(PortListText(combo->itemText(0), ComboDetail(0)),
             QStringLiteral("COM1 — ") + kCp2102 + QStringLiteral(", /dev/ttyUSB0"));
    QCOMPARE(PortListText(combo->itemText(2), ComboDetail(2)), U("COM3 — нет устройства"));
    // The tool tip gives the device node alone, without the description.
    QCOMPARE(combo->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyUSB0"));

    // The open list is as wide as its lines; the box keeps its 80 pixels.
    F().show();
    // The list's window has to be open before its width can be measured.
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    QVERIFY(list->window()->width() > 80);
    // The size hint of column 0 is the width of the widest line, so no line is cut off.
    QVERIFY(list->window()->width() >= list->sizeHintForColumn(0));
    combo->hidePopup();
    QCOMPARE(combo->width(), 80);

    // The menu's items keep their texts; the detail is drawn beside them, so
    // the item is wider than its text alone.
    QCOMPARE(F().dxBarButton_Com1->text(), QStringLiteral("  COM1"));
    QCOMPARE(MenuDetail(F().dxBarButton_Com1), kCp2102 + QStringLiteral(", /dev/ttyUSB0"));
    QCOMPARE(MenuDetail(F().dxBarButton_Com4), U("нет устройства"));
    QMenu* menu = F().dxBarSubItem_SelCom;
    // One and the same option is measured by two styles, so a difference in width comes from the
    // style alone.
    QStyleOptionMenuItem option;
    option.initFrom(menu);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.text = F().dxBarButton_Com1->text();
    // The application's style knows only the item's text and gives the width without the detail.
    const QSize plain =
        QApplication::style()->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(40, 20), menu);
    // The menu has a style of its own, which adds room for the detail.
    const QSize beside =
        menu->style()->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(40, 20), menu);
    // The margin of 100 pixels shows that a whole description fits beside the text, not just some
    // extra padding.
    QVERIFY(beside.width() > plain.width() + 100);
  }

  void theListsFollowAPlugAndAnUnplug() {
    Add(port_testbed::kUart);
    QVERIFY(CreateWindow());
    // The built-in port is the only device and takes COM1; the adapter added below gets the next
    // number, COM2.
    QCOMPARE(ComboDetail(0), U("встроенный порт, /dev/ttyS0"));
    QCOMPARE(ComboDetail(1), U("нет устройства"));

    Add(port_testbed::kCp210x);
    QVERIFY(ComboDetailBecomes(1, QStringLiteral("/dev/ttyUSB0")));
    // Checked without another wait: the menu must already be up to date when the list is.
    QCOMPARE(MenuDetail(F().dxBarButton_Com2), kCp2102 + QStringLiteral(", /dev/ttyUSB0"));

    // The remove event is sent while the device is still in the testbed, and only then is its
    // entry deleted.
    umockdev_testbed_uevent(testbed_, port_testbed::kCp210xSys, "remove");
    umockdev_testbed_remove_device(testbed_, port_testbed::kCp210xSys);
    QVERIFY(ComboDetailBecomes(1, U("нет устройства")));
  }

  // Without TARNIK_COM1 the reading opens the one adapter as COM1. (The
  // testbed's node does not take the terminal requests a real one does, so
  // the reading itself through such a device is in the reading tests.)
  void aReadingThroughCom1OpensTheSingleAdapter() {
    Add(std::string(port_testbed::kCp210x) + "\n" + port_testbed::Placeholders({0, 1, 2, 3}));
    QVERIFY(CreateWindow());
    QCOMPARE(F().dxBarCombo_Com->currentIndex(), 0);

    // The trigger returns when the attempt to read is over. What the attempt reported is not
    // checked, only which port it was made on.
    F().dxBarLargeButton_FKey->trigger();

    // COM numbers count from 1 while the list's index counts from 0, so index 0 above and number 1
    // here are the same port.
    QCOMPARE(F().CommPort1->ComNumber(), 1);
    QCOMPARE(F().CommPort1->DevicePath(), std::string("/dev/ttyUSB0"));
  }

  // The device behind the port goes away while page 1 is awaited: its node
  // (here a link to a pseudo-terminal) is gone when the time-out comes.
  void aDevicePulledOutDuringAReadingSaysSo() {
    // The master side plays the key reader; the window opens the other side as its port.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    // The port is reached through a link, so removing the link imitates the unplugging while the
    // pseudo-terminal stays open. The reading then ends by its time-out and not by a hang-up.
    const std::string link = config_->filePath(QStringLiteral("ttyUSB9")).toStdString();
    QVERIFY(::symlink(::ptsname(master), link.c_str()) == 0);
    setenv("TARNIK_COM1", link.c_str(), 1);
    tarnik::usi_sim::FaultModes faults;
    // After one page the reader falls silent, which leaves the window waiting for the next page
    // while the link is removed.
    faults.silent_after_pages = 1;
    QVERIFY(CreateWindow());
    {
      // The inner block ends the simulated reader before the master descriptor it uses is closed.
      ReaderOnTerminal reader(master, SmallKey(), faults);
      QTimer pull;
      // The timer fires while trigger() is still running, because the reading keeps the event loop
      // going.
      connect(&pull, &QTimer::timeout, this, [&] {
        // Once a page has been sent the port was surely opened, so the failure can only be a loss
        // during the reading.
        if (reader.PagesSent() < 1) return;
        pull.stop();
        ::unlink(link.c_str());
      });
      pull.start(10);

      F().dxBarLargeButton_FKey->trigger();
    }
    ::close(master);

    QCOMPARE(prompts_->messages.size(), std::size_t{1});
    QCOMPARE(prompts_->messages[0].text, U("Ошибка связи с УСИ !"));
    // The message names the link, which is the path given for COM1, and not the pseudo-terminal
    // behind it.
    QCOMPARE(prompts_->messages[0].detail,
             QString::fromStdString(link) + U(" (COM1): устройство отключено"));
  }

  void aNumberWithNoDeviceSaysSoInBothBoxes() {
    Add(std::string(port_testbed::kCp210x) + "\n" + port_testbed::Placeholders({0, 1, 2, 3}));
    QVERIFY(CreateWindow());
    // The single adapter is COM1, so choosing COM2 selects a number with nothing behind it.
    F().dxBarButton_Com2->trigger();

    F().dxBarLargeButton_FKey->trigger();

    // A port that does not open gives two boxes in a fixed order: first the English line, then the
    // window's Russian one. Both carry the same reason.
    QCOMPARE(prompts_->messages.size(), std::size_t{2});
    QCOMPARE(prompts_->messages[0].text, QStringLiteral("Can't open COM port"));
    QCOMPARE(prompts_->messages[0].detail, U("COM2: устройство не подключено"));
    QCOMPARE(prompts_->messages[1].text, U("Не могу открыть выбранный порт !"));
    QCOMPARE(prompts_->messages[1].detail, U("COM2: устройство не подключено"));
  }

  void aMissingNodeAndABusyPortSayWhy() {
    QVERIFY(CreateWindow());
    // Set after the window exists: the variable is looked up when the port is opened, so it takes
    // effect without a restart.
    setenv("TARNIK_COM1", "/tmp/tarnik-no-such-port", 1);
    F().dxBarLargeButton_FKey->trigger();
    QCOMPARE(prompts_->messages.size(), std::size_t{2});
    QCOMPARE(prompts_->messages[1].detail,
             U("/tmp/tarnik-no-such-port (COM1): устройство не подключено"));

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const std::string terminal = ::ptsname(master);
    // A second descriptor on the same terminal plays the other program.
    const int holder = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
    QVERIFY(holder >= 0);
    // A flock lock belongs to the open file, not to the process, so it also stands against the
    // window's own open in this process. LOCK_NB makes a failure show at once instead of waiting.
    QVERIFY(::flock(holder, LOCK_EX | LOCK_NB) == 0);
    setenv("TARNIK_COM1", terminal.c_str(), 1);
    // Drops the two messages of the missing node, so the count below is that of the busy port
    // alone.
    prompts_->messages.clear();
    F().dxBarLargeButton_FKey->trigger();
    ::close(holder);
    ::close(master);
    QCOMPARE(prompts_->messages.size(), std::size_t{2});
    QCOMPARE(prompts_->messages[0].detail,
             QString::fromStdString(terminal) + U(" (COM1): порт занят другой программой"));
    QCOMPARE(prompts_->messages[1].detail, prompts_->messages[0].detail);
  }

  void thePortDialogPutsADeviceBehindANumber() {
    Add(std::string(port_testbed::kUart) + "\n" + port_testbed::kCp210x);
    QVERIFY(CreateWindow());
    QCOMPARE(ComboDetail(0), U("встроенный порт, /dev/ttyS0"));
    QCOMPARE(F().dxBarButton_SetPorts->text(), U("  Настройка портов..."));
    QVERIFY(F().dxBarSubItem_Tools->actions().contains(F().dxBarButton_SetPorts));

    // Stays false when no dialog appears or the expected entries are missing, so the check after
    // the trigger notices a callback that returned early.
    bool seen = false;
    // Queued before the trigger, because the dialog blocks there; the callback then runs inside
    // the dialog's own event loop.
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<PortSettingsDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      // Choice() takes the COM number, counted from 1.
      QComboBox* com1 = dialog->Choice(1);
      const int adapter = com1->findData(QString::fromUtf8(kCp210xById));
      // Entry 0 is the automatic choice and has empty data. findData gives -1 for an absent
      // device, so "greater than 0" means a real entry after it.
      seen = adapter > 0 && com1->itemData(0).toString().isEmpty();
      com1->setCurrentIndex(adapter);
      dialog->accept();
    });
    F().dxBarButton_SetPorts->trigger();

    QVERIFY(seen);
    std::ifstream file(config_->filePath(QStringLiteral("tarnik/ports")).toStdString());
    std::stringstream text;
    text << file.rdbuf();
    // The file must hold the stable name and not /dev/ttyUSB0, or the choice would not survive a
    // new node number.
    QVERIFY(text.str().find(std::string("COM1=") + kCp210xById + "\n") != std::string::npos);
    QCOMPARE(ComboDetail(0), kCp2102 + QStringLiteral(", /dev/ttyUSB0"));
    // With COM1 taken by the adapter, the built-in port moves on to the next free number.
    QCOMPARE(ComboDetail(1), U("встроенный порт, /dev/ttyS0"));

    // Back to automatic.
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<PortSettingsDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      // Entry 0 removes the assignment, and the built-in port returns to COM1.
      dialog->Choice(1)->setCurrentIndex(0);
      dialog->accept();
    });
    F().dxBarButton_SetPorts->trigger();
    QCOMPARE(ComboDetail(0), U("встроенный порт, /dev/ttyS0"));
  }

  void theChoiceSurvivesARestartAndARePlug() {
    Add(std::string(port_testbed::kUart) + "\n" + port_testbed::kCp210x);
    // Written before the window exists, as if saved by an earlier run; 0 means success.
    QVERIFY(SavePortAssignments(PortAssignmentFile(), {{2, kCp210xById}}) == 0);
    QVERIFY(CreateWindow());
    QCOMPARE(ComboDetail(1), kCp2102 + QStringLiteral(", /dev/ttyUSB0"));
    DestroyWindow();

    // No window is open now, so no remove event is needed: the next window sees only the new
    // state.
    umockdev_testbed_remove_device(testbed_, port_testbed::kCp210xSys);
    // The same adapter with the same stable name, now at ttyUSB1. The saved choice must find it
    // there.
    Add(port_testbed::kCp210xReplugged);
    QVERIFY(CreateWindow());
    QCOMPARE(ComboDetail(0), U("встроенный порт, /dev/ttyS0"));
    QCOMPARE(ComboDetail(1), kCp2102 + QStringLiteral(", /dev/ttyUSB1"));
    // The window starts as always: COM1 selected.
    QCOMPARE(F().dxBarCombo_Com->currentIndex(), 0);
    QVERIFY(F().dxBarButton_Com1->isChecked());
  }

  void theReasonsOfAPortThatDidNotOpen_data() {
    QTest::addColumn<int>("com");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");
    // Whether the user is already listed in the group matters for EACCES: the advice is then only
    // to log in again.
    QTest::addColumn<bool>("inGroup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("permission") << 1 << QStringLiteral("/dev/ttyUSB0") << EACCES << false
                                << U("Нет прав на /dev/ttyUSB0 (COM1). Добавьте пользователя в "
                                     "группу dialout и войдите в систему заново.");
    QTest::newRow("permission, listed in the group")
        << 1 << QStringLiteral("/dev/ttyUSB0") << EACCES << true
        << U("Нет прав на /dev/ttyUSB0 (COM1). Войдите в систему заново.");
    QTest::newRow("no node") << 2 << QStringLiteral("/dev/ttyACM0") << ENOENT << false
                             << U("/dev/ttyACM0 (COM2): устройство не подключено");
    // With an empty path the text begins with the COM number alone.
    QTest::newRow("no device for the number")
        << 3 << QStringLiteral("") << ENODEV << false << U("COM3: устройство не подключено");
    QTest::newRow("busy") << 1 << QStringLiteral("/dev/ttyUSB0") << EBUSY << false
                          << U("/dev/ttyUSB0 (COM1): порт занят другой программой");
    QTest::newRow("no hardware") << 4 << QStringLiteral("/dev/ttyS3") << EIO << false
                                 << U("/dev/ttyS3 (COM4): у порта нет оборудования");
    // An error without a wording of its own falls back to the system's text.
    QTest::newRow("other") << 1 << QStringLiteral("/tmp/file") << ENOTTY << false
                           << QStringLiteral("/tmp/file (COM1): ") +
                                  QString::fromLocal8Bit(std::strerror(ENOTTY));
  }
  void theReasonsOfAPortThatDidNotOpen() {
    QFETCH(int, com);
    QFETCH(QString, path);
    QFETCH(int, error);
    QFETCH(bool, inGroup);
    QFETCH(QString, reason);
    QCOMPARE(tarnik::app::PortOpenReason(com, path.toStdString(), error, inGroup), reason);
  }

  void theDialogKeepsAChoiceOfADeviceThatIsAway() {
    // The dialog stands alone here: no devices are present, and COM3 has a saved choice.
    PortSettingsDialog dialog({}, {{3, kCp210xById}});
    QCOMPARE(dialog.Choice(3)->currentText(),
             QString::fromUtf8(kCp210xById) + U(" (не подключено)"));
    // The absent device must come back out of the dialog, otherwise accepting it while the adapter
    // is unplugged would erase the choice.
    QCOMPARE(dialog.Assignments(), (PortAssignments{{3, kCp210xById}}));
    QCOMPARE(dialog.Choice(1)->currentText(), U("автоматически"));
  }

 private:
  // Owned by the running test: created in init() and released in cleanup().
  UMockdevTestbed* testbed_ = nullptr;
  std::unique_ptr<QTemporaryDir> config_;
};

// Written out because QTEST_MAIN would create a plain QApplication instead of TApplication.
int main(int argc, char** argv) {
  tarnik::app::TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnik-decoder"));
  PortsWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ports_window_test.moc"
