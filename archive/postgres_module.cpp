// The entry point of the PostgreSQL module (see postgres_module.h).
#include "archive/postgres_module.h"

#include <cstring>

#include "archive/postgres_archive.h"

extern "C" bool tarnik_archive_postgres_open(
    const char* version, const std::string& uri,
    tarnik::archive::Result<std::unique_ptr<tarnik::archive::Archive>>& opened) {
  if (version == nullptr || std::strcmp(version, TARNIK_VERSION) != 0) return false;
  opened = tarnik::archive::OpenPostgresArchive(uri);
  return true;
}
