/*
 * ShownPath: a file name as the tools print it in a line of output or in a
 * message, so that a name with a line break or a terminal escape stays on its
 * line and shows what it holds.
 *
 * A pure function; any thread.
 */
#pragma once

#include <string>
#include <string_view>

namespace tarnik::cli {

// path with control characters as \n, \t, \r or \xHH and a backslash as \\.
std::string ShownPath(std::string_view path);

}  // namespace tarnik::cli
