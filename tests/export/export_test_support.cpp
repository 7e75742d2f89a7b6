#include "tests/export/export_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace tarnik::export_test {

namespace {

// The python side prints one line per row: its cells as hex-encoded UTF-8,
// each behind a one-letter kind, separated by blanks.
constexpr const char* kXlsReader = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
print('S ' + ' '.join('T' + s.name.encode('utf-8').hex() for s in book.sheets()))
sheet = book.sheet_by_index(0)
for r in range(sheet.nrows):
    out = []
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_TEXT:
            out.append('T' + cell.value.encode('utf-8').hex())
        else:
            out.append('X' + ('<type %d>' % cell.ctype).encode('utf-8').hex())
    print('R ' + ' '.join(out))
)";

constexpr const char* kHtmlReader = R"(
import sys
from html.parser import HTMLParser
class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.title = None
        self.in_title = False
        self.tables = 0
        self.rows = []
        self.cell = None
    def handle_starttag(self, tag, attrs):
        if tag == 'title':
            self.in_title = True
            self.title = ''
        elif tag == 'table':
            self.tables += 1
        elif tag == 'tr':
            self.rows.append(['', []])
        elif tag in ('td', 'th'):
            self.cell = ''
            self.rows[-1][0] = 'H' if tag == 'th' else 'R'
    def handle_endtag(self, tag):
        if tag == 'title':
            self.in_title = False
        elif tag in ('td', 'th'):
            self.rows[-1][1].append(self.cell)
            self.cell = None
    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        elif self.in_title:
            self.title += data
reader = Reader()
with open(sys.argv[1], encoding='utf-8') as f:
    reader.feed(f.read())
reader.close()
print('S T' + (reader.title or '').encode('utf-8').hex())
print('N T' + str(reader.tables).encode('utf-8').hex())
for kind, cells in reader.rows:
    print(kind + ' ' + ' '.join('T' + c.encode('utf-8').hex() for c in cells))
)";

std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
    out += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
  }
  return out;
}

// Runs /usr/bin/python3 with script on path; the lines it prints, split into
// their kind letter and decoded cells.
std::vector<std::pair<std::string, std::vector<std::string>>> RunReader(const char* script,
                                                                        const std::string& path) {
  TempFolder folder;
  const std::string script_path = folder.File("reader.py");
  WriteFile(script_path, script);
  const std::string output_path = folder.File("out.txt");
  const std::string command =
      "/usr/bin/python3 '" + script_path + "' '" + path + "' > '" + output_path + "' 2>&1";
  const int status = std::system(command.c_str());
  const std::string output = ReadFile(output_path);
  if (status != 0) throw std::runtime_error("python reader failed: " + output);
  std::vector<std::pair<std::string, std::vector<std::string>>> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    std::vector<std::string> cells;
    for (std::string word; words >> word;) cells.push_back(Unhex(word.substr(1)));
    // A row whose cells are all empty texts prints as "R T T": words keeps them.
    lines.emplace_back(kind, std::move(cells));
  }
  return lines;
}

}  // namespace

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

Grid Expected(const ReportTable& table, const std::vector<const char*>& captions) {
  Grid grid;
  grid.emplace_back(captions.begin(), captions.end());
  for (std::size_t row = 0; row < table.RecordCount(); ++row) {
    std::vector<std::string> cells;
    for (std::size_t column = 0; column < table.ColumnCount(); ++column) {
      cells.push_back(table.GetValue(row, column));
    }
    grid.push_back(std::move(cells));
  }
  return grid;
}

Workbook ReadXls(const std::string& path) {
  Workbook book;
  for (auto& [kind, cells] : RunReader(kXlsReader, path)) {
    if (kind == "S") {
      book.sheets = std::move(cells);
    } else {
      book.cells.push_back(std::move(cells));
    }
  }
  return book;
}

Page ReadHtml(const std::string& path) {
  Page page;
  for (auto& [kind, cells] : RunReader(kHtmlReader, path)) {
    if (kind == "S") {
      page.title = cells.empty() ? "" : cells[0];
    } else if (kind == "N") {
      page.tables = cells.empty() ? 0 : std::stoi(cells[0]);
    } else if (kind == "H") {
      page.header_rows.push_back(std::move(cells));
    } else {
      page.rows.push_back(std::move(cells));
    }
  }
  return page;
}

}  // namespace tarnik::export_test
