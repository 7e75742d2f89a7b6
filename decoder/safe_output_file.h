/*
 * SafeOutputFile: writes a file so that the target is either the old file or
 * the complete new one, never a half-written mix, and so that a writer that
 * is stopped half-way leaves nothing behind.
 *
 * Open, Write any number of times, then Commit flushes the data to disk and
 * puts the new file in place.  The new content goes to an unnamed temporary
 * file in the target's folder (O_TMPFILE), which gets a short random name
 * (".tarnik-XXXXXX", whatever the target's length) only at Commit, to be
 * renamed over the target at once.  Where the file system has no unnamed
 * files the temporary is named so from the start.  Destroying the object
 * without a successful Commit removes the temporary file; a process ended by
 * a signal can remove named ones from its handler with
 * RemoveTemporaryFilesNow, and an unnamed one vanishes by itself.
 *
 * What stands at the path decides the rest:
 * - nothing: a new file (mode 0666 less the umask);
 * - a regular file: replaced as the file it is, keeping its owner, group and
 *   permissions; through a symbolic link the linked file is replaced and the
 *   link stays; a read-only file (no write permission at all, or none for
 *   this user) is refused;
 * - a regular file with more than one hard link: written in place, so that
 *   every name sees the new content;
 * - a writable file in a folder where no temporary file can be made (a
 *   folder this user may not write): written in place too;
 *   in both cases the content is kept in memory and the file is rewritten
 *   only at Commit, when all of it is there and the disk has room for it
 *   (a full disk fails with the old content intact; only a medium that
 *   fails during the rewrite can leave it half-written);
 * - a dangling symbolic link: its target is created (as cp does) and the link
 *   stays; a link into a folder that does not exist fails;
 * - a folder: refused (EISDIR);
 * - a pipe, terminal or device: written into directly; the open does not
 *   wait, so a FIFO without a reader fails (ENXIO) instead of blocking.
 * Every failure is reported as a FileError: the path as given, the system's
 * error code and the operation (kCreate for Open, kWrite for Write and
 * Commit); the caller makes the message.
 *
 * On Windows (win32_safe_output_file.cpp) the temporary is named from the
 * start and put in place by ReplaceFileW (or MoveFileExW for a new file); a
 * read-only file is one with the read-only attribute, and a symbolic link is
 * replaced as the path it is.
 *
 * One object is used from one thread; blocking file I/O on that thread.
 * RemoveTemporaryFilesNow may be called from a signal handler.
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

  // Removes every named temporary file of the process's SafeOutputFiles.
  // Async-signal-safe: for a handler of SIGINT, SIGTERM or SIGHUP that then
  // ends the process.
  static void RemoveTemporaryFilesNow() noexcept;

 private:
  enum class Mode {
    kTemporary,  // a temporary file renamed over the target at Commit
    kInPlace,    // the target rewritten at Commit from buffer_
    kDirect,     // written straight into a pipe or device
  };

  // Fill error with the path, the code and the operation; return false.
  bool Fail(FileOperation operation, int error_code, FileError& error) const;
  bool CannotCreate(FileError& error) const { return Fail(FileOperation::kCreate, errno, error); }
  // Opens the temporary file in folder_; false with errno set.
  bool OpenTemporary();
  // Gives the unnamed temporary a name in folder_; false with errno set.
  bool NameTemporary();
  void ForgetTemporaryName();

  std::string path_;    // as given, for the error
  std::string target_;  // the file that is replaced or written
  std::string folder_;  // target_'s folder
  std::string temp_;    // the temporary's name while it has one
  std::string buffer_;  // kInPlace: the whole content until Commit
  int fd_ = -1;
  int slot_ = -1;  // temp_'s place in the list RemoveTemporaryFilesNow walks
  Mode mode_ = Mode::kTemporary;
};

}  // namespace tarnik
