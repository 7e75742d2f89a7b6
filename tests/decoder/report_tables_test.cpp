#include "decoder/report_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "decoder/key_image.h"

namespace tarnik {
namespace {

TEST(CreateReportTables, LabelsAndDefaults) {
  ReportTable one(kReportOneColumns);
  ReportTable two(kReportTwoColumns);
  int repaints = 0;
  one.SetObserver([&repaints] { ++repaints; });
  CreateReportTables(one, two, FormatIsoDate(2024, 3, 5));
  ASSERT_EQ(one.RecordCount(), 36U);
  EXPECT_EQ(two.RecordCount(), 0U);
  EXPECT_EQ(two.ColumnCount(), 11U);
  // The 36 rows, the row count and one batch: two repaints in all.
  EXPECT_EQ(repaints, 2);
  EXPECT_FALSE(one.InUpdate());
  for (std::size_t row = 0; row < 36; ++row) {
    EXPECT_EQ(one.GetValue(row, 0), "") << row;
    if (row >= 3 && row <= 33) {
      EXPECT_EQ(one.GetValue(row, 2), "") << row;
    }
  }
  EXPECT_EQ(one.GetValue(1, 1), "Наименование крана, его номер:");
  EXPECT_EQ(one.GetValue(1, 2), "0289");
  EXPECT_EQ(one.GetValue(34, 1), "Подпись (ФИО):");
  EXPECT_EQ(one.GetValue(34, 2), "Сорокин С.С.");
  EXPECT_EQ(one.GetValue(35, 1), "Дата:");
  EXPECT_EQ(one.GetValue(35, 2), "2024-03-05");
  // Blanks exactly as the labels have them.
  EXPECT_EQ(one.GetValue(8, 1), "Циклов с загрузкой  Q1 = 05 - 24%:");
  EXPECT_EQ(one.GetValue(12, 1), "Циклов с загрузкой  Q5   >   100%");
  EXPECT_EQ(one.GetValue(15, 1), "Коэф-т распр-я нагрузки ' Kp ' :");
  EXPECT_EQ(one.GetValue(25, 1), "Коэф-т распр-я нагрузки ' Km ' :");
  EXPECT_EQ(one.GetValue(0, 1), "");
  EXPECT_EQ(one.GetValue(33, 1), "");
}

TEST(CreateReportTables, DateText) {
  EXPECT_EQ(FormatIsoDate(2024, 3, 5), "2024-03-05");
  EXPECT_EQ(FormatIsoDate(1999, 12, 31), "1999-12-31");
}

TEST(KeyImage, BlockCountAndOffsets) {
  EXPECT_EQ(KeyImageBuilder().U8(102, 0x34).U8(103, 0x12).Build().BlockCount(), 4660);
  EXPECT_EQ(KeyImage::BlockOffset(0), 135U);
  EXPECT_EQ(KeyImage::BlockOffset(5029) + KeyImage::kBlockSize - 1, 65524U);
  EXPECT_GT(KeyImage::BlockOffset(5030) + KeyImage::kBlockSize - 1, 65535U);
  const KeyImage image = KeyImageBuilder().U8(65535, 0x12).Build();
  EXPECT_EQ(image.ReadU8(65535), 0x12);
  EXPECT_THROW(image.ReadU16le(65535), std::out_of_range);
}

}  // namespace
}  // namespace tarnik
