/*
 * Ties each export format to its texts and its writer, and builds the heading data that writers
 * receive. RenderReport looks up the row by enumerator, has its writer build the whole file in
 * memory and passes the bytes on to the sink in a single call. IdentityOf draws the key's identity
 * from Report N1's rows and normalizes it, so that writers can print it as it stands.
 */
#include "export/report_format.h"

#include <iterator>
#include <stdexcept>

#include "decoder/key_image.h"
#include "decoder/report_tables.h"
#include "decoder/write_error.h"
#include "export/writers.h"

namespace tarnik {

namespace {

// The Write functions share the ReportWriter signature, so that the table can point to them; each
// passes on just the heading parts its renderer takes.
std::string WriteText(const ReportTable& table, const ReportHeading& heading) {
  return export_detail::RenderText(table, heading.captions);
}

std::string WriteHtml(const ReportTable& table, const ReportHeading& heading) {
  return export_detail::RenderHtml(table, heading.captions, heading.title, heading.identity);
}

std::string WriteXls(const ReportTable& table, const ReportHeading& heading) {
  return export_detail::RenderXls(table, heading.captions, heading.title, heading.layout,
                                  heading.identity);
}

std::string WriteCsv(const ReportTable& table, const ReportHeading& heading) {
  return export_detail::RenderCsv(table, heading.captions, heading.layout);
}

std::string WriteJson(const ReportTable& table, const ReportHeading& heading) {
  return export_detail::RenderJsonLines(table, heading.captions, heading.layout);
}

// A new format is a row here and its writer above.
constexpr ReportFormat kFormats[] = {
    {ExportFormat::kText, "txt", "txt", " Экспорт в простой текст", "простой текст (*.txt)",
     "a text file", false, WriteText},
    {ExportFormat::kHtml, "html", "html", " Экспорт в формат HTML", "страница Web (*.html)",
     "an HTML page", false, WriteHtml},
    {ExportFormat::kExcel, "xls", "xls", " Экспорт в книгу Excel", "книга Excel (*.xls)",
     "an Excel workbook", true, WriteXls},
    // Painted by the print layer: the tools and the window write it.
    {ExportFormat::kPdf, "pdf", "pdf", " Экспорт в PDF", "документ PDF (*.pdf)", "a PDF", true,
     nullptr},
    // For other programs: Report N2 a record per block, Report N1 label and value.
    {ExportFormat::kCsv, "csv", "csv", " Экспорт в CSV", "таблица CSV (*.csv)", "a CSV file", false,
     WriteCsv},
    {ExportFormat::kJson, "json", "jsonl", " Экспорт в JSON", "строки JSON (*.jsonl)",
     "a JSON Lines file", false, WriteJson},
};

// FormatOf indexes the table by the enumerator.
constexpr bool RowsInEnumOrder() {
  for (std::size_t k = 0; k < std::size(kFormats); ++k) {
    if (static_cast<std::size_t>(kFormats[k].format) != k) return false;
  }
  return true;
}
// A row out of place stops the build; otherwise FormatOf would return another format's row.
static_assert(RowsInEnumOrder());
// The order check looks only at rows that exist, so this one catches an enumerator added without a
// row.
static_assert(std::size(kFormats) == static_cast<std::size_t>(ExportFormat::kCount));

}  // namespace

namespace {

// A label with its blanks and trailing colons taken off, for "label: value".
std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // A text of blanks only ends here; past this point both searches are sure to find a character.
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string LabelOf(std::string_view label) {
  std::string out = Trimmed(label);
  while (!out.empty() && out.back() == ':') out.pop_back();
  // The second trim removes blanks that stood before the colon: "Дата : " becomes "Дата :", then
  // "Дата ", then "Дата".
  return Trimmed(out);
}

IdentityField FieldOf(const ReportTable& report_one, std::size_t row) {
  return {LabelOf(report_one.GetValue(row, kLabelColumn)),
          Trimmed(report_one.GetValue(row, kValueColumn))};
}

// The block count as the printed title block gives it: a stored count above
// the blocks the image holds says how many the report lists.
std::string BlockCountText(const std::string& value) {
  // At most nine digits keep the number below 1000000000, which fits an unsigned long of 32 bits,
  // so stoul cannot throw. Any text that is not a plain number is shown unchanged.
  if (value.empty() || value.size() > 9 ||
      value.find_first_not_of("0123456789") != std::string::npos) {
    return value;
  }
  // With 5030 blocks in the image, "5030" stays as it is and "6000" becomes "6000 (5030 в
  // образе)".
  if (std::stoul(value) <= KeyImage::kMaxBlocks) return value;
  return value + " (" + std::to_string(KeyImage::kMaxBlocks) + " в образе)";
}

// The 64 digits of a fingerprint given plain or in groups; anything else as
// it is.
std::string PlainFingerprint(const std::string& fingerprint) {
  std::string plain;
  for (char ch : fingerprint) {
    if (ch == ' ') continue;
    plain += ch >= 'A' && ch <= 'F' ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  const bool hex =
      plain.size() == 64 && plain.find_first_not_of("0123456789abcdef") == std::string::npos;
  // The input comes back with its own blanks and letter case unless exactly 64 hex digits remain:
  // "AB 12" stays "AB 12".
  return hex ? plain : fingerprint;
}

}  // namespace

ReportIdentity IdentityOf(const ReportTable& report_one, const std::string& fingerprint) {
  ReportIdentity identity;
  identity.crane = FieldOf(report_one, kRowCrane);
  identity.id_number = FieldOf(report_one, kRowIdNumber);
  identity.reading_date = FieldOf(report_one, kRowReadingDate);
  identity.block_count = FieldOf(report_one, kRowBlockCount);
  // Works on the value FieldOf has already trimmed, since a blank around the digits would fail the
  // digit test.
  identity.block_count.value = BlockCountText(identity.block_count.value);
  identity.fingerprint = PlainFingerprint(fingerprint);
  return identity;
}

std::string DocumentTitle(const std::string& report, const ReportIdentity& identity) {
  std::string title = report;
  for (const std::string* part : {&identity.crane.value, &identity.id_number.value}) {
    if (part->empty()) continue;
    // The dash goes only between parts, so an empty report name leaves none at the front.
    title += title.empty() ? "" : " — ";
    title += *part;
  }
  return title;
}

ReportHeading ReportOneHeading() {
  // The identity stays empty here; a caller with a key behind the table fills it from IdentityOf.
  return {kReportOneCaptions, "Отчет N1", ReportLayout::kReportOne};
}

ReportHeading ReportTwoHeading() {
  return {kReportTwoCaptions, "Отчет N2", ReportLayout::kReportTwo};
}

std::span<const ReportFormat> ReportFormats() { return kFormats; }

const ReportFormat& FormatOf(ExportFormat format) {
  // The enumerator is the index, without a range check: kCount has no row and must not be passed.
  return kFormats[static_cast<std::size_t>(format)];
}

const ReportFormat* FindReportFormat(std::string_view name) {
  for (const ReportFormat& row : kFormats) {
    // The match is exact and on the name, not the extension: "json" finds its row, "jsonl" gives
    // null.
    if (name == row.name) return &row;
  }
  return nullptr;
}

std::string ReportFormatNames(std::string_view separator, std::string_view last_separator) {
  std::string names;
  for (std::size_t k = 0; k < std::size(kFormats); ++k) {
    if (k > 0) {
      // With ", " and " or " the list ends "csv or json"; without a last separator the ordinary
      // one is used throughout.
      names += k + 1 == std::size(kFormats) && !last_separator.empty() ? last_separator : separator;
    }
    names += kFormats[k].name;
  }
  return names;
}

// Each call writes a complete file, so a second Put would replace the first one's bytes instead of
// adding to them.
void FileSink::Put(std::string_view bytes) { WriteWholeFile(path_, bytes); }

void RenderReport(const ReportTable& table, const ReportHeading& heading, ExportFormat format,
                  ReportSink& sink) {
  const ReportFormat& row = FormatOf(format);
  // Tested before the call through the pointer. The exception is not a WriteError, so a caller
  // that catches only write failures does not take it for one.
  if (row.writer == nullptr) {
    throw std::invalid_argument(std::string(row.name) + " is written by the print layer");
  }
  std::string bytes;
  try {
    bytes = row.writer(table, heading);
  } catch (const WriteError& own) {
    // Without a file name there is nothing to add, and the writer's own error goes on unchanged.
    if (sink.Name().empty()) throw;
    throw WriterFailure(sink.Name(), own);
  }
  // Kept outside the try block: a failure in FileSink already names the file and carries the
  // system's error code, which WriterFailure would replace with 0.
  sink.Put(bytes);
}

}  // namespace tarnik
