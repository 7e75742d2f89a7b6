/*
 * Writers of a report table to a file: plain text, HTML, and an Excel 97-2003
 * workbook (BIFF8 in a compound document).  Each writes the caption row, then
 * every row and column of the table in the table's order.
 *
 * ExportReport throws ExportError when the file cannot be written.  It carries
 * the FileError (the path, the system's error code) for the caller to make its
 * own message from, and what() is a ready Russian line that names the file and
 * the reason, the system's own text (strerror), as the command line prints it.
 * A failure that is no system call's (no file name, a table too large for a
 * sheet) has error code 0 and its Russian reason in what().  ExportReport
 * writes through SafeOutputFile: a temporary file beside the target renamed
 * into place, so no partial file is left behind; an existing target is
 * replaced as the file it is (through a link the linked file, with its
 * permissions), a read-only one is refused, a pipe or device is written into.
 * No thread rules: plain blocking I/O on the calling thread.
 */
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "decoder/file_error.h"
#include "decoder/report_table.h"

namespace tarnik {

enum class ExportFormat { Text, Html, Excel };

class ExportError : public std::runtime_error {
 public:
  // A failure of no system call: the message only (the path may be added later).
  explicit ExportError(const std::string& message) : std::runtime_error(message) {}
  ExportError(FileError error, const std::string& message)
      : std::runtime_error(message), error_(std::move(error)) {}

  // The file and the system's error code (0 when no system call failed).
  const FileError& Error() const { return error_; }

 private:
  FileError error_;
};

// "txt", "html", "xls".
const char* ExportExtension(ExportFormat format);

// The chosen name gets the format's extension in place of any extension it has
// ("x.doc" -> "x.txt"; "Отчет-N2-" -> "Отчет-N2-.txt").  Only the last path
// component is looked at.
std::string ApplyExportExtension(const std::string& path, ExportFormat format);

// Writes table (with its column captions) to path, exactly that name (apply
// ApplyExportExtension first where the extension rule is wanted); title names
// the report (the HTML <title> and the Excel sheet name).
void ExportReport(const ReportTable& table, std::span<const char* const> captions,
                  const std::string& title, ExportFormat format, const std::string& path);

}  // namespace tarnik
