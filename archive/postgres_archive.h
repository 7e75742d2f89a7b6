/*
 * The PostgreSQL backend of Archive, on libpq.  The connection URI is passed
 * to libpq whole, so that its own conventions hold the password and TLS
 * (~/.pgpass, PGPASSFILE, a service file, sslmode); this program never
 * reads, stores or shows a password.  Every statement takes its values as
 * parameters.  The schema version is kept in the table tarnik_schema; the
 * schema is made and upgraded under an advisory lock, so that two programs
 * opening a new database at once make it once.  A transaction that the
 * server ends for a deadlock or a serialisation failure is run again.
 * Thread rules: those of Archive.
 */
#pragma once

#include <memory>
#include <string>

#include "archive/archive.h"

namespace tarnik::archive {

Result<std::unique_ptr<Archive>> OpenPostgresArchive(const std::string& uri);

}  // namespace tarnik::archive
