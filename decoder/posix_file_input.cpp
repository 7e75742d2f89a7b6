// Key image input on POSIX systems: a regular file read whole with read(2),
// a stream (a pipe, a FIFO, standard input) waited for with poll(2).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <string>

#include "decoder/key_image_file.h"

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

}  // namespace

bool LoadKeyImageFile(const std::string& path, KeyImage& target, FileError& error,
                      std::uint64_t& length) {
  // Only a regular file is a key image file.  A FIFO without a writer, a
  // silent terminal or a device would block the read (or the open) for ever,
  // so they are refused before they are opened; the open itself does not wait
  // (O_NONBLOCK) and its file is looked at again, in case the path changed.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    error = FileError{path, errno, FileOperation::kRead};
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error =
        FileError{path, S_ISDIR(info.st_mode) ? EISDIR : kNotARegularFile, FileOperation::kRead};
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = FileError{path, errno, FileOperation::kRead};
    return false;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = FileError{path, kNotARegularFile, FileOperation::kRead};
    return false;
  }
  // Positions after the end of a short file read as the end-of-file mark,
  // whose low 8 bits are 0xFF.  Bytes past 65535 are never read.
  KeyImage::Bytes bytes;
  bytes.fill(0xFF);
  const long got = ReadUpTo(fd, bytes.data(), bytes.size());
  const int read_error = errno;
  ::close(fd);
  // A read error (a failing medium) counts as a file that cannot be read: the
  // target keeps its old bytes rather than a half-read image.
  if (got < 0) {
    error = FileError{path, read_error, FileOperation::kRead};
    return false;
  }
  target.ReplaceAll(bytes);
  length = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool LoadKeyImageStream(int fd, const std::string& name, StreamWaits waits, KeyImage& target,
                        FileError& error, std::uint64_t& length) {
  // One byte more than an image tells a stream that goes on after it.
  std::array<std::uint8_t, KeyImage::kSize + 1> bytes;
  bytes.fill(0xFF);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t done = 0;
  int failure = 0;
  // Waiting comes before reading: a FIFO that no writer has opened yet reads
  // as its end, but a writer may still come within the time allowed.
  while (done < bytes.size()) {
    pollfd ready{fd, POLLIN, 0};
    const std::chrono::milliseconds wait = done == 0 ? waits.first_byte : waits.between_bytes;
    const int polled = ::poll(
        &ready, 1, wait < std::chrono::milliseconds(0) ? -1 : static_cast<int>(wait.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) {
      failure = errno;
      break;
    }
    if (polled == 0) {
      failure = ETIMEDOUT;
      break;
    }
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) break;  // the end of the stream
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    failure = errno;
    break;
  }
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags);
  if (failure != 0) {
    error = FileError{name, failure, FileOperation::kRead};
    return false;
  }
  target.ReplaceAll(std::span<const std::uint8_t, KeyImage::kSize>(bytes.data(), KeyImage::kSize));
  length = done;
  return true;
}

}  // namespace tarnik
