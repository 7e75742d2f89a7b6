/*
 * Locations of archives as the backends and the tools take them: which
 * name a PostgreSQL server, and how one is shown (ShownLocation, archive.h).
 * Pure functions; any thread.  Internal to archive/.
 */
#pragma once

#include <string_view>

namespace tarnik::archive {

// A postgresql:// (or postgres://) URI.
bool IsPostgresUri(std::string_view location);

}  // namespace tarnik::archive
