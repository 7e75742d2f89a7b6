/*
 * The report formats: one table (ReportFormats) with each format's name on
 * the command line, file extension, save dialog texts and writer, and
 * RenderReport, the one dispatch from a format to its writer.  The command
 * line's --format values, its usage texts, the window's export commands, the
 * manual page and the bash completion all follow this table (a test compares
 * the last two with it).
 *
 * A format whose writer is null is printed: its document is painted by the
 * print layer (Qt GUI, which this layer must not use), and the tools and the
 * window write it with print's writer.  Adding a format is a writer and a row
 * in the table in report_format.cpp.
 *
 * Pure data and functions; no thread rules.
 */
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "decoder/report_table.h"

namespace tarnik {

// The rows of ReportFormats, in its order.
enum class ExportFormat { kText, kHtml, kExcel, kPdf, kCsv, kJson, kCount };

// How a workbook's sheet prints and calculates; the text and HTML files are the
// same for every layout.  Every layout prints fitted to the page width with the
// caption row repeated on every page, frozen on screen and bold.
enum class ReportLayout {
  kPlain,      // every cell a text
  kReportOne,  // Report N1: every cell a text; prints on one page
  kReportTwo,  // Report N2: the number columns of ReportTwoColumnFacts are
               // numbers shown with their digits ("0000", "000"); an autofilter
               // on the caption row
};

// One identifying line of a report: Report N1's label (without its colon)
// and its value.
struct IdentityField {
  std::string label;
  std::string value;
};

// Whose report a file is: the key's identifying rows of Report N1 and the
// image's fingerprint.  The HTML page shows them above its table; the
// workbook prints them in the page header and footer of every page and keeps
// the title and fingerprint in its document properties.  All empty for a
// table with no key behind it.
struct ReportIdentity {
  IdentityField crane;      // "Наименование крана, его номер"
  IdentityField id_number;  // "Идентификационный номер ограничителя"
  IdentityField reading_date;  // "Дата считывания информации"
  IdentityField block_count;   // a count above the image's 5030 blocks says so
  std::string fingerprint;     // 64 lowercase hex digits, as sha256sum prints them
};

// The identity of the key behind report_one (Report N1); fingerprint in
// either form, the 64 digits or their groups of KeyFingerprint.
ReportIdentity IdentityOf(const ReportTable& report_one, const std::string& fingerprint);

// The name of the fingerprint beside its value, as the printed title block
// has it.
inline constexpr const char* kFingerprintLabel = "Отпечаток ключа (SHA-256)";

// A document title naming the report, the crane and the identification
// number, each left out when empty: "Отчет N2 — КС-45717 №1234 — 12345".
std::string DocumentTitle(const std::string& report, const ReportIdentity& identity);

// What a report is beside its cells.
struct ReportHeading {
  std::span<const char* const> captions;  // of the columns; missing ones are empty
  std::string title;                      // the HTML <title> and the sheet's name
  ReportLayout layout = ReportLayout::kPlain;
  ReportIdentity identity = {};  // of the key; empty for none
};

// Report N1 and Report N2 as the window and the command line write them.
ReportHeading ReportOneHeading();
ReportHeading ReportTwoHeading();

// The whole file of a report.  Throws WriteError (no path, error code 0) with
// the writer's own Russian reason when the report does not fit the format.
using ReportWriter = std::string (*)(const ReportTable& table, const ReportHeading& heading);

struct ReportFormat {
  ExportFormat format;
  const char* name;           // the command line's --format value
  const char* extension;      // of the file, without its dot
  const char* dialog_title;   // the window's save dialog
  const char* dialog_filter;  // its filter: the description and the pattern (Qt form)
  const char* noun;           // the command line's name of such a file
  bool binary;                // not written to a terminal
  ReportWriter writer;        // null for a printed format
};

// Every format, in the order the command line lists them.
std::span<const ReportFormat> ReportFormats();

// The row of format.
const ReportFormat& FormatOf(ExportFormat format);

// The row named name on the command line; null for none.
const ReportFormat* FindReportFormat(std::string_view name);

// The names joined by separator ("txt|html|xls|pdf"); the last one after
// last_separator when given ("txt, html, xls or pdf").
std::string ReportFormatNames(std::string_view separator, std::string_view last_separator = {});

// Takes a rendered report's bytes.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void Put(std::string_view bytes) = 0;
  // The file the bytes go to, named in a writer's failure; empty for none.
  virtual std::string Name() const { return {}; }
};

// A file written through SafeOutputFile: an existing file is replaced only by
// a complete new one.  Throws WriteError.
class FileSink : public ReportSink {
 public:
  explicit FileSink(std::string path) : path_(std::move(path)) {}
  void Put(std::string_view bytes) override;
  std::string Name() const override { return path_; }

 private:
  std::string path_;
};

// Renders table in format and hands the bytes to sink.  A writer's failure
// throws WriteError naming sink's file; a printed format has no writer here
// and throws std::invalid_argument.
void RenderReport(const ReportTable& table, const ReportHeading& heading, ExportFormat format,
                  ReportSink& sink);

}  // namespace tarnik
