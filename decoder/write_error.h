/*
 * WriteError: the one exception of a failed write of a file, thrown by the
 * report exports (export/, where it is named ExportError) and the PDF writer
 * (print/, PdfError).  It carries the FileError (the path, the system's error
 * code, what was being done) for an edge to make its own message from, and
 * what() is a ready Russian line that names the file and the reason.  A
 * failure of no system call (no file name, a table too large for a sheet, a
 * document that cannot be painted) has error code 0 and its Russian reason in
 * what().
 *
 * CannotWriteFileText builds the line "Не удается записать файл «PATH»: REASON"
 * for every writer and for the window, which puts its own Russian reason for
 * the common error codes into it; the command-line tools print their English
 * FileErrorText instead.
 *
 * WriteWholeFile is how every writer puts its bytes on disk: through
 * SafeOutputFile, so an existing file is replaced only by a complete new one.
 * No thread rules: plain blocking I/O on the calling thread.
 */
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "decoder/file_error.h"

namespace tarnik {

class WriteError : public std::runtime_error {
 public:
  // A failure of no system call: the message only (the path may be added later).
  explicit WriteError(const std::string& message) : std::runtime_error(message) {}
  WriteError(FileError error, const std::string& message)
      : std::runtime_error(message), error_(std::move(error)) {}

  // The file and the system's error code (0 when no system call failed).
  const FileError& Error() const { return error_; }

 private:
  FileError error_;
};

// "Не удается записать файл «PATH»: REASON".
std::string CannotWriteFileText(const std::string& path, const std::string& reason);

// The failure of a writer's own (its Russian reason in own.what()) while
// writing path: error code 0, the line naming the file.
WriteError WriterFailure(const std::string& path, const WriteError& own);

// Throws WriteError when path is empty: a report is written to a named file.
void RequireFileName(const std::string& path);

// Writes bytes to path through SafeOutputFile.  Throws WriteError with the
// FileError and the line with the system's reason (strerror).
void WriteWholeFile(const std::string& path, std::string_view bytes);

}  // namespace tarnik
