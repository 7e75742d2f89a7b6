// The archive's backends in a build without SQLite and libpq (the Windows
// build: Debian has neither for mingw-w64).  Every location is refused, so
// that tarnik-key archive and read --archive say so instead of losing a
// reading.
#include "archive/postgres_archive.h"
#include "archive/sqlite_archive.h"
#include "archive/stored_image.h"

namespace tarnik::archive {

Result<std::unique_ptr<Archive>> OpenSqliteArchive(const std::string& path, bool) {
  return MakeError(ArchiveErrorCode::kCannotOpen, path,
                   "this build of the program has no archive (built without SQLite)");
}

Result<std::unique_ptr<Archive>> OpenPostgresArchive(const std::string& uri) {
  return MakeError(ArchiveErrorCode::kCannotOpen, ShownLocation(uri),
                   "this build of the program has no archive (built without libpq)");
}

}  // namespace tarnik::archive
