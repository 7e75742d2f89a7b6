/*
 * The PostgreSQL backend as a module of its own: on Linux,
 * tarnik-archive-postgres.so beside tarnik-key's PDF module, loaded with
 * dlopen by OpenPostgresArchive only when a postgresql:// archive is opened,
 * so that a program that uses the SQLite archive, or none, starts without
 * libpq and the twenty libraries it brings (Kerberos, LDAP, GnuTLS...).
 * The module's one entry point makes the archive; the Archive it gives is
 * used as any other and never outlives the process's use of the module,
 * which is never unloaded.  Internal to archive/.
 */
#pragma once

#include <memory>
#include <string>

#include "archive/archive.h"

// The module's entry point: OpenPostgresArchive(uri) into opened when
// version is the program's own (TARNIK_VERSION), else false and nothing done.
extern "C" bool tarnik_archive_postgres_open(
    const char* version, const std::string& uri,
    tarnik::archive::Result<std::unique_ptr<tarnik::archive::Archive>>& opened);
