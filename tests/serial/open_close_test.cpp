// Opening and closing: OnOpen and OnClose for SetOpen, SetComNumber,
// SetIBuffSize / SetOBuffSize and the destructor; a missing or taken port.
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "serial_test_support.h"

namespace {

using namespace serial_test;

class OpenCloseTest : public ::testing::Test {
 protected:
  void SetUp() override { log.Attach(*port); }
  void TearDown() override { port.reset(); }
  std::shared_ptr<FakeSerialLine> line = FakeSerialLine::Create();
  MessageRecorder messages;
  std::unique_ptr<TCommPort> port = std::make_unique<TCommPort>(line->Factory());
  EventLog log;
};

TEST_F(OpenCloseTest, OpenAndCloseRaiseTheirEventsAfterTheStateChanged) {
  bool open_seen = false;
  bool close_seen = true;
  port->OnOpen = [&](TCommPort& sender, int) { open_seen = sender.Open() && sender.IsEnabled(); };
  port->OnClose = [&](TCommPort& sender) { close_seen = sender.Open() || sender.IsEnabled(); };
  port->SetOpen(true);
  EXPECT_TRUE(open_seen);
  EXPECT_TRUE(line->IsOpen());
  port->SetOpen(false);
  EXPECT_FALSE(close_seen);
  EXPECT_FALSE(line->IsOpen());
}

TEST_F(OpenCloseTest, SetOpenToTheCurrentStateRaisesNothing) {
  port->SetOpen(false);
  EXPECT_TRUE(log.entries.empty());
  port->SetOpen(true);
  port->SetOpen(true);
  port->OpenPort();
  EXPECT_EQ(log.Count("open"), 1);
  EXPECT_EQ(line->OpenCount(), 1);
  port->SetOpen(false);
  port->SetOpen(false);
  port->ClosePort();
  EXPECT_EQ(log.Count("close"), 1);
}

struct ReopenCase {
  const char* name;
  bool open_before;
  std::function<void(TCommPort&)> action;
  std::vector<std::string> events;
  bool open_after;
};

TEST_F(OpenCloseTest, SettersThatCloseOrReopenThePort) {
  // The last data hand-off of a close reports the 0 bytes then waiting.
  const ReopenCase cases[] = {
      {"SetComNumber on an open port",
       true,
       [](TCommPort& p) { p.SetComNumber(3); },
       {"data:0", "close"},
       false},
      {"SetComNumber on a closed port", false, [](TCommPort& p) { p.SetComNumber(3); }, {}, false},
      {"SetIBuffSize on an open port",
       true,
       [](TCommPort& p) { p.SetIBuffSize(100); },
       {"data:0", "close", "open"},
       true},
      {"SetIBuffSize on a closed port",
       false,
       [](TCommPort& p) { p.SetIBuffSize(100); },
       {},
       false},
      {"SetOBuffSize on an open port",
       true,
       [](TCommPort& p) { p.SetOBuffSize(300); },
       {"data:0", "close", "open"},
       true},
      {"SetOBuffSize on a closed port",
       false,
       [](TCommPort& p) { p.SetOBuffSize(300); },
       {},
       false},
  };
  for (const auto& c : cases) {
    auto fresh_line = FakeSerialLine::Create();
    EventLog events;  // outlives the port, whose destructor may raise OnClose
    TCommPort p(fresh_line->Factory());
    p.SetOpen(c.open_before);
    events.Attach(p);
    c.action(p);
    EXPECT_EQ(events.entries, c.events) << c.name;
    EXPECT_EQ(p.Open(), c.open_after) << c.name;
    EXPECT_EQ(fresh_line->IsOpen(), c.open_after) << c.name;
  }
}

TEST_F(OpenCloseTest, SetComNumberStoresTheNumberForTheNextOpening) {
  ::setenv("TARNIK_COM4", "/dev/fake-four", 1);
  port->SetOpen(true);
  port->SetComNumber(4);
  EXPECT_EQ(port->ComNumber(), 4);
  EXPECT_FALSE(port->Open());
  port->SetOpen(true);
  EXPECT_EQ(line->OpenedPath(), "/dev/fake-four");
  ::unsetenv("TARNIK_COM4");
}

TEST_F(OpenCloseTest, ANewBufferSizeGivesRingsOfThatSize) {
  port->SetOpen(true);
  port->SetIBuffSize(100);
  port->SetOBuffSize(300);
  EXPECT_EQ(port->InSize(), 100u);
  EXPECT_EQ(port->OutSize(), 300u);
  EXPECT_EQ(port->GetInBuffFree(), 100u);
  EXPECT_EQ(port->GetOutBuffFree(), 300u);
  EXPECT_EQ(line->QueueSizeIn(), 100u);
  EXPECT_EQ(line->QueueSizeOut(), 300u);
  line->HoldWrites(true);
  const std::string data = Pattern(400);
  EXPECT_EQ(port->PutBlock(data.data(), 400), 300u);
  line->SendToPort(Pattern(150));
  EXPECT_TRUE(PumpUntil([&] { return port->GetInBuffUsed() == 100; }));
  line->HoldWrites(false);
}

TEST_F(OpenCloseTest, AMissingPortShowsTheMessageAndRaisesNothing) {
  line->SetOpenError(ENOENT);
  port->SetOpen(true);
  EXPECT_FALSE(port->Open());
  EXPECT_FALSE(port->IsEnabled());
  EXPECT_TRUE(log.entries.empty());
  EXPECT_EQ(messages.messages, std::vector<Message>{kOpenError});
  EXPECT_EQ(port->PutChar('a'), 0u);
  // A later attempt tries again.
  line->SetOpenError(0);
  port->SetOpen(true);
  EXPECT_TRUE(port->Open());
  EXPECT_EQ(log.entries, std::vector<std::string>{"open"});
}

TEST_F(OpenCloseTest, AMissingDeviceFileShowsTheMessage) {
  ::setenv("TARNIK_COM9", "/nonexistent/tarnik-tty", 1);
  TCommPort real;
  EventLog events;
  events.Attach(real);
  real.SetComNumber(9);
  real.SetOpen(true);
  EXPECT_FALSE(real.Open());
  EXPECT_TRUE(events.entries.empty());
  EXPECT_EQ(messages.messages, std::vector<Message>{kOpenError});
  ::unsetenv("TARNIK_COM9");
}

TEST_F(OpenCloseTest, APortThatIsTakenDoesNotOpenTwice) {
  port->SetOpen(true);
  TCommPort second(line->Factory());
  EventLog events;
  events.Attach(second);
  second.SetOpen(true);
  EXPECT_FALSE(second.Open());
  EXPECT_TRUE(events.entries.empty());
  EXPECT_EQ(messages.messages, std::vector<Message>{kOpenError});
}

TEST_F(OpenCloseTest, TheDestructorClosesAnOpenPort) {
  std::vector<std::string> seen;
  {
    TCommPort p(line->Factory());
    p.OnClose = [&](TCommPort&) { seen.push_back("close"); };
    p.SetOpen(true);
    EXPECT_TRUE(line->IsOpen());
  }
  EXPECT_EQ(seen, std::vector<std::string>{"close"});
  EXPECT_FALSE(line->IsOpen());
}

TEST_F(OpenCloseTest, ClosingClearsTheLineStates) {
  line->SetCts(true);
  line->SetDsr(true);
  line->SetDcd(true);
  line->SetRing(true);
  port->SetOpen(true);
  ASSERT_TRUE(PumpUntil([&] { return port->CTS() && port->DSR() && port->DCD() && port->Ring(); }));
  port->SetOpen(false);
  EXPECT_FALSE(port->CTS());
  EXPECT_FALSE(port->DSR());
  EXPECT_FALSE(port->DCD());
  EXPECT_FALSE(port->Ring());
}

TEST_F(OpenCloseTest, AHandlerRunDuringClosePortCannotStartASecondClose) {
  port->SetOpen(true);
  int closes = 0;
  int handled = 0;
  port->OnClose = [&](TCommPort&) { ++closes; };
  port->OnDataReceived = [&](TCommPort& sender, uint32_t) {
    ++handled;
    sender.SetOpen(false);
  };
  line->SendToPort("x");
  // Without running the queue, so that the hand-off is still pending when
  // ClosePort starts and runs inside its wait.
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (port->GetInBuffUsed() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(port->GetInBuffUsed(), 1u);
  port->SetOpen(false);
  EXPECT_FALSE(port->Open());
  EXPECT_EQ(closes, 1);
  EXPECT_GE(handled, 1);
}

// Regression: a buffer size set by a handler that ClosePort ran changed InSize
// while the old ring was still in use, so the read worker's last pass filled
// the small ring as if it had the new size.
TEST_F(OpenCloseTest, ABufferSizeSetByAHandlerDuringClosePortWaitsForTheRingsToGo) {
  port->SetIBuffSize(16);
  port->SetOBuffSize(16);
  port->SetOpen(true);
  bool resized = false;
  port->OnDataReceived = [&](TCommPort& sender, uint32_t count) {
    log.counts.push_back(count);
    if (!resized) {
      resized = true;
      sender.SetIBuffSize(100000);
      sender.SetOBuffSize(50000);
    }
  };
  line->SendToPort("x");
  // Without running the queue, so that the hand-off runs inside ClosePort.
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (port->GetInBuffUsed() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(port->GetInBuffUsed(), 1u);
  // More bytes at the device, moved into the small ring by the read worker
  // (on their arrival, or at the latest by ClosePort's wake-up).
  line->SendToPort(Pattern(200), /*report=*/false);
  port->SetOpen(false);
  ASSERT_TRUE(resized);
  EXPECT_FALSE(port->Open());
  for (uint32_t count : log.counts) EXPECT_LE(count, 16u);
  EXPECT_EQ(port->InSize(), 100000u);
  EXPECT_EQ(port->OutSize(), 50000u);
  port->OnDataReceived = nullptr;  // it refers to this test's locals
  // The bytes the small ring left in the driver stay there: without received
  // characters monitored nothing moves them into the new ring.
  TEventSet events = port->MonitorEvents();
  events.Exclude(evRxChar);
  port->SetMonitorEvents(events);
  port->SetOpen(true);
  EXPECT_EQ(port->GetInBuffFree(), 100000u);
  EXPECT_EQ(port->GetOutBuffFree(), 50000u);
}

}  // namespace
