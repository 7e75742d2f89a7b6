// What the archive asks of Windows: who adds a reading (the user's name and
// the computer's name) and the local time's offset from UTC.
#include <windows.h>

#include <ctime>
#include <string>

#include "archive/archive.h"
#include "archive/reading_time.h"
#include "decoder/win32_system.h"

namespace tarnik::archive {

std::string UserAndHost() {
  wchar_t user[257];
  DWORD user_size = 257;
  std::string name = GetUserNameW(user, &user_size) && user_size > 1
                         ? win32::Narrow(std::wstring_view(user, user_size - 1))
                         : std::string("user");
  wchar_t host[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD host_size = MAX_COMPUTERNAME_LENGTH + 1;
  const std::string computer = GetComputerNameW(host, &host_size) && host_size > 0
                                   ? win32::Narrow(std::wstring_view(host, host_size))
                                   : std::string("localhost");
  return name + "@" + computer;
}

ReadingTime LocalTime(std::int64_t utc_seconds) {
  const auto t = static_cast<std::time_t>(utc_seconds);
  std::tm local{};
  localtime_s(&local, &t);
  // The local calendar time read as UTC, less the moment: the offset,
  // daylight saving time included (the C runtime's tm has no tm_gmtoff).
  const std::time_t as_utc = _mkgmtime(&local);
  return {utc_seconds, static_cast<std::int32_t>(as_utc - t)};
}

}  // namespace tarnik::archive
