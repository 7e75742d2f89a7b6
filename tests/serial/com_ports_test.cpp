// What COM1 to COM4 mean: the environment, the user's choice while its device
// is there, then the detected devices in order; and the assignment file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "serial/com_ports.h"
#include "tests/support/temp_folder.h"

namespace {

using tarnik::test_support::TempFolder;

SerialPortInfo Uart(const std::string& name) {
  return {.name = name, .path = "/dev/" + name, .driver = "serial", .kind = SerialPortKind::kUart};
}
// Without by_id the field stays empty, as for an adapter that has no stable name; otherwise it
// holds the full /dev/serial/by-id/ path, the form in which a choice names the device.
SerialPortInfo Usb(const std::string& name, const std::string& by_id = "") {
  return {.name = name,
          .path = "/dev/" + name,
          .by_id = by_id.empty() ? "" : "/dev/serial/by-id/" + by_id,
          .driver = "cp210x",
          .kind = SerialPortKind::kUsb};
}
SerialPortInfo Acm(const std::string& name) {
  return {.name = name, .path = "/dev/" + name, .driver = "cdc_acm", .kind = SerialPortKind::kAcm};
}

// One row of the table. paths and sources each need four entries, entry 0 for COM1, because the
// test indexes them without a check.
struct ResolveCase {
  const char* name;
  std::vector<SerialPortInfo> devices;
  // Keyed by COM number; the value is either a by-id path or a plain node such as /dev/ttyS1.
  PortAssignments chosen;
  std::map<int, std::string> environment;
  std::vector<std::string> paths;  // COM1 to COM4, "" for none
  std::vector<ComSource> sources;
};

class Resolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, NumbersFollowTheEnvironmentTheChoiceAndTheOrder) {
  const ResolveCase& c = GetParam();
  const std::vector<ComPort> ports =
      ResolveComPorts(kComPortCount, c.devices, c.chosen, [&c](int n) {
        // The row is const, so operator[] is not available. A number without an entry yields an
        // empty string, which the resolver has to take as "not set".
        const auto it = c.environment.find(n);
        return it != c.environment.end() ? it->second : std::string();
      });
  // An assertion that ends the test, since the loop below would read past the end of a shorter
  // result.
  ASSERT_EQ(ports.size(), 4u);
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(ports[static_cast<std::size_t>(n)].com, n + 1);
    EXPECT_EQ(ports[static_cast<std::size_t>(n)].path, c.paths[static_cast<std::size_t>(n)])
        << "COM" << n + 1;
    EXPECT_EQ(ports[static_cast<std::size_t>(n)].source, c.sources[static_cast<std::size_t>(n)])
        << "COM" << n + 1;
  }
}

constexpr ComSource kE = ComSource::kEnvironment;
constexpr ComSource kC = ComSource::kChosen;
constexpr ComSource kD = ComSource::kDetected;
constexpr ComSource kN = ComSource::kNone;

// Detected devices fill the numbers left free, in list order, and a device already taken is not
// given out again. In TheEnvironmentComesFirstAndTakesItsDevice, COM1 takes ttyUSB0 and COM3 takes
// /tmp/pty, which need not be among the detected devices; ttyS0 then goes to COM2, the first free
// number, and COM4 stays empty. A choice whose device is absent reserves nothing: with COM2 chosen
// for an absent adapter, ttyUSB0 still becomes COM1.
INSTANTIATE_TEST_SUITE_P(
    Table, Resolve,
    ::testing::Values(
        ResolveCase{"NothingDetected", {}, {}, {}, {"", "", "", ""}, {kN, kN, kN, kN}},
        ResolveCase{"OneAdapterIsCom1",
                    {Usb("ttyUSB0")},
                    {},
                    {},
                    {"/dev/ttyUSB0", "", "", ""},
                    {kD, kN, kN, kN}},
        // The list comes sorted (ListSerialPorts): UARTs first, then by name.
        ResolveCase{"UartsFirstThenUsbAndAcmByName",
                    {Uart("ttyS0"), Uart("ttyS2"), Acm("ttyACM0"), Usb("ttyUSB0")},
                    {},
                    {},
                    {"/dev/ttyS0", "/dev/ttyS2", "/dev/ttyACM0", "/dev/ttyUSB0"},
                    {kD, kD, kD, kD}},
        ResolveCase{"TheEnvironmentComesFirstAndTakesItsDevice",
                    {Uart("ttyS0"), Usb("ttyUSB0")},
                    {},
                    {{1, "/dev/ttyUSB0"}, {3, "/tmp/pty"}},
                    {"/dev/ttyUSB0", "/dev/ttyS0", "/tmp/pty", ""},
                    {kE, kD, kE, kN}},
        ResolveCase{"AChosenDeviceByItsStableName",
                    {Uart("ttyS0"), Usb("ttyUSB1", "usb-adapter-0001")},
                    {{3, "/dev/serial/by-id/usb-adapter-0001"}},
                    {},
                    {"/dev/ttyS0", "", "/dev/ttyUSB1", ""},
                    {kD, kN, kC, kN}},
        ResolveCase{"AChosenUartByItsNode",
                    {Uart("ttyS0"), Uart("ttyS1")},
                    {{1, "/dev/ttyS1"}},
                    {},
                    {"/dev/ttyS1", "/dev/ttyS0", "", ""},
                    {kC, kD, kN, kN}},
        ResolveCase{"AChosenDeviceThatIsAwayLeavesItsNumberFree",
                    {Usb("ttyUSB0", "usb-other")},
                    {{2, "/dev/serial/by-id/usb-adapter-0001"}},
                    {},
                    {"/dev/ttyUSB0", "", "", ""},
                    {kD, kN, kN, kN}},
        ResolveCase{"TheEnvironmentWinsOverAChoice",
                    {Usb("ttyUSB0", "usb-adapter-0001")},
                    {{1, "/dev/serial/by-id/usb-adapter-0001"}},
                    {{1, "/tmp/pty"}},
                    {"/tmp/pty", "/dev/ttyUSB0", "", ""},
                    {kE, kD, kN, kN}},
        ResolveCase{"OneDeviceChosenTwiceIsBehindTheLowerNumber",
                    {Usb("ttyUSB0", "usb-a")},
                    {{2, "/dev/serial/by-id/usb-a"}, {4, "/dev/serial/by-id/usb-a"}},
                    {},
                    {"", "/dev/ttyUSB0", "", ""},
                    {kN, kC, kN, kN}}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) { return std::string(info.param.name); });

// Digits compare as numbers: ttyS2 comes before ttyS10 and ttyUSB2 before ttyUSB10, where a plain
// string comparison would reverse both pairs. ACM and USB devices form one group after the UARTs.
TEST(SerialPortOrder, UartsByNumberThenTheRestByName) {
  std::vector<SerialPortInfo> ports{Usb("ttyUSB10"), Uart("ttyS10"), Acm("ttyACM0"), Usb("ttyUSB2"),
                                    Uart("ttyS2")};
  std::sort(ports.begin(), ports.end(), SerialPortOrderLess);
  std::vector<std::string> names;
  for (const auto& p : ports) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ttyS2", "ttyS10", "ttyACM0", "ttyUSB2", "ttyUSB10"}));
}

TEST(PortAssignmentFile, SavedChoicesAreReadBack) {
  TempFolder dir("tarnik-port-assignments");
  const std::string file = dir.File("config/tarnik/ports");
  const PortAssignments chosen{{1, "/dev/serial/by-id/usb-adapter-0001"}, {4, "/dev/ttyS0"}};
  ASSERT_EQ(SavePortAssignments(file, chosen), 0);
  EXPECT_EQ(LoadPortAssignments(file), chosen);
  // Saving an empty map must replace the earlier content; if the old file were left alone, the
  // load would still return two entries.
  ASSERT_EQ(SavePortAssignments(file, {}), 0);
  EXPECT_TRUE(LoadPortAssignments(file).empty());
}

TEST(PortAssignmentFile, DamagedLinesAreSkipped) {
  TempFolder dir("tarnik-port-assignments");
  const std::string file = dir.File("ports");
  // The bad lines are, in turn, a comment, a missing number, a number that is no digit, an empty
  // path, a number below 1 and a line without "=". The good line stands last to show that reading
  // goes on after them. The temporary stream is closed at the end of the statement, so the text is
  // on file before the load.
  std::ofstream(file) << "# comment\nCOM=/dev/x\nCOMx=/dev/y\nCOM2=\nCOM0=/dev/z\n"
                         "garbage\nCOM3=/dev/ttyUSB0\n";
  EXPECT_EQ(LoadPortAssignments(file), (PortAssignments{{3, "/dev/ttyUSB0"}}));
  // A file that does not exist reads as no choices.
  EXPECT_TRUE(LoadPortAssignments(dir.File("missing")).empty());
}

// Sets a variable for one scope and puts the old value back.
class ScopedVariable {
 public:
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. Only
  // the pointer to the name is kept, so the name must outlive the object, as a literal does.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      // A variable that was unset is removed again, since setting it to "" would leave it defined.
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PortAssignmentFile, LivesInTheUsersConfigurationFolder) {
  const ScopedVariable home("HOME", "/home/u");
  {
    // The inner scope restores XDG_CONFIG_HOME before the second value is set below.
    const ScopedVariable config("XDG_CONFIG_HOME", "/home/u/.cfg");
    EXPECT_EQ(PortAssignmentFile(), "/home/u/.cfg/tarnik/ports");
  }
  // A relative XDG_CONFIG_HOME is not valid and is ignored.
  const ScopedVariable config("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(PortAssignmentFile(), "/home/u/.config/tarnik/ports");
}

TEST(PortAssignmentFile, AFolderThatCannotBeMadeIsAnError) {
  TempFolder dir("tarnik-port-assignments");
  // A regular file stands where a folder is needed, so the failure is ENOTDIR whatever the user's
  // permissions, even for root.
  std::ofstream(dir.File("file")) << "x";
  EXPECT_EQ(SavePortAssignments(dir.File("file/tarnik/ports"), {{1, "/dev/ttyS0"}}), ENOTDIR);
}

}  // namespace
