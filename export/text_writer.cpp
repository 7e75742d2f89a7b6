#include <algorithm>
#include <string_view>
#include <vector>

#include "export/utf8.h"
#include "export/writers.h"

namespace tarnik::export_detail {

namespace {

// One line per row: the characters that would break it become blanks.
std::string OneLine(std::string_view cell) {
  std::string out = SanitizeUtf8(cell);
  std::replace_if(
      out.begin(), out.end(), [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; }, ' ');
  return out;
}

void AppendRow(std::string& out, const std::vector<std::string>& cells,
               const std::vector<std::size_t>& lengths, const std::vector<std::size_t>& widths) {
  // Padding is only written before a later non-empty cell, so no line ends in
  // blanks of its own making; a cell's own trailing blanks stay.
  std::size_t end = out.size();
  for (std::size_t column = 0; column < cells.size(); ++column) {
    if (column > 0) out += "  ";
    out += cells[column];
    if (!cells[column].empty()) end = out.size();
    if (column + 1 < cells.size()) out.append(widths[column] - lengths[column], ' ');
  }
  out.resize(end);
  out += '\n';
}

}  // namespace

std::string RenderText(const ReportTable& table, std::span<const char* const> captions) {
  const std::size_t columns = table.ColumnCount();
  const std::size_t rows = table.RecordCount();
  // Row 0 of these is the caption line.
  std::vector<std::string> cells((rows + 1) * columns);
  std::vector<std::size_t> lengths(cells.size());
  std::vector<std::size_t> widths(columns, 0);
  std::size_t bytes = 0;
  for (std::size_t row = 0; row <= rows; ++row) {
    for (std::size_t column = 0; column < columns; ++column) {
      const std::size_t k = row * columns + column;
      cells[k] = OneLine(row == 0 ? std::string_view(CaptionOf(captions, column))
                                  : std::string_view(table.GetValue(row - 1, column)));
      lengths[k] = CodePointCount(cells[k]);
      widths[column] = std::max(widths[column], lengths[k]);
      bytes += cells[k].size();
    }
  }
  std::size_t line_width = 0;
  for (std::size_t w : widths) line_width += w + 2;
  std::string out;
  out.reserve(bytes + (rows + 1) * (line_width + 1));
  std::vector<std::string> line(columns);
  std::vector<std::size_t> line_lengths(columns);
  for (std::size_t row = 0; row <= rows; ++row) {
    for (std::size_t column = 0; column < columns; ++column) {
      line[column] = std::move(cells[row * columns + column]);
      line_lengths[column] = lengths[row * columns + column];
    }
    AppendRow(out, line, line_lengths, widths);
  }
  return out;
}

}  // namespace tarnik::export_detail
