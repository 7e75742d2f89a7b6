#include "tools/tarnik_key/cli_common.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "decoder/headless_view.h"
#include "decoder/key_header.h"
#include "decoder/key_image.h"
#include "decoder/key_image_file.h"
#include "decoder/update.h"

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

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

const char* const kReportOptionsHelp =
    "  --separator S        decimal separator of the fractional values\n"
    "                       (default: the locale's, from LC_NUMERIC/LANG)\n"
    "  --date YYYY-MM-DD    the date of Report N1's last row (default: today)\n"
    "  --crane TEXT         crane name and number, Report N1 row 1 (default \"0289\")\n"
    "  --signature TEXT     signature, Report N1 row 34 (default \"Сорокин С.С.\")\n";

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

bool IsValidIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  auto number = [&text](std::size_t from, std::size_t count, int& value) {
    value = 0;
    for (std::size_t k = from; k < from + count; ++k) {
      if (text[k] < '0' || text[k] > '9') return false;
      value = value * 10 + (text[k] - '0');
    }
    return true;
  };
  int year = 0;
  int month = 0;
  int day = 0;
  if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day)) return false;
  if (year < 1000 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int days = kDays[month - 1] + ((month == 2 && IsLeapYear(year)) ? 1 : 0);
  return day <= days;
}

ReportOptions DefaultReportOptions() {
  ReportOptions options;
  options.separator = LocaleDecimalSeparator();
  options.date = TodayIsoDate();
  return options;
}

OptionParse ParseReportOption(const std::vector<std::string>& args, std::size_t& i,
                              ReportOptions& options, std::string& error) {
  const std::string& arg = args[i];
  static constexpr const char* kNames[] = {"--separator", "--date", "--crane", "--signature"};
  for (const char* name : kNames) {
    const std::size_t length = std::strlen(name);
    std::string value;
    std::size_t consumed = 0;
    if (arg == name) {
      if (i + 1 >= args.size()) {
        error = std::string("option ") + name + " needs a value";
        return OptionParse::Error;
      }
      value = args[i + 1];
      consumed = 2;
    } else if (arg.size() > length && arg.compare(0, length, name) == 0 && arg[length] == '=') {
      value = arg.substr(length + 1);
      consumed = 1;
    } else {
      continue;
    }
    const std::string_view option(name);
    if (option == "--separator") {
      options.separator = value;
    } else if (option == "--date") {
      if (!IsValidIsoDate(value)) {
        error = "--date wants a calendar date as YYYY-MM-DD, not '" + value + "'";
        return OptionParse::Error;
      }
      options.date = value;
    } else if (option == "--crane") {
      options.crane = value;
    } else {
      options.signature = value;
    }
    i += consumed;
    return OptionParse::Consumed;
  }
  return OptionParse::NotMine;
}

ArgsParse ParseCommandArgs(const std::vector<std::string>& args,
                           std::initializer_list<std::string_view> value_options,
                           ReportOptions& options, std::vector<std::string>& paths,
                           const CommandOptionHandler& handle, std::string& error) {
  bool only_paths = false;
  for (std::size_t i = 0; i < args.size();) {
    const std::string& arg = args[i];
    if (only_paths || arg.empty() || arg[0] != '-' || arg == "-") {
      paths.push_back(arg);
      ++i;
      continue;
    }
    if (arg == "--") {
      only_paths = true;
      ++i;
      continue;
    }
    if (arg == "-h" || arg == "--help") return ArgsParse::Help;
    switch (ParseReportOption(args, i, options, error)) {
      case OptionParse::Consumed:
        continue;
      case OptionParse::Error:
        return ArgsParse::Error;
      case OptionParse::NotMine:
        break;
    }
    std::string name = arg;
    std::string value;
    bool has_value = false;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    bool known = false;
    for (const std::string_view option : value_options) known = known || option == name;
    if (!known) {
      error = "unknown option '" + arg + "' (see --help)";
      return ArgsParse::Error;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        return ArgsParse::Error;
      }
      value = args[i + 1];
      i += 2;
    } else {
      ++i;
    }
    if (!handle(name, value, error)) return ArgsParse::Error;
  }
  return ArgsParse::Done;
}

bool LoadImageFile(const std::string& path, KeyImage& image, std::string& error) {
  FileError failure;
  if (!LoadKeyImageFile(path, image, failure)) {
    error = FileErrorText(failure);
    return false;
  }
  return true;
}

std::string RejectionMessage(const std::string& path, const KeyImage& image,
                             const std::string& decode_message) {
  char found[32];
  const KeyHeader header(image);
  std::snprintf(found, sizeof found, "%02X %02X %02X", header.SignatureFirst(),
                header.SignatureSecond(), header.Version());
  return path + ": " + decode_message + " (not a key image of format 11: bytes 1..3 are " + found +
         ", not AA 55 0B)";
}

bool LoadAndDecode(const std::string& path, const ReportOptions& options, DecodedReports& reports,
                   std::string& error) {
  CreateReportTables(reports.report_one, reports.report_two, options.date);
  reports.report_one.SetValue(kRowCrane, kValueColumn, options.crane);
  reports.report_one.SetValue(kRowSignature, kValueColumn, options.signature);

  KeyImage image;
  if (!LoadImageFile(path, image, error)) return false;
  HeadlessView view;
  DecodeOptions decode;
  decode.decimal_separator = options.separator;
  Update(image, reports.report_one, reports.report_two, view, decode);
  if (!view.Message().empty()) {
    error = RejectionMessage(path, image, view.Message());
    return false;
  }
  return true;
}

bool WriteFileSafely(const std::string& path, std::string_view content, std::string& error) {
  SafeOutputFile file;
  FileError failure;
  if (file.Open(path, failure) && file.Write(content, failure) && file.Commit(failure)) return true;
  error = FileErrorText(failure);
  return false;
}

}  // namespace tarnik::cli
