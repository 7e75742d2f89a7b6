// The user's locale and clock on Windows: the decimal separator of the
// user's regional settings (GetLocaleInfoEx; the C runtime's locale does not
// follow them), and today's local date.
#include <windows.h>

#include <ctime>
#include <string>

#include "decoder/report_tables.h"
#include "decoder/win32_system.h"
#include "tools/tarnik_key/cli_common.h"

namespace tarnik::cli {

std::string LocaleDecimalSeparator() {
  static const std::string separator = [] {
    wchar_t text[8] = {};
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, text, 8);
    // length counts the closing zero; without a separator "," is used.
    if (length <= 1) return std::string(",");
    return win32::Narrow(std::wstring_view(text, static_cast<std::size_t>(length - 1)));
  }();
  return separator;
}

std::string TodayIsoDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return FormatIsoDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace tarnik::cli
