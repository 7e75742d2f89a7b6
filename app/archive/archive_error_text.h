/*
 * The window's reason for a failure of the archive, in Russian, made from
 * the ArchiveError the archive layer reports: what failed and where (the
 * archive's path, or its URI without a password), with the reason of a
 * failed system call (FileErrorReason) or the backend's own text.
 *
 * Pure function; any thread.
 */
#pragma once

#include <QString>

#include "archive/archive_error.h"

namespace tarnik::app {

// A clause without a full stop, to stand after a colon.
QString ArchiveErrorReason(const archive::ArchiveError& error);

}  // namespace tarnik::app
