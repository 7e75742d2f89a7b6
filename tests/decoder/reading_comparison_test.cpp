// The comparison of two readings over built images: counters that grow,
// decrease and roll over, logs that continue or were rewritten, and the
// interval's Kp and Km against the classification of the same counts.
#include "decoder/reading_comparison.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decoder/classification.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_image_file.h"
#include "decoder/key_summary.h"

namespace tarnik {
namespace {

// Hours and minutes as the image stores them. The minutes need not stay below 60: cases use 0:75,
// and the interval test adds minutes without carrying them into the hours.
struct Time {
  std::uint16_t hours = 0;
  std::uint8_t minutes = 0;
};

// One event block: a load in percent of capacity record 1 (1000 units, so the
// quotient is exact), or no load data; flag bits 0, 1, 3; the day byte and
// hour byte tell blocks apart.
struct Block {
  // When empty, Build stores a load of 0 and leaves flag bit 6 clear; a value of 0 would store the
  // same load with the bit set.
  std::optional<std::uint16_t> percent;
  std::uint8_t flags = 0;
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
};

// The header counters and the log of one reading.
struct Reading {
  // Index k holds class Q(k+1), here and in the load times.
  std::array<std::uint16_t, 5> cycles{};
  std::array<Time, 5> load{};
  // Build casts the hours to a byte, so a value above 255 would lose its upper part; the cases
  // stay at 250 or below.
  Time motor{};  // hours are one byte
  // Readings share this number by default, because CompareReadings refuses two different ones
  // unless told otherwise.
  std::uint16_t id = 1234;
  std::vector<Block> blocks;
};

// Turns a reading into a key image. The builder numbers the classes from 1 and the arrays start at
// 0, hence the q - 1. The block count is taken from the vector, so the stored count and the blocks
// written agree.
KeyImage Build(const Reading& r) {
  KeyImageBuilder b;
  b.Valid().IdentificationNumber(r.id).RatedCapacity(1, 1000);
  for (unsigned q = 1; q <= 5; ++q) {
    b.CycleCounter(q, r.cycles[q - 1]);
    b.LoadTimeCounter(q, r.load[q - 1].hours, r.load[q - 1].minutes);
  }
  b.MotorHours(static_cast<std::uint8_t>(r.motor.hours), r.motor.minutes);
  b.BlockCount(static_cast<std::uint16_t>(r.blocks.size()));
  for (std::size_t i = 0; i < r.blocks.size(); ++i) {
    const Block& t = r.blocks[i];
    const unsigned load = t.percent ? *t.percent * 10U : 0U;
    const auto flags = static_cast<std::uint8_t>(t.flags | (t.percent ? 0x40 : 0));
    // Apart from load, flags, day and hour the bytes are the same in each block. Two blocks built
    // from equal fields are therefore byte for byte equal, which the continuity cases rely on.
    b.Block(i, {t.day, 7, t.hour, 30, 15, 0, 1, 2, static_cast<std::uint8_t>(load & 0xFF),
                static_cast<std::uint8_t>(load >> 8), 0, 0, flags});
  }
  return b.Build();
}

Block Load(std::uint16_t percent, std::uint8_t day = 1, std::uint8_t hour = 0) {
  return {percent, 0, day, hour};
}
Block Flags(std::uint8_t flags) { return {std::nullopt, flags, 2, 0}; }

// The log that most cases start from: a plain load, an overload and a sensor fault. The last two
// are there on purpose, since a comparison that counted old blocks as new would report one
// overload or one fault too many. Many expected block numbers depend on its length of three.
const std::vector<Block> kOldLog = {Load(40, 1), Load(120, 2), Flags(0x01)};

// Takes the old log by value, so the shared constant stays as it is, and appends to the copy. The
// result begins with the old blocks unchanged, which is what makes a log a continuation.
std::vector<Block> Continued(std::vector<Block> log, const std::vector<Block>& more) {
  log.insert(log.end(), more.begin(), more.end());
  return log;
}

// The base reading the cases alter. Its sums are 176 cycles, 1110 minutes of load time and 200:30
// = 12030 motor minutes; expected changes in the cases are worked out against these, so editing a
// number here shifts them.
Reading Older() {
  return {{100, 50, 20, 5, 1},
          {{{10, 5}, {5, 0}, {2, 30}, {0, 45}, {0, 10}}},
          {200, 30},
          1234,
          kOldLog};
}

// One expected entry for a counter that went down. The last field is the growth if the counter had
// passed its top exactly once: newer minus older plus the range. The range is 65536 for cycles and
// blocks, 65536 x 60 = 3932160 minutes for load time and 256 x 60 = 15360 minutes for motor hours.
struct Decrease {
  Counter counter;
  DecreaseCause cause;
  std::uint32_t change_if_rolled_over;
};

// Two readings and the expected result of comparing them. The changes are signed, newer minus
// older, without any correction for a roll-over; the corrected figure stands in the list of
// decreases.
struct CounterCase {
  const char* name;
  Reading older;
  Reading newer;
  std::array<std::int64_t, 5> cycles;
  std::int64_t cycles_total;
  std::array<std::int64_t, 5> load_minutes;
  std::int64_t load_minutes_total;
  std::int64_t motor_minutes;
  std::int64_t blocks;
  // Must follow the order of the Counter values, because the test matches the entries by index.
  std::vector<Decrease> decreased;
  LogContinuity log;
};

std::vector<CounterCase> CounterCases() {
  std::vector<CounterCase> cases;
  {
    // Load time goes from 10:05 to 12:00, which is 115 minutes, plus 30 and 15 in classes Q2 and
    // Q4, 160 in sum. The motor goes from 200:30 to 230:00, which is 29:30 or 1770 minutes.
    Reading newer = Older();
    newer.cycles = {160, 60, 20, 6, 1};
    newer.load = {{{12, 0}, {5, 30}, {2, 30}, {1, 0}, {0, 10}}};
    newer.motor = {230, 0};
    newer.blocks = Continued(kOldLog, {Load(10)});
    cases.push_back({"counters that grow",
                     Older(),
                     newer,
                     {60, 10, 0, 1, 0},
                     71,
                     {115, 30, 0, 15, 0},
                     160,
                     1770,
                     1,
                     {},
                     LogContinuity::kContinues});
  }
  {
    // Equal counters are not a decrease, and an identical log counts as continued with no new
    // blocks.
    Reading newer = Older();
    cases.push_back({"the same reading twice",
                     Older(),
                     newer,
                     {0, 0, 0, 0, 0},
                     0,
                     {0, 0, 0, 0, 0},
                     0,
                     0,
                     0,
                     {},
                     LogContinuity::kContinues});
  }
  {
    // The minutes byte is taken as stored: 0:75 is 75 minutes, 1:20 is 80.
    Reading older = Older();
    older.load[0] = {0, 75};
    Reading newer = older;
    newer.load[0] = {1, 20};
    cases.push_back({"a minutes byte above 59",
                     older,
                     newer,
                     {0, 0, 0, 0, 0},
                     0,
                     {5, 0, 0, 0, 0},
                     5,
                     0,
                     0,
                     {},
                     LogContinuity::kContinues});
  }
  {
    // 65530 to 4 is a plain change of -65526; with one roll-over it is 4 + 65536 - 65530 = 10. The
    // cause is a roll-over because the identification numbers match and the older log is still the
    // start of the newer one.
    Reading older = Older();
    older.cycles[0] = 65530;
    Reading newer = older;
    newer.cycles[0] = 4;
    newer.blocks = Continued(kOldLog, {Load(10), Load(12)});
    cases.push_back({"a 16-bit cycle counter rolls over while the log continues",
                     older,
                     newer,
                     {-65526, 0, 0, 0, 0},
                     -65526,
                     {0, 0, 0, 0, 0},
                     0,
                     0,
                     2,
                     {{Counter::kCyclesQ1, DecreaseCause::kRollOver, 10}},
                     LogContinuity::kContinues});
  }
  {
    // In minutes the counter goes from 65535 x 60 + 50 = 3932150 to 20, a change of -3932130.
    // Adding the range of 3932160 gives 30. The log has not grown here: an unchanged one is enough
    // to call it a roll-over.
    Reading older = Older();
    older.load[4] = {65535, 50};
    Reading newer = older;
    newer.load[4] = {0, 20};
    cases.push_back({"the 16-bit load hours roll over",
                     older,
                     newer,
                     {0, 0, 0, 0, 0},
                     0,
                     {0, 0, 0, 0, -3932130},
                     -3932130,
                     0,
                     0,
                     {{Counter::kLoadQ5, DecreaseCause::kRollOver, 30}},
                     LogContinuity::kContinues});
  }
  {
    // 250:30 to 3:10 is 3:10 + 256:00 - 250:30 = 8:40 had it rolled over once.
    Reading older = Older();
    // As plain minutes the change is 190 - 15030 = -14840, and adding the range of 15360 gives the
    // 520 expected below.
    older.motor = {250, 30};
    Reading newer = older;
    newer.motor = {3, 10};
    cases.push_back({"the one-byte motor hours roll over at 256 h",
                     older,
                     newer,
                     {0, 0, 0, 0, 0},
                     0,
                     {0, 0, 0, 0, 0},
                     0,
                     -14840,
                     0,
                     {{Counter::kMotorHours, DecreaseCause::kRollOver, 520}},
                     LogContinuity::kContinues});
  }
  {
    // Starts from an empty reading rather than from Older(), so each of the twelve counters goes
    // down. The single block differs from the first old one by load and day; were it equal, the
    // log would look like the start of the older one and the cause would be reversed order instead
    // of a reset.
    Reading newer;
    newer.cycles = {3, 0, 0, 0, 0};
    newer.load[0] = {0, 12};
    newer.motor = {1, 0};
    // The block count is treated like any other counter: 3 to 1 is -2, or 65534 had it rolled
    // over.
    newer.blocks = {Load(30, 9)};
    cases.push_back({"a reset: smaller counters and a new log",
                     Older(),
                     newer,
                     {-97, -50, -20, -5, -1},
                     -173,
                     {-593, -300, -150, -45, -10},
                     -1098,
                     -11970,
                     -2,
                     {{Counter::kCyclesQ1, DecreaseCause::kReset, 65439},
                      {Counter::kCyclesQ2, DecreaseCause::kReset, 65486},
                      {Counter::kCyclesQ3, DecreaseCause::kReset, 65516},
                      {Counter::kCyclesQ4, DecreaseCause::kReset, 65531},
                      {Counter::kCyclesQ5, DecreaseCause::kReset, 65535},
                      {Counter::kLoadQ1, DecreaseCause::kReset, 3931567},
                      {Counter::kLoadQ2, DecreaseCause::kReset, 3931860},
                      {Counter::kLoadQ3, DecreaseCause::kReset, 3932010},
                      {Counter::kLoadQ4, DecreaseCause::kReset, 3932115},
                      {Counter::kLoadQ5, DecreaseCause::kReset, 3932150},
                      {Counter::kMotorHours, DecreaseCause::kReset, 3390},
                      {Counter::kBlocks, DecreaseCause::kReset, 65534}},
                     LogContinuity::kRewritten});
  }
  {
    // The newer reading's log is the start of the older one's.
    Reading newer = Older();
    // One lowered cycle counter beside the shortened log shows that the reversed order is given as
    // the cause for each decrease, not just for that of the block count. The log itself still
    // counts as rewritten.
    newer.cycles[1] = 40;
    newer.blocks = {kOldLog[0], kOldLog[1]};
    cases.push_back({"the readings given newest first",
                     Older(),
                     newer,
                     {0, -10, 0, 0, 0},
                     -10,
                     {0, 0, 0, 0, 0},
                     0,
                     0,
                     -1,
                     {{Counter::kCyclesQ2, DecreaseCause::kReversedOrder, 65526},
                      {Counter::kBlocks, DecreaseCause::kReversedOrder, 65535}},
                     LogContinuity::kRewritten});
  }
  {
    Reading newer = Older();
    // The log continues, which with equal numbers would make the decrease of Q4 from 5 to 2 a
    // roll-over. The different identification number takes precedence and names another key as the
    // cause.
    newer.id = 4321;
    newer.cycles[3] = 2;
    cases.push_back({"another limiter's key, compared when asked",
                     Older(),
                     newer,
                     {0, 0, 0, -3, 0},
                     -3,
                     {0, 0, 0, 0, 0},
                     0,
                     0,
                     0,
                     {{Counter::kCyclesQ4, DecreaseCause::kAnotherKey, 65533}},
                     LogContinuity::kContinues});
  }
  return cases;
}

TEST(CompareReadings, CounterChangesAndDecreases) {
  for (const CounterCase& c : CounterCases()) {
    SCOPED_TRACE(c.name);
    const KeyImage older = Build(c.older);
    const KeyImage newer = Build(c.newer);
    // The option is needed for the case with two identification numbers, which would otherwise
    // throw; the other cases have equal numbers.
    const ReadingComparison r = CompareReadings(older, newer, {.allow_other_id = true});
    for (std::size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(r.cycles[k].Change(), c.cycles[k]) << "cycles Q" << k + 1;
      // The comparison keeps the stored values beside the change, so a reader can see both sides
      // even after a roll-over.
      EXPECT_EQ(r.cycles[k].older, c.older.cycles[k]);
      EXPECT_EQ(r.cycles[k].newer, c.newer.cycles[k]);
      EXPECT_EQ(r.load_minutes[k].Change(), c.load_minutes[k]) << "load Q" << k + 1;
    }
    EXPECT_EQ(r.cycles_total.Change(), c.cycles_total);
    // Each total is checked on one side against Classify over the same image, so the comparison
    // and the classification must add up the classes alike.
    EXPECT_EQ(r.cycles_total.newer, Classify(newer).total_cycles);
    EXPECT_EQ(r.load_minutes_total.Change(), c.load_minutes_total);
    EXPECT_EQ(r.load_minutes_total.older, Classify(older).total_minutes);
    EXPECT_EQ(r.motor_minutes.Change(), c.motor_minutes);
    EXPECT_EQ(r.blocks.Change(), c.blocks);
    EXPECT_EQ(r.log, c.log);
    // The count of new blocks exists exactly when the log continues; after a rewrite there is no
    // telling which blocks are new.
    EXPECT_EQ(r.new_blocks.has_value(), c.log == LogContinuity::kContinues);
    // Stops the test on a different length, since the loop below indexes both lists together.
    ASSERT_EQ(r.decreased.size(), c.decreased.size());
    for (std::size_t n = 0; n < c.decreased.size(); ++n) {
      SCOPED_TRACE(std::string(CounterName(c.decreased[n].counter)));
      EXPECT_EQ(r.decreased[n].counter, c.decreased[n].counter);
      EXPECT_EQ(r.decreased[n].cause, c.decreased[n].cause);
      EXPECT_EQ(r.decreased[n].change_if_rolled_over, c.decreased[n].change_if_rolled_over);
      EXPECT_TRUE(r.Decreased(c.decreased[n].counter));
    }
    EXPECT_EQ(r.older_sha256, KeyFingerprintHex(older));
    EXPECT_EQ(r.newer_sha256, KeyFingerprintHex(newer));
    EXPECT_EQ(r.older_id, c.older.id);
    EXPECT_EQ(r.newer_id, c.newer.id);
  }
}

TEST(CompareReadings, CounterNamesAreTheMachineReadableOnes) {
  // The position in this list is the numeric value of the Counter, so the test fixes the order of
  // the enumeration as well as the names. The entries of the decreased list are expected in this
  // same order.
  const std::vector<std::string> expected = {"cycles_q1", "cycles_q2", "cycles_q3",   "cycles_q4",
                                             "cycles_q5", "load_q1",   "load_q2",     "load_q3",
                                             "load_q4",   "load_q5",   "motor_hours", "blocks"};
  std::vector<std::string> names;
  for (std::size_t k = 0; k < kCounterCount; ++k) {
    names.emplace_back(CounterName(static_cast<Counter>(k)));
  }
  EXPECT_EQ(names, expected);
}

TEST(CompareReadings, DifferentIdentificationNumbersAreRefusedUnlessAllowed) {
  Reading other = Older();
  other.id = 77;
  // Without the option the comparison throws, and the error carries both numbers in the order of
  // the arguments. FAIL() is reached just when nothing was thrown.
  try {
    CompareReadings(Build(Older()), Build(other));
    FAIL() << "two limiters compared";
  } catch (const DifferentLimitersError& e) {
    EXPECT_EQ(e.OlderId(), 1234);
    EXPECT_EQ(e.NewerId(), 77);
  }
  // With the option the same pair is compared, and SameId() lets the caller still see that the
  // numbers differ.
  const ReadingComparison r =
      CompareReadings(Build(Older()), Build(other), {.allow_other_id = true});
  EXPECT_FALSE(r.SameId());
  EXPECT_NO_THROW(CompareReadings(Build(Older()), Build(Older())));
}

struct LogCase {
  const char* name;
  std::vector<Block> older;
  std::vector<Block> newer;
  LogContinuity log;
  // True when the newer log is a shorter, non-empty start of the older one. An emptied log is
  // expected to give false, although an empty log is formally the start of any other.
  bool order_reversed;
  // Checked, like the fields after it, just when the log continues; in the rewritten cases the
  // zeros are placeholders for a result that must be absent.
  std::size_t new_blocks;
  // Block numbers count from one over the whole newer log, not from the first new block: after
  // three old blocks, the second new one is number 5.
  std::vector<NewOverload> overloads;
  std::uint32_t sensor_faults;
  std::uint32_t control_events;
  std::uint32_t blocking_events;
};

TEST(CompareReadings, EventLogContinuesOrWasRewritten) {
  // In the case with six new blocks these are numbers 4 to 9. Loads of 100, 101 and 250 give two
  // overloads, as 100 is not above the limit. The flags 0x01, 0x0A and 0x0B give two faults, two
  // control events and two blocking events. The overload and the fault of the old log are not
  // counted again.
  const LogCase cases[] = {
      {"the same log", kOldLog, kOldLog, LogContinuity::kContinues, false, 0, {}, 0, 0, 0},
      {"an empty older log is continued by any log",
       {},
       kOldLog,
       LogContinuity::kContinues,
       false,
       3,
       {{2, "02-07", "00:30:15", 120}},
       1,
       0,
       0},
      {"new blocks: overloads (above 100 %), faults, control and blocking events",
       kOldLog,
       Continued(kOldLog, {Load(100, 5), Load(101, 9, 14), Flags(0x01), Flags(0x0A), Load(250, 3),
                           Flags(0x0B)}),
       LogContinuity::kContinues,
       false,
       6,
       {{5, "09-07", "14:30:15", 101}, {8, "03-07", "00:30:15", 250}},
       2,
       2,
       2},
      {"a byte of the last old block changed",
       kOldLog,
       {Load(40, 1), Load(120, 2), Flags(0x03), Load(150)},
       LogContinuity::kRewritten,
       false,
       0,
       {},
       0,
       0,
       0},
      {"fewer blocks, the older log's first: the readings in the wrong order",
       kOldLog,
       {Load(40, 1)},
       LogContinuity::kRewritten,
       true,
       0,
       {},
       0,
       0,
       0},
      {"fewer blocks, another first block",
       kOldLog,
       {Load(40, 3)},
       LogContinuity::kRewritten,
       false,
       0,
       {},
       0,
       0,
       0},
      {"an emptied log", kOldLog, {}, LogContinuity::kRewritten, false, 0, {}, 0, 0, 0},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both readings start from the same counters and identification number, so nothing but the log
    // can affect the result.
    Reading older = Older();
    older.blocks = c.older;
    Reading newer = Older();
    newer.blocks = c.newer;
    const ReadingComparison r = CompareReadings(Build(older), Build(newer));
    EXPECT_EQ(r.log, c.log);
    EXPECT_EQ(r.order_reversed, c.order_reversed);
    EXPECT_EQ(r.older_listed_blocks, c.older.size());
    EXPECT_EQ(r.newer_listed_blocks, c.newer.size());
    if (c.log == LogContinuity::kRewritten) {
      EXPECT_FALSE(r.new_blocks.has_value());
      // With a rewritten log there is nothing to dereference, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(r.new_blocks.has_value());
    EXPECT_EQ(r.new_blocks->count, c.new_blocks);
    ASSERT_EQ(r.new_blocks->overloads.size(), c.overloads.size());
    for (std::size_t n = 0; n < c.overloads.size(); ++n) {
      EXPECT_EQ(r.new_blocks->overloads[n].block_number, c.overloads[n].block_number);
      EXPECT_EQ(r.new_blocks->overloads[n].date, c.overloads[n].date);
      EXPECT_EQ(r.new_blocks->overloads[n].time, c.overloads[n].time);
      EXPECT_EQ(r.new_blocks->overloads[n].percent, c.overloads[n].percent);
    }
    EXPECT_EQ(r.new_blocks->sensor_faults, c.sensor_faults);
    EXPECT_EQ(r.new_blocks->control_events, c.control_events);
    EXPECT_EQ(r.new_blocks->blocking_events, c.blocking_events);
  }
}

// Bytes behind the older log's last block are not part of it: what the older
// image holds there (the erased key's 0xFF) may differ from the newer's blocks.
TEST(CompareReadings, BytesBehindTheOlderLogDoNotBreakTheContinuation) {
  const Reading older = Older();
  auto bytes = Build(older).AllBytes();
  // The offset for an index equal to the block count is the first byte behind the log. From there
  // to the end the older image becomes 0xFF, also where the newer image has its fourth block.
  // Comparing beyond the older count would meet a difference there and report a rewritten log.
  for (std::size_t i = KeyImage::BlockOffset(older.blocks.size()); i < KeyImage::kSize; ++i) {
    bytes[i] = 0xFF;
  }
  KeyImage erased_tail;
  erased_tail.ReplaceAll(bytes);
  Reading newer = Older();
  // The added block is an overload of 130 percent, so it must show up both in the count and in the
  // list of overloads.
  newer.blocks = Continued(kOldLog, {Load(130)});
  const ReadingComparison r = CompareReadings(erased_tail, Build(newer));
  EXPECT_EQ(r.log, LogContinuity::kContinues);
  ASSERT_TRUE(r.new_blocks.has_value());
  EXPECT_EQ(r.new_blocks->count, 1U);
  EXPECT_EQ(r.new_blocks->overloads.size(), 1U);
}

// Block counts above the 5030 blocks that fit: the blocks in the image are compared.
TEST(CompareReadings, BlockCountsBeyondTheImageCompareTheBlocksThatFit) {
  // The lambda returns an image, so it has to use EXPECT_TRUE: ASSERT_TRUE returns without a value
  // and works just in functions returning void.
  const KeyImage sample = [] {
    KeyImage image;
    EXPECT_TRUE(LoadKeyImageFile(std::string(TARNIK_TEST_DATA) + "/sample_full.512", image));
    return image;
  }();
  auto bytes = sample.AllBytes();
  bytes[102] = 0xFF;  // 0x13FF = 5119 blocks, 89 more than fit
  bytes[103] = 0x13;
  KeyImage beyond;
  beyond.ReplaceAll(bytes);
  const ReadingComparison r = CompareReadings(sample, beyond);
  EXPECT_EQ(r.log, LogContinuity::kContinues);
  EXPECT_EQ(r.older_listed_blocks, KeyImage::kMaxBlocks);
  EXPECT_EQ(r.newer_listed_blocks, KeyImage::kMaxBlocks);
  ASSERT_TRUE(r.new_blocks.has_value());
  EXPECT_EQ(r.new_blocks->count, 0U);
  // The change of the counter uses the stored counts, 5119 - 5030 = 89, while the number of new
  // blocks above is 0, because both images hold the same 5030 blocks. The two figures may differ
  // in this way whenever a stored count exceeds the image.
  EXPECT_EQ(r.blocks.Change(), 0x13FF - 5030);
}

// A prefix of a real log against the whole: the new blocks hold what the two
// summaries differ by.
TEST(CompareReadings, NewBlocksAreCountedAsTheSummaryCountsThem) {
  KeyImage full;
  ASSERT_TRUE(LoadKeyImageFile(std::string(TARNIK_TEST_DATA) + "/sample_full.512", full));
  // No block, one, some in the middle, one less than the full log, and the full log. The first
  // makes each block new and the last makes none new.
  for (const std::uint16_t kept : {0, 1, 700, 5029, 5030}) {
    SCOPED_TRACE(kept);
    auto bytes = full.AllBytes();
    // Lowering the stored count is enough to cut the log: the blocks behind it stay in the image
    // but no longer belong to it. The count is stored low byte first, so 700 = 0x02BC becomes 0xBC
    // and 0x02.
    bytes[102] = static_cast<std::uint8_t>(kept & 0xFF);
    bytes[103] = static_cast<std::uint8_t>(kept >> 8);
    KeyImage prefix;
    prefix.ReplaceAll(bytes);
    const ReadingComparison r = CompareReadings(prefix, full);
    ASSERT_EQ(r.log, LogContinuity::kContinues);
    const KeySummary before = SummarizeKey(prefix, {});
    const KeySummary after = SummarizeKey(full, {});
    ASSERT_TRUE(r.new_blocks.has_value());
    // Since the prefix is the start of the full log, whatever the full summary counts beyond the
    // prefix's comes from the new blocks. The differences are thus an independent check of the
    // comparison's own counting.
    EXPECT_EQ(r.new_blocks->count, after.listed_blocks - before.listed_blocks);
    EXPECT_EQ(r.new_blocks->overloads.size(), after.overloads - before.overloads);
    EXPECT_EQ(r.new_blocks->sensor_faults, after.sensor_faults - before.sensor_faults);
    EXPECT_EQ(r.new_blocks->control_events, after.control_events - before.control_events);
    EXPECT_EQ(r.new_blocks->blocking_events, after.blocking_events - before.blocking_events);
    for (const NewOverload& o : r.new_blocks->overloads) {
      // Numbers count from one, so the first new block is kept + 1 and a number equal to kept
      // would belong to the old log.
      EXPECT_GT(o.block_number, kept);
      EXPECT_GT(o.percent, kOverloadPercent);
    }
  }
}

// The interval's factors are Classify's for an image whose counters are the changes.
TEST(CompareReadings, IntervalKpAndKmAreTheClassificationOfTheChanges) {
  // The numbers are changes over the interval, not stored counters; the loop below adds them to
  // the base reading.
  struct Case {
    const char* name;
    std::array<std::uint16_t, 5> cycles;
    std::array<Time, 5> load;
  };
  const Case cases[] = {
      {"the worked example", {100, 50, 20, 5, 1}, {{{10, 5}, {5, 0}, {2, 30}, {0, 45}, {0, 10}}}},
      {"a single class", {0, 9, 0, 0, 0}, {{{0, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}}}},
      {"large changes",
       {20000, 15000, 10000, 5000, 500},
       {{{2000, 10}, {1500, 20}, {1200, 30}, {600, 40}, {80, 50}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading older = Older();
    Reading newer = older;
    // Holds the changes alone as if they were a key's counters. Its classification is the expected
    // result, while the comparison has to find the same changes as differences from a base that is
    // not zero.
    Reading change;
    for (std::size_t k = 0; k < 5; ++k) {
      newer.cycles[k] = static_cast<std::uint16_t>(older.cycles[k] + c.cycles[k]);
      // The sum is left above 59 where it gets there: 45 + 45 in class Q4 is stored as 90. This
      // works because minutes are taken as stored, and the sums here fit into a byte.
      const unsigned minutes = older.load[k].minutes + c.load[k].minutes;
      newer.load[k] = {static_cast<std::uint16_t>(older.load[k].hours + c.load[k].hours),
                       static_cast<std::uint8_t>(minutes)};
      change.cycles[k] = c.cycles[k];
      change.load[k] = c.load[k];
    }
    const ReadingComparison r = CompareReadings(Build(older), Build(newer));
    const Classification expected = Classify(Build(change));
    ASSERT_TRUE(r.interval_kp.has_value());
    ASSERT_TRUE(r.interval_km.has_value());
    // EXPECT_EQ compares the floats exactly, with no tolerance, so the interval's factors have to
    // come out the same as Classify's to the last bit.
    EXPECT_EQ(*r.interval_kp, expected.kp);
    EXPECT_EQ(*r.interval_km, expected.km);
  }
  // The worked example's Kp, exact in single precision.
  Reading newer = Older();
  for (std::size_t k = 0; k < 5; ++k)
    newer.cycles[k] = static_cast<std::uint16_t>(2 * newer.cycles[k]);
  // Doubling the counters makes the change equal to the base counts 100, 50, 20, 5 and 1. The load
  // times stay the same, so Kp is the factor to check. An optional without a value compares
  // unequal to the number, so an undefined factor fails here too.
  EXPECT_EQ(CompareReadings(Build(Older()), Build(newer)).interval_kp, 0.1318359375F);
}

// No cycles or no load time in the interval, or a class that went backwards:
// the factor is not defined.
TEST(CompareReadings, IntervalFactorsUndefinedWithoutCountsOrWithADecrease) {
  // The flags say whether each factor is defined. Kp depends on the cycle counters and Km on the
  // load times, so each can be missing without the other.
  struct Case {
    const char* name;
    Reading newer;
    bool kp;
    bool km;
  };
  Reading cycles_only = Older();
  cycles_only.cycles[0] = 150;
  Reading load_only = Older();
  load_only.load[2] = {3, 0};
  // Q1 grows by 50 and Q5 falls by 1, so the total still rises by 49. Kp must be undefined all the
  // same, which shows that each class is checked and not the sum. The load time of Q3 grows by 30
  // minutes to keep Km defined.
  Reading cycle_back = Older();
  cycle_back.cycles[0] = 150;
  cycle_back.cycles[4] = 0;
  cycle_back.load[2] = {3, 0};
  // The mirror case: the load time of Q1 falls from 10:05 to 1:00 while Q2 gains four hours, so Km
  // is undefined. One more cycle in Q2 is enough to define Kp.
  Reading load_back = Older();
  load_back.cycles[1] = 51;
  load_back.load[0] = {1, 0};
  load_back.load[1] = {9, 0};
  const Case cases[] = {
      {"no change at all", Older(), false, false},
      {"cycles but no load time (an image without load data)", cycles_only, true, false},
      {"load time but no cycles", load_only, false, true},
      {"a cycle counter went backwards", cycle_back, false, true},
      {"a load time counter went backwards", load_back, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadingComparison r = CompareReadings(Build(Older()), Build(c.newer));
    EXPECT_EQ(r.interval_kp.has_value(), c.kp);
    EXPECT_EQ(r.interval_km.has_value(), c.km);
  }
}

}  // namespace
}  // namespace tarnik
