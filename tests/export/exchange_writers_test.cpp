// The writers for other programs: RFC 4180 CSV and JSON Lines of Report N2
// (the caption row or keys, every cell as the grid shows it) and of Report
// N1 (label and value), through the table of report formats.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "decoder/report_tables.h"
#include "export/report_format.h"
#include "export/writers.h"
#include "tests/support/file_text.h"

namespace tarnik {
namespace {

using export_detail::RenderCsv;
using export_detail::RenderJsonLines;

// A Report N2 table of two blocks, the second with cells a CSV must quote.
ReportTable TwoBlocks() {
  // The first row is filled with c0 to c10 and then has its block number put over c0. In the
  // second row columns 5 to 10 are left unset, so the writers also meet empty cells.
  ReportTable table(kReportTwoColumns);
  table.SetRecordCount(2);
  for (std::size_t column = 0; column < kReportTwoColumns; ++column) {
    table.SetValue(0, column, "c" + std::to_string(column));
  }
  table.SetValue(0, 0, "0001");
  table.SetValue(1, 0, "0002");
  table.SetValue(1, 1, "a,b");
  table.SetValue(1, 2, "say \"hi\"");
  table.SetValue(1, 3, "two\nlines");
  table.SetValue(1, 4, "---");
  return table;
}

TEST(CsvWriter, CaptionRowThenEveryCellQuotedAsRfc4180Wants) {
  const ReportHeading heading = ReportTwoHeading();
  const std::string csv = RenderCsv(TwoBlocks(), heading.captions, heading.layout);
  const std::string captions = "Блок,Дата,Время,Г,%,Период,Датчик,Упр,Блкр,Контр.вх,Реле\r\n";
  const std::string first = "0001,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10\r\n";
  // A comma, a quote or a line break brings quotes around the cell, and inner quotes are doubled.
  // The line feed within the cell stays bare while the record itself ends in CR LF. The commas
  // after --- delimit the six unset cells.
  const std::string second = "0002,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",---,,,,,,\r\n";
  EXPECT_EQ(csv, captions + first + second);
}

TEST(CsvWriter, ReportOneIsLabelAndValue) {
  ReportTable table(kReportOneColumns);
  table.SetRecordCount(2);
  // Column 0 is given a value that must not appear in either output: Report N1 exports only its
  // label and value columns. The second record stays unset and still produces a line of empty
  // fields.
  table.SetValue(0, 0, "1");
  table.SetValue(0, 1, "Наименование крана, его номер:");
  table.SetValue(0, 2, "КС-45717 №1234");
  const ReportHeading heading = ReportOneHeading();
  EXPECT_EQ(RenderCsv(table, heading.captions, heading.layout),
            "label,value\r\n\"Наименование крана, его номер:\",КС-45717 №1234\r\n,\r\n");
  EXPECT_EQ(RenderJsonLines(table, heading.captions, heading.layout),
            "{\"label\":\"Наименование крана, его номер:\",\"value\":\"КС-45717 №1234\"}\n"
            "{\"label\":\"\",\"value\":\"\"}\n");
}

TEST(JsonLinesWriter, OneObjectPerBlockKeyedByTheColumnNames) {
  const ReportTable table = TwoBlocks();
  const ReportHeading heading = ReportTwoHeading();
  const std::string text = RenderJsonLines(table, heading.captions, heading.layout);
  // Splitting at line feeds is sound only because the one inside the cell "two\nlines" is written
  // as an escape, which keeps each object on one line.
  const std::vector<std::string> lines = test_support::SplitLines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(text.back(), '\n');
  for (std::size_t row = 0; row < 2; ++row) {
    const nlohmann::json object = nlohmann::json::parse(lines[row]);
    // The size check also catches two columns sharing a key, because a parsed object would keep
    // just one of them.
    ASSERT_EQ(object.size(), kReportTwoColumns);
    for (std::size_t column = 0; column < kReportTwoColumns; ++column) {
      EXPECT_EQ(object.at(kReportTwoCaptions[column]).get<std::string>(),
                table.GetValue(row, column));
    }
  }
}

TEST(JsonLinesWriter, ControlCharactersAndBrokenUtf8AreEscapedOrReplaced) {
  ReportTable table(2);
  table.SetRecordCount(1);
  table.SetValue(0, 0, std::string("a\x01\tb\\", 5));
  // The byte FF cannot occur in UTF-8, so U+FFFD, the bytes EF BF BD, takes its place.
  table.SetValue(0, 1, "\xff");
  const char* captions[] = {"x", "y"};
  EXPECT_EQ(RenderJsonLines(table, captions, ReportLayout::kPlain),
            "{\"x\":\"a\\u0001\\tb\\\\\",\"y\":\"\xEF\xBF\xBD\"}\n");
}

TEST(ExchangeFormats, AreRowsOfTheFormatTable) {
  // The lookup key and the file extension are separate: "json" finds the format whose files end in
  // jsonl.
  const ReportFormat* csv = FindReportFormat("csv");
  const ReportFormat* json = FindReportFormat("json");
  ASSERT_NE(csv, nullptr);
  ASSERT_NE(json, nullptr);
  EXPECT_STREQ(csv->extension, "csv");
  EXPECT_STREQ(json->extension, "jsonl");
  EXPECT_FALSE(csv->binary);
  EXPECT_FALSE(json->binary);
  const ReportTable table = TwoBlocks();
  const ReportHeading heading = ReportTwoHeading();
  // Calling through the table must give the same text as calling the renderer directly, which
  // shows that each row is wired to its own writer.
  EXPECT_EQ(csv->writer(table, heading), RenderCsv(table, heading.captions, heading.layout));
  EXPECT_EQ(json->writer(table, heading), RenderJsonLines(table, heading.captions, heading.layout));
}

}  // namespace
}  // namespace tarnik
