/*
 * Checks the texts a report shows for numbers taken from a key image: zero-padded integers,
 * capacities with a unit, and decimals cut to a few characters. Most tests walk a table of inputs
 * with their expected strings and add the input to the failure message, so a broken row can be
 * told from its neighbours. Padding is also compared with a second, independent way of building
 * the same text. The capacity formatter is tested first on plain values and then through an image
 * built in memory, which ties the byte offsets to the same rules.
 */
#include "decoder/value_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/key_image.h"

namespace tarnik {
namespace {

struct PadCase {
  // The width is a minimum, not a limit: 123 at width 2 stays "123", and width 0 still prints the
  // digit of 9.
  std::uint32_t value;
  unsigned width;
  const char* text;
};

TEST(PadNumber, PadsWithZerosAndNeverCuts) {
  const PadCase cases[] = {
      {7, 2, "07"},
      {0, 2, "00"},
      {123, 2, "123"},
      {5, 4, "0005"},
      {0, 4, "0000"},
      {42, 1, "42"},
      {99, 3, "099"},
      {100, 3, "100"},
      {12345, 4, "12345"},
      {0, 1, "0"},
      {4294967295U, 5, "4294967295"},
      {9, 0, "9"},
      {10, 2, "10"},
      {99, 2, "99"},
      {100, 2, "100"},
      {255, 2, "255"},
      {5030, 4, "5030"},
      {17, 12, "000000000017"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PadNumber(c.value, c.width), c.text) << c.value << " width " << c.width;
  }
}

// Against std::to_string with the zeros put in front: every value up to
// 100,000, each side of every power of ten, and widths 0 to 11.
TEST(PadNumber, MatchesTheDecimalDigitsOfEveryValue) {
  std::vector<std::uint32_t> values;
  for (std::uint32_t v = 0; v <= 100000; ++v) values.push_back(v);
  // The 64-bit counter lets the last step reach 10,000,000,000 without wrapping, which ends the
  // loop after the power 1,000,000,000.
  for (std::uint64_t power = 1000000; power <= 1000000000; power *= 10) {
    values.push_back(static_cast<std::uint32_t>(power - 1));
    values.push_back(static_cast<std::uint32_t>(power));
    values.push_back(static_cast<std::uint32_t>(power + 1));
  }
  values.push_back(4294967295U);
  for (const std::uint32_t value : values) {
    const std::string digits = std::to_string(value);
    for (unsigned width = 0; width < 12; ++width) {
      // The comparison comes before the subtraction because both operands are unsigned: five
      // digits at width 3 would otherwise ask for a huge number of zeros instead of none.
      const std::string expected =
          std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
      // An assertion that stops at the first mismatch, since a broken formatter could otherwise
      // report over a million failures.
      ASSERT_EQ(PadNumber(value, width), expected) << value << " width " << width;
    }
  }
}

struct CapacityCase {
  std::uint16_t v;
  std::uint8_t d;
  const char* text;
};

TEST(FormatCapacity, FourDigitCapacities) {
  // Codes 1 to 4 place the comma that many digits from the right and switch the unit to "т", so 50
  // with code 1 is padded to 0050 and becomes "005,0 т". Code 0 and codes from 5 up give the plain
  // number in "кГ".
  const CapacityCase cases[] = {
      {1234, 0, "1234 кГ"}, {5, 0, "0005 кГ"},    {1234, 1, "123,4 т"},   {50, 1, "005,0 т"},
      {1234, 2, "12,34 т"}, {0, 2, "00,00 т"},    {1234, 3, "1,234 т"},   {5, 3, "0,005 т"},
      {1234, 4, ",1234 т"}, {1234, 5, "1234 кГ"}, {1234, 255, "1234 кГ"}, {9999, 2, "99,99 т"},
  };
  for (const auto& c : cases) {
    // The code is widened to int because a stream would print an 8-bit value as a character.
    EXPECT_EQ(FormatCapacityValue(c.v, c.d), c.text) << c.v << " code " << int{c.d};
  }
}

// Five-digit capacities keep every digit; the comma stands d places from the right.
TEST(FormatCapacity, FiveDigitCapacitiesKeepEveryDigit) {
  const CapacityCase cases[] = {
      {12345, 1, "1234,5 т"}, {12345, 0, "12345 кГ"}, {12345, 2, "123,45 т"},
      {12345, 4, "1,2345 т"}, {12345, 5, "12345 кГ"}, {65535, 3, "65,535 т"},
      {10000, 4, "1,0000 т"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatCapacityValue(c.v, c.d), c.text) << c.v << " code " << int{c.d};
  }
}

// The capacity comes from the given offset, the code from record index + 1.
TEST(FormatCapacity, ReadsTheRecordFieldsOfTheImage) {
  // Records lie 22 bytes apart here: record index 0 has its capacity at 22 and its code at 28,
  // index 1 at 44 and 50, index 2 at 66 and 72.
  const KeyImage image = KeyImageBuilder()
                             .U16(22, 1250)
                             .U8(28, 2)
                             .U16(44, 500)
                             .U8(50, 1)
                             .U16(66, 3200)
                             .U8(72, 0)
                             .Build();
  EXPECT_EQ(FormatCapacity(image, 22, 0), "12,50 т");
  EXPECT_EQ(FormatCapacity(image, 44, 1), "050,0 т");
  EXPECT_EQ(FormatCapacity(image, 66, 2), "3200 кГ");
  // The offset and the code's record are independent arguments.
  EXPECT_EQ(FormatCapacity(image, 66, 0), "32,00 т");
}

struct DecimalCase {
  float value;
  const char* separator;
  const char* full;
  // At most six characters of the full text, separator and sign included. It is cut, not rounded:
  // 0,649999976158142 gives "0,6499", and 12382,8125 keeps a bare comma at its end.
  const char* cut;
};

TEST(DecimalText, FifteenSignificantDigitsPositional) {
  // Trailing zeros are dropped after rounding to 15 digits, so 1e-7F ends in 116861 rather than
  // 1168610. Digits beyond the fifteenth become zeros in large numbers, as in 1e20F, and no
  // exponent appears.
  const DecimalCase cases[] = {
      {0.0F, ",", "0", "0"},
      {1.0F, ",", "1", "1"},
      {23.203125F, ",", "23,203125", "23,203"},
      {0.1318359375F, ",", "0,1318359375", "0,1318"},
      // 0.65 is held as 0.64999997615814208984375.
      {0.65F, ",", "0,649999976158142", "0,6499"},
      {12382.8125F, ",", "12382,8125", "12382,"},
      {230396.484375F, ",", "230396,484375", "230396"},
      {0.015625F, ".", "0.015625", "0.0156"},
      {2.0F, ".", "2", "2"},
      {1e-7F, ",", "0,00000010000000116861", "0,0000"},
      {3e10F, ",", "30000001024", "300000"},
      {1e20F, ",", "100000002004088000000", "100000"},
      {-1.5F, ",", "-1,5", "-1,5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecimalText(c.value, c.separator), c.full) << c.full;
    EXPECT_EQ(ShortDecimalText(c.value, c.separator), c.cut) << c.full;
  }
}

// A separator of several bytes counts as one character when the text is cut.
TEST(DecimalText, MultiByteSeparatorCountsAsOneCharacter) {
  // U+066B takes two bytes in UTF-8, so this result is six characters but seven bytes long. A cut
  // by bytes would lose the final 8.
  EXPECT_EQ(ShortDecimalText(0.1318359375F, "\u066B"), "0\u066B1318");
  EXPECT_EQ(ShortDecimalText(12382.8125F, "\u066B"), "12382\u066B");
  EXPECT_EQ(CutToCharacters("Сорокин", 3), "Сор");
  EXPECT_EQ(CutToCharacters("ab", 6), "ab");
  EXPECT_EQ(CutToCharacters("", 6), "");
}

}  // namespace
}  // namespace tarnik
