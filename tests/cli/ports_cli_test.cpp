// tarnik-key ports on a umockdev testbed (umockdev-run with the descriptions
// of tests/serial/umockdev_devices.h): the devices found, the COM number each
// is behind and why, as text and as JSON Lines; and the reasons tarnik-key
// read gives for a port that did not open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/reading/sim_process.h"
#include "tests/serial/umockdev_devices.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

using reading_test::PatternImage;
using reading_test::SimProcess;
using tarnik::test_support::ProgramRun;
using tarnik::test_support::RunProgram;
using tarnik::test_support::TempFolder;

// The stable link that the testbed gives the CP2102 adapter. It is expected in the JSON and text
// outputs and written as a choice into the configuration file, so it must agree with the
// description in umockdev_devices.h.
constexpr const char* kCp210xById =
    "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0";

// Runs the program against described devices instead of those of the machine. The description, the
// configuration and the captured output all live in dir_, so tests do not see each other's files;
// ReadReasons builds on the same folder.
class PortsCommand : public ::testing::Test {
 protected:
  // tarnik-key ports args on a testbed with the devices of description, with
  // the user's configuration in the test's folder and the extra variables.
  ProgramRun Ports(const std::string& description, const std::vector<std::string>& args,
                   const std::vector<std::string>& variables = {}) {
    const std::string devices = dir_.File("machine.umockdev");
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before umockdev-run reads it.
    std::ofstream(devices) << description;
    // The environment is built from nothing, so a TARNIK_COM variable or a configuration of the
    // person running the tests cannot shift the numbers. umockdev-run preloads a library, and a
    // program built with AddressSanitizer would refuse to start behind it without
    // verify_asan_link_order=0.
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + dir_.Path(),
                                            "XDG_CONFIG_HOME=" + dir_.File("config"),
                                            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    // This must come before the pointers are taken below, because growing the vector can move its
    // strings.
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> envp;
    for (std::string& v : environment) envp.push_back(v.data());
    envp.push_back(nullptr);
    // The "--" ends the options of umockdev-run; what follows is the program to run and its own
    // arguments, such as --json.
    std::vector<std::string> argv = {"--device", devices, "--", TARNIK_KEY, "ports"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(UMOCKDEV_RUN, argv, dir_.Path(), envp.data());
  }

  // Each line must be a complete JSON value: parse throws on anything else, an empty line
  // included, and that fails the test. Empty output gives an empty vector.
  static std::vector<nlohmann::json> Lines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  TempFolder dir_{"tarnik-ports-cli"};
};

TEST_F(PortsCommand, JsonListsEachDeviceWithItsNumber) {
  const ProgramRun run = Ports(port_testbed::Machine(), {"--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  // The whole object is compared, so a property that is not known must be present as null, not
  // left out. This comparison ignores the order of the keys, because nlohmann::json sorts them;
  // the order is checked at the end through ordered_json, which keeps them as written.
  EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"com": 1, "path": "/dev/ttyS0", "by_id": null,
      "driver": "serial", "manufacturer": null, "product": null, "serial": null, "usb_id": null,
      "source": "detected"})"));
  EXPECT_EQ(lines[1]["com"], 2);
  EXPECT_EQ(lines[1]["path"], "/dev/ttyACM0");
  EXPECT_EQ(lines[1]["driver"], "cdc_acm");
  EXPECT_EQ(lines[1]["usb_id"], "2341:0043");
  EXPECT_EQ(lines[2], nlohmann::json::parse(std::string(R"({"com": 3, "path": "/dev/ttyUSB0",
      "by_id": ")") + kCp210xById + R"(", "driver": "cp210x", "manufacturer": "Silicon Labs",
      "product": "CP2102 USB to UART Bridge Controller", "serial": "0001", "usb_id": "10c4:ea60",
      "source": "detected"})"));
  // The keys in their order.
  const nlohmann::ordered_json first =
      nlohmann::ordered_json::parse(run.out.substr(0, run.out.find('\n')));
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"com", "path", "by_id", "driver", "manufacturer",
                                            "product", "serial", "usb_id", "source"}));
}

// The fixed numbers are given first and the detected devices fill the gaps in their usual order.
// Here ttyUSB0 is chosen as COM1 and the variable takes COM3, so ttyS0 gets COM2 and ttyACM0 gets
// COM4.
TEST_F(PortsCommand, AChoiceAndTheEnvironmentComeBeforeTheDetectedOrder) {
  // The stream below does not create folders, so they must exist first. The path matches
  // XDG_CONFIG_HOME as set in Ports.
  std::filesystem::create_directories(dir_.File("config/tarnik"));
  std::ofstream(dir_.File("config/tarnik/ports")) << "COM1=" << kCp210xById << "\n";
  const ProgramRun run =
      Ports(port_testbed::Machine(), {"--json"}, {"TARNIK_COM3=" + dir_.File("pty")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0]["path"], "/dev/ttyUSB0");
  EXPECT_EQ(lines[0]["source"], "chosen");
  EXPECT_EQ(lines[1]["path"], "/dev/ttyS0");
  EXPECT_EQ(lines[1]["source"], "detected");
  EXPECT_EQ(lines[2]["com"], 3);
  // The test never creates this path: naming it in the variable is enough for it to be listed,
  // with no driver known.
  EXPECT_EQ(lines[2]["path"], dir_.File("pty"));
  EXPECT_EQ(lines[2]["source"], "environment");
  EXPECT_EQ(lines[2]["driver"], nullptr);
  EXPECT_EQ(lines[3]["com"], 4);
  EXPECT_EQ(lines[3]["path"], "/dev/ttyACM0");
}

// The variable takes COM1, which leaves three numbers for four detected devices. In their order
// ttyS0, ttyACM0 and ttyUSB0 get COM2 to COM4, and ttyUSB1 is still listed, with a null number.
TEST_F(PortsCommand, ADeviceBeyondCom4HasNoNumber) {
  const ProgramRun run = Ports(port_testbed::Machine() + "\n" + port_testbed::kCp210xReplugged,
                               {"--json"}, {"TARNIK_COM1=" + dir_.File("pty")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[4]["com"], nullptr);
  EXPECT_EQ(lines[4]["path"], "/dev/ttyUSB1");
  EXPECT_EQ(lines[4]["source"], "detected");
}

// The text form shows COM1 to COM4 even when nothing is behind them, while the JSON form has no
// line for an empty number. The placeholder nodes in the description must not count as devices.
TEST_F(PortsCommand, TextNamesEveryNumberAndWhatIsBehindIt) {
  const ProgramRun run = Ports(
      std::string(port_testbed::kCp210x) + "\n" + port_testbed::Placeholders({0, 1, 2, 3}), {});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "COM1  /dev/ttyUSB0  CP2102 USB to UART Bridge Controller (Silicon Labs), cp210x, "
            "10c4:ea60, serial 0001\n"
            "      " +
                std::string(kCp210xById) +
                "\n"
                "COM2  no device\n"
                "COM3  no device\n"
                "COM4  no device\n");
}

// Finding nothing is a success with empty output, not an error.
TEST_F(PortsCommand, NoDevicesAtAll) {
  const ProgramRun run = Ports(port_testbed::Placeholders({0, 1}), {"--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(PortsCommand, AnOperandIsBadUsage) {
  const ProgramRun run = Ports(port_testbed::kUart, {"extra"});
  EXPECT_EQ(run.status, 2);
  // The message is searched for, not compared whole, so that the text around it, such as a pointer
  // to the help, is left open.
  EXPECT_NE(run.err.find("tarnik-key ports: unexpected argument 'extra'"), std::string::npos)
      << run.err;
}

}  // namespace

namespace {

// Why tarnik-key read could not open its port, in its line after the
// reading's own message.
class ReadReasons : public PortsCommand {
 protected:
  // A pseudo-terminal stands for a serial device.
  void SetUp() override {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process. The
    // master side stays open until TearDown, since the other side is usable only as long as it is.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    // Both calls must come before anyone opens the terminal's other side, which stays locked until
    // unlockpt.
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    // ptsname returns a buffer that a later call may overwrite, so the name is copied into a
    // string.
    terminal_ = ::ptsname(master_);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when master_ may still be -1.
    if (master_ >= 0) ::close(master_);
  }

  ProgramRun Read(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"read", "-o", dir_.File("k.512")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(TARNIK_KEY, argv, dir_.Path());
  }

  int master_ = -1;
  std::string terminal_;
};

TEST_F(ReadReasons, APortHeldByAnotherProgramIsBusy) {
  const int holder = ::open(terminal_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  // The lock belongs to this open of the terminal, so the program's own open of it conflicts.
  // LOCK_NB makes a lock that cannot be had fail at once instead of hanging the test. The holder
  // is closed only after the run, as closing it releases the lock.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const ProgramRun run = Read({"--device", terminal_});
  ::close(holder);
  // Status 3 is common to the tests here whose port does not open; the reason in brackets tells
  // them apart.
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "tarnik-key read: Ошибка! Не могу открыть выбранный порт ! (" + terminal_ +
                         ": Device or resource busy; another program uses the port)\n");
}

// Root opens any node, so the refusal is seen as an ordinary user (nobody,
// through setpriv, when the tests run as root).
TEST_F(ReadReasons, ANodeTheUserMayNotOpenNamesTheDialoutGroup) {
  // Mode 0600 leaves the group and others no access, so user 65534 is refused.
  ASSERT_EQ(::chmod(terminal_.c_str(), 0600), 0);
  // The other user does not own this folder; without the wider mode, the output file in it could
  // be refused as well as the port.
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);
  std::vector<std::string> argv;
  std::string program = TARNIK_KEY;
  if (::geteuid() == 0) {
    program = "/usr/bin/setpriv";
    // Changing the user and group ids alone would keep root's supplementary groups, so they are
    // dropped too.
    argv = {"--reuid=65534", "--regid=65534", "--clear-groups", TARNIK_KEY};
  }
  // The arguments go after the program's name when setpriv starts it, and otherwise form the whole
  // list.
  argv.insert(argv.end(), {"read", "--device", terminal_, "-o", dir_.File("k.512")});
  const ProgramRun run = RunProgram(program, argv, dir_.Path());
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(run.err, "tarnik-key read: Ошибка! Не могу открыть выбранный порт ! (" + terminal_ +
                         ": Permission denied; add the user to the group dialout and log in "
                         "again)\n");
}

TEST_F(ReadReasons, ANumberWithNoDeviceSaysSo) {
  const std::string devices = dir_.File("machine.umockdev");
  // The only device takes COM1, so port 2 has nothing behind it.
  std::ofstream(devices) << port_testbed::kCp210x << "\n" << port_testbed::Placeholders({0, 1});
  // The same closed environment as in Ports, which cannot be used here because it always runs the
  // ports command.
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + dir_.Path(),
                                          "XDG_CONFIG_HOME=" + dir_.File("config"),
                                          "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  std::vector<char*> envp;
  for (std::string& v : environment) envp.push_back(v.data());
  envp.push_back(nullptr);
  const ProgramRun run = RunProgram(
      UMOCKDEV_RUN,
      {"--device", devices, "--", TARNIK_KEY, "read", "--port", "2", "-o", dir_.File("k.512")},
      dir_.Path(), envp.data());
  EXPECT_EQ(run.status, 3);
  // With no device there is no path to show, so the message names the number.
  EXPECT_EQ(run.err,
            "tarnik-key read: Ошибка! Не могу открыть выбранный порт ! (COM2: no device)\n");
}

// The reader's device goes away while page 1 is awaited: its node (a link
// to the simulator's terminal) is gone when the time-out comes.
TEST_F(ReadReasons, ADevicePulledOutDuringTheReadingSaysSo) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start(dir_, PatternImage(20), {"--fast", "--silent-after-pages", "1"}));
  // The program is given a link, so the test can make the node vanish while the simulator keeps
  // its terminal open and merely falls silent.
  const std::string link = dir_.File("ttyUSB9");
  ASSERT_EQ(::symlink(sim.Terminal().c_str(), link.c_str()), 0);
  const ProgramRun run =
      RunProgram(TARNIK_KEY, {"read", "--device", link, "-o", dir_.File("k.512")}, dir_.Path(),
                 environ, [&](pid_t) {
                   // The deadline keeps the test from waiting for ever if the request never comes;
                   // the link is removed either way.
                   const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                   // The link may go only once the first page has been requested. Removed earlier,
                   // it could make the opening of the port fail, which is a different error.
                   while (sim.CountLog("request next-page") < 1 &&
                          std::chrono::steady_clock::now() < give_up) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                   }
                   ::unlink(link.c_str());
                 });
  // Status 8 instead of 3: the port did open, and the failure came during the reading.
  EXPECT_EQ(run.status, 8) << run.err;
  EXPECT_NE(run.err.find("tarnik-key read: Ошибка! Ошибка связи с УСИ ! (" + link +
                         ": the device was disconnected)\n"),
            std::string::npos)
      << run.err;
}

}  // namespace
