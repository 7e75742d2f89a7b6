// The two rings: full rings, wrap on put and on get, the read request that
// GetChar and GetBlock give or do not give, refilling a full input ring, the
// flushes, and the operations of a closed component. Over the fake device.
#include <cerrno>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "serial_test_support.h"

namespace {

using namespace serial_test;

// Drives a TCommPort over a FakeSerialLine and checks that its two rings lose, repeat and reorder
// nothing. Bytes go in through PutBlock or SendToPort and are compared at the other end with
// Written or GetBlock, while the ring counts are read in between. Worker threads move the bytes,
// so tests wait with PumpUntil, which also runs the hand-off queue, instead of checking once.
// HoldWrites keeps output in the ring while its counts are examined. Ring sizes and monitored
// events are mostly set before OpenPort.
class RingTest : public ::testing::Test {
 protected:
  void TearDown() override { port.reset(); }

  void OpenPort() {
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
  }

  // Takes count bytes from the input ring, running the queue meanwhile.
  std::string Take(std::size_t count) {
    // GetBlock runs inside the condition, so each round empties what has arrived and lets more in.
    // The result can be longer than count, since up to 256 bytes are taken at a time, and shorter
    // if the deadline passes. Comparing the whole string catches both.
    std::string out;
    PumpUntil([&] {
      char buffer[256];
      const uint32_t n = port->GetBlock(buffer, sizeof buffer);
      out.append(buffer, n);
      return out.size() >= count;
    });
    return out;
  }

  // The order matters: port is built from line's factory, and messages must hook the message boxes
  // before the port exists.
  std::shared_ptr<FakeSerialLine> line = FakeSerialLine::Create();
  MessageRecorder messages;
  std::unique_ptr<TCommPort> port = std::make_unique<TCommPort>(line->Factory());
};

// 4096 is the default output size, so one PutBlock fills the ring to the last byte with none kept
// spare, and the next PutChar returns 0 instead of overwriting.
TEST_F(RingTest, FullOutputRingTakesNoMoreAndIsSentWhole) {
  line->HoldWrites(true);
  OpenPort();
  const std::string data = Pattern(4096);
  EXPECT_EQ(port->PutBlock(data.data(), 4096), 4096u);
  EXPECT_EQ(port->GetOutBuffFree(), 0u);
  EXPECT_EQ(port->GetOutBuffUsed(), 4096u);
  EXPECT_EQ(port->PutChar('x'), 0u);
  line->HoldWrites(false);
  ASSERT_TRUE(line->WaitWritten(4096, kDeadline));
  EXPECT_EQ(line->Written(), data);
  // Polled, because WaitWritten speaks only for the device, not for the ring's own count.
  EXPECT_TRUE(PumpUntil([&] { return port->GetOutBuffUsed() == 0; }));
}

// The first block leaves 8 - 5 = 3 bytes free, so the second call takes "fgh" and returns 3. The
// caller learns from the result that "ij" was not taken.
TEST_F(RingTest, PutBlockTakesWhatFits) {
  port->SetOBuffSize(8);
  line->HoldWrites(true);
  OpenPort();
  EXPECT_EQ(port->PutBlock("abcde", 5), 5u);
  EXPECT_EQ(port->PutBlock("fghij", 5), 3u);
  EXPECT_EQ(port->GetOutBuffFree(), 0u);
  line->HoldWrites(false);
  ASSERT_TRUE(line->WaitWritten(8, kDeadline));
  EXPECT_EQ(line->Written(), "abcdefgh");
}

struct WrapCase {
  uint32_t size;
  std::size_t first;   // bytes sent first, which move the read position
  std::size_t second;  // bytes that then wrap past the end
};

class OutputWrapTest : public RingTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(OutputWrapTest, WrappedBytesAreSentInTheOrderGiven) {
  const WrapCase c = GetParam();
  port->SetOBuffSize(c.size);
  OpenPort();
  const std::string first = Pattern(c.first, 1);
  ASSERT_EQ(port->PutBlock(first.data(), static_cast<uint32_t>(first.size())), first.size());
  ASSERT_TRUE(line->WaitWritten(first.size(), kDeadline));
  // The ring must be empty before the second block: with size 16 and a second block of 16, one
  // byte left over would make PutBlock take less.
  ASSERT_TRUE(PumpUntil([&] { return port->GetOutBuffUsed() == 0; }));

  // Held, so that the bytes are in the ring, split across its end.
  line->HoldWrites(true);
  const std::string second = Pattern(c.second, 100);
  EXPECT_EQ(port->PutBlock(second.data(), static_cast<uint32_t>(second.size())), second.size());
  EXPECT_EQ(port->GetOutBuffFree(), c.size - c.second);
  line->HoldWrites(false);
  ASSERT_TRUE(line->WaitWritten(first.size() + second.size(), kDeadline));
  EXPECT_EQ(line->Written(), first + second);
}

// With size 8, 6 bytes move the position to 6, and the next 5 fill places 6 and 7, then 0 to 2.
// The size 16 cases also fill the ring completely, split 1 + 15 and 15 + 1.
INSTANTIATE_TEST_SUITE_P(Rings, OutputWrapTest,
                         ::testing::Values(WrapCase{4096, 4094, 5}, WrapCase{8, 6, 5},
                                           WrapCase{16, 15, 16}, WrapCase{16, 1, 16}),
                         [](const ::testing::TestParamInfo<WrapCase>& info) {
                           // Gives names such as Size8At6Put5. GoogleTest needs them unique and
                           // made of letters, digits and underscores.
                           return "Size" + std::to_string(info.param.size) + "At" +
                                  std::to_string(info.param.first) + "Put" +
                                  std::to_string(info.param.second);
                         });

struct GetWrapCase {
  uint32_t size;
  std::size_t first;   // bytes received and taken first
  std::size_t second;  // bytes that then wrap past the end
  uint32_t take;       // the first GetBlock after the wrap asks for this many
};

class InputWrapTest : public RingTest, public ::testing::WithParamInterface<GetWrapCase> {};

// Follows one block through the wrap in two reads. For {8, 6, 5, 3} the 5 bytes lie at 6, 7, 0, 1,
// 2; the first read takes three, across the end, and the second gets the other two.
TEST_P(InputWrapTest, WrappedBytesComeOutInArrivalOrder) {
  const GetWrapCase c = GetParam();
  port->SetIBuffSize(c.size);
  OpenPort();
  const std::string first = Pattern(c.first, 3);
  line->SendToPort(first);
  ASSERT_TRUE(PumpUntil([&] { return port->GetInBuffUsed() == c.first; }));
  std::string got(c.first, '\0');
  ASSERT_EQ(port->GetBlock(got.data(), static_cast<uint32_t>(c.first)), c.first);
  EXPECT_EQ(got, first);

  const std::string second = Pattern(c.second, 50);
  line->SendToPort(second);
  ASSERT_TRUE(PumpUntil([&] { return port->GetInBuffUsed() == c.second; }));
  std::string part(c.take, '\0');
  ASSERT_EQ(port->GetBlock(part.data(), c.take), c.take);
  EXPECT_EQ(part, second.substr(0, c.take));
  EXPECT_EQ(port->GetInBuffUsed(), c.second - c.take);
  std::string rest(c.second, '\0');
  // Asks for more than is left, 5 where 2 remain in the first case. GetBlock returns the number
  // really taken, and the resize cuts off the unused filler.
  const uint32_t n = port->GetBlock(rest.data(), static_cast<uint32_t>(c.second));
  rest.resize(n);
  EXPECT_EQ(rest, second.substr(c.take));
  EXPECT_FALSE(port->CharReady());
}

// The first read ends at a different place in each case: past the end for {8, 6, 5, 3}, before it
// for {2048, 2046, 5, 1}, and exactly on it for {16, 10, 12, 6}, where 6 bytes lie before the end.
INSTANTIATE_TEST_SUITE_P(Rings, InputWrapTest,
                         ::testing::Values(GetWrapCase{8, 6, 5, 3}, GetWrapCase{2048, 2046, 5, 1},
                                           GetWrapCase{16, 15, 16, 2}, GetWrapCase{16, 10, 12, 6}),
                         [](const ::testing::TestParamInfo<GetWrapCase>& info) {
                           return "Size" + std::to_string(info.param.size) + "At" +
                                  std::to_string(info.param.first) + "Get" +
                                  std::to_string(info.param.second) + "Take" +
                                  std::to_string(info.param.take);
                         });

TEST_F(RingTest, GetCharOnAnEmptyRingReturnsZeroAndDoesNotWakeTheReadWorker) {
  // Without received characters monitored, bytes at the device wake nothing:
  // only a read request would move them into the ring.
  TEventSet events = port->MonitorEvents();
  // Must come before OpenPort, because the event mask reaches the driver only at an opening.
  events.Exclude(evRxChar);
  port->SetMonitorEvents(events);
  OpenPort();
  line->SendToPort("CD");
  EXPECT_EQ(port->GetChar(), 0);
  EXPECT_FALSE(port->CharReady());
  // A negative check needs a wait: a read request given by GetChar would have time to show here as
  // a shorter device queue.
  PumpFor(300ms);
  EXPECT_EQ(line->ReceiveQueued(), 2u);
  EXPECT_EQ(port->GetInBuffUsed(), 0u);
}

TEST_F(RingTest, GetBlockOfNothingOnAFilledRingStillWakesTheReadWorker) {
  OpenPort();
  line->SendToPort("AB");
  ASSERT_TRUE(PumpUntil([&] { return port->GetInBuffUsed() == 2; }));
  // Sent unreported, so that the bytes do not announce themselves and the zero-length GetBlock
  // below is what brings them in.
  line->SendToPort("CD", /*report=*/false);
  char buffer[4] = {};
  EXPECT_EQ(port->GetBlock(buffer, 0), 0u);
  EXPECT_TRUE(PumpUntil([&] { return port->GetInBuffUsed() == 4; }));
  EXPECT_EQ(line->ReceiveQueued(), 0u);
  EXPECT_EQ(Take(4), "ABCD");
}

TEST_F(RingTest, GetCharTakesTheOldestByteAndTellsANulByteByCharReady) {
  OpenPort();
  // The explicit length keeps the leading NUL; without it the string would end there and be empty.
  // GetChar gives 0 for this byte and for an empty ring alike, so CharReady has to tell them
  // apart.
  line->SendToPort(std::string("\0z", 2));
  ASSERT_TRUE(PumpUntil([&] { return port->GetInBuffUsed() == 2; }));
  EXPECT_TRUE(port->CharReady());
  EXPECT_EQ(port->GetChar(), '\0');
  EXPECT_EQ(port->GetChar(), 'z');
  EXPECT_FALSE(port->CharReady());
}

TEST_F(RingTest, FullInputRingLeavesBytesInTheDriverUntilGetBlockMakesRoom) {
  port->SetIBuffSize(16);
  OpenPort();
  const std::string data = Pattern(40, 9);
  line->SendToPort(data);
  ASSERT_TRUE(PumpUntil([&] { return port->GetInBuffUsed() == 16; }));
  // 40 sent less 16 in the ring leaves 24 in the driver. Taking 10 then lets 10 more in, which
  // leaves 14 there and the ring full again.
  EXPECT_TRUE(PumpUntil([&] { return line->ReceiveQueued() == 24; }));
  EXPECT_EQ(port->GetInBuffFree(), 0u);

  char buffer[10];
  ASSERT_EQ(port->GetBlock(buffer, 10), 10u);
  EXPECT_EQ(std::string(buffer, 10), data.substr(0, 10));
  // No new character arrives: the GetBlock's read request refills the ring.
  EXPECT_TRUE(
      PumpUntil([&] { return port->GetInBuffUsed() == 16 && line->ReceiveQueued() == 14; }));
  // Only 16 of these 30 bytes are in the ring, so the reads in Take must bring in the last 14 as
  // well.
  EXPECT_EQ(Take(30), data.substr(10));
}

TEST_F(RingTest, PutStringSendsTheTextWithoutItsNul) {
  OpenPort();
  EXPECT_EQ(port->PutString(""), 0u);
  EXPECT_EQ(port->PutString("abc"), 3u);
  ASSERT_TRUE(line->WaitWritten(3, kDeadline));
  EXPECT_EQ(line->Written(), "abc");
}

TEST_F(RingTest, FlushInBufferDropsTheRingAndTheDriverQueue) {
  OpenPort();
  line->SendToPort("abc");
  ASSERT_TRUE(PumpUntil([&] { return port->GetInBuffUsed() == 3; }));
  // Unreported, so "def" stays in the driver queue while "abc" is in the ring, and one flush has
  // to clear both places.
  line->SendToPort("def", /*report=*/false);
  port->FlushInBuffer();
  EXPECT_EQ(port->GetInBuffUsed(), 0u);
  EXPECT_EQ(line->ReceiveQueued(), 0u);
  line->SendToPort("g");
  EXPECT_EQ(Take(1), "g");
}

// Held writes keep "old" from reaching the device before the flush. Had any of it survived, it
// would come before "new" in the final comparison.
TEST_F(RingTest, FlushOutBufferDropsHeldOutput) {
  line->HoldWrites(true);
  OpenPort();
  ASSERT_EQ(port->PutString("old"), 3u);
  port->FlushOutBuffer();
  EXPECT_EQ(port->GetOutBuffUsed(), 0u);
  EXPECT_EQ(port->GetOutBuffFree(), 4096u);
  line->HoldWrites(false);
  ASSERT_EQ(port->PutString("new"), 3u);
  ASSERT_TRUE(line->WaitWritten(3, kDeadline));
  ASSERT_TRUE(PumpUntil([&] { return port->GetOutBuffUsed() == 0; }));
  EXPECT_EQ(line->Written(), "new");
}

// The write worker may be anywhere in the 200 bytes when the flush comes, so how many reach the
// device is left open. The counts must still read empty directly after each flush.
TEST_F(RingTest, FlushOutBufferRacingTheWriteWorkerKeepsTheRingConsistent) {
  port->SetOBuffSize(256);
  OpenPort();
  const std::string chunk = Pattern(200, 5);
  for (int i = 0; i < 300; ++i) {
    port->PutBlock(chunk.data(), static_cast<uint32_t>(chunk.size()));
    port->FlushOutBuffer();
    ASSERT_EQ(port->GetOutBuffUsed(), 0u);
    ASSERT_EQ(port->GetOutBuffFree(), 256u);
  }
  line->TakeWritten();
  ASSERT_EQ(port->PutString("END"), 3u);
  // The size check also guards the substr below, whose unsigned start would wrap round with fewer
  // than 3 bytes. Only the tail is compared, so bytes from the rounds before do no harm.
  ASSERT_TRUE(
      PumpUntil([&] { return port->GetOutBuffUsed() == 0 && line->Written().size() >= 3; }));
  EXPECT_EQ(line->Written().substr(line->Written().size() - 3), "END");
}

TEST_F(RingTest, FlushInBufferRacingTheReadWorkerKeepsTheRingConsistent) {
  port->SetIBuffSize(64);
  OpenPort();
  std::atomic<bool> stop{false};
  std::thread far_end([&] {
    while (!stop) {
      line->SendToPort(Pattern(48, 1));
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 300; ++i) {
    port->FlushInBuffer();
    ProcessSynchronized(0ms);
    char buffer[16];
    port->GetBlock(buffer, sizeof buffer);
    ASSERT_LE(port->GetInBuffUsed(), 64u);
  }
  // The sender must be stopped and joined before the last flush, or its bytes could arrive ahead
  // of "tail". The pumping lets reads already under way finish.
  stop = true;
  far_end.join();
  PumpFor(200ms);
  port->FlushInBuffer();
  EXPECT_EQ(port->GetInBuffUsed(), 0u);
  line->SendToPort("tail");
  EXPECT_EQ(Take(4), "tail");
  EXPECT_EQ(port->GetInBuffUsed(), 0u);
}

TEST_F(RingTest, AClosedComponentMovesNothing) {
  char buffer[8] = {};
  EXPECT_EQ(port->PutBlock("abc", 3), 0u);
  EXPECT_EQ(port->PutChar('a'), 0u);
  EXPECT_EQ(port->PutString("abc"), 0u);
  EXPECT_EQ(port->GetBlock(buffer, 8), 0u);
  EXPECT_EQ(port->GetChar(), 0);
  EXPECT_FALSE(port->CharReady());
  EXPECT_EQ(port->GetOutQueCount(), 0);
  port->FlushInBuffer();
  port->FlushOutBuffer();
  EXPECT_EQ(port->GetInBuffUsed(), 0u);
  EXPECT_EQ(port->GetOutBuffUsed(), 0u);
  // Free space is reported from the default sizes even though no device is open.
  EXPECT_EQ(port->GetInBuffFree(), 2048u);
  EXPECT_EQ(port->GetOutBuffFree(), 4096u);
  EXPECT_TRUE(messages.messages.empty());
}

// 3000 bytes do not wrap in a ring of 4096, so the read position ends near 3000, far outside the
// 16 bytes that follow. SetIBuffSize is called on the open port, which must still be open
// afterwards.
TEST_F(RingTest, AShrunkRingKeepsItsReadPositionInsideIt) {
  // Move the input read position far along a large ring, then reopen small.
  port->SetIBuffSize(4096);
  OpenPort();
  const std::string data = Pattern(3000);
  line->SendToPort(data);
  EXPECT_EQ(Take(3000), data);
  port->SetIBuffSize(16);
  ASSERT_TRUE(port->Open());
  const std::string next = Pattern(12, 4);
  line->SendToPort(next);
  EXPECT_EQ(Take(12), next);
}

}  // namespace
