#include <cstddef>
#include <string>
#include <string_view>

#include "export/utf8.h"
#include "export/writers.h"

namespace tarnik::export_detail {

namespace {

// A field as RFC 4180 wants it: in double quotes, with its quotes doubled,
// when it holds a comma, a quote or a line end; as it is otherwise.
void AppendField(std::string& out, std::string_view text) {
  const std::string clean = SanitizeUtf8(text);
  if (clean.find_first_of(",\"\r\n") == std::string::npos) {
    out += clean;
    return;
  }
  out += '"';
  for (char c : clean) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendRecord(std::string& out, const std::vector<std::string_view>& fields) {
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) out += ',';
    AppendField(out, fields[k]);
  }
  out += "\r\n";
}

}  // namespace

std::string RenderCsv(const ReportTable& table, std::span<const char* const> captions,
                      ReportLayout layout) {
  const std::vector<std::size_t> columns = ExchangeColumns(table, layout);
  std::string out;
  std::vector<std::string_view> fields;
  for (std::size_t column : columns) fields.push_back(ExchangeName(captions, column, layout));
  AppendRecord(out, fields);
  std::vector<std::string> cells(columns.size());
  for (std::size_t row = 0; row < table.RecordCount(); ++row) {
    fields.clear();
    for (std::size_t k = 0; k < columns.size(); ++k) {
      cells[k] = table.GetValue(row, columns[k]);
      fields.push_back(cells[k]);
    }
    AppendRecord(out, fields);
  }
  return out;
}

}  // namespace tarnik::export_detail
