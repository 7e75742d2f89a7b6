// Properties and setters: defaults, the setter rules (Baud, DataBits, XoffLim,
// the bits warnings), the line settings written to the device with the flags
// word of each flow control, modem lines, break and modem state.
#include <cerrno>
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "serial/ThStatus.h"
#include "serial_test_support.h"

namespace {

using namespace serial_test;

// Checks how TCommPort's properties are stored, corrected and passed on to a FakeSerialLine. A
// setter changes the property, and on an open port also the device; on a closed port the value
// waits for the opening, which writes them all. Tests therefore compare two views, the property
// read back from port and the state the fake line holds, and some make the device refuse so that
// the two part. MessageRecorder catches the warnings and EventLog the error number given to
// OnOpen.
class SettingsTest : public ::testing::Test {
 protected:
  // Handlers attached to port write into log, which is declared after port and would be destroyed
  // before it. Resetting here ends the port while log, messages and line all still exist.
  void TearDown() override { port.reset(); }
  void OpenPort() {
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
  }
  std::shared_ptr<FakeSerialLine> line = FakeSerialLine::Create();
  MessageRecorder messages;
  std::unique_ptr<TCommPort> port = std::make_unique<TCommPort>(line->Factory());
  EventLog log;
};

TEST_F(SettingsTest, ConstructorDefaults) {
  EXPECT_EQ(port->ComNumber(), 2);
  EXPECT_FALSE(port->Open());
  EXPECT_FALSE(port->IsEnabled());
  EXPECT_FALSE(port->DTR());
  EXPECT_FALSE(port->RTS());
  EXPECT_FALSE(port->CTS());
  EXPECT_FALSE(port->DSR());
  EXPECT_FALSE(port->DCD());
  EXPECT_FALSE(port->Ring());
  EXPECT_EQ(port->InSize(), 2048u);
  EXPECT_EQ(port->OutSize(), 4096u);
  EXPECT_EQ(port->GetBaud(), 9600);
  EXPECT_EQ(port->BaudRate(), cbr9600);
  EXPECT_EQ(port->Control(), ccNone);
  EXPECT_EQ(port->Parity(), paNone);
  EXPECT_EQ(port->StopBits(), sb1_0);
  EXPECT_EQ(port->DataBits(), 8);
  EXPECT_EQ(port->MonitorEvents(),
            (TEventSet{evRxChar, evTxEmpty, evCTS, evDSR, evRlsd, evBreak, evError, evRing}));
  // All nine events give 0x01FF; leaving out evRxEventChar, 0x0002, gives 0x01FD.
  EXPECT_EQ(port->MonitorEvents().Bits(), 0x01FD);
  EXPECT_EQ(port->XonLim(), 0);
  EXPECT_EQ(port->XoffLim(), 1024);
  EXPECT_EQ(port->XonChar(), 0x11);
  EXPECT_EQ(port->XoffChar(), 0x13);
  EXPECT_EQ(port->EventChar(), 0);
  EXPECT_EQ(port->GetInBuffUsed(), 0u);
  EXPECT_EQ(port->GetOutBuffUsed(), 0u);
  // Construction alone must not open the device.
  EXPECT_FALSE(line->IsOpen());
}

// Checks the mapping in both directions. The rate is moved to cbr110 in between, so that SetBaud
// has to bring it back instead of finding it already there.
TEST(BaudRate, EveryMemberHasItsRate) {
  const struct {
    TBaudRate rate;
    int value;
  } cases[] = {{cbr110, 110},       {cbr300, 300},       {cbr600, 600},      {cbr1200, 1200},
               {cbr2400, 2400},     {cbr4800, 4800},     {cbr9600, 9600},    {cbr14400, 14400},
               {cbr19200, 19200},   {cbr38400, 38400},   {cbr56000, 56000},  {cbr57600, 57600},
               {cbr115200, 115200}, {cbr128000, 128000}, {cbr256000, 256000}};
  for (const auto& c : cases) {
    TCommPort port(FakeSerialLine::Create()->Factory());
    port.SetBaudRate(c.rate);
    EXPECT_EQ(port.GetBaud(), c.value) << int(c.rate);
    port.SetBaudRate(cbr110);
    port.SetBaud(c.value);
    EXPECT_EQ(port.BaudRate(), c.rate) << c.value;
  }
  // A value that is no enumerator gives 0, not a neighbouring rate.
  EXPECT_EQ(BaudRateValue(static_cast<TBaudRate>(15)), 0);
}

// Starts from cbr2400 rather than the default 9600, so that a setter falling back to the default
// would be noticed too. 9601 shows that there is no rounding to the nearest rate.
TEST(BaudRate, SetBaudIgnoresOtherRates) {
  const int ignored[] = {1000, 0, -9600, 9601, 230400, 110000};
  for (int rate : ignored) {
    TCommPort port(FakeSerialLine::Create()->Factory());
    port.SetBaudRate(cbr2400);
    port.SetBaud(rate);
    EXPECT_EQ(port.BaudRate(), cbr2400) << rate;
  }
}

// Values out of range become 8, not the nearest limit: 4 is stored as 8, not as 5.
TEST_F(SettingsTest, SetDataBitsStoresEightOutsideFiveToEight) {
  const struct {
    uint16_t asked;
    uint16_t stored;
  } cases[] = {{4, 8}, {9, 8}, {0, 8}, {65535, 8}, {5, 5}, {6, 6}, {7, 7}, {8, 8}};
  for (const auto& c : cases) {
    port->SetDataBits(c.asked);
    EXPECT_EQ(port->DataBits(), c.stored) << c.asked;
  }
}

// The stored limit is the smaller of the asked value and InSize. The large sizes show that InSize
// is not cut to 16 bits before the comparison: 100000 would become 34464 and 65536 would become 0,
// yet 65535 is kept in both cases.
TEST_F(SettingsTest, SetXoffLimIsClampedToInSizeAndTo65535) {
  const struct {
    uint32_t in_size;
    uint16_t asked;
    uint16_t stored;
  } cases[] = {{2048, 3000, 2048}, {100000, 65535, 65535}, {2048, 1000, 1000},
               {2048, 2048, 2048}, {100, 65535, 100},      {65536, 65535, 65535}};
  for (const auto& c : cases) {
    // The size goes first, since SetXoffLim clamps against the size in force when it is called.
    port->SetIBuffSize(c.in_size);
    port->SetXoffLim(c.asked);
    EXPECT_EQ(port->XoffLim(), c.stored) << c.in_size << " " << c.asked;
  }
}

// Shrinking the ring leaves the limit alone, so 1024 stands above a size of 512 until the opening.
// The opening corrects the property itself, not just the value sent to the device.
TEST_F(SettingsTest, OpenPortClampsXoffLimAgainToTheCurrentInSize) {
  port->SetXoffLim(1024);
  port->SetIBuffSize(512);
  EXPECT_EQ(port->XoffLim(), 1024);
  OpenPort();
  EXPECT_EQ(port->XoffLim(), 512);
  EXPECT_EQ(line->Settings().xoff_lim, 512);
}

// data_bits and stop_bits are the pair set up beforehand, and action is the one setter under test.
// An empty expected list means that the setter must stay silent.
struct BitsCase {
  const char* name;
  uint16_t data_bits;
  TStopBits stop_bits;
  std::function<void(TCommPort&)> action;
  std::vector<Message> expected;
};

// A warning depends on the pair after the setter has stored its value. Asking for 4 data bits with
// 1.5 stop bits stores 8, and it is 8 with 1.5 that is warned about.
TEST_F(SettingsTest, BitsWarningCases) {
  const BitsCase cases[] = {
      {"8 data bits, then 1.5 stop bits",
       8,
       sb1_0,
       [](TCommPort& p) { p.SetStopBits(sb1_5); },
       {kOneAndHalfWarning}},
      {"2 stop bits, then 5 data bits",
       8,
       sb2_0,
       [](TCommPort& p) { p.SetDataBits(5); },
       {kTwoStopWarning}},
      {"5 data bits with 1.5 stop bits", 5, sb1_0, [](TCommPort& p) { p.SetStopBits(sb1_5); }, {}},
      {"6 data bits with 1.5 stop bits",
       5,
       sb1_5,
       [](TCommPort& p) { p.SetDataBits(6); },
       {kOneAndHalfWarning}},
      {"7 data bits with 2 stop bits", 7, sb1_0, [](TCommPort& p) { p.SetStopBits(sb2_0); }, {}},
      {"5 data bits, then 2 stop bits",
       5,
       sb1_0,
       [](TCommPort& p) { p.SetStopBits(sb2_0); },
       {kTwoStopWarning}},
      {"5 data bits with one stop bit", 8, sb1_0, [](TCommPort& p) { p.SetDataBits(5); }, {}},
      {"4 data bits become 8 with 1.5 stop bits",
       5,
       sb1_5,
       [](TCommPort& p) { p.SetDataBits(4); },
       {kOneAndHalfWarning}},
      {"other setters do not warn", 8, sb1_5, [](TCommPort& p) { p.SetParity(paEven); }, {}},
  };
  for (const auto& c : cases) {
    // A fresh port for each case. The fixture's recorder still sees its messages, because the
    // message hook is not tied to one port.
    TCommPort p(FakeSerialLine::Create()->Factory());
    p.SetDataBits(c.data_bits);
    p.SetStopBits(c.stop_bits);
    // Setting up the pair can warn by itself, as 8 data bits with 1.5 stop bits does, so those
    // messages are dropped before the action.
    messages.messages.clear();
    c.action(p);
    EXPECT_EQ(messages.messages, c.expected) << c.name;
  }
}

TEST_F(SettingsTest, OpenPortWithAnInvalidPairWarnsTwiceAndStillOpens) {
  port->SetStopBits(sb1_5);
  // SetStopBits has already warned once. Clearing here means that both expected warnings come from
  // the opening.
  messages.messages.clear();
  log.Attach(*port);
  OpenPort();
  EXPECT_EQ(messages.messages, (std::vector<Message>{kOneAndHalfWarning, kOneAndHalfWarning}));
  EXPECT_EQ(port->StopBits(), sb1_5);
  EXPECT_EQ(port->DataBits(), 8);
  ASSERT_EQ(log.open_errors.size(), 1u);
  // The device refused the pair; that shows only as OnOpen's Error.
  EXPECT_NE(log.open_errors[0], 0);
}

TEST_F(SettingsTest, OpenPortWithValidSettingsReportsNoError) {
  log.Attach(*port);
  OpenPort();
  // Comparing the whole vector also proves that OnOpen was raised exactly once.
  EXPECT_EQ(log.open_errors, std::vector<int>{0});
  EXPECT_TRUE(messages.messages.empty());
}

// Each value set here differs from its default, so a property that the opening failed to write
// would show. The queue sizes are left at their defaults and must follow InSize and OutSize.
TEST_F(SettingsTest, OpenPortWritesEveryPropertyToTheLineSettings) {
  port->SetBaudRate(cbr57600);
  port->SetParity(paSpace);
  port->SetDataBits(7);
  port->SetStopBits(sb2_0);
  port->SetXonLim(100);
  port->SetXoffLim(300);
  port->SetXonChar(0x21);
  port->SetXoffChar(0x23);
  port->SetEventChar(0x7E);
  OpenPort();
  const LineSettings s = line->Settings();
  EXPECT_EQ(s.baud_rate, 57600u);
  EXPECT_EQ(s.parity, 4);
  EXPECT_EQ(s.byte_size, 7);
  EXPECT_EQ(s.stop_bits, 2);
  EXPECT_EQ(s.xon_lim, 100);
  EXPECT_EQ(s.xoff_lim, 300);
  EXPECT_EQ(s.xon_char, 0x21);
  EXPECT_EQ(s.xoff_char, 0x23);
  EXPECT_EQ(s.event_char, 0x7E);
  EXPECT_EQ(s.flags, 0x0001u);
  EXPECT_EQ(line->QueueSizeIn(), 2048u);
  EXPECT_EQ(line->QueueSizeOut(), 4096u);
}

// Each mode is reached in two ways, set before the opening and switched to from ccNone while open,
// and both must give the same flags word.
TEST_F(SettingsTest, FlagsWordOfEachFlowControl) {
  const struct {
    TComControl control;
    uint32_t flags;
  } cases[] = {{ccNone, 0x0001}, {ccSoft, 0x1311}, {ccHard, 0x202D}};
  for (const auto& c : cases) {
    // Before opening and while open.
    port->SetComControl(c.control);
    OpenPort();
    EXPECT_EQ(line->Settings().flags, c.flags) << int(c.control);
    port->SetComControl(ccNone);
    EXPECT_EQ(line->Settings().flags, 0x0001u);
    port->SetComControl(c.control);
    EXPECT_EQ(line->Settings().flags, c.flags) << int(c.control);
    EXPECT_EQ(port->Control(), c.control);
    // Closed again so that the next mode is once more set on a closed port.
    port->SetOpen(false);
  }
}

// The rows run on one open port, so each starts from what the earlier ones left. The xoff row asks
// for 5000 and expects 2048, because the clamp to InSize applies on an open port too.
TEST_F(SettingsTest, SettersOnAnOpenPortChangeOneFieldAtOnce) {
  OpenPort();
  const struct {
    const char* name;
    std::function<void(TCommPort&)> set;
    std::function<bool(const LineSettings&)> check;
  } cases[] = {
      {"baud", [](TCommPort& p) { p.SetBaudRate(cbr19200); },
       [](const LineSettings& s) { return s.baud_rate == 19200; }},
      {"baud by number", [](TCommPort& p) { p.SetBaud(128000); },
       [](const LineSettings& s) { return s.baud_rate == 128000; }},
      {"parity", [](TCommPort& p) { p.SetParity(paMark); },
       [](const LineSettings& s) { return s.parity == 3; }},
      {"data bits", [](TCommPort& p) { p.SetDataBits(6); },
       [](const LineSettings& s) { return s.byte_size == 6; }},
      {"stop bits", [](TCommPort& p) { p.SetStopBits(sb2_0); },
       [](const LineSettings& s) { return s.stop_bits == 2; }},
      {"xon limit", [](TCommPort& p) { p.SetXonLim(77); },
       [](const LineSettings& s) { return s.xon_lim == 77; }},
      {"xoff limit", [](TCommPort& p) { p.SetXoffLim(5000); },
       [](const LineSettings& s) { return s.xoff_lim == 2048; }},
      {"xon char", [](TCommPort& p) { p.SetXonChar(1); },
       [](const LineSettings& s) { return s.xon_char == 1; }},
      {"xoff char", [](TCommPort& p) { p.SetXoffChar(2); },
       [](const LineSettings& s) { return s.xoff_char == 2; }},
      {"event char", [](TCommPort& p) { p.SetEventChar(3); },
       [](const LineSettings& s) { return s.event_char == 3; }},
  };
  for (const auto& c : cases) {
    LineSettings before = line->Settings();
    c.set(*port);
    const LineSettings after = line->Settings();
    EXPECT_TRUE(c.check(after)) << c.name;
    // The check must fail on the old settings; otherwise a setter that wrote nothing could pass.
    EXPECT_FALSE(c.check(before)) << c.name;
  }
}

// After a refusal the two views differ: the property says 4800 while the device stays at 9600. No
// message box tells the user.
TEST_F(SettingsTest, ARefusedSettingKeepsTheNewPropertyValueSilently) {
  OpenPort();
  line->SetSettingsError(EIO);
  port->SetBaudRate(cbr4800);
  EXPECT_EQ(port->BaudRate(), cbr4800);
  EXPECT_EQ(line->Settings().baud_rate, 9600u);
  EXPECT_TRUE(messages.messages.empty());
}

// On a closed port the setters only store the values, and the opening drives the lines. The same
// port serves all rows, so the second must lower the DTR that the first raised.
TEST_F(SettingsTest, DtrAndRtsFollowThePropertiesAtOpening) {
  const struct {
    TComControl control;
    bool dtr;
    bool rts;
  } cases[] = {{ccNone, true, false},
               {ccNone, false, true},
               {ccSoft, false, false},
               {ccSoft, true, true},
               {ccNone, true, true}};
  for (const auto& c : cases) {
    port->SetComControl(c.control);
    port->SetDTR(c.dtr);
    port->SetRTS(c.rts);
    EXPECT_EQ(port->DTR(), c.dtr);
    EXPECT_FALSE(line->IsOpen());
    OpenPort();
    EXPECT_EQ(line->Dtr(), c.dtr) << int(c.control);
    EXPECT_EQ(line->Rts(), c.rts) << int(c.control);
    EXPECT_EQ(port->DTR(), c.dtr);
    EXPECT_EQ(port->RTS(), c.rts);
    port->SetOpen(false);
  }
}

TEST_F(SettingsTest, LaterSettingsWritesKeepTheLinesAsSet) {
  OpenPort();
  port->SetDTR(true);
  port->SetRTS(true);
  // The lines are raised first, so that these writes of other settings would show it if they
  // dropped them.
  port->SetBaudRate(cbr19200);
  port->SetParity(paOdd);
  EXPECT_TRUE(line->Dtr());
  EXPECT_TRUE(line->Rts());
}

// With ccHard both lines are high from the opening without being asked for. SetDTR and SetRTS are
// refused and leave the lines as they are, so the DTR property reads false while the line is high.
// Back in ccNone the same call is accepted and stored.
TEST_F(SettingsTest, UnderHardwareFlowTheDriverOwnsDtrAndRts) {
  port->SetComControl(ccHard);
  log.Attach(*port);
  OpenPort();
  EXPECT_TRUE(line->Dtr());
  EXPECT_TRUE(line->Rts());
  port->SetDTR(false);
  port->SetRTS(false);
  EXPECT_TRUE(line->Dtr());
  EXPECT_FALSE(port->DTR());  // never accepted true either
  port->SetComControl(ccNone);
  port->SetDTR(true);
  EXPECT_TRUE(port->DTR());
  ASSERT_EQ(log.open_errors.size(), 1u);
  EXPECT_EQ(log.open_errors[0], EPERM);  // the refused SetDTR / SetRTS of the opening
}

// PowerOn sets both lines together. On a closed port it is only remembered until the opening; on
// an open port PowerOn and PowerOff act at once.
TEST_F(SettingsTest, PowerOnAndPowerOffStoreWhateverTheDeviceSays) {
  port->PowerOn();
  EXPECT_TRUE(port->DTR());
  EXPECT_TRUE(port->RTS());
  OpenPort();
  EXPECT_TRUE(line->Dtr());
  EXPECT_TRUE(line->Rts());
  port->PowerOff();
  EXPECT_FALSE(port->DTR());
  EXPECT_FALSE(port->RTS());
  EXPECT_FALSE(line->Dtr());
  EXPECT_FALSE(line->Rts());
  port->PowerOn();
  EXPECT_TRUE(line->Dtr());
  EXPECT_TRUE(line->Rts());
}

TEST_F(SettingsTest, GetModemStateReadsTheLiveLines) {
  EXPECT_FALSE(port->GetModemState(1));  // closed
  OpenPort();
  const struct {
    int line;
    // These are pointers to member functions; std::function calls them on the device passed as its
    // first argument.
    std::function<void(FakeSerialLine&, bool)> set;
  } cases[] = {{1, &FakeSerialLine::SetCts},
               {2, &FakeSerialLine::SetDsr},
               {3, &FakeSerialLine::SetRing},
               {4, &FakeSerialLine::SetDcd}};
  for (const auto& c : cases) {
    EXPECT_FALSE(port->GetModemState(c.line));
    c.set(*line, true);
    EXPECT_TRUE(port->GetModemState(c.line)) << c.line;
    // The loop also asks for 0 and 5, which belong to no line and must give false, and shows that
    // raising one line is not reported under another number.
    for (int other = 0; other <= 5; ++other) {
      if (other != c.line) {
        EXPECT_FALSE(port->GetModemState(other)) << c.line << " " << other;
      }
    }
    c.set(*line, false);
  }
  // CTS is high, so the false below can only come from the failed status read.
  line->SetCts(true);
  line->SetModemStatusError(EIO);
  EXPECT_FALSE(port->GetModemState(1));
}

// The result tells whether the device accepted the break: false on a closed port, and false again
// when the device fails.
TEST_F(SettingsTest, BreakOnlyOnAnOpenPort) {
  EXPECT_FALSE(port->SetBreak(true));
  OpenPort();
  EXPECT_TRUE(port->SetBreak(true));
  EXPECT_TRUE(line->BreakOn());
  EXPECT_TRUE(port->SetBreak(false));
  EXPECT_FALSE(line->BreakOn());
  line->SetFailure(EIO);
  EXPECT_FALSE(port->SetBreak(true));
  // Cleared so that the failure does not last into the closing of the port in TearDown.
  line->SetFailure(0);
}

// 2 ticks times 55 ms is 110 ms, waited on a closed port as well. Only a lower bound is tested,
// since a loaded machine may take longer. The break must be off again when the call returns.
TEST_F(SettingsTest, SendBreakBlocksTicksTimes55Ms) {
  for (bool open : {false, true}) {
    if (open) OpenPort();
    const auto start = std::chrono::steady_clock::now();
    port->SendBreak(2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 110ms) << open;
    EXPECT_FALSE(line->BreakOn());
  }
}

// A change on an open port is kept but leaves the driver's mask alone until the port is closed and
// opened. Then evRxChar and evRing give 0x0001 + 0x0100 = 0x0101.
TEST_F(SettingsTest, MonitorEventsReachTheDriverAtTheNextOpening) {
  OpenPort();
  EXPECT_EQ(line->EventMask(), 0x01FDu);
  port->SetMonitorEvents(TEventSet{evRxChar, evRing});
  EXPECT_EQ(line->EventMask(), 0x01FDu);
  port->SetOpen(false);
  OpenPort();
  EXPECT_EQ(line->EventMask(), 0x0101u);
}

// Each member is converted alone, and then all nine together must give the OR of their bits, so no
// bit is shared or lost. The empty set gives 0.
TEST(EventMask, EachMemberHasItsDriverBit) {
  const struct {
    TEventState member;
    uint32_t bit;
  } cases[] = {{evRxChar, 0x0001}, {evRxEventChar, 0x0002}, {evTxEmpty, 0x0004},
               {evCTS, 0x0008},    {evDSR, 0x0010},         {evRlsd, 0x0020},
               {evBreak, 0x0040},  {evError, 0x0080},       {evRing, 0x0100}};
  uint32_t all = 0;
  TEventSet every;
  for (const auto& c : cases) {
    EXPECT_EQ(TStatusThread::EventMaskOf(TEventSet{c.member}), c.bit);
    all |= c.bit;
    every.Include(c.member);
  }
  EXPECT_EQ(TStatusThread::EventMaskOf(every), all);
  EXPECT_EQ(TStatusThread::EventMaskOf(TEventSet{}), 0u);
}

TEST(ComPortDevicePath, EnvironmentVariableElseTtyS) {
  ::unsetenv("TARNIK_COM1");
  ::unsetenv("TARNIK_COM4");
  // Without the variable, port n maps to ttyS(n - 1), as COM numbers start at 1 and ttyS numbers
  // at 0. The variables are removed first, since the environment may already hold them.
  EXPECT_EQ(ComPortDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(ComPortDevicePath(4), "/dev/ttyS3");
  ::setenv("TARNIK_COM4", "/tmp/some-pty", 1);
  EXPECT_EQ(ComPortDevicePath(4), "/tmp/some-pty");
  ::setenv("TARNIK_COM4", "", 1);
  // A variable that is set but empty counts as not set.
  EXPECT_EQ(ComPortDevicePath(4), "/dev/ttyS3");
  ::unsetenv("TARNIK_COM4");
}

// The variable is in place before the number is chosen and the port opened. It belongs to the
// whole process, so it is removed at the end to keep it from other tests.
TEST_F(SettingsTest, OpenPortOpensTheMappedDevice) {
  ::setenv("TARNIK_COM3", "/dev/fake-three", 1);
  port->SetComNumber(3);
  OpenPort();
  EXPECT_EQ(line->OpenedPath(), "/dev/fake-three");
  ::unsetenv("TARNIK_COM3");
}

}  // namespace
