#include "decoder/safe_output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarnik {

namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The named temporary files of the process, for RemoveTemporaryFilesNow.  A
// slot is claimed (1) while its path is copied in and armed (2) once the path
// is complete; a signal handler only reads armed slots.
constexpr std::size_t kSlots = 32;
struct TemporarySlot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
TemporarySlot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the slots are read in a signal handler");

int Register(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (std::size_t k = 0; k < kSlots; ++k) {
    int expected = 0;
    if (!g_slots[k].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(g_slots[k].path, path.c_str(), path.size() + 1);
    g_slots[k].state.store(2, std::memory_order_release);
    return static_cast<int>(k);
  }
  return -1;  // more writers than slots: that one is not removed by a handler
}

void Unregister(int& slot) {
  if (slot >= 0) g_slots[static_cast<std::size_t>(slot)].state.store(0, std::memory_order_release);
  slot = -1;
}

// ".tarnik-" and six random letters or digits: short whatever the target's
// name, so a target near the name length limit can still be written.
std::string RandomName() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<unsigned> counter{0};
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // No entropy yet: the process and a counter still make names that differ.
    const unsigned mix = static_cast<unsigned>(::getpid()) * 2654435761U + counter++ * 40503U;
    for (std::size_t k = 0; k < sizeof random; ++k)
      random[k] = static_cast<unsigned char>(mix >> (4 * k));
  }
  std::string name = ".tarnik-";
  for (const unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
  return name;
}

// The file a chain of symbolic links starting at path ends in, when that file
// does not exist; "" when path is not such a dangling link.
std::string DanglingLinkEnd(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) return hops == 0 ? std::string() : current;
    if (!S_ISLNK(info.st_mode)) return {};
    char target[PATH_MAX];
    const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
    if (length < 0) return {};
    const std::string next(target, static_cast<std::size_t>(length));
    current = next.front() == '/' ? next : FolderOf(current) + "/" + next;
  }
  return {};  // a loop: left to fail as the system says
}

bool WriteAll(int fd, std::string_view content, int& error_code) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that takes nothing of a non-empty buffer would do the same
      // again; it is a failure of the device, not a reason to loop forever.
      error_code = put == 0 ? EIO : errno;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Makes the disk hold size bytes for fd's file before it is rewritten; 0, or
// the error that says there is no room (the file keeps its old length then).
// A file system that cannot reserve is written without a reservation.
int Reserve(int fd, std::size_t size) {
  if (size == 0) return 0;
  struct stat before {};
  if (::fstat(fd, &before) != 0) return errno;
  const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  if (reserved == 0 || reserved == EOPNOTSUPP || reserved == ENOSYS || reserved == EINVAL) return 0;
  // A reservation that failed half-way may have made the file longer; the
  // reservation's error is the one told, whatever the cut gives.
  if (::ftruncate(fd, before.st_size) != 0) return reserved;
  return reserved;
}

}  // namespace

void SafeOutputFile::RemoveTemporaryFilesNow() noexcept {
  for (TemporarySlot& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.path);
  }
}

SafeOutputFile::~SafeOutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
  Unregister(slot_);
}

bool SafeOutputFile::Open(const std::string& path, FileError& error) {
  path_ = path;
  target_ = path;
  bool replaces_file = false;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return Fail(FileOperation::kCreate, EISDIR, error);
    if (!S_ISREG(existing.st_mode)) {
      // A pipe, terminal or device (/dev/stdout, a FIFO) is written into as it
      // is: a file renamed over it would replace the device node itself.
      // The open does not wait: a FIFO without a reader fails (ENXIO) instead
      // of blocking for ever, a serial line does not wait for its carrier.
      // The writes then block as usual.
      fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ < 0) return CannotCreate(error);
      const int flags = ::fcntl(fd_, F_GETFL);
      if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return CannotCreate(error);
      mode_ = Mode::kDirect;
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
    // A file with several names keeps them all: a new file renamed over one
    // name would part it from the others.
    if (existing.st_nlink > 1) mode_ = Mode::kInPlace;
  } else if (errno == ENOENT) {
    // A dangling link: its target is made, as cp makes it.
    if (std::string end = DanglingLinkEnd(path); !end.empty()) target_ = std::move(end);
  } else {
    return CannotCreate(error);
  }
  folder_ = FolderOf(target_);
  if (mode_ == Mode::kTemporary && !OpenTemporary()) {
    // No new file in this folder, but the file itself may be written: it is
    // rewritten in place, as it always could be.
    if (!(replaces_file && (errno == EACCES || errno == EPERM))) return CannotCreate(error);
    mode_ = Mode::kInPlace;
  }
  if (mode_ == Mode::kInPlace) {
    // Opened now, without truncating, so that a file that cannot be written
    // is refused before its content is made; nothing changes until Commit.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return fd_ >= 0 || CannotCreate(error);
  }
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

bool SafeOutputFile::OpenTemporary() {
#ifdef O_TMPFILE
  // An unnamed file needs /proc to be given its name at the end.
  if (::access("/proc/self/fd", X_OK) == 0) {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    // Only a file system without unnamed files falls back to a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder_ + "/" + RandomName();
    // Known to a signal handler before it exists, so that it is never left.
    slot_ = Register(name);
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = std::move(name);
      return true;
    }
    const int open_error = errno;
    Unregister(slot_);
    errno = open_error;
    if (open_error != EEXIST) return false;
  }
  return false;
}

bool SafeOutputFile::NameTemporary() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder_ + "/" + RandomName();
    slot_ = Register(name);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = std::move(name);
      return true;
    }
    const int link_error = errno;
    Unregister(slot_);
    errno = link_error;
    if (link_error != EEXIST) return false;
  }
  return false;
}

void SafeOutputFile::ForgetTemporaryName() {
  temp_.clear();
  Unregister(slot_);
}

bool SafeOutputFile::Fail(FileOperation operation, int error_code, FileError& error) const {
  error = FileError{path_, error_code, operation};
  return false;
}

bool SafeOutputFile::Write(std::string_view content, FileError& error) {
  if (mode_ == Mode::kInPlace) {
    buffer_.append(content);
    return true;
  }
  int error_code = 0;
  return WriteAll(fd_, content, error_code) || Fail(FileOperation::kWrite, error_code, error);
}

bool SafeOutputFile::Commit(FileError& error) {
  if (mode_ == Mode::kDirect) {
    const bool closed = ::close(fd_) == 0;
    const int close_error = errno;
    fd_ = -1;
    return closed || Fail(FileOperation::kWrite, close_error, error);
  }
  // The first step that fails gives the reason; a later close must not hide it.
  int failure = 0;
  if (mode_ == Mode::kInPlace) {
    // The file is rewritten only now that its whole content is here, and only
    // once the disk has room for all of it: a full disk fails before the first
    // old byte changes.  The new bytes go over the old ones and the file is cut
    // to their length afterwards (cutting it first would give back the room).
    // A failing medium can still leave it half-written, which a folder that
    // takes no new file leaves no way around.
    failure = Reserve(fd_, buffer_.size());
    if (failure == 0) WriteAll(fd_, buffer_, failure);
    if (failure == 0 && ::ftruncate(fd_, static_cast<off_t>(buffer_.size())) != 0) failure = errno;
    if (failure == 0 && ::fsync(fd_) != 0) failure = errno;
    if (::close(fd_) != 0 && failure == 0) failure = errno;
    fd_ = -1;
    buffer_.clear();
    return failure == 0 || Fail(FileOperation::kWrite, failure, error);
  }
  if (::fsync(fd_) != 0) failure = errno;
  // The unnamed file gets its name only now, for the moment of the rename.
  if (failure == 0 && temp_.empty() && !NameTemporary()) failure = errno;
  if (::close(fd_) != 0 && failure == 0) failure = errno;
  fd_ = -1;
  if (failure == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) failure = errno;
  // On a failure the destructor removes the temporary file.
  if (failure != 0) return Fail(FileOperation::kWrite, failure, error);
  ForgetTemporaryName();
  // Make the rename itself durable; a failure here does not undo the write.
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace tarnik
