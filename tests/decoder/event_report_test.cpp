/*
 * Checks how one 13-byte event block becomes the eleven text cells of a Report N2 row, and how
 * many rows an image yields. Capacities prepares a header with four rated capacities, a test adds
 * a block, and FormatEventBlock combines the two: the block's selector picks the capacity that its
 * load is divided by. The remaining tests cover the flag bits, blocks without load data, and the
 * limit of 5030 blocks, which holds whatever count the header stores.
 */
#include "decoder/event_report.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "decoder/key_image.h"

namespace tarnik {
namespace {

using Block = std::array<std::uint8_t, KeyImage::kBlockSize>;
using Row = std::array<std::string, kReportTwoColumns>;

// The four capacities lie 22 bytes apart. The builder is returned unbuilt so that a test can still
// add its block or overwrite a capacity.
KeyImageBuilder Capacities(std::uint16_t c1, std::uint16_t c2, std::uint16_t c3, std::uint16_t c4) {
  KeyImageBuilder b;
  b.Valid().U16(22, c1).U16(44, c2).U16(66, c3).U16(88, c4);
  // Decimal-places codes play no part in Report N2.
  b.U8(28, 3).U8(50, 1).U8(72, 2);
  return b;
}

// In the first case bytes 0xF4 0x01 are load 500, low byte first. The low two bits of 0x90 are 0,
// so record 1 applies and 500 of 1000 gives "050"; the high four bits give the relays, "1001". The
// first cell is the block index plus one, in four digits.
TEST(FormatEventBlock, WholeRows) {
  const struct {
    const char* name;
    std::size_t index;
    Block block;
    Row row;
  } cases[] = {
      {"load data on record 1",
       0,
       {15, 3, 9, 5, 7, 0, 2, 30, 0xF4, 0x01, 0xA5, 0x90, 0x40},
       {"0001", "15-03", "09:05:07", "1", "050", "00:02:30", "Норма ", "Нет ", "Нет ", "10100101",
        "1001"}},
      {"no load data",
       1,
       {1, 12, 23, 59, 59, 9, 9, 9, 0xFF, 0xFF, 0x00, 0xF3, 0x0B},
       {"0002", "01-12", "23:59:59", "-", "000", "00:00:00", "Ошибка", "Было", "Было", "00000000",
        "1111"}},
      {"selector 3 takes record 4",
       41,
       {0, 0, 0, 0, 0, 1, 0, 0, 0xD0, 0x07, 0xFF, 0x93, 0x40},
       {"0042", "00-00", "00:00:00", "4", "100", "01:00:00", "Норма ", "Нет ", "Нет ", "11111111",
        "1001"}},
      {"bytes of 100 and more",
       4998,
       {100, 200, 255, 128, 101, 255, 100, 199, 0x00, 0x00, 0x01, 0x01, 0x4B},
       {"4999", "100-200", "255:128:101", "2", "000", "255:100:199", "Ошибка", "Было", "Было",
        "00000001", "0000"}},
      {"last block that fits",
       5029,
       {2, 2, 2, 2, 2, 2, 2, 2, 0x00, 0x00, 0x80, 0x62, 0xF4},
       {"5030", "02-02", "02:02:02", "3", "000", "02:02:02", "Норма ", "Нет ", "Нет ", "10000000",
        "0110"}},
  };
  for (const auto& c : cases) {
    // Record 1: 1000, record 2: 2000, record 3: 3000, record 4: 2000.
    const KeyImage image = Capacities(1000, 2000, 3000, 2000).Block(c.index, c.block).Build();
    EXPECT_EQ(FormatEventBlock(image, c.index), c.row) << c.name;
  }
}

// The result is cut, not rounded: 999 of 1000 is 99.9 and shows "099". Three digits is a minimum
// width, so 65535 of 1 shows all seven digits.
TEST(FormatEventBlock, Percentages) {
  const struct {
    std::uint16_t capacity;
    std::uint16_t load;
    const char* text;
  } cases[] = {
      {1000, 500, "050"},
      {1000, 999, "099"},
      {1000, 1234, "123"},
      {1000, 0, "000"},
      // The single-precision divisor: 5 * 0.01 is held as 0.0500000007…
      {5, 5, "099"},
      {100, 100, "100"},
      {1, 65535, "6553500"},
      {65535, 65535, "100"},
      {3, 3, "100"},
      // A rated capacity of 0 cannot be divided by: the cell shows "---".
      {0, 500, "---"},
      {0, 0, "---"},
  };
  for (const auto& c : cases) {
    for (std::uint8_t selector = 0; selector < 4; ++selector) {
      KeyImageBuilder b = Capacities(7, 7, 7, 7);
      // Only the selected record gets the tested capacity, the others keep 7. Reading a wrong
      // record would turn 500 of 1000 into 7142 instead of "050".
      b.U16(std::size_t{22} * (selector + 1U), c.capacity);
      b.Block(0, {0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(c.load & 0xFF),
                  static_cast<std::uint8_t>(c.load >> 8), 0, selector, 0x40});
      const Row row = FormatEventBlock(b.Build(), 0);
      EXPECT_EQ(row[4], c.text) << c.capacity << " / " << c.load << " selector " << int{selector};
      EXPECT_EQ(row[3], std::string(1, static_cast<char>('1' + selector)));
    }
  }
}

// Without bit 6 the load columns ignore bytes 5..9 and the selector.
TEST(FormatEventBlock, NoLoadDataIgnoresLoadBytes) {
  for (std::uint8_t flags : {0x00, 0x0B, 0xBF, 0x80}) {
    // With capacities of 0 a computed percentage would be "---", so the "000" expected below shows
    // that no division took place.
    const KeyImage image = Capacities(0, 0, 0, 0)
                               .Block(3, {1, 1, 1, 1, 1, 77, 88, 99, 0x34, 0x12, 0, 0x03, flags})
                               .Build();
    const Row row = FormatEventBlock(image, 3);
    EXPECT_EQ(row[3], "-");
    EXPECT_EQ(row[4], "000");
    EXPECT_EQ(row[5], "00:00:00");
  }
}

// Bit 0 drives the sensor cell, bit 1 control and bit 3 blocking. 0xB4 sets only other bits and
// must change none of them. The trailing spaces in the expected texts are part of the cells.
TEST(FormatEventBlock, FlagColumns) {
  const struct {
    std::uint8_t flags;
    const char* sensor;
    const char* control;
    const char* blocking;
  } cases[] = {
      {0x0B, "Ошибка", "Было", "Было"}, {0x00, "Норма ", "Нет ", "Нет "},
      {0x01, "Ошибка", "Нет ", "Нет "}, {0x02, "Норма ", "Было", "Нет "},
      {0x08, "Норма ", "Нет ", "Было"}, {0xB4, "Норма ", "Нет ", "Нет "},
  };
  for (const auto& c : cases) {
    const KeyImage image =
        Capacities(1, 1, 1, 1).Block(0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.flags}).Build();
    const Row row = FormatEventBlock(image, 0);
    EXPECT_EQ(row[6], c.sensor) << int{c.flags};
    EXPECT_EQ(row[7], c.control) << int{c.flags};
    EXPECT_EQ(row[8], c.blocking) << int{c.flags};
  }
}

// Blocks 0 to 5029 end at byte 65524, which leaves 11 bytes, too few for another 13. The stored
// count of 65535 must not widen that bound.
TEST(FormatEventBlock, BlocksOutsideTheImageAreRefused) {
  const KeyImage image = KeyImageBuilder().Valid().U16(102, 65535).Build();
  EXPECT_NO_THROW(FormatEventBlock(image, 5029));
  EXPECT_THROW(FormatEventBlock(image, 5030), std::out_of_range);
  EXPECT_THROW(FormatEventBlock(image, 65534), std::out_of_range);
}

TEST(EventRowCount, LimitedToTheBlocksThatFit) {
  const struct {
    std::uint16_t stored;
    std::size_t rows;
  } cases[] = {{0, 0}, {1, 1}, {37, 37}, {5030, 5030}, {5031, 5030}, {0x1234, 4660}, {65535, 5030}};
  for (const auto& c : cases) {
    EXPECT_EQ(EventRowCount(KeyImageBuilder().Valid().U16(102, c.stored).Build()), c.rows)
        << c.stored;
  }
}

}  // namespace
}  // namespace tarnik
