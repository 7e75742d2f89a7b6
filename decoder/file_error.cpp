/*
 * Builds the English error line of a failed file operation, the wording chosen by the operation
 * and the reason taken from the error code.
 */
#include "decoder/file_error.h"

#include <cstring>

namespace tarnik {

std::string SystemReason(int error_code) {
  // Zero means no system call gave a code, and strerror(0) would describe success.
  if (error_code == 0) return "unknown error";
  return std::strerror(error_code);
}

std::string FileErrorText(const FileError& error) {
  const char* what = "cannot create the file";
  switch (error.operation) {
    case FileOperation::kRead:
      what = "cannot open the file for reading";
      break;
    case FileOperation::kCreate:
      what = "cannot create the file";
      break;
    case FileOperation::kWrite:
      what = "cannot write the file";
      break;
  }
  return error.path + ": " + what + " (" + SystemReason(error.error_code) + ")";
}

}  // namespace tarnik
