/*
 * The command line's words for the archive layer's errors: one line per
 * ArchiveError (after "tarnik-key archive: " or "tarnik-key read: ") and
 * the exit status of each kind, shared by tarnik-key archive and
 * tarnik-key read --archive.  Pure functions; any thread.
 */
#pragma once

#include <string>

#include "archive/archive_error.h"

namespace tarnik::cli {

// Exit statuses of tarnik-key archive (0, 1 and 2 as every command).
enum ArchiveExit : int {
  kArchiveExitOk = 0,
  kArchiveExitBadImage = 1,            // add: a file could not be read or is not a key image
  kArchiveExitCannotOpen = 3,          // no such folder, not an archive, newer, not a location
  kArchiveExitServer = 4,              // the server cannot be reached or refused the login
  kArchiveExitNotWritten = 5,          // read-only, or no room on the disk: nothing changed
  kArchiveExitNotFound = 6,            // no such reading or limiter, or an ambiguous prefix
  kArchiveExitCorrupt = 7,             // a stored image does not match its SHA-256
  kArchiveExitOutput = 8,              // get: the image file could not be written
  kArchiveExitFailed = 9,              // any other failure of the database
  kArchiveExitDifferentLimiters = 10,  // diff: two limiters, without --any-limiter
};

// "ARCHIVE: the archive is read-only (Read-only file system); nothing was changed" ...
std::string ArchiveErrorText(const archive::ArchiveError& error);

// The exit status for error (kExitUsage for a malformed fingerprint).
int ArchiveExitStatus(const archive::ArchiveError& error);

}  // namespace tarnik::cli
