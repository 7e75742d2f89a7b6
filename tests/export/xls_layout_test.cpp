// The workbook layouts read back by xlrd (/usr/bin/python3): which cells are
// numbers and how they are shown, the bold caption row, the frozen panes, the
// print titles and autofilter names, and the print setup records of the sheet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/report_tables.h"
#include "export/report_export.h"
#include "export/writers.h"
#include "tests/export/export_test_support.h"

namespace tarnik {
namespace {

using export_test::TempFolder;

// One line per fact; texts hex-encoded UTF-8 so that blanks survive.
constexpr const char* kInspector = R"(
import sys, struct, xlrd
from xlrd import compdoc
def hx(s): return (s if isinstance(s, str) else repr(s)).encode('utf-8').hex() or '-'
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        xf = book.xf_list[cell.xf_index]
        fmt = book.format_map[xf.format_key].format_str
        bold = book.font_list[xf.font_index].weight >= 700
        print('C', r, c, cell.ctype, hx(cell.value), hx(fmt), int(bold))
for n in book.name_obj_list:
    ref = n.result.value[0] if n.result is not None and n.result.value else None
    area = (ref.rowxlo, ref.rowxhi, ref.colxlo, ref.colxhi) if ref is not None else (-1, -1, -1, -1)
    print('N', hx(n.name), int(n.builtin), int(n.hidden), n.scope, *area)
print('P', int(sheet.panes_are_frozen), sheet.horz_split_pos, sheet.horz_split_first_visible,
      sheet.vert_split_pos)
data = open(sys.argv[1], 'rb').read()
stream = compdoc.CompDoc(data, logfile=open('/dev/null', 'w')).get_named_stream('Workbook')
pos, sheets_seen = 0, 0
while pos + 4 <= len(stream):
    rid, size = struct.unpack_from('<HH', stream, pos)
    body = stream[pos + 4:pos + 4 + size]
    pos += 4 + size
    if rid == 0x0809:
        sheets_seen += 1
    if sheets_seen < 2:
        continue
    if rid == 0x00A1:
        print('S', *struct.unpack_from('<HHHHHH', body, 0))
    elif rid == 0x0081:
        print('W', struct.unpack_from('<H', body, 0)[0])
    elif rid == 0x009D:
        print('A', struct.unpack_from('<H', body, 0)[0])
    elif rid == 0x007D:
        print('I', *struct.unpack_from('<HHH', body, 0))
)";

// Turns each pair of hex digits back into one byte, so "4e32" becomes "N2". The script prints "-"
// for an empty text because operator>> skips blanks: an empty field would vanish and every later
// field on the line would move one place forward.
std::string Unhex(const std::string& hex) {
  if (hex == "-") return {};
  std::string out;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
    out += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
  return out;
}

// One cell as the script printed it. A number arrives as Python's text for a float, such as
// "50.0", so the tests compare it through std::stod and never as a string.
struct Cell {
  int type = -1;  // xlrd: 1 text, 2 number
  std::string value;
  std::string format;
  bool bold = false;
};

// A defined name of the workbook. The script prints -1 for all four bounds when the name resolves
// to no area.
struct Name {
  std::string name;
  bool builtin = false;
  bool hidden = false;
  int scope = 0;
  int rows_from = 0, rows_to = 0, columns_from = 0, columns_to = 0;  // xlrd's half-open area
};

struct Sheet {
  std::map<std::pair<int, int>, Cell> cells;
  std::vector<Name> names;
  bool frozen = false;
  // The script's horizontal split position counts the rows above the split, so it lands in
  // split_rows; the vertical one counts columns.
  int split_rows = 0, first_visible = 0, split_columns = 0;
  // Stays empty when the sheet has no such record, so check the size before indexing.
  std::vector<int> setup;  // paper, scale, first page, fit width, fit height, options
  int wsbool = -1;
  // Keeps -1 when the sheet has no autofilter record, which is how the tests recognise its
  // absence.
  int autofilter_columns = -1;
  std::vector<int> column_widths;  // 1/256 of a character
};

// Writes the script and its output into a temporary folder, runs Python on the workbook at path
// and parses the printed lines into a Sheet. The workbook must be completely written before the
// call.
Sheet Inspect(const std::string& path) {
  TempFolder folder;
  const std::string script = folder.File("xls_facts.py");
  export_test::WriteFile(script, kInspector);
  const std::string out = folder.File("out.txt");
  // The error stream goes into the same file as the facts, so a Python traceback appears in the
  // failure message below. The paths stand in single quotes: they may contain blanks, but not a
  // single quote.
  const int status = std::system(
      ("/usr/bin/python3 '" + script + "' '" + path + "' > '" + out + "' 2>&1").c_str());
  const std::string text = export_test::ReadFile(out);
  if (status != 0) {
    // ASSERT macros work only in functions returning void, so the failure is recorded by hand and
    // an empty Sheet returned. The caller continues with that empty Sheet.
    ADD_FAILURE() << "inspector failed: " << text;
    return {};
  }
  Sheet sheet;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The first word selects the branch, and the fields after it are read in the order the script
    // prints them. A change to a print call in the script needs the same change here. Texts are
    // hex, so a blank always separates two fields.
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "C") {
      int row = 0, column = 0, bold = 0;
      Cell cell;
      std::string value, format;
      in >> row >> column >> cell.type >> value >> format >> bold;
      cell.value = Unhex(value);
      cell.format = Unhex(format);
      cell.bold = bold != 0;
      // Keys count from zero and include the caption row, so record r of the table is found at
      // sheet row r + 1.
      sheet.cells[{row, column}] = cell;
    } else if (kind == "N") {
      Name name;
      std::string hex;
      int builtin = 0, hidden = 0;
      in >> hex >> builtin >> hidden >> name.scope >> name.rows_from >> name.rows_to >>
          name.columns_from >> name.columns_to;
      name.name = Unhex(hex);
      name.builtin = builtin != 0;
      name.hidden = hidden != 0;
      sheet.names.push_back(name);
    } else if (kind == "P") {
      int frozen = 0;
      in >> frozen >> sheet.split_rows >> sheet.first_visible >> sheet.split_columns;
      sheet.frozen = frozen != 0;
    } else if (kind == "S") {
      // Takes every number left on the line, six for this record, so the indices used in the
      // checks follow the script's unpack order.
      for (int v; in >> v;) sheet.setup.push_back(v);
    } else if (kind == "W") {
      in >> sheet.wsbool;
    } else if (kind == "A") {
      in >> sheet.autofilter_columns;
    } else if (kind == "I") {
      // The column range is read only to reach the width behind it.
      int first = 0, last = 0, width = 0;
      in >> first >> last >> width;
      sheet.column_widths.push_back(width);
    }
  }
  return sheet;
}

constexpr int kText = 1;
constexpr int kNumber = 2;

// Builds a table with one record per inner vector. A row may be shorter than columns, leaving its
// remaining cells unset, but must not be longer, since SetValue would then be called with a column
// outside the table.
ReportTable TableOf(const std::vector<std::vector<std::string>>& rows, std::size_t columns) {
  ReportTable table(columns);
  table.SetRecordCount(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) table.SetValue(r, c, rows[r][c]);
  return table;
}

// Copies the pointers, not the texts, into the vector type that ExportReport is given.
std::vector<const char*> TwoCaptions() {
  return {kReportTwoCaptions.begin(), kReportTwoCaptions.end()};
}

// What every layout shares: the caption row bold and only it, frozen, and
// repeated on every printed page; printed fitted to the page width on A4.
void ExpectPrintableSheet(const Sheet& sheet, std::size_t columns, std::size_t rows) {
  // The script prints each cell of the used area, so the count checks the sheet's extent: 2
  // columns and 2 records give 2 * (2 + 1) = 6. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  ASSERT_EQ(sheet.cells.size(), columns * (rows + 1));
  for (const auto& [at, cell] : sheet.cells) {
    // Compares both ways: a plain caption fails, and so does a bold record cell.
    EXPECT_EQ(cell.bold, at.first == 0) << "row " << at.first << ", column " << at.second;
  }
  EXPECT_TRUE(sheet.frozen);
  EXPECT_EQ(sheet.split_rows, 1);
  // Rows count from zero, so the scrolling part starts at the first record, directly under the
  // captions.
  EXPECT_EQ(sheet.first_visible, 1);
  EXPECT_EQ(sheet.split_columns, 0);
  // The loop skips other names, so without this flag a workbook lacking print titles would pass
  // unnoticed.
  bool print_titles = false;
  for (const Name& name : sheet.names) {
    if (name.name != "Print_Titles") continue;
    print_titles = true;
    EXPECT_TRUE(name.builtin);
    EXPECT_EQ(name.scope, 0);  // the first sheet
    EXPECT_EQ(name.rows_from, 0);
    EXPECT_EQ(name.rows_to, 1);  // row 1 only
    EXPECT_EQ(name.columns_from, 0);
    EXPECT_EQ(name.columns_to, 256);  // the whole row
  }
  EXPECT_TRUE(print_titles);
  // Must come before the indexing below, as the vector is empty when the record was not found.
  ASSERT_EQ(sheet.setup.size(), 6u);
  EXPECT_EQ(sheet.setup[0], 9);              // A4
  EXPECT_EQ(sheet.setup[3], 1);              // one page wide
  EXPECT_EQ(sheet.setup[5] & 0x06, 0x02);    // portrait, settings valid
  EXPECT_EQ(sheet.wsbool & 0x0100, 0x0100);  // fit to page
}

// Tells whether the autofilter's hidden name exists and, if it does, checks its area on the way.
// Callers expecting no filter rely only on the returned false; the sizes they pass are then
// unused.
bool HasFilterDatabase(const Sheet& sheet, std::size_t columns, std::size_t rows) {
  for (const Name& name : sheet.names) {
    if (name.name != "_FilterDatabase") continue;
    EXPECT_TRUE(name.builtin);
    EXPECT_TRUE(name.hidden);
    EXPECT_EQ(name.rows_from, 0);
    // The area covers the captions and all records with an exclusive end: 5030 records give rows 0
    // to 5031.
    EXPECT_EQ(name.rows_to, static_cast<int>(rows + 1));
    EXPECT_EQ(name.columns_from, 0);
    EXPECT_EQ(name.columns_to, static_cast<int>(columns));
    return true;
  }
  return false;
}

// Only the block and percent columns may become numbers, and only where the number format
// reproduces the text exactly. Every other column must stay text, even "1" and "0000", which look
// like numbers.
TEST(ExcelLayout, ReportTwoBlockAndPercentAreNumbersShowingTheGridsDigits) {
  struct Case {
    const char* block;
    const char* percent;
    int block_type;
    int percent_type;
  };
  // The block format shows at least four digits and the percent format at least three. "10000" is
  // shown unchanged and becomes a number, while "0050" would be shown as 050, "5" as 005 and
  // "00006" as 0006, so these stay text. Blanks, signs and letters also keep a text, and so does
  // the sixteen-digit block.
  const Case cases[] = {
      {"0001", "050", kNumber, kNumber},
      {"0999", "000", kNumber, kNumber},
      {"1000", "100", kNumber, kNumber},
      {"10000", "123", kNumber, kNumber},
      {"0002", "1234", kNumber, kNumber},
      {"0003", "---", kNumber, kText},
      {"0004", "0050", kNumber, kText},
      {"0005", "5", kNumber, kText},
      {"005", "", kText, kText},
      {"00006", "12a", kText, kText},
      {" 0007", "050 ", kText, kText},
      {"0008", "-1", kNumber, kText},
      {"1234567890123456", "099", kText, kNumber},
  };
  std::vector<std::vector<std::string>> rows;
  for (const Case& c : cases) {
    // The blanks at the end of some texts are deliberate: the comparison below demands that they
    // survive the export.
    rows.push_back({c.block, "23-09", "07:22:18", "1", c.percent, "00:00:10", "Норма ", "Нет ",
                    "Нет ", "00001100", "0000"});
  }
  const ReportTable table = TableOf(rows, kReportTwoColumns);
  TempFolder folder;
  const std::string path = folder.File("n2.xls");
  ExportReport(table, TwoCaptions(), "Отчет N2", ExportFormat::kExcel, path,
               ReportLayout::kReportTwo);
  const Sheet sheet = Inspect(path);
  ExpectPrintableSheet(sheet, kReportTwoColumns, rows.size());
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const int row = static_cast<int>(k) + 1;
    SCOPED_TRACE(std::string("block ") + cases[k].block + ", % " + cases[k].percent);
    for (std::size_t column = 0; column < kReportTwoColumns; ++column) {
      const Cell& cell = sheet.cells.at({row, static_cast<int>(column)});
      const std::string& text = rows[k][column];
      const int expected_type = column == 0   ? cases[k].block_type
                                : column == 4 ? cases[k].percent_type
                                              : kText;
      // Stops the test on a wrong type, because the branches below read the value according to it.
      ASSERT_EQ(cell.type, expected_type) << "column " << column;
      if (cell.type == kText) {
        EXPECT_EQ(cell.value, text) << "column " << column;
        continue;
      }
      // The value, and the format that shows it with exactly the grid's digits.
      EXPECT_EQ(std::stod(cell.value), std::stod(text)) << "column " << column;
      // The format's length doubles as the digit count for the printed check below.
      const std::string format = column == 0 ? "0000" : "000";
      EXPECT_EQ(cell.format, format);
      char shown[32];
      // Repeats what the cell format does: 1.0 with width 4 prints "0001". The width is only a
      // minimum, so 10000.0 still prints all five digits.
      std::snprintf(shown, sizeof shown, "%0*.0f", static_cast<int>(format.size()),
                    std::stod(cell.value));
      EXPECT_EQ(std::string(shown), text);
    }
  }
  EXPECT_TRUE(HasFilterDatabase(sheet, kReportTwoColumns, rows.size()));
  EXPECT_EQ(sheet.autofilter_columns, static_cast<int>(kReportTwoColumns));
  EXPECT_EQ(sheet.setup[4], 0);  // as many pages tall as it takes
}

TEST(ExcelLayout, ReportOneStaysTextAndFitsOneA4Page) {
  // The second table is never exported; it is here because CreateReportTables takes the pair.
  ReportTable one(kReportOneColumns), two(kReportTwoColumns);
  CreateReportTables(one, two, "2026-12-21");
  // The widest texts the decoder writes.
  one.SetValue(6, 2, "01234");
  one.SetValue(30, 2, "12,50 т (Г1), 050,0 т (Г2), 3200 кГ (Г3)");
  // Digits only, and four of them: the block column of the other report would turn this into a
  // number, but this layout must keep it as text.
  one.SetValue(7, 2, "0037");
  const std::vector<const char*> captions(kReportOneCaptions.begin(), kReportOneCaptions.end());
  TempFolder folder;
  const std::string path = folder.File("n1.xls");
  ExportReport(one, captions, "Отчет N1", ExportFormat::kExcel, path, ReportLayout::kReportOne);
  const Sheet sheet = Inspect(path);
  ExpectPrintableSheet(sheet, kReportOneColumns, kReportOneRows);
  for (const auto& [at, cell] : sheet.cells) {
    ASSERT_EQ(cell.type, kText) << "row " << at.first << ", column " << at.second;
    if (at.first > 0) {
      // Subtracting one skips the caption row, which has no record in the table.
      EXPECT_EQ(cell.value, one.GetValue(static_cast<std::size_t>(at.first - 1),
                                         static_cast<std::size_t>(at.second)));
    }
  }
  EXPECT_EQ(sheet.setup[4], 1);  // one page tall
  EXPECT_FALSE(HasFilterDatabase(sheet, kReportOneColumns, kReportOneRows));
  EXPECT_EQ(sheet.autofilter_columns, -1);
  // The columns fit A4's 172 mm between the default margins even unscaled:
  // a character of the 10-point default font is about 1.9 mm wide.
  int width = 0;
  // The sum is in 1/256 of a character. At 1.95 mm each, slightly more than the estimate above,
  // 172 mm leaves room for about 88 characters.
  for (int w : sheet.column_widths) width += w;
  EXPECT_LE(width / 256.0 * 1.95, 172.0) << width / 256.0 << " characters";
}

// No layout argument is passed here. "0001" and "050" would become numbers in the Report N2
// layout, but a plain sheet keeps them as text and gets no filter.
TEST(ExcelLayout, PlainSheetIsTextWithThePrintSettings) {
  const ReportTable table = TableOf({{"0001", "050"}, {"2", "x"}}, 2);
  TempFolder folder;
  const std::string path = folder.File("p.xls");
  ExportReport(table, std::vector<const char*>{"Блок", "%"}, "t", ExportFormat::kExcel, path);
  const Sheet sheet = Inspect(path);
  ExpectPrintableSheet(sheet, 2, 2);
  for (const auto& [at, cell] : sheet.cells) EXPECT_EQ(cell.type, kText);
  EXPECT_FALSE(HasFilterDatabase(sheet, 2, 2));
  EXPECT_EQ(sheet.setup[4], 0);
}

// Calls the conversion directly, without a workbook, to pin down its limits.
TEST(ExcelLayout, ShownNumberTakesOnlyWhatTheFormatShowsTheSame) {
  struct Case {
    const char* text;
    // The least number of digits the cell format shows; zero means the column has no such format,
    // so nothing converts.
    std::size_t digits;
    double value;  // NAN: no number
  };
  // "---", "05a", "+50" and "5.0" all have the required three characters, so length alone is not
  // enough: every character must be a digit. Longer texts convert only without a leading zero,
  // hence "1000" but not "0050". Fifteen digits are still accepted and sixteen are not.
  const Case cases[] = {
      {"050", 3, 50},
      {"000", 3, 0},
      {"999", 3, 999},
      {"1000", 3, 1000},
      {"0050", 3, NAN},
      {"50", 3, NAN},
      {"", 3, NAN},
      {"---", 3, NAN},
      {"05a", 3, NAN},
      {"+50", 3, NAN},
      {"5.0", 3, NAN},
      {"0001", 4, 1},
      {"050", 0, NAN},
      {"999999999999999", 4, 999999999999999.0},
      {"1000000000000000", 4, NAN},
  };
  for (const Case& c : cases) {
    const std::optional<double> number = export_detail::ShownNumber(c.text, c.digits);
    // NAN compares unequal even to itself, so the cases without a number need this test instead of
    // an equality check.
    if (std::isnan(c.value)) {
      EXPECT_FALSE(number.has_value()) << c.text << " / " << c.digits;
    } else {
      ASSERT_TRUE(number.has_value()) << c.text << " / " << c.digits;
      EXPECT_EQ(*number, c.value) << c.text;
    }
  }
}

// The same layout at 5030 records, which checks that number cells and the filter range hold down
// to the last row.
TEST(ExcelLayout, FullReportTwoNumbersAndFilterRange) {
  ReportTable table(kReportTwoColumns);
  table.SetRecordCount(5030);
  for (std::size_t row = 0; row < 5030; ++row) {
    char block[16];
    std::snprintf(block, sizeof block, "%04zu", row + 1);
    char percent[16];
    // Runs from 000 to 139 and starts again, so values above 100 occur throughout the table.
    std::snprintf(percent, sizeof percent, "%03zu", row % 140);
    table.SetValue(row, 0, block);
    // Every thirteenth record, starting with the first, has no percent value and must come back as
    // text.
    table.SetValue(row, 4, row % 13 == 0 ? "---" : percent);
  }
  TempFolder folder;
  const std::string path = folder.File("n2.xls");
  ExportReport(table, TwoCaptions(), "Отчет N2", ExportFormat::kExcel, path,
               ReportLayout::kReportTwo);
  const Sheet sheet = Inspect(path);
  ExpectPrintableSheet(sheet, kReportTwoColumns, 5030);
  EXPECT_TRUE(HasFilterDatabase(sheet, kReportTwoColumns, 5030));
  int overloads = 0;
  for (std::size_t row = 0; row < 5030; ++row) {
    // The block number equals the record's index plus one, so a shifted or missing row shows up at
    // once.
    const Cell& block = sheet.cells.at({static_cast<int>(row) + 1, 0});
    ASSERT_EQ(block.type, kNumber);
    ASSERT_EQ(std::stod(block.value), static_cast<double>(row + 1));
    const Cell& percent = sheet.cells.at({static_cast<int>(row) + 1, 4});
    ASSERT_EQ(percent.type, row % 13 == 0 ? kText : kNumber) << row;
    if (percent.type == kNumber && std::stod(percent.value) > 100) ++overloads;
  }
  // Recounts the overloads from the generating rule, not from the file. Row 101 counts with 101
  // percent; row 104 would have 104, but it is a multiple of 13 and holds "---", so it is left
  // out.
  int expected = 0;
  for (std::size_t row = 0; row < 5030; ++row)
    if (row % 13 != 0 && row % 140 > 100) ++expected;
  EXPECT_EQ(overloads, expected);
}

}  // namespace
}  // namespace tarnik
