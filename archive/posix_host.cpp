// What the archive asks of a POSIX system: who adds a reading (the user's
// login name and the host name) and the local time's offset from UTC.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "archive/archive.h"
#include "archive/reading_time.h"

namespace tarnik::archive {

std::string UserAndHost() {
  std::string user;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr)
    user = entry->pw_name;
  if (user.empty()) {
    const char* from_environment = std::getenv("USER");
    user = from_environment != nullptr ? from_environment : std::to_string(::geteuid());
  }
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return user + "@" + (host[0] != '\0' ? host : "localhost");
}

ReadingTime LocalTime(std::int64_t utc_seconds) {
  const auto t = static_cast<std::time_t>(utc_seconds);
  std::tm local{};
  localtime_r(&t, &local);
  return {utc_seconds, static_cast<std::int32_t>(local.tm_gmtoff)};
}

}  // namespace tarnik::archive
