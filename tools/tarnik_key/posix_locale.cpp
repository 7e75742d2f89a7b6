// The user's locale and clock on POSIX systems: the radix character of the
// locale the environment names, and today's local date.
#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <ctime>
#include <string>

#include "decoder/report_tables.h"
#include "tools/tarnik_key/cli_common.h"

namespace tarnik::cli {

namespace {

bool IsUtf8Codeset(const char* codeset) {
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

std::string ToUtf8(const std::string& text, const char* codeset) {
  if (IsUtf8Codeset(codeset) || codeset == nullptr || *codeset == '\0') return text;
  iconv_t cd = ::iconv_open("UTF-8", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string in = text;
  char out[64] = {};
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  char* out_ptr = out;
  std::size_t out_left = sizeof out - 1;
  const std::size_t rc = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  ::iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) return text;
  return std::string(out, static_cast<std::size_t>(out_ptr - out));
}

}  // namespace

std::string LocaleDecimalSeparator() {
  static const std::string separator = [] {
    // The user's locale is switched on only to read its radix character; the
    // process goes back to the "C" locale so that nothing else (number parsing,
    // printf) changes behaviour with the environment.
    std::setlocale(LC_ALL, "");
    const char* radix = ::nl_langinfo(RADIXCHAR);
    std::string text = (radix == nullptr || *radix == '\0') ? std::string(",")
                                                            : ToUtf8(radix, ::nl_langinfo(CODESET));
    std::setlocale(LC_ALL, "C");
    return text;
  }();
  return separator;
}

std::string TodayIsoDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return FormatIsoDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace tarnik::cli
