#include "archive/archive.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "archive/postgres_archive.h"
#include "archive/sqlite_archive.h"
#include "archive/stored_image.h"

namespace tarnik::archive {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsPostgresUri(std::string_view location) {
  return StartsWith(location, "postgresql://") || StartsWith(location, "postgres://");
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
  return OpenSqliteArchive(path, path == DefaultArchivePath());
}

std::string ShownLocation(const std::string& location) {
  if (!IsPostgresUri(location)) return location;
  std::string shown = location;
  const std::size_t authority = shown.find("://") + 3;
  const std::size_t authority_end = std::min(shown.find_first_of("/?", authority), shown.size());
  const std::size_t at = shown.rfind('@', authority_end);
  if (at != std::string::npos && at >= authority) {
    const std::size_t colon = shown.find(':', authority);
    if (colon != std::string::npos && colon < at) shown.replace(colon + 1, at - colon - 1, "***");
  }
  // A password=... among the query parameters.
  const std::size_t query = shown.find('?');
  if (query != std::string::npos) {
    std::size_t start = query + 1;
    while (start < shown.size()) {
      std::size_t end = shown.find('&', start);
      if (end == std::string::npos) end = shown.size();
      if (StartsWith(std::string_view(shown).substr(start), "password=")) {
        shown.replace(start + 9, end - start - 9, "***");
        end = start + 12;
      }
      start = end + 1;
    }
  }
  return shown;
}

}  // namespace tarnik::archive
