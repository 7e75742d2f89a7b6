#include "decoder/safe_output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace tarnik {

namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

SafeOutputFile::~SafeOutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool SafeOutputFile::Open(const std::string& path, FileError& error) {
  static std::atomic<unsigned> counter{0};
  path_ = path;
  target_ = path;
  bool replaces_file = false;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return Fail(FileOperation::kCreate, EISDIR, error);
    if (!S_ISREG(existing.st_mode)) {
      // A pipe, terminal or device (/dev/stdout, a FIFO) is written into as it
      // is: a file renamed over it would replace the device node itself.
      fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) return CannotCreate(error);
      direct_ = true;
      return true;
    }
    // The rename replaces a file whatever its permissions, where truncating it
    // would not: a file without any write permission is read-only and stays
    // (also for root, whom the permissions do not stop), and so does one that
    // this user may not write.
    if ((existing.st_mode & 0222) == 0) return Fail(FileOperation::kCreate, EACCES, error);
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return CannotCreate(error);
    // Through a symbolic link the file it names is replaced; the link stays.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return CannotCreate(error);
    target_ = real;
    std::free(real);
    replaces_file = true;
  }
  // The temporary file lies in the target's folder so that the rename is a
  // single step on one file system; O_EXCL keeps two writers from sharing it.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string temp =
        target_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) temp_ = std::move(temp);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) return CannotCreate(error);
  if (replaces_file) {
    // The new file keeps the owner, group and permissions of the one it
    // replaces, as a file truncated and rewritten would.  The owner is set
    // first because changing it may clear set-id bits.
    const bool owner_kept = ::fchown(fd_, existing.st_uid, existing.st_gid) == 0;
    // Only root may give a file away; for anyone else the new file stays
    // theirs (usually the old one was too), and that is no failure.
    static_cast<void>(owner_kept);
    if (::fchmod(fd_, existing.st_mode & 07777) != 0) return CannotCreate(error);
  }
  return true;
}

bool SafeOutputFile::Fail(FileOperation operation, int error_code, FileError& error) const {
  error = FileError{path_, error_code, operation};
  return false;
}

bool SafeOutputFile::Write(std::string_view content, FileError& error) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t put = ::write(fd_, content.data() + done, content.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that takes nothing of a non-empty buffer would do the same
      // again; it is a failure of the device, not a reason to loop forever.
      return Fail(FileOperation::kWrite, put == 0 ? EIO : errno, error);
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool SafeOutputFile::Commit(FileError& error) {
  if (direct_) {
    const bool closed = ::close(fd_) == 0;
    const int close_error = errno;
    fd_ = -1;
    return closed || Fail(FileOperation::kWrite, close_error, error);
  }
  // The first step that fails gives the reason; a later close must not hide it.
  int failure = 0;
  if (::fsync(fd_) != 0) failure = errno;
  if (::close(fd_) != 0 && failure == 0) failure = errno;
  fd_ = -1;
  if (failure == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) failure = errno;
  // On a failure the destructor removes the temporary file.
  if (failure != 0) return Fail(FileOperation::kWrite, failure, error);
  temp_.clear();
  // Make the rename itself durable; a failure here does not undo the write.
  const int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace tarnik
