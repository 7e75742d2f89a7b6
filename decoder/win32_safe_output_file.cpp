// SafeOutputFile on Windows.  The new content goes to a temporary file made
// with CREATE_NEW beside the target (".tarnik-XXXXXX"), is flushed with
// FlushFileBuffers and then put in place by ReplaceFileW, which keeps the
// replaced file's attributes and security, or by MoveFileExW with
// MOVEFILE_WRITE_THROUGH for a new file; both take absolute paths, so the
// current folder cannot change under them.  The handles live in C runtime
// descriptors (fd_, from _open_osfhandle), as the header's POSIX files do.
// What stands at the path decides as on POSIX: a folder is refused (EISDIR),
// a read-only file is refused (EACCES), a file with several hard links and a
// file in a folder that takes no new file are rewritten in place at Commit,
// a device or pipe (NUL, CON, \\.\pipe\...) is written into directly.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "decoder/safe_output_file.h"
#include "decoder/win32_system.h"

namespace tarnik {

namespace {

using win32::LastErrno;
using win32::WidePath;

std::string FolderOf(const std::string& path) {
  const auto separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return ".";
  if (separator == 0 || (separator == 2 && path[1] == ':')) return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

std::string Absolute(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(
      std::filesystem::path(std::u8string(path.begin(), path.end())), ignored);
  const std::u8string text = absolute.u8string();
  return absolute.empty() ? path : std::string(text.begin(), text.end());
}

// The named temporary files of the process, for RemoveTemporaryFilesNow
// (called from the console's control handler, on a thread of its own).  A
// slot is claimed (1) while its path is copied in and armed (2) once the path
// is complete; the handler only reads armed slots.
constexpr std::size_t kSlots = 32;
constexpr std::size_t kSlotPath = 1024;
struct TemporarySlot {
  std::atomic<int> state{0};
  wchar_t path[kSlotPath];
};
TemporarySlot g_slots[kSlots];

int Register(const std::wstring& path) {
  if (path.size() >= kSlotPath) return -1;
  for (std::size_t k = 0; k < kSlots; ++k) {
    int expected = 0;
    if (!g_slots[k].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(g_slots[k].path, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    g_slots[k].state.store(2, std::memory_order_release);
    return static_cast<int>(k);
  }
  return -1;
}

void Unregister(int& slot) {
  if (slot >= 0) g_slots[static_cast<std::size_t>(slot)].state.store(0, std::memory_order_release);
  slot = -1;
}

std::string RandomName() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<unsigned> counter{0};
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  unsigned long long mix = static_cast<unsigned long long>(now.QuadPart) * 0x9E3779B97F4A7C15ULL ^
                           (static_cast<unsigned long long>(GetCurrentProcessId()) << 20U) ^
                           counter++ * 40503ULL;
  std::string name = ".tarnik-";
  for (int k = 0; k < 6; ++k) {
    name += kLetters[mix % (sizeof kLetters - 1)];
    mix /= sizeof kLetters - 1;
  }
  return name;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A CRT descriptor that owns handle, or -1 (the handle then closed).
int Adopt(HANDLE handle) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

bool WriteAll(HANDLE handle, std::string_view content, int& error_code) {
  std::size_t done = 0;
  while (done < content.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1U << 24));
    DWORD put = 0;
    if (!WriteFile(handle, content.data() + done, chunk, &put, nullptr) || put == 0) {
      error_code = put == 0 && GetLastError() == ERROR_SUCCESS ? EIO : LastErrno();
      return false;
    }
    done += put;
  }
  return true;
}

}  // namespace

void SafeOutputFile::RemoveTemporaryFilesNow() noexcept {
  for (TemporarySlot& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) == 2) DeleteFileW(slot.path);
  }
}

SafeOutputFile::~SafeOutputFile() {
  if (fd_ >= 0) _close(fd_);
  if (!temp_.empty()) DeleteFileW(WidePath(temp_).c_str());
  Unregister(slot_);
}

bool SafeOutputFile::Open(const std::string& path, FileError& error) {
  path_ = path;
  target_ = Absolute(path);
  const std::wstring wide = WidePath(target_);
  bool replaces_file = false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Fail(FileOperation::kCreate, EISDIR, error);
    }
    // The replace would go through a read-only file, where writing it would
    // not: it stays.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return Fail(FileOperation::kCreate, EACCES, error);
    }
    // Opened for writing, without truncating, to learn what it is and that
    // this user may write it.
    HANDLE existing = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE) return Fail(FileOperation::kCreate, LastErrno(), error);
    if (GetFileType(existing) != FILE_TYPE_DISK) {
      // A device or pipe is written into as it is.
      fd_ = Adopt(existing);
      mode_ = Mode::kDirect;
      return fd_ >= 0 || Fail(FileOperation::kCreate, EBADF, error);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool linked =
        GetFileInformationByHandle(existing, &information) && information.nNumberOfLinks > 1;
    replaces_file = true;
    if (linked) {
      // A file with several names keeps them all: it is rewritten in place.
      fd_ = Adopt(existing);
      mode_ = Mode::kInPlace;
      return fd_ >= 0 || Fail(FileOperation::kCreate, EBADF, error);
    }
    CloseHandle(existing);
  } else if (const DWORD code = GetLastError(); code != ERROR_FILE_NOT_FOUND) {
    return Fail(FileOperation::kCreate, win32::ErrnoFromWin32(code), error);
  }
  folder_ = FolderOf(target_);
  if (!OpenTemporary()) {
    const int failure = errno;
    // No new file in this folder, but the file itself may be written.
    if (!(replaces_file && failure == EACCES)) return Fail(FileOperation::kCreate, failure, error);
    HANDLE in_place = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in_place == INVALID_HANDLE_VALUE) return Fail(FileOperation::kCreate, LastErrno(), error);
    fd_ = Adopt(in_place);
    mode_ = Mode::kInPlace;
    return fd_ >= 0 || Fail(FileOperation::kCreate, EBADF, error);
  }
  return true;
}

bool SafeOutputFile::OpenTemporary() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder_ + "\\" + RandomName();
    const std::wstring wide = WidePath(name);
    // Known to the control handler before it exists, so that it is never left.
    slot_ = Register(wide);
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      fd_ = Adopt(handle);
      if (fd_ < 0) {
        DeleteFileW(wide.c_str());
        Unregister(slot_);
        errno = EMFILE;
        return false;
      }
      temp_ = std::move(name);
      return true;
    }
    const DWORD code = GetLastError();
    Unregister(slot_);
    errno = win32::ErrnoFromWin32(code);
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// Unnamed temporary files are a Linux feature; here the temporary has its name from the start.
bool SafeOutputFile::NameTemporary() { return !temp_.empty(); }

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
  return WriteAll(HandleOf(fd_), content, error_code) ||
         Fail(FileOperation::kWrite, error_code, error);
}

bool SafeOutputFile::Commit(FileError& error) {
  if (mode_ == Mode::kDirect) {
    const bool closed = _close(fd_) == 0;
    fd_ = -1;
    return closed || Fail(FileOperation::kWrite, EIO, error);
  }
  int failure = 0;
  if (mode_ == Mode::kInPlace) {
    // The file is rewritten only now that its whole content is here; the new
    // bytes go over the old ones and the file is cut to their length after.
    const HANDLE handle = HandleOf(fd_);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) failure = LastErrno();
    if (failure == 0) WriteAll(handle, buffer_, failure);
    if (failure == 0 && !SetEndOfFile(handle)) failure = LastErrno();
    if (failure == 0 && !FlushFileBuffers(handle)) failure = LastErrno();
    if (_close(fd_) != 0 && failure == 0) failure = EIO;
    fd_ = -1;
    buffer_.clear();
    return failure == 0 || Fail(FileOperation::kWrite, failure, error);
  }
  if (!FlushFileBuffers(HandleOf(fd_))) failure = LastErrno();
  if (_close(fd_) != 0 && failure == 0) failure = EIO;
  fd_ = -1;
  if (failure == 0) {
    const std::wstring target = WidePath(target_);
    const std::wstring temporary = WidePath(temp_);
    // ReplaceFileW keeps what the old file had (attributes, security); a
    // target that is not there (a new file, or one removed meanwhile) is moved
    // into place.  MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
    const bool replaced = ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
    if (!replaced && !MoveFileExW(temporary.c_str(), target.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      failure = LastErrno();
    }
  }
  // On a failure the destructor removes the temporary file.
  if (failure != 0) return Fail(FileOperation::kWrite, failure, error);
  ForgetTemporaryName();
  return true;
}

}  // namespace tarnik
