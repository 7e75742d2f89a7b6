// OpenPostgresArchive on Linux: the PostgreSQL module (postgres_module.h)
// from the programs' module folder, found from the running program's place
// (bin/ and the folder keep their relative places in the build and in every
// installation prefix).
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "archive/postgres_archive.h"
#include "archive/postgres_module.h"
#include "archive/stored_image.h"

namespace tarnik::archive {

namespace {

// The module's path relative to the program's folder (from CMake).
constexpr const char* kModuleFromProgram = TARNIK_POSTGRES_MODULE_FROM_PROGRAM;

using Entry = decltype(&tarnik_archive_postgres_open);

// The module's entry point, or nothing with why.
Entry LoadEntry(std::string& why) {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
    why = std::string("the program's own path is not known (/proc/self/exe: ") +
          (length < 0 ? std::strerror(errno) : "too long") + ")";
    return nullptr;
  }
  path.resize(static_cast<std::size_t>(length));
  path = path.substr(0, path.rfind('/') + 1) + kModuleFromProgram;
  // Never closed: the archives it makes live on in the caller.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    why = "the PostgreSQL module cannot be loaded (" +
          std::string(reason != nullptr ? reason : path) + ")";
    return nullptr;
  }
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, "tarnik_archive_postgres_open"));
  if (entry == nullptr) why = "the PostgreSQL module " + path + " has no entry point";
  return entry;
}

}  // namespace

Result<std::unique_ptr<Archive>> OpenPostgresArchive(const std::string& uri) {
  std::string why;
  Entry entry = LoadEntry(why);
  Result<std::unique_ptr<Archive>> opened =
      MakeError(ArchiveErrorCode::kCannotOpen, ShownLocation(uri), why);
  if (entry != nullptr && !entry(TARNIK_VERSION, uri, opened)) {
    return MakeError(ArchiveErrorCode::kCannotOpen, ShownLocation(uri),
                     "the PostgreSQL module is not the one of this program (" TARNIK_VERSION ")");
  }
  return opened;
}

}  // namespace tarnik::archive
