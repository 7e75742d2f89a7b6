// The port list and the plug monitor on a umockdev testbed: the program runs
// under umockdev-wrapper, so /sys, /dev and the udev netlink socket are the
// testbed's, and devices come and go while the test runs.
#include <gtest/gtest.h>
#include <poll.h>
#include <umockdev.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "serial/com_ports.h"
#include "serial/serial_port_list.h"
#include "tests/serial/umockdev_devices.h"

namespace {

using namespace port_testbed;

// Used both as the by_id expected of the listed adapter and as the key that assigns it to COM2, so
// it has to match the link in the adapter's testbed description.
constexpr const char* kCp210xById =
    "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0";

// Gives each test a testbed of its own, empty until the test adds device descriptions; the tests
// then look at it through the port list, the resolver and the monitor.
class PortTestbed : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    // A fatal failure here makes gtest skip the test body, so no test goes on to look at the
    // host's real devices.
    ASSERT_TRUE(preload != nullptr && std::strstr(preload, "umockdev") != nullptr)
        << "run under umockdev-wrapper";
    testbed_ = umockdev_testbed_new();
  }
  void TearDown() override {
    // TearDown runs even after SetUp has failed, and then no testbed was made.
    if (testbed_ != nullptr) g_object_unref(testbed_);
  }

  // One description may hold several devices, joined by newlines. A failed assertion leaves only
  // this helper, not the test that called it.
  void Add(const std::string& description) {
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_, description.c_str(), &error))
        << (error != nullptr ? error->message : "");
  }

  // Keeps the order of the list, so the tests that compare names check the sorting too.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const SerialPortInfo& port : ListSerialPorts()) names.push_back(port.name);
    return names;
  }

  // Waits up to 5 s for the monitor to report a change.
  static bool ChangeArrives(SerialPortMonitor& monitor) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < give_up) {
      pollfd fd{monitor.Fd(), POLLIN, 0};
      // Waiting in slices of 100 ms lets the loop look at its deadline. A wake-up for which
      // TakeChanges returns false does not count as a change, and the wait goes on.
      if (::poll(&fd, 1, 100) > 0 && monitor.TakeChanges()) return true;
    }
    return false;
  }

  UMockdevTestbed* testbed_ = nullptr;
};

TEST_F(PortTestbed, ListsAdaptersAcmDevicesAndRealUartsButNoPlaceholders) {
  Add(Machine());
  const std::vector<SerialPortInfo> ports = ListSerialPorts();
  // Fatal, because the entries are indexed below.
  ASSERT_EQ(ports.size(), 3u);

  // Fields not named here keep their defaults, so this also says that a built-in UART has no by_id
  // link, USB id or product strings.
  EXPECT_EQ(ports[0], (SerialPortInfo{.name = "ttyS0",
                                      .path = "/dev/ttyS0",
                                      .driver = "serial",
                                      .kind = SerialPortKind::kUart}));
  EXPECT_EQ(
      ports[1],
      (SerialPortInfo{
          .name = "ttyACM0",
          .path = "/dev/ttyACM0",
          .by_id = "/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_85736323838351F0E1C1-if00",
          .driver = "cdc_acm",
          .manufacturer = "Arduino (www.arduino.cc)",
          .product = "Arduino Uno",
          .serial = "85736323838351F0E1C1",
          .usb_id = "2341:0043",
          .kind = SerialPortKind::kAcm}));
  // The order is part of the expectation: ttyS0, then ttyACM0, then ttyUSB0.
  EXPECT_EQ(ports[2], (SerialPortInfo{.name = "ttyUSB0",
                                      .path = "/dev/ttyUSB0",
                                      .by_id = kCp210xById,
                                      .driver = "cp210x",
                                      .manufacturer = "Silicon Labs",
                                      .product = "CP2102 USB to UART Bridge Controller",
                                      .serial = "0001",
                                      .usb_id = "10c4:ea60",
                                      .kind = SerialPortKind::kUsb}));
}

TEST_F(PortTestbed, PlaceholdersAloneListNothing) {
  Add(Placeholders({0, 1}) + "\n" + kConsole);
  EXPECT_TRUE(ListSerialPorts().empty());
}

TEST_F(PortTestbed, TheSingleAdapterIsCom1WithoutSettingAnything) {
  Add(std::string(kCp210x) + "\n" + Placeholders({0, 1}));
  // A value inherited from the shell that started the test must not decide COM1.
  unsetenv("TARNIK_COM1");
  const std::vector<ComPort> ports = ResolveComPorts(kComPortCount, ListSerialPorts(), {}, {});
  // Index 0 is COM1. The adapter takes it although the placeholders have ttyS names, and they do
  // not fill COM2 either.
  EXPECT_EQ(ports[0].path, "/dev/ttyUSB0");
  EXPECT_EQ(ports[0].source, ComSource::kDetected);
  EXPECT_EQ(ports[1].source, ComSource::kNone);
}

TEST_F(PortTestbed, AnAdapterPluggedInWhileRunningIsReportedAndListed) {
  Add(kUart);
  // Created after the UART was added, so the change awaited below is the adapter's.
  SerialPortMonitor monitor;
  // poll ignores a negative descriptor, so without this check a monitor that failed to start would
  // only show as a wait that runs out.
  ASSERT_GE(monitor.Fd(), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"ttyS0"});

  Add(kCp210x);
  EXPECT_TRUE(ChangeArrives(monitor));
  EXPECT_EQ(Names(), (std::vector<std::string>{"ttyS0", "ttyUSB0"}));
}

TEST_F(PortTestbed, AnAdapterPulledOutWhileRunningIsReportedAndGone) {
  Add(std::string(kUart) + "\n" + kCp210x + "\n" + kCdcAcm);
  SerialPortMonitor monitor;
  ASSERT_GE(monitor.Fd(), 0);
  // Shows that the node was there, so that its absence at the end means something.
  ASSERT_TRUE(SerialDeviceNodePresent("/dev/ttyUSB0"));

  // The event is sent while the device still exists in the testbed; removing it first would leave
  // nothing to send the event for.
  umockdev_testbed_uevent(testbed_, kCp210xSys, "remove");
  umockdev_testbed_remove_device(testbed_, kCp210xSys);
  EXPECT_TRUE(ChangeArrives(monitor));
  EXPECT_EQ(Names(), (std::vector<std::string>{"ttyS0", "ttyACM0"}));
  EXPECT_FALSE(SerialDeviceNodePresent("/dev/ttyUSB0"));
}

// The adapter chosen for COM2 keeps its number when it comes back under
// another name; while it is away, COM2 is free for the detected devices.
TEST_F(PortTestbed, AChosenAdapterIsFoundAgainAfterARePlug) {
  Add(std::string(kUart) + "\n" + kCp210x);
  // The key is the COM number, the value the by-id link rather than /dev/ttyUSB0, because the link
  // stays the same when the node's name changes.
  const PortAssignments chosen{{2, kCp210xById}};
  EXPECT_EQ(ResolveComPorts(2, ListSerialPorts(), chosen, {})[1].path, "/dev/ttyUSB0");

  // No event is needed here: there is no monitor, and each ResolveComPorts call gets a freshly
  // read list.
  umockdev_testbed_remove_device(testbed_, kCp210xSys);
  std::vector<ComPort> away = ResolveComPorts(2, ListSerialPorts(), chosen, {});
  // The UART is the only port left and goes to COM1, so COM2 has nothing to take.
  EXPECT_EQ(away[0].path, "/dev/ttyS0");
  EXPECT_EQ(away[1].source, ComSource::kNone);

  Add(kCp210xReplugged);
  const std::vector<ComPort> back = ResolveComPorts(2, ListSerialPorts(), chosen, {});
  // The returned adapter is not also handed out as a detected port: COM1 stays with the UART.
  EXPECT_EQ(back[0].path, "/dev/ttyS0");
  EXPECT_EQ(back[1].path, "/dev/ttyUSB1");
  EXPECT_EQ(back[1].source, ComSource::kChosen);
}

}  // namespace
