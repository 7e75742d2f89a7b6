/*
 * UTF-8 to UTF-16 and back for the Windows files of the serial layer (device
 * paths, the registry's port names), and the errno value for a Win32 error
 * code of a serial call.  The serial layer uses nothing of the project, so it
 * has these few lines of its own.  Windows builds only; any thread.
 */
#pragma once

#include <string>
#include <string_view>

namespace serial_win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
int ErrnoFromWin32(unsigned long code);

}  // namespace serial_win32
