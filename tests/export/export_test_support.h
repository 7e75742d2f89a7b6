// Helpers of the export tests: reading files back, and
// reading an exported workbook or page back through /usr/bin/python3.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "decoder/report_table.h"
#include "tests/support/temp_folder.h"

namespace tarnik::export_test {

using TempFolder = test_support::TempFolder;

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

using Grid = std::vector<std::vector<std::string>>;

// The caption row, then every row of table.
Grid Expected(const ReportTable& table, const std::vector<const char*>& captions);

// What the workbook holds, read with xlrd: its sheet names, and the cells of
// the first sheet; a cell that is not a text is given as "<type N>".
struct Workbook {
  std::vector<std::string> sheets;
  Grid cells;
};
Workbook ReadXls(const std::string& path);
// The same, but a number cell is given as the text its number format shows
// ("0000" shows 7 as 0007), as a spreadsheet shows it.
Workbook ReadXlsShown(const std::string& path);
Workbook ReadXlsAs(const std::string& path, bool shown);

// What the page holds, read with html.parser: the <title>, the number of
// <table> elements, the <th> texts and the rows of <td> texts.
struct Page {
  std::string title;
  int tables = 0;
  Grid header_rows;
  Grid rows;
};
Page ReadHtml(const std::string& path);

// The bytes of the named stream of a compound document file (read with
// xlrd's compdoc): "Workbook", "\x05SummaryInformation".
std::string ReadStream(const std::string& path, const std::string& name);

// The BIFF records of a workbook stream up to and with its last EOF (the
// padding after it left off): each record's id and its data.
struct BiffRecord {
  unsigned id = 0;
  std::string data;
  bool operator==(const BiffRecord&) const = default;
};
std::vector<BiffRecord> Records(const std::string& stream);

// The properties of a property set stream's first section that are a code
// page (VT_I2, as its decimal number) or a text (VT_LPSTR in code page 1200,
// as UTF-8), by property id.
std::map<unsigned, std::string> SummaryProperties(const std::string& stream);

}  // namespace tarnik::export_test
