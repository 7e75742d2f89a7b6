/*
 * Writers of a report table to a file: plain text, HTML, and an Excel 97-2003
 * workbook (BIFF8 in a compound document).  Each writes the caption row, then
 * every row and column of the table in the table's order; the formats and
 * their writers are the table of export/report_format.h.
 *
 * ExportReport throws ExportError (the WriteError of every writer) when the
 * file cannot be written.  It carries the FileError (the path, the system's
 * error code) for the caller to make its own message from, and what() is a
 * ready Russian line that names the file and the reason, the system's own
 * text (strerror).  A failure that is no system call's (no file name, a table
 * too large for a sheet) has error code 0 and its Russian reason in what().
 * ExportReport writes through SafeOutputFile: a temporary file beside the
 * target renamed into place, so no partial file is left behind; an existing
 * target is replaced as the file it is (through a link the linked file, with
 * its permissions), a read-only one is refused, a pipe or device is written
 * into.  No thread rules: plain blocking I/O on the calling thread.
 */
#pragma once

#include <span>
#include <string>

#include "decoder/report_table.h"
#include "decoder/write_error.h"
#include "export/report_format.h"

namespace tarnik {

// The failure of a report export: the one write error of every writer.
using ExportError = WriteError;

// The format's file extension: "txt", "html", "xls", "pdf".
const char* ExportExtension(ExportFormat format);

// The chosen name gets the format's extension in place of any extension it has
// ("x.doc" -> "x.txt"; "Отчет-N2-" -> "Отчет-N2-.txt").  Only the last path
// component is looked at.
std::string ApplyExportExtension(const std::string& path, ExportFormat format);

// The same rule with any extension (given without its dot): "x.doc", "pdf"
// gives "x.pdf".
std::string ReplaceExtension(const std::string& path, const std::string& extension);

// Writes table (with its column captions) to path, exactly that name (apply
// ApplyExportExtension first where the extension rule is wanted); title names
// the report (the HTML <title> and the Excel sheet name); layout shapes the
// workbook's sheet.  format is one with a writer here (not a printed one).
void ExportReport(const ReportTable& table, std::span<const char* const> captions,
                  const std::string& title, ExportFormat format, const std::string& path,
                  ReportLayout layout = ReportLayout::kPlain);

// The same with the heading of ReportOneHeading or ReportTwoHeading.
void ExportReport(const ReportTable& table, const ReportHeading& heading, ExportFormat format,
                  const std::string& path);

}  // namespace tarnik
