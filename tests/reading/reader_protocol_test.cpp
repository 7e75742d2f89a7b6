// The pure arithmetic of the reader protocol: pages per block count, the
// time-out ticks of a wait step, the line time.
#include <gtest/gtest.h>

#include <cstdint>

#include "reading/reader_protocol.h"

namespace {

using namespace tarnik::usi;

TEST(FurtherPageCount, IsThePageAfterTheLastBlockOrTheWholeKey) {
  struct Case {
    unsigned n;
    unsigned pages;
  };
  const Case cases[] = {
      {0, 1},      {9, 1},      {10, 2},     {19, 2},     {20, 3},     {5011, 509}, {5012, 510},
      {5013, 510}, {5020, 510}, {5021, 511}, {5029, 511}, {5030, 511}, {5031, 511}, {65535, 511},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FurtherPageCount(c.n), c.pages) << "N = " << c.n;
    // The page that holds the byte after the last block, below the cut-off.
    if (c.n <= 5029) {
      EXPECT_EQ(FurtherPageCount(c.n), (kFirstBlockOffset + kBlockSize * c.n) / kPageSize);
    }
  }
}

TEST(FurtherPageCount, StaysWithinOneAndTheLastPageForEveryBlockCount) {
  for (unsigned n = 0; n <= 65535; ++n) {
    const unsigned p = FurtherPageCount(n);
    ASSERT_GE(p, 1u) << n;
    ASSERT_LE(p, 511u) << n;
  }
}

TEST(TimeOutTick, AStepArmedWithTenTicksTimesOutOnTheEleventh) {
  bool running = true;
  std::uint32_t ticks = kTimeOutTicks;
  for (std::uint32_t tick = 1; tick < TicksUntilTimeOut(); ++tick) {
    TimeOutTick(running, ticks);
    ASSERT_TRUE(running) << "tick " << tick;
  }
  EXPECT_EQ(ticks, 0u);
  TimeOutTick(running, ticks);
  EXPECT_FALSE(running);
  EXPECT_EQ(TicksUntilTimeOut(), 11u);
}

TEST(TimeOutTick, DoesNothingWhileNoStepRuns) {
  bool running = false;
  std::uint32_t ticks = 4;
  TimeOutTick(running, ticks);
  EXPECT_FALSE(running);
  EXPECT_EQ(ticks, 4u);
}

TEST(LineTime, TenBitsPerByteAt9600Baud) {
  struct Case {
    std::uint64_t bytes;
    unsigned baud;
    long long micros;
  };
  const Case cases[] = {
      {1, 9600, 1041},          // 1.0417 ms, rounded down
      {128, 9600, 133333},      // one page
      {65536, 9600, 68266666},  // the whole key: 68.3 s
      {96, 9600, 100000},      {1, 115200, 86}, {10, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LineTime(c.bytes, c.baud).count(), c.micros) << c.bytes << " @ " << c.baud;
}

}  // namespace
