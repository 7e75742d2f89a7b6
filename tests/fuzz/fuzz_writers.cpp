// Random cell texts through the text, HTML and .xls writers; every output is
// read back and must give the cells again (as the writer documents them: bad
// UTF-8 as U+FFFD, in text TAB, CR and LF as blanks).
//
// Input: byte 0 picks the rows (0..15), byte 1 the columns (1..12); the rest is
// split at 0x00 into the captions, then the cells row by row (missing ones
// are empty).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/report_table.h"
#include "export/report_export.h"
#include "export/utf8.h"
#include "export/writers.h"

namespace {

using tarnik::ReportTable;
using namespace tarnik::export_detail;

[[noreturn]] void Fail() { __builtin_trap(); }
void Check(bool ok) {
  if (!ok) Fail();
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string OneLine(std::string_view cell) {
  std::string out = SanitizeUtf8(cell);
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

// The code points [from, from + count) of a UTF-8 line, as UTF-8.
std::string CodePoints(const std::u32string& line, std::size_t from, std::size_t count) {
  std::string out;
  for (std::size_t k = from; k < from + count && k < line.size(); ++k) AppendUtf8(out, line[k]);
  return out;
}

// Text: one line per row (captions first); each cell at its column's place,
// the columns two blanks apart.
void CheckText(const std::string& text, const std::vector<std::vector<std::string>>& grid) {
  const std::size_t columns = grid[0].size();
  std::vector<std::size_t> widths(columns, 0);
  for (const auto& row : grid) {
    for (std::size_t c = 0; c < columns; ++c) {
      widths[c] = std::max(widths[c], CodePointCount(OneLine(row[c])));
    }
  }
  Check(!text.empty() && text.back() == '\n');
  std::size_t start = 0;
  for (const auto& row : grid) {
    const std::size_t end = text.find('\n', start);
    Check(end != std::string::npos);
    const std::u32string line = DecodeUtf8(std::string_view(text).substr(start, end - start));
    std::size_t at = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      if (c > 0) {
        for (std::size_t k = at - 2; k < at && k < line.size(); ++k) Check(line[k] == U' ');
      }
      Check(TrimRight(CodePoints(line, at, widths[c])) == TrimRight(OneLine(row[c])));
      at += widths[c] + 2;
    }
    Check(line.size() + 2 <= at);
    start = end + 1;
  }
  Check(start == text.size());
}

std::string Unescape(std::string_view html) {
  std::string out;
  for (std::size_t k = 0; k < html.size(); ++k) {
    if (html[k] != '&') {
      out += html[k];
      continue;
    }
    const std::size_t end = html.find(';', k);
    Check(end != std::string_view::npos);
    const std::string_view entity = html.substr(k + 1, end - k - 1);
    if (entity == "amp") {
      out += '&';
    } else if (entity == "lt") {
      out += '<';
    } else if (entity == "gt") {
      out += '>';
    } else if (entity == "quot") {
      out += '"';
    } else if (entity.size() > 1 && entity[0] == '#') {
      out += static_cast<char>(std::stoi(std::string(entity.substr(1))));
    } else {
      Fail();
    }
    k = end;
  }
  return out;
}

// HTML: no markup character inside a cell; the cells in order, unescaped.
void CheckHtml(const std::string& page, const std::vector<std::vector<std::string>>& grid) {
  Check(page.rfind("<!DOCTYPE html>", 0) == 0);
  Check(page.size() >= 8 && page.compare(page.size() - 8, 8, "</html>\n") == 0);
  std::size_t at = page.find("<table");
  Check(at != std::string::npos);
  for (std::size_t r = 0; r < grid.size(); ++r) {
    // A cell's tag may carry a class ("<td class=\"long\">").
    const char* open = r == 0 ? "<th>" : "<td";
    const char* close = r == 0 ? "</th>" : "</td>";
    at = page.find("<tr>", at);
    Check(at != std::string::npos);
    for (const std::string& cell : grid[r]) {
      at = page.find(open, at);
      Check(at != std::string::npos);
      at = page.find('>', at);
      Check(at != std::string::npos);
      at += 1;
      const std::size_t end = page.find(close, at);
      Check(end != std::string::npos);
      const std::string_view inner(page.data() + at, end - at);
      Check(inner.find('<') == std::string_view::npos && inner.find('>') == std::string_view::npos);
      Check(Unescape(inner) == SanitizeUtf8(cell));
      at = end;
    }
    at = page.find("</tr>", at);
    Check(at != std::string::npos);
  }
  Check(page.find("<tr>", at) == std::string::npos);
}

std::uint16_t U16(const std::string& b, std::size_t at) {
  Check(at + 2 <= b.size());
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(U16(b, at)) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16;
}

// The workbook: a compound document of 512-byte sectors whose stream (from
// sector 0) is BIFF8 records; the shared strings and one LABELSST per cell
// give the cells again.
void CheckXls(const std::string& file, const std::vector<std::vector<std::string>>& grid) {
  Check(file.size() % 512 == 0 && file.size() >= 3 * 512);
  Check(file.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") == 0);
  struct Rec {
    std::uint16_t id;
    std::string data;
  };
  std::vector<Rec> records;
  int eofs = 0;
  for (std::size_t at = 512; eofs < 2;) {
    const std::uint16_t id = U16(file, at);
    const std::uint16_t length = U16(file, at + 2);
    Check(length <= 8224 && at + 4 + length <= file.size());
    records.push_back({id, file.substr(at + 4, length)});
    at += 4 + length;
    if (id == 0x000A) ++eofs;
  }
  Check(records.front().id == 0x0809);
  // The shared strings: SST and its CONTINUE records.
  std::vector<std::u16string> strings;
  std::size_t total = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (records[k].id != 0x00FC) continue;
    std::size_t rec = k;
    std::size_t at = 8;
    total = U32(records[rec].data, 0);
    const std::size_t unique = U32(records[rec].data, 4);
    auto next_record = [&] {
      ++rec;
      Check(rec < records.size() && records[rec].id == 0x003C);
      at = 0;
    };
    for (std::size_t s = 0; s < unique; ++s) {
      if (at == records[rec].data.size()) next_record();
      const std::uint16_t units = U16(records[rec].data, at);
      bool wide = (records[rec].data.at(at + 2) & 1) != 0;
      at += 3;
      std::u16string text;
      while (text.size() < units) {
        if (at == records[rec].data.size()) {
          next_record();
          wide = (records[rec].data.at(at) & 1) != 0;
          at += 1;
        }
        if (wide) {
          text += static_cast<char16_t>(U16(records[rec].data, at));
          at += 2;
        } else {
          text += static_cast<char16_t>(static_cast<unsigned char>(records[rec].data.at(at)));
          at += 1;
        }
      }
      strings.push_back(text);
    }
    break;
  }
  std::size_t cells = 0;
  for (const Rec& r : records) {
    if (r.id != 0x00FD) continue;
    Check(r.data.size() == 10);
    const std::size_t row = U16(r.data, 0);
    const std::size_t column = U16(r.data, 2);
    const std::size_t index = U32(r.data, 6);
    Check(row < grid.size() && column < grid[0].size() && index < strings.size());
    // The cell's text as UTF-16 from its UTF-8.
    std::u16string expected;
    for (const char32_t cp : DecodeUtf8(grid[row][column])) {
      if (cp >= 0x10000) {
        expected += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        expected += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        expected += static_cast<char16_t>(cp);
      }
    }
    Check(strings[index] == expected);
    Check(row * grid[0].size() + column == cells);  // row by row, in order
    ++cells;
  }
  Check(cells == grid.size() * grid[0].size());
  Check(total == cells);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t rows = data[0] % 16;
  const std::size_t columns = 1 + data[1] % 12;
  std::vector<std::string> texts;
  std::string current;
  for (std::size_t k = 2; k < size; ++k) {
    if (data[k] == 0) {
      texts.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[k]);
    }
  }
  texts.push_back(current);

  std::vector<std::vector<std::string>> grid(rows + 1, std::vector<std::string>(columns));
  std::size_t next = 0;
  for (auto& row : grid) {
    for (auto& cell : row) cell = next < texts.size() ? texts[next++] : std::string();
  }
  std::vector<const char*> captions;
  for (const std::string& caption : grid[0]) captions.push_back(caption.c_str());
  ReportTable table(columns);
  table.SetRecordCount(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) table.SetValue(r, c, grid[r + 1][c]);
  }

  CheckText(RenderText(table, captions), grid);
  CheckHtml(RenderHtml(table, captions, "Отчет N2"), grid);
  // A cell over 32767 UTF-16 units does not fit a sheet: the writer refuses
  // the table, and only then.
  bool fits = true;
  for (const auto& row : grid) {
    for (const std::string& cell : row) {
      std::size_t units = 0;
      for (const char32_t cp : DecodeUtf8(cell)) units += cp >= 0x10000 ? 2 : 1;
      fits = fits && units <= 32767;
    }
  }
  std::string workbook;
  try {
    workbook = RenderXls(table, captions, "Отчет N2");
  } catch (const tarnik::ExportError&) {
    Check(!fits);
    return 0;
  }
  Check(fits);
  CheckXls(workbook, grid);
  return 0;
}
