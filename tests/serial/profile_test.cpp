// TCommPort through the real POSIX device on each driver profile (a 16550
// UART, cp210x, pl2303, cdc-acm, a pseudo-terminal) over a pseudo-terminal
// pair: received data seen on every driver, the line-status events each
// driver can tell, the event character with its data, no modem-status
// polling on an idle port where the driver can wait for the lines, and a
// close that ends the modem-line wait.
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial_test_support.h"
#include "tests/serial/driver_profiles.h"

namespace {

using namespace serial_test;

constexpr int kPortNumber = 9;

class ProfileTest : public ::testing::TestWithParam<const DriverProfile*> {
 protected:
  void SetUp() override {
    pty.Attach(kPortNumber);
    port = std::make_unique<TCommPort>(line.Factory());
    port->SetComNumber(kPortNumber);
  }
  void TearDown() override {
    port.reset();
    ::unsetenv(("TARNIK_COM" + std::to_string(kPortNumber)).c_str());
  }
  void OpenPort() {
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
  }
  // The line-status events by name, and the input ring's fill at each event character.
  void AttachLineEvents() {
    AttachLineEventNames(*port, names);
    port->OnRxEventSignal = [this](TCommPort& p) {
      names.push_back("RxEvent");
      used_at_rx_event.push_back(p.GetInBuffUsed());
    };
  }
  bool Seen(const std::string& name) const {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  std::string Take(std::size_t count) {
    std::string out;
    PumpUntil([&] {
      char buffer[512];
      out.append(buffer, port->GetBlock(buffer, sizeof buffer));
      return out.size() >= count;
    });
    return out;
  }
  const DriverProfile& profile() const { return *GetParam(); }

  // Declared before the port: its last hand-offs may still raise handlers.
  std::vector<std::string> names;
  std::vector<uint32_t> used_at_rx_event;
  PtyPair pty;
  ProfiledLine line{*GetParam()};
  MessageRecorder messages;
  std::unique_ptr<TCommPort> port;
};

TEST_P(ProfileTest, ReceivedBytesAreSeenFromTheDescriptorOnEveryDriver) {
  port->SetMonitorEvents(kAllEvents);
  AttachLineEvents();
  OpenPort();
  const std::string reply = Pattern(300, 4);
  pty.Send(reply);
  EXPECT_EQ(Take(reply.size()), reply) << profile().name;
  EXPECT_TRUE(PumpUntil([&] { return Seen("RxD"); })) << profile().name;
  // And the other way.
  port->PutString("ping");
  EXPECT_EQ(pty.Receive(4), "ping");
  EXPECT_TRUE(PumpUntil([&] { return Seen("TxD"); })) << profile().name;
  port->SetOpen(false);  // its handlers refer to this test's members
}

struct LineCase {
  const char* event;
  void (ProfiledLine::*set)(bool);
  bool (TCommPort::*property)() const;
  unsigned long line;
};

TEST_P(ProfileTest, ModemLineChangesRaiseTheirEventsWhereTheDriverTellsThem) {
  const LineCase cases[] = {
      {"CTS", &ProfiledLine::SetCts, &TCommPort::CTS, TIOCM_CTS},
      {"DSR", &ProfiledLine::SetDsr, &TCommPort::DSR, TIOCM_DSR},
      {"DCD", &ProfiledLine::SetDcd, &TCommPort::DCD, TIOCM_CD},
  };
  port->SetMonitorEvents(kAllEvents);
  AttachLineEvents();
  OpenPort();
  for (const LineCase& c : cases) {
    // A line the driver reports: readable, and not stuck on (cdc-acm's CTS).
    const bool told = profile().modem_status && !(c.line == TIOCM_CTS && profile().cts_always_on);
    names.clear();
    ASSERT_TRUE(line.AwaitModemWaiter()) << profile().name;
    (line.*c.set)(true);
    if (told) {
      EXPECT_TRUE(PumpUntil([&] { return Seen(c.event) && ((*port).*c.property)(); }))
          << profile().name << " " << c.event;
      names.clear();
      ASSERT_TRUE(line.AwaitModemWaiter()) << profile().name;
      (line.*c.set)(false);
      EXPECT_TRUE(PumpUntil([&] { return Seen(c.event) && !((*port).*c.property)(); }))
          << profile().name << " " << c.event << " off";
    } else {
      PumpFor(300ms);
      EXPECT_FALSE(Seen(c.event)) << profile().name << " " << c.event;
      (line.*c.set)(false);
    }
  }
  // The ring indicator: reported once it has come on, at the latest when it
  // goes off again (a 16550 tells its change only then).
  names.clear();
  ASSERT_TRUE(line.AwaitModemWaiter()) << profile().name;
  line.SetRing(true);
  PumpFor(300ms);
  ASSERT_TRUE(line.AwaitModemWaiter()) << profile().name;
  line.SetRing(false);
  if (profile().modem_status) {
    EXPECT_TRUE(PumpUntil([&] { return Seen("Ring"); })) << profile().name;
  } else {
    PumpFor(300ms);
    EXPECT_FALSE(Seen("Ring")) << profile().name;
  }
  if (profile().cts_always_on) {
    EXPECT_TRUE(port->CTS()) << profile().name;
  }
  port->SetOpen(false);
}

TEST_P(ProfileTest, BreaksAndLineErrorsAreReportedWhereTheDriverCountsThem) {
  port->SetMonitorEvents(kAllEvents);
  AttachLineEvents();
  OpenPort();
  line.RaiseBreak();
  line.RaiseFramingError();
  if (profile().counters && profile().counts_errors) {
    EXPECT_TRUE(PumpUntil([&] { return Seen("Break") && Seen("Error"); })) << profile().name;
  } else {
    PumpFor(600ms);
    EXPECT_FALSE(Seen("Break")) << profile().name;
    EXPECT_FALSE(Seen("Error")) << profile().name;
  }
  port->SetOpen(false);
}

// The event character is reported with the data that carries it: when its
// event is raised, those bytes are in the input ring; also when it is the
// only event monitored.
TEST_P(ProfileTest, TheEventCharacterIsReportedWithItsData) {
  for (const TEventSet events : {kAllEvents, TEventSet{evRxEventChar}}) {
    names.clear();
    used_at_rx_event.clear();
    port->SetMonitorEvents(events);
    port->SetEventChar('!');
    AttachLineEvents();
    OpenPort();
    pty.Send("abc");
    if (events.Contains(evRxChar)) {
      ASSERT_TRUE(PumpUntil([&] { return Seen("RxD"); })) << profile().name;
    }
    PumpFor(200ms);
    EXPECT_FALSE(Seen("RxEvent")) << profile().name;
    pty.Send("de!");
    ASSERT_TRUE(PumpUntil([&] { return Seen("RxEvent"); })) << profile().name;
    ASSERT_FALSE(used_at_rx_event.empty());
    EXPECT_GE(used_at_rx_event.front(), 6u) << profile().name;
    EXPECT_EQ(Take(6), "abcde!");
    port->SetOpen(false);
  }
}

// An idle open port whose line events are handled makes no modem-status
// call where the driver waits for the lines, a bounded number where it
// cannot, and none where it has no modem lines.
TEST_P(ProfileTest, AnIdleOpenPortDoesNotPollTheModemStatus) {
  AttachLineEvents();
  OpenPort();
  // The opening's own calls, and the first look of the status worker and of
  // the modem-line watcher, which then waits in TIOCMIWAIT.
  if (profile().modem_status && profile().modem_wait != 0) {
    ASSERT_TRUE(PumpUntil([&] { return line.IoctlCount(TIOCMIWAIT) > 0; })) << profile().name;
  }
  PumpFor(300ms);
  const int modem_before = line.IoctlCount(TIOCMGET);
  PumpFor(1000ms);
  const int modem_calls = line.IoctlCount(TIOCMGET) - modem_before;
  if (profile().modem_status && profile().modem_wait == 0) {
    // Polled, at most about ten times a second.
    EXPECT_LE(modem_calls, 15) << profile().name;
  } else {
    EXPECT_EQ(modem_calls, 0) << profile().name;
  }
  // The close ends a wait in TIOCMIWAIT.
  const auto start = std::chrono::steady_clock::now();
  port->SetOpen(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kDeadline);
  EXPECT_FALSE(port->Open());
}

INSTANTIATE_TEST_SUITE_P(Drivers, ProfileTest,
                         ::testing::Values(&kDriverProfiles[0], &kDriverProfiles[1],
                                           &kDriverProfiles[2], &kDriverProfiles[3],
                                           &kDriverProfiles[4]),
                         [](const ::testing::TestParamInfo<const DriverProfile*>& info) {
                           return std::string(info.param->name);
                         });

}  // namespace
