// A read key image kept in a new file of its own, on POSIX systems.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "tools/tarnik_key/kept_image.h"

namespace tarnik::cli {

// The permissions of the file at path, or those a new file would get (0666
// less the umask) when there is none ("" for standard output).
namespace {

mode_t ModeOfTarget(const std::string& path) {
  struct stat existing {};
  if (!path.empty() && ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    return existing.st_mode & 0777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string KeepImage(const std::string& target, std::string_view content,
                      const std::string& permissions_of) {
  const mode_t mode = ModeOfTarget(permissions_of);
  const std::size_t slash = target.rfind('/');
  std::string folder =
      slash == std::string::npos ? "." : target.substr(0, std::max<std::size_t>(slash, 1));
  std::string stem = slash == std::string::npos ? target : target.substr(slash + 1);
  if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0)
    stem.resize(dot);
  const char* temp = std::getenv("TMPDIR");
  for (const std::string& place :
       {folder, std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp")}) {
    std::string path =
        place + "/" + (stem.empty() ? std::string("key") : stem) + "-kept-XXXXXX.512";
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0) continue;
    // mkstemps makes the file 0600; it gets the permissions the target has
    // or would have had, so that it can be shared as the saved image could.
    static_cast<void>(::fchmod(fd, mode));
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    const bool ok = done == content.size() && ::fsync(fd) == 0;
    if (::close(fd) == 0 && ok) return path;
    ::unlink(path.c_str());
  }
  return {};
}

}  // namespace tarnik::cli
