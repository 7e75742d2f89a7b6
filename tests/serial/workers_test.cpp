// The five workers over the fake device: data and line-status hand-offs, the
// order of the line events, the line states, an unmonitored received
// character, hardware flow control, the closing sequence, and failing or
// stuck devices.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "serial_test_support.h"

namespace {

using namespace serial_test;

class WorkersTest : public ::testing::Test {
 protected:
  void SetUp() override { log.Attach(*port); }
  void TearDown() override { port.reset(); }
  void OpenPort() {
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
  }
  // Records the nine line-status events by name in names.
  void AttachLineEvents() { AttachLineEventNames(*port, names); }

  // Declared before the port: its last hand-off may still raise handlers.
  std::vector<std::string> names;
  std::shared_ptr<FakeSerialLine> line = FakeSerialLine::Create();
  MessageRecorder messages;
  std::unique_ptr<TCommPort> port = std::make_unique<TCommPort>(line->Factory());
  EventLog log;
};

TEST_F(WorkersTest, AReplyWholeInTheDriverIsReportedByOneCall) {
  OpenPort();
  line->SendToPort(Pattern(128));
  ASSERT_TRUE(PumpUntil([&] { return !log.counts.empty(); }));
  PumpFor(300ms);
  EXPECT_EQ(log.counts, std::vector<uint32_t>{128});
}

TEST_F(WorkersTest, SeveralLineEventsInOneWaitRaiseTheirHandlersInOrder) {
  port->SetMonitorEvents(kAllEvents);
  AttachLineEvents();
  OpenPort();
  line->RaiseEvents(0x01FF);
  ASSERT_TRUE(PumpUntil([&] { return names.size() >= 9; }));
  PumpFor(100ms);
  EXPECT_EQ(names, (std::vector<std::string>{"CTS", "DCD", "DSR", "Ring", "RxD", "RxEvent", "TxD",
                                             "Break", "Error"}));
}

// The device is asked to watch the modem lines only for a monitored
// modem-line event that a handler takes (or, for CTS, hardware flow control).
TEST_F(WorkersTest, TheModemLinesAreWatchedOnlyForAMonitoredEventThatIsHandled) {
  const struct {
    const char* name;
    TEventSet events;
    TCommPort::TNotifyEvent TCommPort::*handler;  // null: none assigned
    TComControl control;
    bool watched;
  } cases[] = {
      {"no handler", kAllEvents, nullptr, ccNone, false},
      {"CTS handled", kAllEvents, &TCommPort::OnCTSSignal, ccNone, true},
      {"DSR handled", TEventSet{evRxChar, evDSR}, &TCommPort::OnDSRSignal, ccNone, true},
      {"DCD handled", TEventSet{evRlsd}, &TCommPort::OnDCDSignal, ccNone, true},
      {"ring handled", TEventSet{evRing}, &TCommPort::OnRingSignal, ccNone, true},
      {"handled, not monitored", TEventSet{evRxChar, evDSR}, &TCommPort::OnCTSSignal, ccNone,
       false},
      {"a handler of data only", kAllEvents, &TCommPort::OnRxDSignal, ccNone, false},
      {"hardware flow control", kAllEvents, nullptr, ccHard, true},
      {"hardware flow control, CTS not monitored", TEventSet{evRxChar}, nullptr, ccHard, false},
  };
  for (const auto& c : cases) {
    TCommPort p(line->Factory());
    p.SetMonitorEvents(c.events);
    if (c.handler != nullptr) (p.*c.handler) = [](TCommPort&) {};
    p.SetComControl(c.control);
    p.SetOpen(true);
    ASSERT_TRUE(p.Open()) << c.name;
    EXPECT_EQ(line->ModemLineWatch(), c.watched) << c.name;
    p.SetOpen(false);
  }
  // Hardware flow control set while open needs CTS from then on.
  TCommPort p(line->Factory());
  p.SetOpen(true);
  EXPECT_FALSE(line->ModemLineWatch());
  p.SetComControl(ccHard);
  EXPECT_TRUE(line->ModemLineWatch());
  p.SetOpen(false);
}

TEST_F(WorkersTest, OnlyMonitoredEventsAreReported) {
  port->SetMonitorEvents(TEventSet{evBreak, evDSR});
  AttachLineEvents();
  OpenPort();
  line->RaiseEvents(0x01FF);
  ASSERT_TRUE(PumpUntil([&] { return names.size() >= 2; }));
  PumpFor(100ms);
  EXPECT_EQ(names, (std::vector<std::string>{"DSR", "Break"}));
}

struct LineCase {
  const char* name;
  std::function<void(FakeSerialLine&, bool)> set;
  std::function<bool(const TCommPort&)> property;
  const char* event;
  bool off_is_reported;  // the ring indicator is reported only when it comes on
};

TEST_F(WorkersTest, LineChangesUpdateThePropertiesAndRaiseTheirEvents) {
  const LineCase cases[] = {
      {"CTS", &FakeSerialLine::SetCts, [](const TCommPort& p) { return p.CTS(); }, "CTS", true},
      {"DSR", &FakeSerialLine::SetDsr, [](const TCommPort& p) { return p.DSR(); }, "DSR", true},
      {"DCD", &FakeSerialLine::SetDcd, [](const TCommPort& p) { return p.DCD(); }, "DCD", true},
      {"Ring", &FakeSerialLine::SetRing, [](const TCommPort& p) { return p.Ring(); }, "Ring",
       false},
  };
  AttachLineEvents();
  OpenPort();
  for (const auto& c : cases) {
    names.clear();
    c.set(*line, true);
    EXPECT_TRUE(PumpUntil([&] { return c.property(*port) && !names.empty(); })) << c.name;
    EXPECT_EQ(names, std::vector<std::string>{c.event}) << c.name;
    names.clear();
    c.set(*line, false);
    if (c.off_is_reported) {
      // Both the property and the event, so that no hand-off of this case
      // is still on its way when the next case starts.
      EXPECT_TRUE(PumpUntil([&] { return !c.property(*port) && !names.empty(); })) << c.name;
      EXPECT_EQ(names, std::vector<std::string>{c.event}) << c.name;
    }
  }
}

TEST_F(WorkersTest, TheEventCharacterIsReportedWhenMonitored) {
  port->SetMonitorEvents(TEventSet{evRxChar, evRxEventChar});
  port->SetEventChar('!');
  AttachLineEvents();
  OpenPort();
  line->SendToPort("abc");
  ASSERT_TRUE(PumpUntil([&] { return port->GetInBuffUsed() == 3 && !names.empty(); }));
  PumpFor(100ms);
  EXPECT_EQ(names, std::vector<std::string>{"RxD"});
  names.clear();
  line->SendToPort("d!");
  ASSERT_TRUE(PumpUntil([&] { return names.size() >= 2; }));
  EXPECT_EQ(names, (std::vector<std::string>{"RxD", "RxEvent"}));
}

TEST_F(WorkersTest, LineStatesAreReadWhenTheStatusWorkerStarts) {
  line->SetCts(true);
  line->SetDcd(true);
  OpenPort();
  EXPECT_TRUE(PumpUntil([&] { return port->CTS() && port->DCD(); }));
  EXPECT_FALSE(port->DSR());
}

TEST_F(WorkersTest, AReceivedByteIsNotMovedWhenRxCharIsNotMonitored) {
  TEventSet events = port->MonitorEvents();
  events.Exclude(evRxChar);
  port->SetMonitorEvents(events);
  OpenPort();
  line->SendToPort("abc");
  PumpFor(300ms);
  EXPECT_EQ(line->ReceiveQueued(), 3u);
  EXPECT_EQ(port->GetInBuffUsed(), 0u);
  EXPECT_TRUE(log.counts.empty());
}

TEST_F(WorkersTest, TransmitEmptyIsReportedAfterOutput) {
  AttachLineEvents();
  OpenPort();
  port->PutString("hello");
  EXPECT_TRUE(
      PumpUntil([&] { return std::find(names.begin(), names.end(), "TxD") != names.end(); }));
}

TEST_F(WorkersTest, HardwareFlowWithCtsOffHoldsOutputUntilCtsComesOn) {
  port->SetComControl(ccHard);
  OpenPort();
  ASSERT_EQ(port->PutString("HELLO"), 5u);
  PumpFor(300ms);
  EXPECT_EQ(line->Written(), "");
  EXPECT_EQ(port->GetOutBuffUsed(), 5u);
  line->SetCts(true);
  ASSERT_TRUE(line->WaitWritten(5, kDeadline));
  EXPECT_EQ(line->Written(), "HELLO");
  EXPECT_TRUE(PumpUntil([&] { return port->GetOutBuffUsed() == 0; }));
  // And it keeps going while CTS stays on.
  port->PutString("MORE");
  ASSERT_TRUE(line->WaitWritten(9, kDeadline));
  EXPECT_EQ(line->Written(), "HELLOMORE");
}

TEST_F(WorkersTest, HardwareFlowHeldAgainWhenCtsDrops) {
  port->SetComControl(ccHard);
  line->SetCts(true);
  OpenPort();
  ASSERT_TRUE(PumpUntil([&] { return port->CTS(); }));
  port->PutString("A");
  ASSERT_TRUE(line->WaitWritten(1, kDeadline));
  line->SetCts(false);
  ASSERT_TRUE(PumpUntil([&] { return !port->CTS(); }));
  port->PutString("B");
  PumpFor(300ms);
  EXPECT_EQ(line->Written(), "A");
  line->SetCts(true);
  ASSERT_TRUE(line->WaitWritten(2, kDeadline));
  EXPECT_EQ(line->Written(), "AB");
}

// Regression: under hardware flow control, output queued before the status
// worker's first look at the lines found CTS off and stayed queued after that
// look had found CTS on: only a later line event woke the write worker.
TEST_F(WorkersTest, OutputHeldUntilTheFirstLookAtTheLinesIsWrittenWhenCtsIsOn) {
  port->SetComControl(ccHard);
  line->SetCts(true);
  line->HoldModemStatus(true);
  OpenPort();
  ASSERT_TRUE(PumpUntil([&] { return line->ModemStatusWaiters() == 1; }));
  ASSERT_EQ(port->PutString("X"), 1u);
  // Time for the write worker to find CTS off; the outcome does not depend
  // on it.
  PumpFor(100ms);
  EXPECT_EQ(line->Written(), "");
  line->HoldModemStatus(false);
  EXPECT_TRUE(line->WaitWritten(1, kDeadline));
  EXPECT_EQ(line->Written(), "X");
}

// Regression: output held back by hardware flow control stayed queued when
// the flow control was switched off, until the next PutBlock.
TEST_F(WorkersTest, OutputHeldByHardwareFlowIsWrittenOnceFlowControlIsOff) {
  port->SetComControl(ccHard);
  OpenPort();
  ASSERT_EQ(port->PutString("HELD"), 4u);
  PumpFor(100ms);
  EXPECT_EQ(line->Written(), "");
  port->SetComControl(ccNone);
  EXPECT_TRUE(line->WaitWritten(4, kDeadline));
  EXPECT_EQ(line->Written(), "HELD");
}

TEST_F(WorkersTest, ClosePortWritesPendingOutputAndReportsDataOnceMoreBeforeOnClose) {
  OpenPort();
  line->SendToPort("xyz");
  ASSERT_TRUE(PumpUntil([&] { return log.Count("data:3") == 1; }));
  line->HoldWrites(true);
  ASSERT_EQ(port->PutString("DATA"), 4u);
  std::thread release([&] {
    std::this_thread::sleep_for(300ms);
    line->HoldWrites(false);
  });
  port->SetOpen(false);
  release.join();
  EXPECT_EQ(line->Written(), "DATA");
  ASSERT_GE(log.entries.size(), 3u);
  EXPECT_EQ(log.entries[log.entries.size() - 2], "data:3");
  EXPECT_EQ(log.entries.back(), "close");
  EXPECT_EQ(log.Count("close"), 1);
}

// Regression: a worker that had not reached its first wait when ClosePort
// asked it to stop used to end at once, dropping the queued output and the
// last data report.
TEST_F(WorkersTest, ClosePortRightAfterOpenPortStillWritesOutputAndReportsData) {
  for (int i = 0; i < 50; ++i) {
    OpenPort();
    ASSERT_EQ(port->PutChar(static_cast<char>('a' + i % 26)), 1u);
    port->SetOpen(false);
  }
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += static_cast<char>('a' + i % 26);
  EXPECT_EQ(line->Written(), expected);
  EXPECT_EQ(log.Count("open"), 50);
  EXPECT_EQ(log.Count("data:0"), 50);
  EXPECT_EQ(log.Count("close"), 50);
}

TEST_F(WorkersTest, ClosePortRaisesNoLineEventFromItsOwnWake) {
  AttachLineEvents();
  OpenPort();
  PumpFor(100ms);
  names.clear();
  port->SetOpen(false);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(log.entries, (std::vector<std::string>{"open", "data:0", "close"}));
}

TEST_F(WorkersTest, ClosePortUnderHeldHardwareFlowDropsTheOutput) {
  port->SetComControl(ccHard);
  OpenPort();
  port->PutString("never");
  const auto start = std::chrono::steady_clock::now();
  port->SetOpen(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kDeadline);
  EXPECT_EQ(line->Written(), "");
  EXPECT_EQ(log.entries.back(), "close");
}

TEST_F(WorkersTest, ADeviceThatFailsMidTransferDoesNotSpinAndClosePortReturns) {
  OpenPort();
  line->HoldWrites(true);
  const std::string data = Pattern(1000);
  ASSERT_EQ(port->PutBlock(data.data(), 1000), 1000u);
  line->SendToPort(Pattern(10), /*report=*/false);
  char buffer[1];
  port->GetBlock(buffer, 0);  // nothing waits: no read request
  line->SetFailure(EIO);
  line->HoldWrites(false);
  // The workers retry the failing device; they must back off, not spin.
  const double cpu_before = CpuSeconds();
  PumpFor(1000ms);
  EXPECT_LT(CpuSeconds() - cpu_before, 0.5);
  const auto start = std::chrono::steady_clock::now();
  port->SetOpen(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kDeadline);
  EXPECT_FALSE(port->Open());
  EXPECT_EQ(log.entries.back(), "close");
  // Usable again once the device works.
  line->SetFailure(0);
  OpenPort();
  port->PutString("ok");
  EXPECT_TRUE(line->WaitWritten(2, kDeadline));
}

TEST_F(WorkersTest, ClosePortGivesUpOnADeviceThatTakesNothing) {
  OpenPort();
  line->HoldWrites(true);
  port->PutString("stuck");
  const auto start = std::chrono::steady_clock::now();
  port->SetOpen(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kDeadline);
  EXPECT_EQ(line->Written(), "");
  EXPECT_EQ(log.entries.back(), "close");
}

TEST_F(WorkersTest, UnassignedHandlersStillRunBothHandOffs) {
  std::shared_ptr<FakeSerialLine> quiet_line = FakeSerialLine::Create();
  TCommPort quiet(quiet_line->Factory());
  quiet.SetOpen(true);
  ASSERT_TRUE(quiet.Open());
  quiet_line->SendToPort("abc");
  // One hand-off from the read-event worker, one from the status-event worker.
  std::size_t ran = 0;
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while ((ran < 2 || quiet.GetInBuffUsed() != 3) && std::chrono::steady_clock::now() < deadline) {
    ran += ProcessSynchronized(5ms);
  }
  EXPECT_GE(ran, 2u);
  EXPECT_EQ(quiet.GetInBuffUsed(), 3u);
  quiet.SetOpen(false);
}

// Regression: a handler that closed the port from inside its hand-off hung
// the program: the close waited for the worker that waited for the handler.
TEST_F(WorkersTest, AHandlerThatClosesThePortDoesNotHangAndThePortCloses) {
  struct Case {
    const char* name;
    std::function<void(TCommPort&, std::function<void()>)> attach;
  };
  const Case cases[] = {
      {"OnDataReceived",
       [](TCommPort& p, const std::function<void()>& close) {
         p.OnDataReceived = [close](TCommPort&, uint32_t) { close(); };
       }},
      {"OnRxDSignal",
       [](TCommPort& p, const std::function<void()>& close) {
         p.OnRxDSignal = [close](TCommPort&) { close(); };
       }},
  };
  for (const Case& c : cases) {
    auto fresh_line = FakeSerialLine::Create();
    EventLog events;
    TCommPort p(fresh_line->Factory());
    events.Attach(p);
    bool still_open_in_handler = false;
    c.attach(p, [&] {
      p.SetOpen(false);
      still_open_in_handler = p.Open();
    });
    p.SetOpen(true);
    ASSERT_TRUE(p.Open()) << c.name;
    fresh_line->SendToPort("x");
    EXPECT_TRUE(PumpUntil([&] { return !p.Open(); })) << c.name;
    EXPECT_TRUE(still_open_in_handler) << c.name;
    EXPECT_FALSE(fresh_line->IsOpen()) << c.name;
    EXPECT_EQ(events.Count("close"), 1) << c.name;
    // And it opens again.
    p.OnDataReceived = nullptr;
    p.OnRxDSignal = nullptr;
    p.SetOpen(true);
    EXPECT_TRUE(p.Open()) << c.name;
    p.SetOpen(false);
  }
}

TEST_F(WorkersTest, AHandlerExceptionStillLetsThePortClose) {
  OpenPort();
  port->OnDataReceived = [](TCommPort&, uint32_t) { throw std::runtime_error("handler"); };
  line->SendToPort("q");
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (port->GetInBuffUsed() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_THROW(port->SetOpen(false), std::runtime_error);
  EXPECT_FALSE(port->Open());
  EXPECT_FALSE(line->IsOpen());
  EXPECT_EQ(log.entries.back(), "close");
}

}  // namespace
