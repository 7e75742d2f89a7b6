// TCommPort over pseudo-terminal pairs through the POSIX device: bytes both
// ways, a paced reply reported with growing counts, a full input ring refilled
// from the driver, closing with pending output, a port taken twice, and a far
// end that hangs up.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "serial/posix_syscalls.h"
#include "serial_test_support.h"

namespace {

using namespace serial_test;

constexpr int kPortNumber = 7;

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pty.Attach(kPortNumber);
    port = std::make_unique<TCommPort>();
    port->SetComNumber(kPortNumber);
    log.Attach(*port);
  }
  void TearDown() override {
    port.reset();
    ::unsetenv(("TARNIK_COM" + std::to_string(kPortNumber)).c_str());
  }
  void OpenPort() {
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    ASSERT_TRUE(port->IsEnabled());
  }
  std::string Take(std::size_t count) {
    std::string out;
    PumpUntil([&] {
      char buffer[512];
      const uint32_t n = port->GetBlock(buffer, sizeof buffer);
      out.append(buffer, n);
      return out.size() >= count;
    });
    return out;
  }

  PtyPair pty;
  MessageRecorder messages;
  std::unique_ptr<TCommPort> port;
  EventLog log;
};

TEST_F(PtyTest, OpensThePseudoTerminalNamedByTheEnvironment) {
  OpenPort();
  EXPECT_EQ(log.Count("open"), 1);
  EXPECT_TRUE(messages.messages.empty());
  port->SetOpen(false);
  EXPECT_EQ(log.entries.back(), "close");
}

TEST_F(PtyTest, BytesGoBothWays) {
  OpenPort();
  const std::string out = Pattern(3000, 2);
  ASSERT_EQ(port->PutBlock(out.data(), 3000), 3000u);
  EXPECT_EQ(pty.Receive(3000), out);
  const std::string in = Pattern(1500, 8) + std::string(3, '\0');
  pty.Send(in);
  EXPECT_EQ(Take(in.size()), in);
}

TEST_F(PtyTest, APacedReplyIsReportedInSeveralCallsWithGrowingCount) {
  std::atomic<uint32_t> reported{0};
  port->OnDataReceived = [&](TCommPort&, uint32_t count) {
    log.counts.push_back(count);
    reported = count;
  };
  OpenPort();
  const std::string reply = Pattern(128, 11);
  // The far end sends the next piece once the caller has been told of the
  // last, so that every piece is reported however the threads are scheduled.
  std::thread far_end([&] {
    for (std::size_t i = 0; i < reply.size(); i += 8) {
      pty.Send(reply.substr(i, 8));
      const auto deadline = std::chrono::steady_clock::now() + kDeadline;
      while (reported.load() < i + 8 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
    }
  });
  const bool complete = PumpUntil([&] { return !log.counts.empty() && log.counts.back() == 128; });
  far_end.join();
  ASSERT_TRUE(complete);
  EXPECT_GE(log.counts.size(), reply.size() / 8);
  for (std::size_t i = 1; i < log.counts.size(); ++i) {
    EXPECT_GE(log.counts[i], log.counts[i - 1]);
  }
  EXPECT_EQ(Take(128), reply);
  port->SetOpen(false);  // its handler refers to this test's locals
}

// Regression: a driver that hands over one byte at a time (a UART at a low
// FIFO trigger) made every byte its own hand-off to the main thread, about a
// tenth of a core at 9600 baud. Bytes that come at the line's pace are handed
// on together once the line has been quiet for a moment.
TEST_F(PtyTest, BytesThatComeOneAtATimeAreHandedOnTogether) {
  OpenPort();
  const std::string reply = Pattern(128, 5);
  std::thread far_end([&] {
    // One byte at a time, a little faster than a character time of 9600
    // baud 8N1 (the port's rate), so that a thread of this test woken late
    // on a loaded machine seldom makes a gap.
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < reply.size(); ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(600 * i));
      pty.Send(reply.substr(i, 1));
    }
  });
  const bool complete = PumpUntil([&] { return !log.counts.empty() && log.counts.back() == 128; });
  far_end.join();
  ASSERT_TRUE(complete);
  // The first byte at once, the rest together; more where the far end's
  // thread was late by more than the gap, which a loaded machine does often
  // (21 hand-offs seen under a load of 30). One a byte would be 128.
  EXPECT_LE(log.counts.size(), reply.size() / 4);
  EXPECT_EQ(Take(128), reply);
}

// The far end sends reply in pieces of piece bytes, each when its last byte
// would have been received at 9600 baud 8N1, as a UART hands them over.
void SendAtTheLinePace(const PtyPair& pty, const std::string& reply, std::size_t piece) {
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < reply.size(); i += piece) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(1042 * (i + piece)));
    pty.Send(reply.substr(i, piece));
  }
}

// The POSIX device over the real calls, counting its reads.
struct CountedReads {
  CountedReads() {
    calls.context = this;
    calls.read = [](void* context, int fd, void* buffer, std::size_t count) {
      static_cast<CountedReads*>(context)->reads.fetch_add(1);
      return ::read(fd, buffer, count);
    };
  }
  SerialDeviceFactory Factory() {
    return [this] { return MakePosixSerialDevice(calls); };
  }
  PosixSyscalls calls = RealPosixSyscalls();
  std::atomic<int> reads{0};
};

// Regression: a reply that came a few bytes at a time at the line's pace was
// handed on to the main thread piece by piece, and the read worker woke for
// each piece, about 5 % of a core for the window's reading. When the caller
// says how long the reply is, it is handed on once, when whole, and the
// worker sleeps through most of it.
TEST_F(PtyTest, AReplyOfAKnownLengthIsHandedOnOnceItIsWhole) {
  CountedReads counted;
  port = std::make_unique<TCommPort>(counted.Factory());
  port->SetComNumber(kPortNumber);
  log.Attach(*port);
  OpenPort();
  port->SetReceiveThreshold(128);
  const std::string reply = Pattern(128, 9);
  const int reads_before = counted.reads.load();
  std::thread far_end([&] { SendAtTheLinePace(pty, reply, 4); });
  const bool complete = PumpUntil([&] { return !log.counts.empty() && log.counts.back() == 128; });
  far_end.join();
  ASSERT_TRUE(complete);
  // One hand-off; a second where the far end's thread stalled for longer
  // than the quiet that ends a short reply.
  EXPECT_LE(log.counts.size(), 2u);
  // The first two pieces, a look after the sleep, the last pieces (more
  // where the far end's thread was late): not one a piece.
  EXPECT_LE(counted.reads.load() - reads_before, 16);
  EXPECT_EQ(Take(128), reply);
  port.reset();  // its device uses this test's calls
}

TEST_F(PtyTest, AnAwaitedReplyThatStopsShortIsHandedOnOnceTheLineIsQuiet) {
  OpenPort();
  port->SetReceiveThreshold(128);
  const std::string reply = Pattern(128, 3);
  std::thread far_end([&] { SendAtTheLinePace(pty, reply.substr(0, 100), 4); });
  EXPECT_TRUE(PumpUntil([&] { return !log.counts.empty() && log.counts.back() == 100; }));
  far_end.join();
  // The rest, when it comes, completes it; bytes beyond the length are
  // handed on as they come.
  pty.Send(reply.substr(100));
  EXPECT_TRUE(PumpUntil([&] { return log.counts.back() == 128; }));
  pty.Send("!");
  EXPECT_TRUE(PumpUntil([&] { return log.counts.back() == 129; }));
  EXPECT_EQ(Take(129), reply + "!");
}

// At 110 baud the rest of a 128-byte reply is more than ten seconds away:
// the close does not wait for it, and the last hand-off reports what came.
TEST_F(PtyTest, ClosePortDoesNotWaitForTheRestOfAnAwaitedReply) {
  port->SetBaud(110);
  OpenPort();
  port->SetReceiveThreshold(128);
  pty.Send("a");
  std::this_thread::sleep_for(100ms);
  pty.Send("b");
  PumpFor(300ms);
  const auto start = std::chrono::steady_clock::now();
  port->SetOpen(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(log.entries.back(), "close");
  ASSERT_FALSE(log.counts.empty());
  EXPECT_EQ(log.counts.back(), 2u);
}

TEST_F(PtyTest, AFullInputRingIsRefilledFromTheDriverAfterGetBlock) {
  port->SetIBuffSize(16);
  OpenPort();
  const std::string data = Pattern(40, 21);
  pty.Send(data);
  ASSERT_TRUE(PumpUntil([&] { return port->GetInBuffUsed() == 16; }));
  PumpFor(200ms);
  EXPECT_EQ(port->GetInBuffUsed(), 16u);
  char buffer[10];
  ASSERT_EQ(port->GetBlock(buffer, 10), 10u);
  EXPECT_EQ(std::string(buffer, 10), data.substr(0, 10));
  EXPECT_TRUE(PumpUntil([&] { return port->GetInBuffUsed() == 16; }));
  EXPECT_EQ(Take(30), data.substr(10));
}

// Regression: while the input ring was full, the bytes left in the driver
// were reported as received again on every pass of the status worker, about
// twenty times a second, though no character had arrived.
TEST_F(PtyTest, BytesLeftInTheDriverAreReportedAsReceivedOnce) {
  port->SetIBuffSize(16);
  int received = 0;
  port->OnRxDSignal = [&](TCommPort&) { ++received; };
  OpenPort();
  pty.Send(Pattern(40, 5));
  ASSERT_TRUE(PumpUntil([&] { return port->GetInBuffUsed() == 16; }));
  PumpFor(100ms);
  const int before = received;
  PumpFor(500ms);
  EXPECT_LE(received - before, 1);
  // A new character is reported, and the bytes still come out in order.
  pty.Send("!");
  EXPECT_TRUE(PumpUntil([&] { return received > before; }));
  EXPECT_EQ(Take(41), Pattern(40, 5) + "!");
  port->SetOpen(false);  // its handler refers to this test's locals
}

TEST_F(PtyTest, WithoutRxCharNothingMovesTheReceivedBytes) {
  TEventSet events = port->MonitorEvents();
  events.Exclude(evRxChar);
  port->SetMonitorEvents(events);
  OpenPort();
  pty.Send("abc");
  PumpFor(300ms);
  EXPECT_EQ(port->GetInBuffUsed(), 0u);
  EXPECT_TRUE(log.counts.empty());
}

TEST_F(PtyTest, ClosePortWritesOutPendingOutput) {
  OpenPort();
  const std::string out = Pattern(4096, 13);
  std::string received;
  std::thread far_end([&] { received = pty.Receive(out.size()); });
  ASSERT_EQ(port->PutBlock(out.data(), 4096), 4096u);
  port->SetOpen(false);
  far_end.join();
  EXPECT_EQ(received, out);
  EXPECT_EQ(log.entries.back(), "close");
}

TEST_F(PtyTest, FlushInBufferDropsWhatTheDriverHolds) {
  OpenPort();
  pty.Send("stale");
  ASSERT_TRUE(PumpUntil([&] { return port->GetInBuffUsed() == 5; }));
  port->FlushInBuffer();
  EXPECT_EQ(port->GetInBuffUsed(), 0u);
  pty.Send("fresh");
  EXPECT_EQ(Take(5), "fresh");
}

TEST_F(PtyTest, APortIsNotSharedBetweenTwoComponents) {
  OpenPort();
  TCommPort second;
  second.SetComNumber(kPortNumber);
  second.SetOpen(true);
  EXPECT_FALSE(second.Open());
  EXPECT_EQ(messages.messages, std::vector<Message>{kOpenError});
  port->SetOpen(false);
  second.SetOpen(true);
  EXPECT_TRUE(second.Open());
}

TEST_F(PtyTest, EveryRateOpensAndNonStandardRatesAreApplied) {
  const TBaudRate rates[] = {cbr110,   cbr9600,   cbr14400,  cbr56000,
                             cbr57600, cbr115200, cbr128000, cbr256000};
  // A second look at the line, opened before the port takes it exclusively.
  const int look = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(look, 0);
  OpenPort();
  for (TBaudRate rate : rates) {
    port->SetBaudRate(rate);
    EXPECT_EQ(port->BaudRate(), rate);
    termios2 line{};
    ASSERT_EQ(::ioctl(look, TCGETS2, &line), 0);
    EXPECT_EQ(line.c_ospeed, static_cast<speed_t>(BaudRateValue(rate)));
    EXPECT_EQ(line.c_ispeed, static_cast<speed_t>(BaudRateValue(rate)));
  }
  // The line still carries bytes after the changes.
  port->PutString("ok");
  EXPECT_EQ(pty.Receive(2), "ok");
  ::close(look);
}

TEST_F(PtyTest, AFarEndThatHangsUpDoesNotMakeTheWorkersSpinAndClosePortReturns) {
  OpenPort();
  const std::string out = Pattern(4096, 17);
  port->PutBlock(out.data(), 4096);
  pty.CloseMaster();
  port->PutBlock(out.data(), 4096);
  const double cpu_before = CpuSeconds();
  PumpFor(1000ms);
  EXPECT_LT(CpuSeconds() - cpu_before, 0.5);
  const auto start = std::chrono::steady_clock::now();
  port->SetOpen(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kDeadline);
  EXPECT_EQ(log.entries.back(), "close");
}

}  // namespace
