/*
 * SafeOutputFile: writes a file so that the target is either the old file or
 * the complete new one, never a half-written mix.
 *
 * Open, Write any number of times, then Commit flushes the data to disk and
 * renames the temporary file (in the target's folder) over the target.
 * Destroying it without a successful Commit removes the temporary file.  A
 * target that already exists is replaced only as the file it is: through a
 * symbolic link the linked file is replaced (the link stays); a replaced file
 * keeps its owner, group and permissions; a read-only file (no write
 * permission at all, or none for this user) is refused; a pipe, terminal or
 * device is written into directly.
 * Every failure is reported as a FileError: the path as given, the system's
 * error code and the operation (kCreate for Open, kWrite for Write and
 * Commit); the caller makes the message.
 *
 * One object is used from one thread; blocking file I/O on that thread.
 */
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "decoder/file_error.h"

namespace tarnik {

class SafeOutputFile {
 public:
  SafeOutputFile() = default;
  ~SafeOutputFile();
  SafeOutputFile(const SafeOutputFile&) = delete;
  SafeOutputFile& operator=(const SafeOutputFile&) = delete;

  // Each returns false on a failure and then fills error.
  bool Open(const std::string& path, FileError& error);
  bool Write(std::string_view content, FileError& error);
  bool Commit(FileError& error);

 private:
  // Fill error with the path, the code and the operation; return false.
  bool Fail(FileOperation operation, int error_code, FileError& error) const;
  bool CannotCreate(FileError& error) const { return Fail(FileOperation::kCreate, errno, error); }

  std::string path_;    // as given, for the error
  std::string target_;  // the file that the temporary one replaces
  std::string temp_;
  int fd_ = -1;
  bool direct_ = false;  // writing straight into a pipe or device
};

}  // namespace tarnik
