/*
 * Checks the tables behind both reports and the key image they are filled from. The first tests
 * compare the labels, default values, captions and column names with literal copies, blanks
 * included. The table tests then change cells one at a time, a row at a time and by resizing, and
 * read them back; the longest of them runs a fixed pseudo-random sequence against a plain vector
 * of strings that serves as the model. The last tests pin down where the image ends and what a
 * read across that end does.
 */
#include "decoder/report_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/key_image.h"

namespace tarnik {
namespace {

// Rows 1, 34 and 35 get their value at creation, the last one from the date passed in. The second
// table gets its columns but no records.
TEST(CreateReportTables, LabelsAndDefaults) {
  ReportTable one(kReportOneColumns);
  ReportTable two(kReportTwoColumns);
  int repaints = 0;
  // Set before the tables are filled, so the count takes in the repaints of the filling itself.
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

// Column 1 and column 2 of all 36 rows right after creation, as the main
// window sets them up (rows 3..33 of column 2 are not written: empty).
TEST(CreateReportTables, EveryRowAtCreation) {
  const struct {
    const char* label;
    const char* value;
  } rows[] = {
      {"", ""},
      {"Наименование крана, его номер:", "0289"},
      {"", ""},
      {"Дата установки ограничителя:", ""},
      {"Дата считывания информации:", ""},
      {"Версия формата данных:", ""},
      {"Идентификационный номер ограничителя:", ""},
      {"Количество блоков информации:", ""},
      {"Циклов с загрузкой  Q1 = 05 - 24%:", ""},
      {"Циклов с загрузкой  Q2 = 25 - 49%:", ""},
      {"Циклов с загрузкой  Q3 = 50 - 74%:", ""},
      {"Циклов с загрузкой  Q4 = 75 - 99%:", ""},
      {"Циклов с загрузкой  Q5   >   100%", ""},
      {"Суммарное число рабочих циклов:", ""},
      {"Характеристическое число:", ""},
      {"Коэф-т распр-я нагрузки ' Kp ' :", ""},
      {"Класс использования крана:", ""},
      {"Режим нагружения крана:", ""},
      {"Группа режима крана:", ""},
      {"Суммарное время загрузки Q1:", ""},
      {"Суммарное время загрузки Q2:", ""},
      {"Суммарное время загрузки Q3:", ""},
      {"Суммарное время загрузки Q4:", ""},
      {"Суммарное время загрузки Q5:", ""},
      {"Общее время загрузки:", ""},
      {"Коэф-т распр-я нагрузки ' Km ' :", ""},
      {"Класс использования механизма:", ""},
      {"Режим нагружения механизма:", ""},
      {"Группа режима механизма:", ""},
      {"Коэф-т передачи нагрузки:", ""},
      {"Грузоподъемность:", ""},
      {"Количество моточасов:", ""},
      {"Моточас последней перегрузки:", ""},
      {"", ""},
      {"Подпись (ФИО):", "Сорокин С.С."},
      {"Дата:", "2024-03-05"},
  };
  // The loop below indexes rows up to kReportOneRows, so a list of any other length must not
  // compile.
  static_assert(std::size(rows) == kReportOneRows);
  ReportTable one(kReportOneColumns);
  ReportTable two(kReportTwoColumns);
  CreateReportTables(one, two, "2024-03-05");
  for (std::size_t row = 0; row < kReportOneRows; ++row) {
    EXPECT_EQ(one.GetValue(row, 0), "") << row;
    EXPECT_EQ(one.GetValue(row, 1), rows[row].label) << row;
    EXPECT_EQ(one.GetValue(row, 2), rows[row].value) << row;
  }
}

// The captions and grid column names of both reports, in column order.
TEST(ReportTables, CaptionsAndColumnNames) {
  const std::array<const char*, kReportOneColumns> one_captions = {"Поле", "Колонка 1",
                                                                   "Колонка 2"};
  const std::array<const char*, kReportOneColumns> one_names = {
      "cxGrid_RpOneDBTableView1DBColumn1", "cxGrid_RpOneDBTableView1DBColumn2",
      "cxGrid_RpOneDBTableView1DBColumn3"};
  const std::array<const char*, kReportTwoColumns> two_captions = {
      "Блок", "Дата", "Время", "Г", "%", "Период", "Датчик", "Упр", "Блкр", "Контр.вх", "Реле"};
  const std::array<const char*, kReportTwoColumns> two_names = {
      "Block", "Data", "Time", "NLeb", "Proc", "Per", "Sens", "Mng", "Blk", "InDg", "Rele"};
  for (std::size_t c = 0; c < kReportOneColumns; ++c) {
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(kReportOneCaptions[c], one_captions[c]) << c;
    EXPECT_STREQ(kReportOneColumnNames[c], one_names[c]) << c;
  }
  for (std::size_t c = 0; c < kReportTwoColumns; ++c) {
    EXPECT_STREQ(kReportTwoCaptions[c], two_captions[c]) << c;
    EXPECT_EQ(std::string(kReportTwoColumnNames[c]),
              std::string("cxGrid_RpTwoDBTableView1DBColumn_") + two_names[c])
        << c;
  }
}

// Month and day are padded to two digits: 3 and 5 become 03 and 05.
TEST(CreateReportTables, DateText) {
  EXPECT_EQ(FormatIsoDate(2024, 3, 5), "2024-03-05");
  EXPECT_EQ(FormatIsoDate(1999, 12, 31), "1999-12-31");
}

// A cell keeps its storage from text to text; each text replaces the one
// before it whole, whatever their lengths, also when it is a view of the
// cell's own text.
TEST(ReportTable, SetValueReplacesTheCellsText) {
  ReportTable table(2);
  table.SetRecordCount(1);
  const std::string long_text = "a text longer than any short string buffer";
  table.SetValue(0, 0, "Норма ");
  EXPECT_EQ(table.GetValue(0, 0), "Норма ");
  table.SetValue(0, 0, long_text);
  EXPECT_EQ(table.GetValue(0, 0), long_text);
  table.SetValue(0, 0, "1");
  EXPECT_EQ(table.GetValue(0, 0), "1");
  table.SetValue(0, 0, "");
  EXPECT_EQ(table.GetValue(0, 0), "");
  table.SetValue(0, 0, long_text);
  // The source is the very text being replaced, so SetValue must not lose it before it has been
  // taken over.
  const std::string_view own = table.GetValue(0, 0);
  table.SetValue(0, 0, own);
  EXPECT_EQ(table.GetValue(0, 0), long_text);
  // Characters 2 to 5 of "a text longer..." are "text": the new text is shorter and begins inside
  // the old one.
  table.SetValue(0, 0, std::string_view(table.GetValue(0, 0)).substr(2, 4));
  EXPECT_EQ(table.GetValue(0, 0), "text");
  table.SetValue(0, 1, table.GetValue(0, 0));
  EXPECT_EQ(table.GetValue(0, 1), "text");
  // Writing outside the table throws, while reading outside it gives an empty text, as the last
  // check shows.
  EXPECT_THROW(table.SetValue(1, 0, "x"), std::out_of_range);
  EXPECT_THROW(table.SetValue(0, 2, "x"), std::out_of_range);
  EXPECT_EQ(table.GetValue(1, 0), "");
}

// The ends are running offsets into one joined text, each cell beginning where the one before it
// ends. With {2, 2, 7} the cells of "abcdefg" are [0,2) "ab", [2,2) empty and [2,7) "cdefg".
TEST(ReportTable, SetRowSetsEveryCellOfTheRow) {
  ReportTable table(3);
  table.SetRecordCount(2);
  table.SetValue(1, 1, "an older and longer text");
  const std::array<std::uint32_t, 3> ends = {2, 2, 7};
  table.SetRow(1, "abcdefg", ends);
  EXPECT_EQ(table.GetValue(1, 0), "ab");
  EXPECT_EQ(table.GetValue(1, 1), "");
  EXPECT_EQ(table.GetValue(1, 2), "cdefg");
  EXPECT_EQ(table.GetValue(0, 0), "");
  // The older text of cell (1, 1) no longer counts, though it was longer than what replaced it.
  EXPECT_EQ(table.TextBytes(), 7U);
  // A row set from a view of the table's own texts.
  const std::array<std::uint32_t, 3> own_ends = {2, 2, 5};
  table.SetRow(0, table.GetValue(1, 2), own_ends);
  EXPECT_EQ(table.GetValue(0, 0), "cd");
  EXPECT_EQ(table.GetValue(0, 2), "efg");

  // Ends must not fall, the last must equal the length of the text, and there must be one for each
  // column. Here 2 follows 3, 6 stops short of 7, and two ends stand for three columns.
  const std::array<std::uint32_t, 3> falling = {3, 2, 7};
  const std::array<std::uint32_t, 3> short_of_the_text = {1, 2, 6};
  const std::array<std::uint32_t, 2> too_few = {1, 7};
  EXPECT_THROW(table.SetRow(0, "abcdefg", falling), std::invalid_argument);
  EXPECT_THROW(table.SetRow(0, "abcdefg", short_of_the_text), std::invalid_argument);
  EXPECT_THROW(table.SetRow(0, "abcdefg", too_few), std::invalid_argument);
  EXPECT_THROW(table.SetRow(2, "abcdefg", ends), std::out_of_range);
  // The rejected calls have left the row as it was.
  EXPECT_EQ(table.GetValue(0, 0), "cd");

  // A table without columns takes a row of no texts only.
  ReportTable empty(0);
  empty.SetRecordCount(1);
  empty.SetRow(0, "", std::span<const std::uint32_t>());
  EXPECT_THROW(empty.SetRow(0, "x", std::span<const std::uint32_t>()), std::invalid_argument);
  EXPECT_EQ(empty.TextBytes(), 0U);
}

// The texts share one buffer that texts replaced by longer ones leave holes
// in; whatever the order of changes, every cell reads back what was last set,
// through GetValue and GetRow alike, and TextBytes counts exactly the texts
// the cells hold.
TEST(ReportTable, CellsKeepTheirTextsThroughEveryKindOfChange) {
  constexpr std::size_t kColumns = 3;
  ReportTable table(kColumns);
  std::vector<std::string> expected;  // row-major, as the table
  // A fixed start value makes each run take the same steps, so a failure can be repeated. The
  // unsigned arithmetic wraps by design.
  std::uint32_t state = 12345;
  // Gives a number from 0 to n - 1, so n must not be zero. The low eight bits are dropped because
  // they repeat with a short period in a generator of this kind.
  const auto next = [&state](std::uint32_t n) {
    state = state * 1103515245U + 12345U;
    return (state >> 8) % n;
  };
  // Compares the whole table with the model after a change, since a write to one cell could damage
  // the text of another. It must return void, as the ASSERT macros leave it with a plain return.
  const auto check = [&] {
    ASSERT_EQ(table.RecordCount() * kColumns, expected.size());
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      ASSERT_EQ(table.GetValue(k / kColumns, k % kColumns), expected[k]) << "cell " << k;
      ASSERT_EQ(table.GetRow(k / kColumns)[k % kColumns], expected[k]) << "cell " << k;
      bytes += expected[k].size();
    }
    // A row past the last one, and below a column past the last one, read as empty instead of
    // throwing.
    ASSERT_EQ(table.GetRow(table.RecordCount())[0], "");
    if (table.RecordCount() > 0) {
      ASSERT_EQ(table.GetRow(0)[kColumns], "");
    }
    ASSERT_EQ(table.TextBytes(), bytes);
  };
  for (int step = 0; step < 3000; ++step) {
    // Of the 20 outcomes, 0 resizes the table, 1 to 3 set a row, and the other 16 set a single
    // cell.
    const std::uint32_t what = next(20);
    if (what == 0) {
      const std::size_t rows = next(40);
      table.SetRecordCount(rows);
      // In a row-major model this keeps the cells of the remaining rows and adds empty ones. Rows
      // dropped and later added again must therefore come back empty in the table too.
      expected.resize(rows * kColumns);
    } else if (table.RecordCount() == 0) {
      // With no rows there is no cell to choose, and next(0) would divide by zero.
      continue;
    } else if (what < 4) {
      const std::size_t row = next(static_cast<std::uint32_t>(table.RecordCount()));
      const std::string texts(next(60), static_cast<char>('a' + step % 26));
      std::array<std::uint32_t, kColumns> ends{};
      ends[0] = next(static_cast<std::uint32_t>(texts.size()) + 1);
      // Keeps the ends rising and inside the text: with 10 characters and a first end of 4,
      // next(7) adds 0 to 6, giving 4 to 10. Empty cells come up as well.
      ends[1] = ends[0] + next(static_cast<std::uint32_t>(texts.size()) - ends[0] + 1);
      ends[2] = static_cast<std::uint32_t>(texts.size());
      table.SetRow(row, texts, ends);
      for (std::size_t k = 0; k < kColumns; ++k) {
        const std::uint32_t begin = k == 0 ? 0 : ends[k - 1];
        expected[row * kColumns + k] = texts.substr(begin, ends[k] - begin);
      }
    } else {
      const std::size_t k = next(static_cast<std::uint32_t>(expected.size()));
      // Lengths from 0 to 299 make texts both grow and shrink. Capitals, changing with the step,
      // tell these texts from the lower-case ones set by row.
      const std::string text(next(300), static_cast<char>('A' + step % 26));
      table.SetValue(k / kColumns, k % kColumns, text);
      expected[k] = text;
    }
    check();
  }
}

// The count is stored low byte first: 0x34, 0x12 is 0x1234, or 4660. Block 5029 is the last to fit
// whole, ending at 65524; block 5030 would run past offset 65535.
TEST(KeyImage, BlockCountAndOffsets) {
  EXPECT_EQ(KeyImageBuilder().U8(102, 0x34).U8(103, 0x12).Build().BlockCount(), 4660);
  EXPECT_EQ(KeyImage::BlockOffset(0), 135U);
  EXPECT_EQ(KeyImage::BlockOffset(5029) + KeyImage::kBlockSize - 1, 65524U);
  EXPECT_GT(KeyImage::BlockOffset(5030) + KeyImage::kBlockSize - 1, 65535U);
  const KeyImage image = KeyImageBuilder().U8(65535, 0x12).Build();
  EXPECT_EQ(image.ReadU8(65535), 0x12);
  // The byte at 65535 is the last one, so the second byte of a 16-bit read would lie outside.
  EXPECT_THROW(image.ReadU16le(65535), std::out_of_range);
}

TEST(KeyImage, ReadBytesReadsOnlyInsideTheImage) {
  const KeyImage image = KeyImageBuilder().U8(65533, 1).U8(65534, 2).U8(65535, 3).Build();
  std::array<std::uint8_t, 3> bytes{};
  image.ReadBytes(65533, bytes);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 3>{1, 2, 3}));
  // Reading nothing right at the end of the image is allowed.
  image.ReadBytes(65536, std::span<std::uint8_t>());
  // The message names the first offset outside the image: three bytes from 65534 fail at 65536,
  // while a start at 70000 fails there itself. For the largest size_t, offset plus length wraps
  // round to 2, so a bounds check on that sum alone would let it pass; its message is left open.
  const struct {
    std::size_t offset;
    const char* message;
  } outside[] = {
      {65534, "key image read at offset 65536"},
      {65536, "key image read at offset 65536"},
      {70000, "key image read at offset 70000"},
      {static_cast<std::size_t>(-1), nullptr},
  };
  for (const auto& c : outside) {
    // Filled afresh for each case, so that the check after the throw shows a failed read wrote
    // nothing, not even the bytes that lay inside the image.
    bytes = {7, 7, 7};
    try {
      image.ReadBytes(c.offset, bytes);
      ADD_FAILURE() << c.offset;
    } catch (const std::out_of_range& e) {
      if (c.message != nullptr) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 3>{7, 7, 7})) << c.offset;
  }
}

}  // namespace
}  // namespace tarnik
