/*
 * Carries UTF-8 paths and text across to the wide-character Windows API and back, and turns its
 * error codes into errno values. WidePath does its own conversion through std::filesystem instead
 * of calling Widen. The one state involved is the calling thread's last-error value, which
 * LastErrno reads and passes to ErrnoFromWin32.
 */
#include "decoder/win32_system.h"

#include <windows.h>

#include <cerrno>
#include <filesystem>

namespace tarnik::win32 {

std::wstring Widen(std::string_view utf8) {
  // The conversion call fails for a length of 0, so empty text is answered here.
  if (utf8.empty()) return {};
  // Called without a buffer, it returns the units needed; the explicit length leaves out a
  // terminator. The two bytes of "Я" give 1.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

std::wstring WidePath(const std::string& path) {
  // Through std::filesystem from UTF-8: the narrow std::string constructor
  // would take the bytes in the ANSI code page and garble Cyrillic names.
  const std::filesystem::path wide(std::u8string(path.begin(), path.end()));
  std::wstring text = wide.native();
  // The prefix starts at 248 characters (260 - 12), the limit for folder names. Relative paths
  // cannot take it, and those beginning with two backslashes stay as they are.
  if (text.size() >= MAX_PATH - 12 && wide.is_absolute() && text.rfind(L"\\\\", 0) != 0) {
    // Windows does not parse a prefixed path, so dots and forward slashes must be resolved
    // beforehand.
    std::wstring prefixed = L"\\\\?\\" + wide.lexically_normal().make_preferred().native();
    return prefixed;
  }
  return text;
}

int ErrnoFromWin32(unsigned long code) {
  switch (code) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    // SafeOutputFile::Open rewrites an existing file in place on EACCES, so a code added here also
    // triggers that.
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
    case ERROR_PIPE_BUSY:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT:
      return ETIMEDOUT;
    case ERROR_OPERATION_ABORTED:
      return ECANCELED;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    default:
      return EIO;
  }
}

// Call it directly after the failed call, before another one replaces the code.
int LastErrno() { return ErrnoFromWin32(GetLastError()); }

}  // namespace tarnik::win32
