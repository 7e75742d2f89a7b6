/*
 * Tells PostgreSQL URIs from other locations and masks the password in a copy of the URI for
 * display, first in the login before the host, then among the query parameters.
 */
#include "archive/location.h"

#include <algorithm>
#include <string_view>

#include "archive/archive.h"

namespace tarnik::archive {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool IsPostgresUri(std::string_view location) {
  return StartsWith(location, "postgresql://") || StartsWith(location, "postgres://");
}

std::string ShownLocation(const std::string& location) {
  if (!IsPostgresUri(location)) return location;
  std::string shown = location;
  const std::size_t authority = shown.find("://") + 3;
  const std::size_t authority_end = std::min(shown.find_first_of("/?", authority), shown.size());
  const std::size_t at = shown.rfind('@', authority_end);
  if (at != std::string::npos && at >= authority) {
    const std::size_t colon = shown.find(':', authority);
    if (colon != std::string::npos && colon < at) shown.replace(colon + 1, at - colon - 1, "***");
  }
  // A password=... among the query parameters.
  const std::size_t query = shown.find('?');
  if (query != std::string::npos) {
    std::size_t start = query + 1;
    while (start < shown.size()) {
      std::size_t end = shown.find('&', start);
      if (end == std::string::npos) end = shown.size();
      if (StartsWith(std::string_view(shown).substr(start), "password=")) {
        shown.replace(start + 9, end - start - 9, "***");
        // 9 is the length of "password=" and 12 adds the "***", so end is again at the '&' or the
        // end of the text.
        end = start + 12;
      }
      start = end + 1;
    }
  }
  return shown;
}

}  // namespace tarnik::archive
