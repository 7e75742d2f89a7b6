/*
 * Turns what the user gave as the archive's place into an open backend. ChooseLocation settles the
 * text, from the option, the environment or the default path, and OpenArchive picks PostgreSQL or
 * SQLite by its form. Other "://" schemes are refused, and what remains counts as a plain path.
 */
#include "archive/archive.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "archive/location.h"
#include "archive/postgres_archive.h"
#include "archive/sqlite_archive.h"
#include "archive/stored_image.h"

namespace tarnik::archive {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::string DefaultArchivePath() {
  std::string data = Environment("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is not to be used: fall back to ~/.local/share.
  if (data.empty() || data[0] != '/') {
    const std::string home = Environment("HOME");
    // Without HOME the default is relative to the working directory:
    // ./.local/share/tarnik/archive.sqlite.
    data = (home.empty() ? std::string(".") : home) + "/.local/share";
  }
  return data + "/tarnik/archive.sqlite";
}

std::string ChooseLocation(const std::string& option) {
  if (!option.empty()) return option;
  if (std::string from_environment = Environment("TARNIK_ARCHIVE"); !from_environment.empty()) {
    return from_environment;
  }
  return DefaultArchivePath();
}

Result<std::unique_ptr<Archive>> OpenArchive(const std::string& location) {
  if (location.empty()) return MakeError(ArchiveErrorCode::kBadLocation, location, "empty");
  if (IsPostgresUri(location)) return OpenPostgresArchive(location);
  std::string path = location;
  if (StartsWith(location, "sqlite:")) {
    path = location.substr(7);
    // sqlite:///abs/path as well as sqlite:/abs/path and sqlite:relative.
    if (StartsWith(path, "//")) path = path.substr(2);
  } else if (location.find("://") != std::string::npos) {
    return MakeError(ArchiveErrorCode::kBadLocation, ShownLocation(location),
                     "not a path, sqlite:PATH or postgresql://...");
  }
  if (path.empty()) return MakeError(ArchiveErrorCode::kBadLocation, location, "no path");
  // The flag compares paths, so the default path counts as the default even when it was typed out.
  return OpenSqliteArchive(path, path == DefaultArchivePath());
}

}  // namespace tarnik::archive
