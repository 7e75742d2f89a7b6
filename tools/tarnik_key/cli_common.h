/*
 * Shared helpers of the tarnik-key commands: the report options that decode and
 * export both accept (--separator, --date, --crane, --signature), loading and
 * decoding one key image file into both report tables without a window, and
 * writing an output file safely.
 *
 * Everything runs on the calling thread.  The only state kept between calls
 * is the separator that LocaleDecimalSeparator reads once; it switches the
 * process locale briefly, so call it (or DefaultReportOptions) before other
 * threads start.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/key_image.h"
#include "decoder/report_table.h"
#include "decoder/report_tables.h"
#include "decoder/safe_output_file.h"

namespace tarnik::cli {

// The texts that a window user would set in Report N1 and in the display options.
struct ReportOptions {
  std::string separator;                      // decimal separator of rows 14, 15, 25
  std::string date;                           // row 35, "YYYY-MM-DD"
  std::string crane = kDefaultCrane;          // row 1
  std::string signature = kDefaultSignature;  // row 34
};

// The defaults: the locale's decimal separator and today's local date.
ReportOptions DefaultReportOptions();

// The decimal separator of the user's locale, read once: setlocale(LC_ALL, ""),
// the locale's radix character (converted to UTF-8 when the locale's character
// set is not UTF-8; "," when there is none), then back to the "C" locale.
std::string LocaleDecimalSeparator();

// Today's local date as "YYYY-MM-DD".
std::string TodayIsoDate();

// True for "YYYY-MM-DD" naming a real calendar day (years 1000..9999).
bool IsValidIsoDate(std::string_view text);

enum class OptionParse {
  NotMine,   // args[i] is not one of the report options; i unchanged
  Consumed,  // the option (and its value) was taken; i points past it
  Error,     // malformed (missing value, bad date); error says why
};

// Tries args[i] as "--separator S", "--date YYYY-MM-DD", "--crane TEXT",
// "--signature TEXT" (also the "--name=value" form).
OptionParse ParseReportOption(const std::vector<std::string>& args, std::size_t& i,
                              ReportOptions& options, std::string& error);

enum class ArgsParse {
  Done,   // every argument taken; paths holds the files in their order
  Help,   // "-h" or "--help" came before any error; print the help and stop
  Error,  // bad usage; error says why
};

// Called for each of a command's own value options, in command-line order,
// with the option's name and value; false with error rejects the value.
using CommandOptionHandler =
    std::function<bool(const std::string& name, const std::string& value, std::string& error)>;

// The argument loop of decode and export.  Walks args in order: a word not
// starting with '-' (or "-" itself, or anything after "--") is a path; "-h" and
// "--help" stop with Help; the report options go to ParseReportOption; any
// name in value_options takes a value ("NAME VALUE", or "--NAME=VALUE" for
// long names) and is handed to handle; anything else is an unknown option.
// Parsing stops at the first error, so an error before "--help" wins over it.
ArgsParse ParseCommandArgs(const std::vector<std::string>& args,
                           std::initializer_list<std::string_view> value_options,
                           ReportOptions& options, std::vector<std::string>& paths,
                           const CommandOptionHandler& handle, std::string& error);

// Help lines for the four options, each ending in '\n', for a command's --help.
extern const char* const kReportOptionsHelp;

// Both tables of one decoded image.
struct DecodedReports {
  ReportTable report_one{kReportOneColumns};
  ReportTable report_two{kReportTwoColumns};
};

// Loads path as the window's file open does (a shorter file filled with 0xFF,
// a longer one cut to 65536 bytes), sets up the tables with the options' crane,
// signature and date, and runs the whole decoding with a window-less view.
// False with a message naming the file when it cannot be opened or its image
// fails the signature test (the tables are then as freshly created).
bool LoadAndDecode(const std::string& path, const ReportOptions& options, DecodedReports& reports,
                   std::string& error);

// Loads path as LoadAndDecode does; false with a message naming the file
// when it cannot be opened.
bool LoadImageFile(const std::string& path, KeyImage& image, std::string& error);

// The message for an image that the decoding rejected with decode_message:
// the file, the decoder's own text and the signature bytes found.
std::string RejectionMessage(const std::string& path, const KeyImage& image,
                             const std::string& decode_message);

// The output files of the commands: the old file or the complete new one.
using tarnik::SafeOutputFile;

// Writes content to path through SafeOutputFile; false with a message naming
// the file when any step fails (no partial file is left).
bool WriteFileSafely(const std::string& path, std::string_view content, std::string& error);

}  // namespace tarnik::cli
