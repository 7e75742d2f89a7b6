/*
 * Carries a report from table to named file and holds the column and name rules of the exchange
 * formats. ExportReport checks the name, then lets RenderReport render into a FileSink.
 * ExchangeColumns and ExchangeName must agree on the layout, since the name is chosen by the
 * table's column index, not by position in the selection.
 */
#include "export/report_export.h"

#include "export/writers.h"

namespace tarnik {

namespace export_detail {

const char* CaptionOf(std::span<const char* const> captions, std::size_t column) {
  // A short caption list or a null entry gives an empty caption.
  return column < captions.size() && captions[column] != nullptr ? captions[column] : "";
}

// Report N1's rows are a label (column 1) and its value (column 2); its
// column 0 only numbers the fields.
std::vector<std::size_t> ExchangeColumns(const ReportTable& table, ReportLayout layout) {
  if (layout == ReportLayout::kReportOne && table.ColumnCount() >= 3) return {1, 2};
  std::vector<std::size_t> columns;
  for (std::size_t column = 0; column < table.ColumnCount(); ++column) columns.push_back(column);
  return columns;
}

std::string_view ExchangeName(std::span<const char* const> captions, std::size_t column,
                              ReportLayout layout) {
  if (layout == ReportLayout::kReportOne) return column == 1 ? "label" : "value";
  return CaptionOf(captions, column);
}

}  // namespace export_detail

const char* ExportExtension(ExportFormat format) { return FormatOf(format).extension; }

std::string ApplyExportExtension(const std::string& path, ExportFormat format) {
  return ReplaceExtension(path, ExportExtension(format));
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  const std::size_t slash = path.rfind('/');
  // The dot must lie inside the last component: in "a.b/report" the name starts at 4 and the dot
  // is at 1, so "pdf" gives "a.b/report.pdf".
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A dot that opens the name (".profile") is part of the name, not an extension.
  const bool has_extension = dot != std::string::npos && dot > name_start;
  return (has_extension ? path.substr(0, dot) : path) + "." + extension;
}

void ExportReport(const ReportTable& table, std::span<const char* const> captions,
                  const std::string& title, ExportFormat format, const std::string& path,
                  ReportLayout layout) {
  // No identity is passed, so the HTML page shows just the title above its table.
  ExportReport(table, ReportHeading{captions, title, layout}, format, path);
}

void ExportReport(const ReportTable& table, const ReportHeading& heading, ExportFormat format,
                  const std::string& path) {
  // Checked first, so that no report is rendered without a file to take it.
  RequireFileName(path);
  FileSink file(path);
  RenderReport(table, heading, format, file);
}

}  // namespace tarnik
