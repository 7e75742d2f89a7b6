/*
 * FileError: how a file operation of the core reports a failure: the path as
 * the caller gave it, the system's error code (an errno value) and what was
 * being done.  It carries no message: each edge makes its own from it (the
 * command-line tools the English line of FileErrorText, the window a Russian
 * text).  SafeOutputFile, the key image files and the report exports all
 * report through it.
 *
 * A plain value; no thread rules.
 */
#pragma once

#include <string>

namespace tarnik {

// What failed.
enum class FileOperation {
  kRead,    // opening or reading an existing file
  kCreate,  // creating the file (or the temporary file beside it)
  kWrite,   // writing, flushing or putting the finished file in place
};

struct FileError {
  std::string path;
  int error_code = 0;  // errno; 0 when no system call gave one
  FileOperation operation = FileOperation::kCreate;
};

// The English line of the command-line tools: "PATH: cannot create the file
// (REASON)", "PATH: cannot write the file (REASON)", "PATH: cannot open the
// file for reading (REASON)", REASON being the system's text (strerror).
std::string FileErrorText(const FileError& error);

// The system's own text for an error code (strerror); "unknown error" for 0.
std::string SystemReason(int error_code);

}  // namespace tarnik
