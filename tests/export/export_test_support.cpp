/*
 * Reads exported files back so that tests can compare them with the report table they came from.
 * The workbook, page and compound document readers are short Python scripts; RunReader writes one
 * into a temporary folder, runs it and turns the printed lines into a kind and decoded cells,
 * which ReadXlsAs, ReadHtml and ReadStream sort into their results. Records and SummaryProperties
 * work without Python on the bytes of a stream, so a test calls ReadStream first. Expected builds
 * the grid that the cells read back are compared with.
 */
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
shown = len(sys.argv) > 2
book = xlrd.open_workbook(sys.argv[1], formatting_info=shown)
print('S ' + ' '.join('T' + s.name.encode('utf-8').hex() for s in book.sheets()))
sheet = book.sheet_by_index(0)
for r in range(sheet.nrows):
    out = []
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_TEXT:
            out.append('T' + cell.value.encode('utf-8').hex())
        elif shown and cell.ctype == xlrd.XL_CELL_NUMBER:
            fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            digits = len(fmt) if fmt and set(fmt) == {'0'} else 1
            out.append('T' + ('%0*d' % (digits, int(cell.value))).encode('utf-8').hex())
        else:
            out.append('X' + ('<type %d>' % cell.ctype).encode('utf-8').hex())
    print('R ' + ' '.join(out))
)";

// Prints the title as S, the number of tables as N, and each row as H or R after the tag of its
// last cell. Text inside a cell is joined and nested markup drops out, so "a<b>c</b>" gives "ac".
// A cell has to stand inside a tr, since rows[-1] is taken as its row.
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

// The log goes to /dev/null because RunReader captures standard output and standard error
// together, and a log line would be parsed as a result. A stream that is not found prints a bare
// T, the same as an empty one.
constexpr const char* kStreamReader = R"(
import sys
from xlrd import compdoc
data = open(sys.argv[1], 'rb').read()
name = bytes.fromhex(sys.argv[2]).decode('utf-8')
stream = compdoc.CompDoc(data, logfile=open('/dev/null', 'w')).get_named_stream(name)
print('S T' + (stream or b'').hex())
)";

// Takes two hex digits per byte: "d09a" gives the bytes D0 9A, the letter К in UTF-8. An empty
// text gives an empty string.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
    out += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
  }
  return out;
}

// Runs /usr/bin/python3 with script on path; the lines it prints, split into
// their kind letter and decoded cells.
std::vector<std::pair<std::string, std::vector<std::string>>> RunReader(
    const char* script, const std::string& path, const std::string& option = "") {
  TempFolder folder;
  const std::string script_path = folder.File("reader.py");
  WriteFile(script_path, script);
  const std::string output_path = folder.File("out.txt");
  // The option stays unquoted so that an empty one adds no argument: the workbook reader decides
  // by the number of arguments. Standard error joins the output file, which puts a Python
  // traceback into the exception's text.
  const std::string command = "/usr/bin/python3 '" + script_path + "' '" + path + "' " + option +
                              " > '" + output_path + "' 2>&1";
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
    // substr(1) takes off the T or X, so a cell that is not a text comes back as the plain string
    // "<type 2>". A bare "T" becomes an empty cell.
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
  // The captions take row 0, so record n of the table stands at grid[n + 1].
  grid.emplace_back(captions.begin(), captions.end());
  for (std::size_t row = 0; row < table.RecordCount(); ++row) {
    std::vector<std::string> cells;
    for (std::size_t column = 0; column < table.ColumnCount(); ++column) {
      cells.emplace_back(table.GetValue(row, column));
    }
    grid.push_back(std::move(cells));
  }
  return grid;
}

Workbook ReadXls(const std::string& path) { return ReadXlsAs(path, false); }

Workbook ReadXlsShown(const std::string& path) { return ReadXlsAs(path, true); }

Workbook ReadXlsAs(const std::string& path, bool shown) {
  Workbook book;
  for (auto& [kind, cells] : RunReader(kXlsReader, path, shown ? "shown" : "")) {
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
      // A tr without cells prints no kind letter and lands here too, as an empty row.
      page.rows.push_back(std::move(cells));
    }
  }
  return page;
}

std::string ReadStream(const std::string& path, const std::string& name) {
  std::string hex;
  // The name travels through the shell as hex, so a control byte needs no quoting: 0x05 becomes
  // "05". ch must be unsigned, or a byte above 0x7F could index before the digits.
  for (unsigned char ch : name) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[ch >> 4];
    hex += kDigits[ch & 15];
  }
  for (auto& [kind, cells] : RunReader(kStreamReader, path, hex)) {
    if (kind == "S" && !cells.empty()) return cells[0];
  }
  return {};
}

namespace {

// Bytes past the end count as zero, so callers may pass offsets taken from the data itself. The
// bytes 09 08 with width 2 give 0x0809; width must not exceed 4, the size of the result.
unsigned LittleEndian(const std::string& bytes, std::size_t at, std::size_t width) {
  unsigned v = 0;
  for (std::size_t k = 0; k < width && at + k < bytes.size(); ++k)
    v |= static_cast<unsigned>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
  return v;
}

}  // namespace

std::vector<BiffRecord> Records(const std::string& stream) {
  std::vector<BiffRecord> records;
  std::size_t last_eof = 0;
  // The condition guarantees a whole four-byte header and keeps the start of substr within the
  // stream; data that runs past the end is kept shortened.
  for (std::size_t at = 0; at + 4 <= stream.size();) {
    const unsigned id = LittleEndian(stream, at, 2);
    const std::size_t size = LittleEndian(stream, at + 2, 2);
    if (id == 0 && size == 0) break;  // the padding
    records.push_back({id, stream.substr(at + 4, size)});
    // Each substream ends with its own EOF, so this count is overwritten until the last one.
    // Without an EOF it stays 0 and the result is empty.
    if (id == 0x000A) last_eof = records.size();
    at += 4 + size;
  }
  records.resize(last_eof);
  return records;
}

std::map<unsigned, std::string> SummaryProperties(const std::string& stream) {
  std::map<unsigned, std::string> properties;
  // The offset of the first section stands at byte 44, behind a 28-byte header and a 16-byte
  // format id. The section begins with its size and its property count, then come pairs of id and
  // offset, eight bytes each; the offsets count from the section's start. The limit of 64 below
  // bounds the loop when the count is garbage.
  const std::size_t section = LittleEndian(stream, 44, 4);
  const std::size_t count = LittleEndian(stream, section + 4, 4);
  for (std::size_t k = 0; k < count && k < 64; ++k) {
    const unsigned id = LittleEndian(stream, section + 8 + 8 * k, 4);
    const std::size_t at = section + LittleEndian(stream, section + 12 + 8 * k, 4);
    const unsigned type = LittleEndian(stream, at, 2);
    if (type == 0x0002) {
      // The value stands four bytes after the type: B0 04 gives "1200".
      properties[id] = std::to_string(LittleEndian(stream, at + 4, 2));
    } else if (type == 0x001E) {
      const std::size_t bytes = LittleEndian(stream, at + 4, 4);
      std::string utf8;
      // The size is in bytes and includes the null, which the loop leaves out: 12 bytes are five
      // characters, read at u = 0 to 8.
      for (std::size_t u = 0; u + 2 < bytes; u += 2) {
        const unsigned unit = LittleEndian(stream, at + 8 + u, 2);
        if (unit < 0x80) {
          utf8 += static_cast<char>(unit);
        } else if (unit < 0x800) {
          utf8 += static_cast<char>(0xC0 | (unit >> 6));
          utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
          // For example № is 0x2116 and becomes E2 84 96.
          utf8 += static_cast<char>(0xE0 | (unit >> 12));
          utf8 += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
          utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        }
      }
      // The terminating null is counted in the size and must be there.
      properties[id] = LittleEndian(stream, at + 8 + bytes - 2, 2) == 0 ? utf8 : "<no null>";
    }
  }
  return properties;
}

}  // namespace tarnik::export_test
