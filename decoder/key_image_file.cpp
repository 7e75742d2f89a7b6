#include "decoder/key_image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "decoder/safe_output_file.h"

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

bool LoadKeyImageFile(const std::string& path, KeyImage& target) {
  FileError ignored;
  return LoadKeyImageFile(path, target, ignored);
}

bool LoadKeyImageFile(const std::string& path, KeyImage& target, FileError& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = FileError{path, errno, FileOperation::kRead};
    return false;
  }
  // Positions after the end of a short file read as the end-of-file mark,
  // whose low 8 bits are 0xFF.  Bytes past 65535 are never read.
  KeyImage::Bytes bytes;
  bytes.fill(0xFF);
  const long got = ReadUpTo(fd, bytes.data(), bytes.size());
  const int read_error = errno;
  ::close(fd);
  // A read error (a folder, a failing medium) counts as a file that cannot be
  // read: the target keeps its old bytes rather than a half-read image.
  if (got < 0) {
    error = FileError{path, read_error, FileOperation::kRead};
    return false;
  }
  target.ReplaceAll(bytes);
  return true;
}

bool SaveKeyImageFile(const std::string& path, const KeyImage& source) {
  FileError ignored;
  return SaveKeyImageFile(path, source, ignored);
}

bool SaveKeyImageFile(const std::string& path, const KeyImage& source, FileError& error) {
  const auto& bytes = source.AllBytes();
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  SafeOutputFile file;
  return file.Open(path, error) && file.Write(content, error) && file.Commit(error);
}

}  // namespace tarnik
