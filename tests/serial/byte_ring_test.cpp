// The ring arithmetic of ByteRing without threads: the spans of a put and of
// a get, the contiguous runs the workers move, the read position after a
// take, over a table of sizes, positions and counts and then against a
// byte-by-byte model for every state of small rings; and the flush counter
// of the ring itself.
#include "serial/byte_ring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Span = ByteRing::Span;
using Spans = ByteRing::Spans;

struct SpanCase {
  const char* name;
  uint32_t size, read, used, count;
  Spans put;  // where PutSpans puts count bytes
  Spans get;  // where GetSpans takes count bytes from
};

const SpanCase kSpanCases[] = {
    // An empty ring at 0: a put fills from 0, a get finds nothing.
    {"empty at start", 8, 0, 0, 3, {{0, 3}, {}}, {{0, 0}, {}}},
    {"empty at start, put the whole ring", 8, 0, 0, 8, {{0, 8}, {0, 0}}, {{0, 0}, {}}},
    {"empty at start, put more than fits", 8, 0, 0, 12, {{0, 8}, {0, 0}}, {{0, 0}, {}}},
    // The output read position at size - 2, empty: 2 bytes at the end, 3 at
    // the start.
    {"put wraps", 4096, 4094, 0, 5, {{4094, 2}, {0, 3}}, {{4094, 0}, {}}},
    {"put ends exactly at the end", 8, 6, 0, 2, {{6, 2}, {0, 0}}, {{6, 0}, {}}},
    {"put of one past the end", 8, 6, 0, 3, {{6, 2}, {0, 1}}, {{6, 0}, {}}},
    // Waiting bytes that wrap: a put goes between their end and the read position.
    {"waiting wrap, put into the gap", 8, 6, 5, 2, {{3, 2}, {}}, {{6, 2}, {0, 0}}},
    {"waiting wrap, put more than the gap", 8, 6, 5, 9, {{3, 3}, {}}, {{6, 2}, {0, 3}}},
    // Gets.
    {"get within", 16, 3, 10, 4, {{13, 3}, {0, 1}}, {{3, 4}, {}}},
    {"get all within", 16, 3, 10, 99, {{13, 3}, {0, 3}}, {{3, 10}, {}}},
    {"get across the end", 16, 12, 10, 7, {{6, 6}, {}}, {{12, 4}, {0, 3}}},
    {"get all across the end", 16, 12, 10, 10, {{6, 6}, {}}, {{12, 4}, {0, 6}}},
    {"get up to the end only", 16, 12, 10, 4, {{6, 4}, {}}, {{12, 4}, {0, 0}}},
    {"waiting bytes end at the end", 16, 12, 4, 16, {{0, 12}, {}}, {{12, 4}, {0, 0}}},
    // A full ring: a put takes nothing, a get everything.
    {"full from 0", 8, 0, 8, 1, {{0, 0}, {}}, {{0, 1}, {}}},
    {"full from the middle", 8, 5, 8, 8, {{5, 0}, {}}, {{5, 3}, {0, 5}}},
    // Count 0.
    {"count 0", 8, 2, 3, 0, {{5, 0}, {}}, {{2, 0}, {}}},
};

TEST(ByteRingArithmetic, PutAndGetSpans) {
  for (const SpanCase& c : kSpanCases) {
    EXPECT_EQ(ByteRing::PutSpans(c.size, c.read, c.used, c.count), c.put) << c.name;
    EXPECT_EQ(ByteRing::GetSpans(c.size, c.read, c.used, c.count), c.get) << c.name;
  }
}

struct RunCase {
  uint32_t size, read, used;
  Span free_run;
  Span waiting_run;
  uint32_t free_space;
};

TEST(ByteRingArithmetic, ContiguousRunsOfTheWorkers) {
  const RunCase cases[] = {
      {2048, 0, 0, {0, 2048}, {0, 0}, 2048},
      {2048, 0, 2048, {0, 0}, {0, 2048}, 0},
      {2048, 100, 28, {128, 1920}, {100, 28}, 2020},
      {2048, 2000, 48, {0, 2000}, {2000, 48}, 2000},    // waiting bytes end at the end
      {2048, 2000, 100, {52, 1948}, {2000, 48}, 1948},  // waiting bytes wrap
      {16, 15, 0, {15, 1}, {15, 0}, 16},
      {16, 15, 16, {15, 0}, {15, 1}, 0},
      {1, 0, 0, {0, 1}, {0, 0}, 1},
      {1, 0, 1, {0, 0}, {0, 1}, 0},
  };
  for (const RunCase& c : cases) {
    const std::string at =
        std::to_string(c.size) + "/" + std::to_string(c.read) + "/" + std::to_string(c.used);
    EXPECT_EQ(ByteRing::FreeRun(c.size, c.read, c.used), c.free_run) << at;
    EXPECT_EQ(ByteRing::WaitingRun(c.size, c.read, c.used), c.waiting_run) << at;
    EXPECT_EQ(ByteRing::FreeSpace(c.size, c.used), c.free_space) << at;
  }
}

TEST(ByteRingArithmetic, AdvanceWrapsAtTheSize) {
  EXPECT_EQ(ByteRing::Advance(8, 0, 0), 0u);
  EXPECT_EQ(ByteRing::Advance(8, 3, 4), 7u);
  EXPECT_EQ(ByteRing::Advance(8, 3, 5), 0u);
  EXPECT_EQ(ByteRing::Advance(8, 6, 7), 5u);
  EXPECT_EQ(ByteRing::Advance(8, 0, 8), 0u);
  EXPECT_EQ(ByteRing::Advance(4096, 4094, 5), 3u);
}

// The positions, in order, that a span pair covers.
std::vector<uint32_t> Covered(const Spans& s) {
  std::vector<uint32_t> out;
  for (const Span& span : {s.first, s.second}) {
    for (uint32_t i = 0; i < span.count; ++i) out.push_back(span.position + i);
  }
  return out;
}

// Every state of rings up to 9 bytes and every count up to size + 2, against
// the model: the free positions in write order, the waiting ones in read order.
TEST(ByteRingArithmetic, AgreesWithAByteByByteModelForEverySmallRing) {
  for (uint32_t size = 1; size <= 9; ++size) {
    for (uint32_t read = 0; read < size; ++read) {
      for (uint32_t used = 0; used <= size; ++used) {
        std::vector<uint32_t> free_order;
        std::vector<uint32_t> waiting_order;
        for (uint32_t i = 0; i < size - used; ++i) free_order.push_back((read + used + i) % size);
        for (uint32_t i = 0; i < used; ++i) waiting_order.push_back((read + i) % size);
        for (uint32_t count = 0; count <= size + 2; ++count) {
          const std::string at = std::to_string(size) + "/" + std::to_string(read) + "/" +
                                 std::to_string(used) + "/" + std::to_string(count);
          const auto fit = [](const std::vector<uint32_t>& v, uint32_t n) {
            return std::vector<uint32_t>(
                v.begin(),
                v.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, v.size())));
          };
          const Spans put = ByteRing::PutSpans(size, read, used, count);
          const Spans get = ByteRing::GetSpans(size, read, used, count);
          ASSERT_EQ(Covered(put), fit(free_order, count)) << at;
          ASSERT_EQ(Covered(get), fit(waiting_order, count)) << at;
          // A second span only starts at 0.
          if (put.second.count > 0) {
            ASSERT_EQ(put.second.position, 0u) << at;
          }
          if (get.second.count > 0) {
            ASSERT_EQ(get.second.position, 0u) << at;
          }
        }
        // The runs are the first span of an unlimited put or get.
        const Span free_run = ByteRing::FreeRun(size, read, used);
        const Span waiting_run = ByteRing::WaitingRun(size, read, used);
        const std::string at =
            std::to_string(size) + "/" + std::to_string(read) + "/" + std::to_string(used);
        ASSERT_EQ(free_run.count, ByteRing::PutSpans(size, read, used, size).first.count) << at;
        if (free_run.count > 0) {
          ASSERT_EQ(free_run.position, free_order.front()) << at;
        }
        ASSERT_EQ(waiting_run, ByteRing::GetSpans(size, read, used, size).first) << at;
      }
    }
  }
}

TEST(ByteRing, ProducedAndConsumedMoveTheCountAndThePosition) {
  ByteRing ring;
  ring.Allocate(8);
  ByteRing::Snapshot s = ring.Take();
  EXPECT_EQ(s.size, 8u);
  EXPECT_EQ(s.used, 0u);
  EXPECT_TRUE(ring.Produced(s, 6));
  EXPECT_EQ(ring.Used(), 6u);
  s = ring.Take();
  ring.Consumed(s, 5);
  s = ring.Take();
  EXPECT_EQ(s.read, 5u);
  EXPECT_EQ(s.used, 1u);
  EXPECT_EQ(s.FreeRun(), (Span{6, 2}));
  EXPECT_EQ(ring.LockedUsed(), 1u);
}

// A transfer that completes after a flush changes neither the count nor the
// read position: its bytes belong to the discarded content.
TEST(ByteRing, ACommitFromBeforeAFlushChangesNothing) {
  ByteRing ring;
  ring.Allocate(16);
  const ByteRing::Snapshot producer = ring.Take();
  ring.Flush();
  EXPECT_FALSE(ring.Produced(producer, 4));
  EXPECT_EQ(ring.Used(), 0u);

  ASSERT_TRUE(ring.Produced(ring.Take(), 10));
  const ByteRing::Snapshot consumer = ring.TakeInFlight();
  ring.Flush();
  ring.ConsumedInFlight(consumer, 10);
  ring.WaitNotInFlight();  // released by ConsumedInFlight
  const ByteRing::Snapshot after = ring.Take();
  EXPECT_EQ(after.used, 0u);
  EXPECT_EQ(after.read, 0u);
}

TEST(ByteRing, ReallocationKeepsTheReadPositionInsideTheRing) {
  ByteRing ring;
  ring.Allocate(100);
  ASSERT_TRUE(ring.Produced(ring.Take(), 90));
  ring.Consumed(ring.Take(), 90);
  ring.Release();
  EXPECT_EQ(ring.Used(), 0u);
  ring.Allocate(100);
  EXPECT_EQ(ring.Take().read, 90u);  // the position stays
  ring.Allocate(16);
  EXPECT_EQ(ring.Take().read, 90u % 16u);
  EXPECT_EQ(ring.Take().size, 16u);
}

}  // namespace
