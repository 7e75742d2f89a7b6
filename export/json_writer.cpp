/*
 * Renders a table as JSON Lines: one object per record, each ended by a line feed, with no caption
 * line, so a table without records gives an empty string. RenderJsonLines picks columns and key
 * names through the helpers the CSV writer also uses, and passes every key and value through
 * AppendString.
 */
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "export/utf8.h"
#include "export/writers.h"

namespace tarnik::export_detail {

namespace {

// A JSON string: quotes, backslashes and control characters escaped, the
// rest as UTF-8.
void AppendString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : SanitizeUtf8(text)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: bytes of a multibyte UTF-8 character would be
        // negative and pass for control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

std::string RenderJsonLines(const ReportTable& table, std::span<const char* const> captions,
                            ReportLayout layout) {
  const std::vector<std::size_t> columns = ExchangeColumns(table, layout);
  std::string out;
  for (std::size_t row = 0; row < table.RecordCount(); ++row) {
    out += '{';
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k > 0) out += ',';
      AppendString(out, ExchangeName(captions, columns[k], layout));
      out += ':';
      // Values are always strings, so "0007" keeps its zeros.
      AppendString(out, table.GetValue(row, columns[k]));
    }
    out += "}\n";
  }
  return out;
}

}  // namespace tarnik::export_detail
