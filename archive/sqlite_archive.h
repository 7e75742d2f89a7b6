/*
 * The SQLite backend of Archive: one file, WAL journal, a busy time-out so
 * that writers from several processes wait for each other, every change in
 * one immediate transaction (taken before the first read, so that a waiting
 * writer never has to give up a snapshot).  The file's application_id and
 * user_version tell an archive and its schema version apart from any other
 * SQLite file.  Thread rules: those of Archive.
 */
#pragma once

#include <memory>
#include <string>

#include "archive/archive.h"

namespace tarnik::archive {

// Opens or makes the archive file at path; make_folder also makes the
// folders above it (the default location).
Result<std::unique_ptr<Archive>> OpenSqliteArchive(const std::string& path, bool make_folder);

}  // namespace tarnik::archive
