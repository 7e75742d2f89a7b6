#include <string_view>

#include "export/utf8.h"
#include "export/writers.h"

namespace tarnik::export_detail {

namespace {

// Escapes the markup characters; CR and the other C0 controls except TAB and
// LF go as character references, so a parser gives back the very text.
void AppendEscaped(std::string& out, std::string_view text) {
  const std::string clean = SanitizeUtf8(text);
  for (char ch : clean) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte < 0x20 && ch != '\t' && ch != '\n') || byte == 0x7F) {
          out += "&#";
          out += std::to_string(byte);
          out += ';';
        } else {
          out += ch;
        }
      }
    }
  }
}

}  // namespace

std::string RenderHtml(const ReportTable& table, std::span<const char* const> captions,
                       const std::string& title) {
  const std::size_t columns = table.ColumnCount();
  const std::size_t rows = table.RecordCount();
  std::string out;
  out.reserve(512 + (rows + 1) * columns * 24);
  out +=
      "<!DOCTYPE html>\n"
      "<html lang=\"ru\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>";
  AppendEscaped(out, title);
  out +=
      "</title>\n"
      "<style>\n"
      "table { border-collapse: collapse; }\n"
      "th, td { border: 1px solid #808080; padding: 1px 6px; white-space: pre; }\n"
      "th { background: #e0e0e0; }\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<table>\n"
      "<thead>\n<tr>";
  for (std::size_t column = 0; column < columns; ++column) {
    out += "<th>";
    AppendEscaped(out, CaptionOf(captions, column));
    out += "</th>";
  }
  out += "</tr>\n</thead>\n<tbody>\n";
  for (std::size_t row = 0; row < rows; ++row) {
    out += "<tr>";
    for (std::size_t column = 0; column < columns; ++column) {
      out += "<td>";
      AppendEscaped(out, table.GetValue(row, column));
      out += "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</body>\n</html>\n";
  return out;
}

}  // namespace tarnik::export_detail
