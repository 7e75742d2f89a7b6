/*
 * Shared helpers of the tarnik-key commands: the report options that decode,
 * export, summary and read accept (--separator, --date, --crane, --signature,
 * --report), loading and decoding one key image file into both report tables
 * without a window, and writing an output file safely.
 *
 * Everything runs on the calling thread.  The only state kept between calls
 * is the separator that LocaleDecimalSeparator reads once; it switches the
 * process locale briefly, so call it (or DefaultReportOptions) before other
 * threads start.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/key_image.h"
#include "decoder/report_table.h"
#include "decoder/report_tables.h"
#include "decoder/safe_output_file.h"
#include "decoder/write_error.h"
#include "tools/common/option_parser.h"
#include "tools/common/shown_path.h"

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

// Adds --separator, --date, --crane and --signature, stored in options.  Each
// handler also sets *given when given is not null (read wants to know whether
// any report option came).
void AddReportOptions(OptionParser& parser, ReportOptions& options, bool* given = nullptr);

// Adds "--report n1|n2|both" (both only when allow_both); the choice goes to report.
void AddReportChoice(OptionParser& parser, std::string& report, bool allow_both,
                     bool* given = nullptr);

// Both tables of one decoded image.
struct DecodedReports {
  ReportTable report_one{kReportOneColumns};
  ReportTable report_two{kReportTwoColumns};
  KeyImage image;  // as loaded: its fingerprint ties a printed report to it
  std::uint64_t file_length = KeyImage::kSize;  // the file's bytes (see LengthNotice)
};

// Loads path as the window's file open does (a shorter file filled with 0xFF,
// a longer one cut to 65536 bytes; "-" is standard input), sets up the tables with the options'
// crane, signature and date, and runs the whole decoding with a window-less view. False with a
// message naming the file when it cannot be opened or its image fails the signature test (the
// tables are then as freshly created).
bool LoadAndDecode(const std::string& path, const ReportOptions& options, DecodedReports& reports,
                   std::string& error);

// Loads path as LoadAndDecode does (a regular file as the window loads it,
// "-" or a pipe as a stream); length gets the file's bytes (65537 for a
// stream that goes on after an image).  False with a message naming the file
// when it cannot be read.
bool LoadImageFile(const std::string& path, KeyImage& image, std::uint64_t& length,
                   std::string& error);
// The same, the length not wanted.
bool LoadImageFile(const std::string& path, KeyImage& image, std::string& error);

// What a command says of an image file of length bytes that is not 65536
// bytes long ("" for one that is): a warning that it was filled up or cut as
// the window does (so its fingerprint is not the file's sha256sum), or with
// strict the error that refuses it.
std::string LengthNotice(const std::string& path, std::uint64_t length, bool strict);

// Says LengthNotice's line, if any, on standard error as "TOOL: ..."; false
// when strict refuses the file.
bool AcceptLength(const std::string& tool, const std::string& path, std::uint64_t length,
                  bool strict);

// Adds --strict: an image file that is not 65536 bytes long is an error.
void AddStrictOption(OptionParser& parser, bool& strict);

// The message for an image that the decoding rejected with decode_message:
// the file, the decoder's own text and the signature bytes found.
std::string RejectionMessage(const std::string& path, const KeyImage& image,
                             const std::string& decode_message);

// The input that output is (the same file by device and inode, so also through
// a symbolic or hard link; "-" as output is standard output, as input
// standard input), or nothing.  Writing such an output would destroy the input.
std::optional<std::string> InputBehindOutput(const std::string& output,
                                             const std::vector<std::string>& inputs);

// "the output X is also an input (Y): nothing written".
std::string OutputIsInputMessage(const std::string& output, const std::string& input);

// The tools' line for a failed write: FileErrorText for a refused system
// call, the writer's own line (what()) for a failure that is no system call's
// (a report too long for its format, standard output).
std::string WriteFailureLine(const WriteError& failure);

// FileErrorText with the path as ShownPath shows it.
std::string FileErrorLine(FileError failure);

// "cannot write to standard output (REASON)", the system's reason for
// error_code (errno after the failed write or flush).
std::string StandardOutputFailure(int error_code);

// The output files of the commands: the old file or the complete new one.
using tarnik::SafeOutputFile;

// Writes content to path through SafeOutputFile; false with a message naming
// the file when any step fails (no partial file is left).
bool WriteFileSafely(const std::string& path, std::string_view content, std::string& error);

}  // namespace tarnik::cli
