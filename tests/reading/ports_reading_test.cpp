// A reading through a COM number without TARNIK_COMn, on a umockdev testbed:
// the port list of the testbed decides which device COM1 (or a chosen
// number) is, and the real POSIX device reads the key through it. The
// testbed's node does not take a terminal's requests, so a pseudo-terminal
// of the test stands in for it: the device's open of the node's path is
// turned to the terminal, and every other call is the real one. The
// terminal is reached through a link outside /dev, where umockdev's preload
// library leaves its requests to the kernel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "reading/key_reading.h"
#include "serial/com_ports.h"
#include "serial/posix_syscalls.h"
#include "tests/reading/reader_on_terminal.h"
#include "tests/reading/recording_host.h"
#include "tests/serial/umockdev_devices.h"
#include "tests/support/temp_folder.h"

namespace reading_test {
namespace {

using tarnik::ReadingOutcome;
using tarnik::test_support::TempFolder;

constexpr const char* kCp210xById =
    "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0";

// The real system calls, with the opening of some nodes turned to others.
class NodeStandIns {
 public:
  NodeStandIns() : calls_(RealPosixSyscalls()) {
    calls_.context = this;
    calls_.open = [](void* context, const char* path, int flags) {
      auto& self = *static_cast<NodeStandIns*>(context);
      const auto it = self.nodes_.find(path);
      self.opened_.push_back(path);
      return RealPosixSyscalls().open(RealPosixSyscalls().context,
                                      it != self.nodes_.end() ? it->second.c_str() : path, flags);
    };
  }
  void Add(const std::string& node, const std::string& stand_in) { nodes_[node] = stand_in; }
  SerialDeviceFactory Factory() {
    return [this] { return MakePosixSerialDevice(calls_); };
  }
  const std::vector<std::string>& Opened() const { return opened_; }

 private:
  PosixSyscalls calls_;
  std::map<std::string, std::string> nodes_;
  std::vector<std::string> opened_;
};

class PortsReading : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    ASSERT_TRUE(preload != nullptr && std::strstr(preload, "umockdev") != nullptr)
        << "run under umockdev-wrapper";
    testbed_ = umockdev_testbed_new();
    setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
    for (int n = 1; n <= 4; ++n) unsetenv(("TARNIK_COM" + std::to_string(n)).c_str());
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    terminal_ = config_.File("terminal");
    ASSERT_EQ(::symlink(::ptsname(master_), terminal_.c_str()), 0);
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
    if (testbed_ != nullptr) g_object_unref(testbed_);
  }
  void Add(const std::string& description) {
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_, description.c_str(), &error))
        << (error != nullptr ? error->message : "");
  }
  // Reads through port n of the testbed's machine; the key's image.
  ReadingOutcome Read(int n, RecordingHost& host) {
    host.Port().SetDeviceResolver([](int com) { return SystemComPort(com).path; });
    const ReaderOnTerminal reader(master_, key_);
    return host.Read(n);
  }

  UMockdevTestbed* testbed_ = nullptr;
  TempFolder config_{"tarnik-ports-reading"};
  int master_ = -1;
  std::string terminal_;
  const tarnik::KeyImage key_ = SmallKey();
  NodeStandIns nodes_;
};

TEST_F(PortsReading, Com1WithoutTheEnvironmentReadsTheSingleAdapter) {
  Add(std::string(port_testbed::kCp210x) + "\n" + port_testbed::Placeholders({0, 1, 2, 3}));
  nodes_.Add("/dev/ttyUSB0", terminal_);
  RecordingHost host(nodes_.Factory());

  ASSERT_EQ(Read(1, host), ReadingOutcome::kSucceeded);
  EXPECT_EQ(nodes_.Opened(), std::vector<std::string>{"/dev/ttyUSB0"});
  EXPECT_TRUE(host.Messages().empty());
  for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(host.Image().ReadU8(i), key_.ReadU8(i)) << i;
}

TEST_F(PortsReading, AChosenAdapterIsReadAfterARePlugUnderAnotherName) {
  Add(std::string(port_testbed::kUart) + "\n" + port_testbed::kCp210xReplugged);
  ASSERT_EQ(SavePortAssignments(PortAssignmentFile(), {{2, kCp210xById}}), 0);
  nodes_.Add("/dev/ttyUSB1", terminal_);
  RecordingHost host(nodes_.Factory());

  ASSERT_EQ(Read(2, host), ReadingOutcome::kSucceeded);
  EXPECT_EQ(nodes_.Opened(), std::vector<std::string>{"/dev/ttyUSB1"});
}

TEST_F(PortsReading, ANumberWithNoDeviceOpensNothing) {
  Add(std::string(port_testbed::kCp210x) + "\n" + port_testbed::Placeholders({0, 1}));
  RecordingHost host(nodes_.Factory());

  EXPECT_EQ(Read(2, host), ReadingOutcome::kPortNotOpened);
  EXPECT_TRUE(nodes_.Opened().empty());
  EXPECT_EQ(host.Port().OpenError(), ENODEV);
  EXPECT_EQ(host.Port().DevicePath(), "");
}

}  // namespace
}  // namespace reading_test
