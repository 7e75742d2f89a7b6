// Key image input on Windows: a regular file opened with CreateFileW from its
// UTF-8 name and read with ReadFile, always as bytes (the C runtime's text
// mode would end the image at a 0x1A byte and drop the CR of each CR LF,
// with success); a stream (a pipe, standard input) read from its handle,
// waited for by looking at the pipe, since Windows has no poll on pipes.
#include <io.h>
#include <windows.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <thread>

#include "decoder/key_image_file.h"
#include "decoder/win32_system.h"

namespace tarnik {

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Reads up to size bytes; the count read, or -1 with the errno value set.
long ReadUpTo(HANDLE handle, std::uint8_t* data, std::size_t size, int& failure) {
  std::size_t done = 0;
  while (done < size) {
    DWORD got = 0;
    if (!ReadFile(handle, data + done, static_cast<DWORD>(size - done), &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) break;
      failure = win32::LastErrno();
      return -1;
    }
    if (got == 0) break;  // end of file
    done += got;
  }
  return static_cast<long>(done);
}

}  // namespace

bool LoadKeyImageFile(const std::string& path, KeyImage& target, FileError& error,
                      std::uint64_t& length) {
  const std::wstring wide = win32::WidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = FileError{path, win32::LastErrno(), FileOperation::kRead};
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = FileError{path, EISDIR, FileOperation::kRead};
    return false;
  }
  // Others may go on reading, writing or renaming it while it is read.
  const Handle file(CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    error = FileError{path, win32::LastErrno(), FileOperation::kRead};
    return false;
  }
  // Only a file on a disk is a key image file: a device (NUL, CON, COM1) or a
  // pipe could block the read for ever.
  LARGE_INTEGER size{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size)) {
    error = FileError{path, kNotARegularFile, FileOperation::kRead};
    return false;
  }
  // Positions after the end of a short file read as the end-of-file mark,
  // whose low 8 bits are 0xFF.  Bytes past 65535 are never read.
  KeyImage::Bytes bytes;
  bytes.fill(0xFF);
  int failure = 0;
  if (ReadUpTo(file.get(), bytes.data(), bytes.size(), failure) < 0) {
    error = FileError{path, failure, FileOperation::kRead};
    return false;
  }
  target.ReplaceAll(bytes);
  length = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

bool LoadKeyImageStream(int fd, const std::string& name, StreamWaits waits, KeyImage& target,
                        FileError& error, std::uint64_t& length) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    error = FileError{name, EBADF, FileOperation::kRead};
    return false;
  }
  // One byte more than an image tells a stream that goes on after it.
  std::array<std::uint8_t, KeyImage::kSize + 1> bytes;
  bytes.fill(0xFF);
  std::size_t done = 0;
  int failure = 0;
  const bool pipe = GetFileType(handle) == FILE_TYPE_PIPE;
  auto waited_since = std::chrono::steady_clock::now();
  while (done < bytes.size()) {
    if (pipe) {
      // A read of a pipe blocks until a writer writes: it is made only once
      // the pipe holds bytes, or has lost its writer.  Between looks the
      // thread sleeps a little (a pipe cannot be waited for).
      DWORD available = 0;
      if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) break;  // the writer is gone: the end
        failure = win32::LastErrno();
        break;
      }
      if (available == 0) {
        const std::chrono::milliseconds wait = done == 0 ? waits.first_byte : waits.between_bytes;
        if (wait >= std::chrono::milliseconds(0) &&
            std::chrono::steady_clock::now() - waited_since >= wait) {
          failure = ETIMEDOUT;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
    }
    DWORD got = 0;
    if (!ReadFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got,
                  nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) break;
      failure = win32::LastErrno();
      break;
    }
    if (got == 0) break;  // the end of the stream
    done += got;
    waited_since = std::chrono::steady_clock::now();
  }
  if (failure != 0) {
    error = FileError{name, failure, FileOperation::kRead};
    return false;
  }
  target.ReplaceAll(std::span<const std::uint8_t, KeyImage::kSize>(bytes.data(), KeyImage::kSize));
  length = done;
  return true;
}

}  // namespace tarnik
