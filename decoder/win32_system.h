/*
 * What the Windows files of every layer share: UTF-8 to UTF-16 and back (the
 * core keeps UTF-8; the system's wide calls take UTF-16), a path as the
 * system's wide calls want it, and the errno value that stands for a Win32
 * error code, so that FileError, SystemReason and the messages made from them
 * stay the same on both systems.  Windows builds only.  No state; any thread.
 */
#pragma once

#include <string>
#include <string_view>

namespace tarnik::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// path (UTF-8, '/' or '\\' between its parts) as a wide path; a long absolute
// path gets the \\?\ prefix, so that no name length limit of 260 applies.
std::wstring WidePath(const std::string& path);

// The errno value for GetLastError's code; EIO for one without a match.
int ErrnoFromWin32(unsigned long code);

// ErrnoFromWin32(GetLastError()).
int LastErrno();

}  // namespace tarnik::win32
