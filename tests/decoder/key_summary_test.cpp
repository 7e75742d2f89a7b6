// The summary figures over built images, and against the reports the same
// images decode into.
#include "decoder/key_summary.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decoder/headless_view.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_image_file.h"
#include "decoder/report_tables.h"
#include "decoder/update.h"
#include "decoder/value_format.h"
#include "test_images.h"

namespace tarnik {
namespace {

// One event block as a test writes it: a load in percent of capacity record
// 1 (1000, so one percent is 10 units and the quotient is exact), or no load
// data, with its flag bits and its date and time.
struct TestBlock {
  // A set value of 0 is still load data: ImageOf asks whether the optional holds a value, not
  // whether it is nonzero, so Load(0) gets bit 6 and NoLoad() does not.
  std::optional<std::uint16_t> percent;  // none: flag bit 6 clear
  std::uint8_t flags = 0;                // bits 0, 1, 3 (sensor, control, blocking)
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
  // Counted from zero, while the capacities are spoken of from one: selector 1 picks the value at
  // offset 44, which ImageOf takes as capacity_two.
  std::uint8_t selector = 0;  // capacity record 0..3
};

// Builds an image whose log holds the given blocks in order. The rated capacities go to offsets
// 22, 44, 66 and 88 and the block count to offset 102. The second capacity is a parameter so that
// a case can set it to 0 and get blocks with a load but no percentage.
KeyImage ImageOf(const std::vector<TestBlock>& blocks, std::uint16_t capacity_two = 2000) {
  KeyImageBuilder b = test::ExampleHeader();
  b.U16(22, 1000).U16(44, capacity_two).U16(66, 3000).U16(88, 4000);
  b.U16(102, static_cast<std::uint16_t>(blocks.size()));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const TestBlock& t = blocks[i];
    // Record 2 gets the same load units as record 1 would: percent x 10.
    const unsigned load = t.percent ? *t.percent * 10U : 0xFFFFU;
    // Bit 6 is derived from percent, so a case lists just the sensor, control and blocking bits
    // and cannot contradict its own load.
    std::uint8_t flags = t.flags;
    if (t.percent) flags |= 0x40;
    // The load is stored low byte first: 101 percent is 1010 units, 0x03F2, written as 0xF2 and
    // 0x03. Month 7, minute 30 and second 15 are fixed, which is why the expected peaks read like
    // "09-07" and "14:30:15".
    b.Block(i, {t.day, 7, t.hour, 30, 15, 0, 1, 2, static_cast<std::uint8_t>(load & 0xFF),
                static_cast<std::uint8_t>(load >> 8), 0, t.selector, flags});
  }
  return b.Build();
}

// The defaults date a block "01-07" at "00:30:15". A case passes its own day and hour where the
// expected peak has to be told apart from other blocks with the same load.
TestBlock Load(std::uint16_t percent, std::uint8_t day = 1, std::uint8_t hour = 0) {
  return {percent, 0, day, hour, 0};
}
// ImageOf still stores 0xFFFF as the load of such a block. A summary that skipped the check of bit
// 6 would see about 6553 percent of capacity 1000 and report an overload and a peak.
TestBlock NoLoad(std::uint8_t flags = 0) { return {std::nullopt, flags, 1, 0, 0}; }

using Bands = std::array<std::uint32_t, kLoadBandCount>;

// The input log and the figures expected from it. The second capacity stands last, with a default,
// so that most cases can leave it out.
struct SummaryCase {
  const char* name;
  std::vector<TestBlock> blocks;
  // Counts blocks with load data even if their percentage cannot be computed, so it may exceed the
  // sum of the bands: with capacity 0 two blocks give 2 here and six empty bands.
  std::uint32_t load_events;
  Bands bands;  // below 5, 5-24, 25-49, 50-74, 75-99, 100 and above
  // Strictly above 100 percent. The last band starts at 100, so it can hold more blocks than this:
  // loads of 100 and 101 make a band count of 2 and one overload.
  std::uint32_t overloads;
  // The block number counts from one over the whole log, blocks without load included: for 120, no
  // load, 300 the peak is block 3.
  std::optional<PeakLoad> peak;
  std::uint16_t capacity_two = 2000;
};

TEST(SummarizeKey, LoadBandsOverloadsAndPeak) {
  const SummaryCase cases[] = {
      {"band edges 4/5, 24/25, 49/50, 74/75, 99/100, 100/101",
       {Load(4), Load(5), Load(24), Load(25), Load(49), Load(50), Load(74), Load(75), Load(99),
        Load(100), Load(101, 9, 14)},
       11,
       {1, 2, 2, 2, 2, 2},
       1,
       PeakLoad{101, 11, "09-07", "14:30:15"}},
      {"zero percent is below 5",
       {Load(0)},
       1,
       {1, 0, 0, 0, 0, 0},
       0,
       PeakLoad{0, 1, "01-07", "00:30:15"}},
      {"no load data: flags alone, no peak",
       {NoLoad(), NoLoad(0x01), NoLoad(0x0B)},
       0,
       {0, 0, 0, 0, 0, 0},
       0,
       std::nullopt},
      {"no block at all", {}, 0, {0, 0, 0, 0, 0, 0}, 0, std::nullopt},
      {"no overloads: 100 is full load, not an overload",
       {Load(30), Load(100, 4, 8), Load(87)},
       3,
       {0, 0, 1, 0, 1, 1},
       0,
       PeakLoad{100, 2, "04-07", "08:30:15"}},
      {"a tie for the maximum names the first block with it",
       {Load(150, 2, 1), Load(20), Load(150, 3, 2), Load(149)},
       4,
       {0, 1, 0, 0, 0, 3},
       3,
       PeakLoad{150, 1, "02-07", "01:30:15"}},
      {"a later, higher peak replaces an earlier one",
       {Load(120, 2, 1), NoLoad(), Load(300, 5, 6)},
       2,
       {0, 0, 0, 0, 0, 2},
       2,
       PeakLoad{300, 3, "05-07", "06:30:15"}},
      {"rated capacity 0: load data, no band, no overload, no peak",
       {{500, 0, 1, 0, 1}, {0, 0, 2, 0, 1}},
       2,
       {0, 0, 0, 0, 0, 0},
       0,
       std::nullopt,
       0},
      {"rated capacity 0 beside a block with a percentage",
       {{500, 0, 1, 0, 1}, Load(40, 6, 9)},
       2,
       {0, 0, 1, 0, 0, 0},
       0,
       PeakLoad{40, 2, "06-07", "09:30:15"},
       0},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyImage image = ImageOf(c.blocks, c.capacity_two);
    const KeySummary s = SummarizeKey(image, {"КС-3577 N 12", ","});
    EXPECT_EQ(s.listed_blocks, c.blocks.size());
    EXPECT_EQ(s.load_events, c.load_events);
    EXPECT_EQ(s.bands, c.bands);
    EXPECT_EQ(s.overloads, c.overloads);
    // This has to stop the test on a mismatch, because the lines below dereference s.peak whenever
    // the case expects one.
    ASSERT_EQ(s.peak.has_value(), c.peak.has_value());
    if (c.peak) {
      EXPECT_EQ(s.peak->percent, c.peak->percent);
      EXPECT_EQ(s.peak->block_number, c.peak->block_number);
      EXPECT_EQ(s.peak->date, c.peak->date);
      EXPECT_EQ(s.peak->time, c.peak->time);
    }
    // One load point is expected for each block that has a percentage, so the number of points
    // must equal the sum of the bands.
    std::uint32_t in_bands = 0;
    for (std::uint32_t n : s.bands) in_bands += n;
    EXPECT_EQ(s.load_points.size(), in_bands);
    // Every block with load data is in a band or has no percentage.
    EXPECT_EQ(in_bands + s.load_events_without_percent, s.load_events);
  }
}

// The percentage is Report N2's: capacity 5 and load 5 is 99 percent there,
// so it is no full load here either.
TEST(SummarizeKey, PercentageAsTheEventReportComputesIt) {
  // Loads of 5 and 6 units against capacity 5 would be 100 and 120 percent by exact division; the
  // expected figures are 99 and 119. The first therefore falls into the 75-99 band and just the
  // second is an overload.
  KeyImageBuilder b = test::ExampleHeader();
  b.U16(22, 5).U16(102, 2);
  b.Block(0, {1, 1, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0x40});
  b.Block(1, {1, 1, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0x40});
  const KeySummary s = SummarizeKey(b.Build(), {});
  EXPECT_EQ(s.bands, (Bands{0, 0, 0, 0, 1, 1}));
  ASSERT_EQ(s.load_points.size(), 2U);
  EXPECT_EQ(s.load_points[0].percent, 99U);
  EXPECT_EQ(s.load_points[1].percent, 119U);
  EXPECT_EQ(s.overloads, 1U);
}

TEST(SummarizeKey, CountsSensorControlAndBlockingFlags) {
  // Bits are counted independently, so one block can raise several figures. Bit 0 is set in 0x01,
  // 0x0B and 0x09, bit 1 in 0x02 and 0x0B, bit 3 in 0x08, 0x0B and 0x09. The last block also
  // carries a load of 50 percent, which shows that flags count with or without load data.
  const KeySummary s = SummarizeKey(
      ImageOf({NoLoad(0x01), NoLoad(0x02), NoLoad(0x08), NoLoad(0x0B), {50, 0x09, 1, 0, 0}}), {});
  EXPECT_EQ(s.sensor_faults, 3U);
  EXPECT_EQ(s.control_events, 2U);
  EXPECT_EQ(s.blocking_events, 3U);
  EXPECT_EQ(s.load_events, 1U);
}

// A stored count above the blocks that fit: the figures cover the 5030 blocks
// Report N2 lists, the identity keeps the stored count as Report N1 does.
TEST(SummarizeKey, BlockLimitOfTheEventReport) {
  KeyImageBuilder b = test::ExampleHeader();
  b.U16(102, 6000).U16(22, 1000);
  // Blocks are written up to the capacity of the image and no further, although the stored count
  // says 6000.
  for (std::size_t i = 0; i < KeyImage::kMaxBlocks; ++i) {
    b.Block(i, {1, 1, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0x41});  // 100 percent, sensor fault
  }
  const KeySummary s = SummarizeKey(b.Build(), {});
  EXPECT_EQ(s.block_count, 6000U);
  EXPECT_EQ(s.listed_blocks, KeyImage::kMaxBlocks);
  EXPECT_EQ(s.load_events, KeyImage::kMaxBlocks);
  EXPECT_EQ(s.sensor_faults, KeyImage::kMaxBlocks);
  EXPECT_EQ(s.bands[static_cast<std::size_t>(LoadBand::kQ5)], KeyImage::kMaxBlocks);
  EXPECT_EQ(s.overloads, 0U);
}

// The block count is 0, so the texts and factors checked here come from the header and the options
// alone. The totals follow from the classes: 100 + 50 + 20 + 5 + 1 = 176 cycles, and 605 + 300 +
// 150 + 45 + 10 = 1110 minutes, shown as 18:30.
TEST(SummarizeKey, IdentityAndSpectrumAreReportOnesTexts) {
  const KeyImage image = test::ExampleHeader().U16(102, 0).Build();
  const KeySummary s = SummarizeKey(image, {"Кран 7", "."});
  EXPECT_EQ(s.crane, "Кран 7");
  EXPECT_EQ(s.id, 1234);
  EXPECT_EQ(s.id_text, "01234");
  EXPECT_EQ(s.read_date, "15-03 09:05");
  EXPECT_EQ(s.block_count, 0U);
  EXPECT_EQ(s.fingerprint_hex, KeyFingerprintHex(image));
  EXPECT_EQ(s.cycles, (std::array<std::uint16_t, 5>{100, 50, 20, 5, 1}));
  EXPECT_EQ(s.load_minutes, (std::array<std::uint32_t, 5>{605, 300, 150, 45, 10}));
  EXPECT_EQ(s.cycles_text[0], "00100");
  EXPECT_EQ(s.load_time_text[0], "00010:05");
  EXPECT_EQ(s.total_cycles_text, "00176");
  EXPECT_EQ(s.total_load_time_text, "00018:30");
  EXPECT_EQ(s.kp_text, "0.1318");
  EXPECT_EQ(s.km_text, "0.1574");
  EXPECT_EQ(s.crane_group_text, "1K(--)");
  EXPECT_EQ(s.classification.crane_load_regime, "Q2");
  EXPECT_EQ(s.classification.mechanism_load_regime, "L2");
}

// Over the sample keys, every count equals what the decoded Report N1 and
// Report N2 show, cell by cell.
TEST(SummarizeKey, AgreesWithTheDecodedReportsOfTheSamples) {
  for (const char* file : {"sample_small.512", "sample_medium.512", "sample_full.512"}) {
    SCOPED_TRACE(file);
    KeyImage image;
    ASSERT_TRUE(LoadKeyImageFile(std::string(TARNIK_TEST_DATA) + "/" + file, image));
    ReportTable one(kReportOneColumns);
    ReportTable two(kReportTwoColumns);
    CreateReportTables(one, two, "2024-03-05");
    HeadlessView view;
    Update(image, one, two, view);
    // The crane name is passed in through the options, so it is read back from the first report to
    // give both sides the same one.
    const KeySummary s =
        SummarizeKey(image, {std::string(one.GetValue(kRowCrane, kValueColumn)), ","});

    EXPECT_EQ(s.crane, kDefaultCrane);
    EXPECT_EQ(s.read_date, one.GetValue(4, kValueColumn));
    EXPECT_EQ(s.id_text, one.GetValue(6, kValueColumn));
    EXPECT_EQ(s.kp_text, one.GetValue(15, kValueColumn));
    EXPECT_EQ(s.km_text, one.GetValue(25, kValueColumn));
    // The five classes occupy consecutive rows of the first report: cycles from row 8, load times
    // from row 19.
    for (std::size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(s.cycles_text[k], one.GetValue(8 + k, kValueColumn));
      EXPECT_EQ(s.load_time_text[k], one.GetValue(19 + k, kValueColumn));
    }

    ASSERT_EQ(s.listed_blocks, two.RecordCount());
    std::uint32_t load_events = 0, overloads = 0, faults = 0, control = 0, blocking = 0;
    Bands bands{};
    // Starting below zero lets a row of 0 percent become the peak, and the strict comparison
    // further down keeps the first row of a tie, as the summary does.
    long peak = -1;
    std::size_t peak_row = 0;
    std::vector<std::size_t> overload_rows;
    for (std::size_t r = 0; r < two.RecordCount(); ++r) {
      faults += two.GetValue(r, 6) == "Ошибка";
      control += two.GetValue(r, 7) == "Было";
      blocking += two.GetValue(r, 8) == "Было";
      // A dash in the load column marks a block without load data. Its flags have been counted
      // above, so the skip must come after them.
      if (two.GetValue(r, 3) == "-") continue;
      ++load_events;
      const std::string cell(two.GetValue(r, 4));
      // Load data without a percentage: the row counts as a load event but belongs to no band and
      // can be neither overload nor peak.
      if (cell == "---") continue;
      const long percent = std::stol(cell);
      ++bands[static_cast<std::size_t>(BandOfPercent(static_cast<std::uint32_t>(percent)))];
      overloads += percent > 100;
      if (percent > 100) overload_rows.push_back(r);
      if (percent > peak) {
        peak = percent;
        peak_row = r;
      }
    }
    EXPECT_EQ(s.load_events, load_events);
    EXPECT_EQ(s.bands, bands);
    EXPECT_EQ(s.overloads, overloads);
    EXPECT_EQ(s.sensor_faults, faults);
    EXPECT_EQ(s.control_events, control);
    EXPECT_EQ(s.blocking_events, blocking);
    ASSERT_TRUE(s.peak.has_value());
    EXPECT_EQ(static_cast<long>(s.peak->percent), peak);
    EXPECT_EQ(PadNumber(static_cast<std::uint32_t>(s.peak->block_number), 4),
              two.GetValue(peak_row, 0));
    EXPECT_EQ(s.peak->date, two.GetValue(peak_row, 1));
    EXPECT_EQ(s.peak->time, two.GetValue(peak_row, 2));
    // Each overload block with the cells of its row.
    ASSERT_EQ(s.overload_blocks.size(), overload_rows.size());
    for (std::size_t k = 0; k < overload_rows.size(); ++k) {
      const std::size_t r = overload_rows[k];
      const OverloadBlock& block = s.overload_blocks[k];
      // Table rows count from zero and block numbers from one.
      EXPECT_EQ(block.block_number, r + 1);
      EXPECT_EQ(block.block, two.GetValue(r, 0));
      EXPECT_EQ(block.date, two.GetValue(r, 1));
      EXPECT_EQ(block.time, two.GetValue(r, 2));
      EXPECT_EQ(block.percent, two.GetValue(r, 4));
      EXPECT_EQ(block.relay, two.GetValue(r, 10));
    }
  }
}

}  // namespace
}  // namespace tarnik
