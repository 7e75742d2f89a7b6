/*
 * KeepImage: a key image that was read but could not be written where it was
 * asked for, kept in a new file of its own so that the reading is not lost:
 * "STEM-kept-XXXXXX.512" beside target, or in the temporary folder when that
 * fails, one file per system (posix_kept_image.cpp, win32_kept_image.cpp).
 * On POSIX the file gets the permissions of the file permissions_of, or
 * those a new file would get when there is none ("").
 *
 * Returns the new file's path, or "" when neither place took it.  Main thread.
 */
#pragma once

#include <string>
#include <string_view>

namespace tarnik::cli {

std::string KeepImage(const std::string& target, std::string_view content,
                      const std::string& permissions_of);

}  // namespace tarnik::cli
