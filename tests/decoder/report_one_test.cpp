/*
 * Checks the texts of the first report, row by row, against texts worked out beforehand. Each test
 * builds a key image, Values classifies it and formats all value rows in one call, and Row picks
 * one by its row number in the report. One test covers every value row of a filled image, one an
 * image whose counters are zero, and a table of small images covers single rows at their limits.
 */
#include "decoder/report_one.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "decoder/classification.h"
#include "test_images.h"

namespace tarnik {
namespace {

std::array<std::string, kValueRowCount> Values(const KeyImage& image, const char* sep = ",") {
  return ReportOneValues(image, Classify(image), sep);
}

// The array starts at report row kFirstValueRow, hence the shift; a smaller row wraps to a huge
// index and at() throws. The result refers into v, so with a temporary array it must be used
// within the same full expression.
const std::string& Row(const std::array<std::string, kValueRowCount>& v, std::size_t row) {
  return v.at(row - kFirstValueRow);
}

// 100+50+20+5+1 cycles give 00176, and the five times add up to 18:30. Row 14 agrees with weights
// of 0.25, 0.5, 0.75, 1 and 1.25 cubed: 1.5625+6.25+8.4375+5+1.953125 = 23.203125, cut to six
// characters. Divided by 176 that is 0,1318.
TEST(ReportOne, WorkedExampleEveryRow) {
  const auto v = Values(test::ExampleHeader().Build());
  const std::vector<std::pair<std::size_t, const char*>> expected = {
      {3, "2023-07"},
      {4, "15-03 09:05"},
      {5, "011"},
      {6, "01234"},
      {7, "0037"},
      {8, "00100"},
      {9, "00050"},
      {10, "00020"},
      {11, "00005"},
      {12, "00001"},
      {13, "00176"},
      {14, "23,203"},
      {15, "0,1318"},
      {16, "C0"},
      {17, "Q2"},
      {18, "1K(--)"},
      {19, "00010:05"},
      {20, "00005:00"},
      {21, "00002:30"},
      {22, "00000:45"},
      {23, "00000:10"},
      {24, "00018:30"},
      {25, "0,1574"},
      {26, "T0"},
      {27, "L2"},
      {28, "--"},
      {29, "2 (Г1), 4 (Г2), 6 (Г3)"},
      {30, "12,50 т (Г1), 050,0 т (Г2), 3200 кГ (Г3)"},
      {31, "00200:30"},
      {32, "00150:05"},
  };
  // A value row left out of the list would otherwise go unchecked.
  ASSERT_EQ(expected.size(), kValueRowCount);
  for (const auto& [row, text] : expected) EXPECT_EQ(Row(v, row), text) << "row " << row;
}

TEST(ReportOne, AllCountersZero) {
  KeyImageBuilder b;
  b.Valid();
  const auto v = Values(b.Build());
  for (std::size_t row = 8; row <= 13; ++row) EXPECT_EQ(Row(v, row), "00000") << row;
  // Both load factors have a total of zero to divide by here; they must come out as a plain 0.
  for (std::size_t row : {14U, 15U, 25U}) EXPECT_EQ(Row(v, row), "0") << row;
  EXPECT_EQ(Row(v, 16), "C0");
  EXPECT_EQ(Row(v, 17), "Q0");
  EXPECT_EQ(Row(v, 18), "--(--)");
  for (std::size_t row = 19; row <= 24; ++row) EXPECT_EQ(Row(v, row), "00000:00") << row;
  EXPECT_EQ(Row(v, 26), "T0");
  EXPECT_EQ(Row(v, 27), "L1");
  EXPECT_EQ(Row(v, 28), "--");
  EXPECT_EQ(Row(v, 3), "2000-00");
  EXPECT_EQ(Row(v, 29), "0 (Г1), 0 (Г2), 0 (Г3)");
  EXPECT_EQ(Row(v, 30), "0000 кГ (Г1), 0000 кГ (Г2), 0000 кГ (Г3)");
}

struct CaseRow {
  const char* name;
  KeyImage image;
  const char* separator;
  std::size_t row;
  const char* text;
};

TEST(ReportOne, SingleRowCases) {
  // 0.65 in single precision lies just below 0.65 and is cut, not rounded, to 0,6499, yet the
  // regime is Q4. Five times 59 minutes is 295, so 00004:55. A single time keeps its minutes as
  // stored, 00007:200, while the total carries: 510 minutes add 8:30 to 131070 hours.
  const CaseRow cases[] = {
      {"single precision Kp", KeyImageBuilder().Valid().U16(112, 2).U16(116, 3).Build(), ",", 15,
       "0,6499"},
      {"Kp 0.65 regime", KeyImageBuilder().Valid().U16(112, 2).U16(116, 3).Build(), ",", 17, "Q4"},
      {"characteristic number cut",
       KeyImageBuilder()
           .Valid()
           .U16(110, 20000)
           .U16(112, 15000)
           .U16(114, 10000)
           .U16(116, 5000)
           .U16(118, 500)
           .Build(),
       ",", 14, "12382,"},
      {"minutes carry",
       KeyImageBuilder()
           .Valid()
           .U8(122, 59)
           .U8(125, 59)
           .U8(128, 59)
           .U8(131, 59)
           .U8(134, 59)
           .Build(),
       ",", 24, "00004:55"},
      {"point separator", test::ExampleHeader().Build(), ".", 15, "0.1318"},
      {"capacities keep comma", test::ExampleHeader().Build(), ".", 30,
       "12,50 т (Г1), 050,0 т (Г2), 3200 кГ (Г3)"},
      {"stored count above 5030", KeyImageBuilder().Valid().U16(102, 6000).Build(), ",", 7, "6000"},
      {"block count bytes 34 12", KeyImageBuilder().Valid().U8(102, 0x34).U8(103, 0x12).Build(),
       ",", 7, "4660"},
      {"installation date 0x0903", KeyImageBuilder().Valid().U8(10, 0x03).U8(11, 0x09).Build(), ",",
       3, "2023-07"},
      {"installation date above 9999", KeyImageBuilder().Valid().U16(10, 65535).Build(), ",", 3,
       "20655-35"},
      {"minutes byte above 99", KeyImageBuilder().Valid().U16(120, 7).U8(122, 200).Build(), ",", 19,
       "00007:200"},
      {"six digit total", KeyImageBuilder().Valid().U16(110, 65535).U16(112, 65535).Build(), ",",
       13, "131070"},
      {"six digit hours",
       KeyImageBuilder().Valid().U16(120, 65535).U16(123, 65535).U8(122, 255).U8(125, 255).Build(),
       ",", 24, "131078:30"},
      {"motor hours single byte",
       KeyImageBuilder().Valid().U8(104, 255).U8(105, 7).U8(106, 59).Build(), ",", 31, "00255:59"},
      {"format version", KeyImageBuilder().Valid().Build(), ",", 5, "011"},
      {"coefficients are plain decimals",
       KeyImageBuilder().Valid().U8(26, 255).U8(48, 10).U8(70, 0).Build(), ",", 29,
       "255 (Г1), 10 (Г2), 0 (Г3)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Row(Values(c.image, c.separator), c.row), c.text) << c.name;
  }
}

}  // namespace
}  // namespace tarnik
