#include "decoder/key_image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

namespace tarnik {

namespace {

// Reads up to size bytes; returns the count read, or -1 on a read error.
long ReadUpTo(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, data + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool LoadKeyImageFile(const std::string& path, KeyImage& target) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Positions after the end of a short file read as the end-of-file mark,
  // whose low 8 bits are 0xFF.  Bytes past 65535 are never read.
  KeyImage::Bytes bytes;
  bytes.fill(0xFF);
  const long got = ReadUpTo(fd, bytes.data(), bytes.size());
  ::close(fd);
  // A read error (a folder, a failing medium) counts as a file that cannot be
  // read: the target keeps its old bytes rather than a half-read image.
  if (got < 0) return false;
  target.ReplaceAll(bytes);
  return true;
}

bool SaveKeyImageFile(const std::string& path, const KeyImage& source) {
  static std::atomic<unsigned> counter{0};
  // The rename replaces the target whatever its permissions, where truncating
  // it would not: an existing file must be one this user may write, and not
  // one marked read-only (no write permission at all, which root ignores).
  struct stat existing {};
  const bool replaces = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (replaces && ((existing.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0))
    return false;
  // The temporary file lies in the target's folder so that the rename is a
  // single step on one file system; O_EXCL keeps two saves from sharing it.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  // The new file takes the permissions of the one it replaces.
  bool ok = !replaces || ::fchmod(fd, existing.st_mode & 07777) == 0;
  const auto& bytes = source.AllBytes();
  ok = ok && WriteAll(fd, bytes.data(), bytes.size());
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable; a failure here does not undo the save.
  const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace tarnik
