// Helpers of the export tests: reading files back, and
// reading an exported workbook or page back through /usr/bin/python3.
#pragma once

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

// What the page holds, read with html.parser: the <title>, the number of
// <table> elements, the <th> texts and the rows of <td> texts.
struct Page {
  std::string title;
  int tables = 0;
  Grid header_rows;
  Grid rows;
};
Page ReadHtml(const std::string& path);

}  // namespace tarnik::export_test
