/*
 * Copies a name byte by byte and escapes control bytes; doubling the backslash keeps a real line
 * break distinct from a typed \n.
 */
#include "tools/common/shown_path.h"

#include <cstdio>

namespace tarnik::cli {

std::string ShownPath(std::string_view path) {
  std::string shown;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        shown += "\\n";
        break;
      case '\t':
        shown += "\\t";
        break;
      case '\r':
        shown += "\\r";
        break;
      case '\\':
        shown += "\\\\";
        break;
      default:
        // An escape byte 0x1B becomes \x1b; bytes from 0x80 up pass unchanged, keeping UTF-8
        // intact.
        if (byte < 0x20 || byte == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
          shown += escaped;
        } else {
          shown += c;
        }
    }
  }
  return shown;
}

}  // namespace tarnik::cli
