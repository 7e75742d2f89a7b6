/*
 * Carries a key image from the command line to the two report tables, with the options, dates,
 * messages and output files around that. LoadAndDecode is the main path: it prepares the tables,
 * loads the image through LoadForCommandLine, runs Update with a HeadlessView and takes a
 * non-empty view message as a rejection. Most failures come back as false with a text in the
 * caller's string; AcceptLength alone writes to standard error. InputBehindOutput must be asked
 * before an output is written, because afterwards the input may already be gone.
 */
#include "tools/tarnik_key/cli_common.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "decoder/headless_view.h"
#include "decoder/key_header.h"
#include "decoder/key_image.h"
#include "decoder/key_image_file.h"
#include "decoder/update.h"
#include "tools/common/console.h"
#include "tools/common/file_identity.h"

namespace tarnik::cli {

namespace {

// How long a stream (a pipe, a FIFO, standard input) may stay silent before
// the reading gives up, so that nothing waits for ever for a writer.
constexpr std::chrono::seconds kStreamSilence{5};

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

// Loads path (or standard input for "-") as the command line does: a regular
// file as the window loads it, a FIFO, pipe or device as a stream that may be
// silent for kStreamSilence at most; a terminal is refused.  A pipe on
// standard input may take its time to start (ssh asking for a password
// before its cat): its first byte is waited for without a limit, as cat
// would.  False with the message.
bool LoadForCommandLine(const std::string& path, KeyImage& image, std::uint64_t& length,
                        std::string& error) {
  const bool from_stdin = path == "-";
  const std::string name = from_stdin ? "standard input" : ShownPath(path);
  // Every kind of path but kOther goes to the file loader, whose FileError supplies the message if
  // the load fails.
  if (!from_stdin && KindOfPath(path) != PathKind::kOther) {
    FileError failure;
    if (LoadKeyImageFile(path, image, failure, length)) return true;
    error = FileErrorLine(failure);
    return false;
  }
  // Only a pipe on standard input gets the unlimited first wait. Once its first byte has come, the
  // second value applies, so a writer that stalls halfway still ends the reading after 5 seconds.
  const bool piped_stdin = from_stdin && IsPipe(kStandardInput);
  const StreamWaits waits{piped_stdin ? kWaitForEver : kStreamSilence, kStreamSilence};
  const int fd = from_stdin ? kStandardInput : OpenStream(path);
  // Standard input is descriptor 0, so this branch means that OpenStream failed. errno has to be
  // taken before any other call can change it.
  if (fd < 0) {
    error = FileErrorLine(FileError{path, errno, FileOperation::kRead});
    return false;
  }
  bool loaded = false;
  // Tested before any reading, which would otherwise sit waiting for somebody to type.
  if (IsTerminal(fd)) {
    error = name + ": a terminal, not a key image";
  } else if (FileError failure; LoadKeyImageStream(fd, name, waits, image, failure, length)) {
    loaded = true;
  } else if (failure.error_code == ETIMEDOUT) {
    // The number is taken from kStreamSilence, so the text follows the limit when it changes; now
    // it says "5 s".
    error = name + ": nothing to read for " + std::to_string(kStreamSilence.count()) + " s";
  } else {
    error = FileErrorText(failure);  // name is shown already
  }
  // All outcomes of the chain above meet here, so a stream opened by this function is closed
  // exactly once. Standard input was not opened here and stays open.
  if (!from_stdin) CloseStream(fd);
  return loaded;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not, because it divides by 100 but not by
// 400.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

// The length is tested first, which makes every fixed index used below valid.
bool IsValidIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // Reads count digits starting at from. Anything but an ASCII digit fails, so signs and spaces
  // are refused, and with at most four digits the value cannot overflow.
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
  // The month must be known to be 1 to 12 before it indexes kDays. The lower bound on the year
  // refuses texts such as "0999-01-01".
  if (year < 1000 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // For "2024-02-29" this gives 28 + 1 = 29 and the day passes; for "2023-02-29" it stays 28 and
  // the day is refused.
  const int days = kDays[month - 1] + ((month == 2 && IsLeapYear(year)) ? 1 : 0);
  return day <= days;
}

// Crane and signature keep the defaults from the struct's own initializers. Call this before the
// options are parsed, since its result would replace values already stored.
ReportOptions DefaultReportOptions() {
  ReportOptions options;
  options.separator = LocaleDecimalSeparator();
  options.date = TodayIsoDate();
  return options;
}

// The handlers keep references to options and the pointer given, so both must outlive the parsing.
void AddReportOptions(OptionParser& parser, ReportOptions& options, bool* given) {
  // Makes a handler that accepts any text, even an empty one. The inner lambda's reference is
  // bound to the option's field itself, so it stays valid after store has returned.
  auto store = [given](std::string& target) {
    return [&target, given](const std::string& value, std::string&) {
      target = value;
      if (given != nullptr) *given = true;
      return true;
    };
  };
  parser.Add({"separator", 0, "S",
              "decimal separator of the fractional values\n"
              "(default: the locale's, from LC_NUMERIC/LANG)",
              [&options, given](const std::string& value, std::string& why) {
                // Without a separator 20.468 would print as 20468.
                if (value.empty()) {
                  why = "option '--separator' needs a value that is not empty";
                  return false;
                }
                options.separator = value;
                if (given != nullptr) *given = true;
                return true;
              }});
  parser.Add({"date", 0, "YYYY-MM-DD", "the date of Report N1's last row\n(default: today)",
              [&options, given](const std::string& value, std::string& why) {
                // Checked before anything is stored, so a refused date leaves both options.date
                // and *given as they were.
                if (!IsValidIsoDate(value)) {
                  why = "--date wants a calendar date as YYYY-MM-DD, not '" + value + "'";
                  return false;
                }
                options.date = value;
                if (given != nullptr) *given = true;
                return true;
              }});
  parser.Add({"crane", 0, "TEXT", "crane name and number, Report N1 row 1\n(default \"0289\")",
              store(options.crane)});
  parser.Add({"signature", 0, "TEXT", "signature, Report N1 row 34\n(default \"Сорокин С.С.\")",
              store(options.signature)});
}

// When the option is not given, report keeps what the caller put there, so the default is the
// caller's to set.
void AddReportChoice(OptionParser& parser, std::string& report, bool allow_both, bool* given) {
  parser.Add({"report", 0, allow_both ? "n1|n2|both" : "n1|n2",
              allow_both ? "which report to print (default both)"
                         : "the report to write: Report N1 or Report N2",
              [&report, allow_both, given](const std::string& value, std::string& why) {
                // The match is exact, so "N1" is refused. Without allow_both, "both" is refused
                // like any other word, and the message then offers only n1 and n2.
                if (value != "n1" && value != "n2" && !(allow_both && value == "both")) {
                  why = std::string(allow_both ? "--report wants n1, n2 or both"
                                               : "--report wants n1 or n2") +
                        ", not '" + value + "'";
                  return false;
                }
                report = value;
                if (given != nullptr) *given = true;
                return true;
              }});
}

bool LoadImageFile(const std::string& path, KeyImage& image, std::uint64_t& length,
                   std::string& error) {
  return LoadForCommandLine(path, image, length, error);
}

bool LoadImageFile(const std::string& path, KeyImage& image, std::string& error) {
  std::uint64_t length = 0;
  return LoadForCommandLine(path, image, length, error);
}

std::string LengthNotice(const std::string& path, std::uint64_t length, bool strict) {
  if (length == KeyImage::kSize) return {};
  const std::string name = path == "-" ? std::string("standard input") : ShownPath(path);
  // Reading a stream stops counting at 65537, so for standard input the true size is unknown and
  // only "more than" can be said. A regular file of 70000 bytes given by name is shown as "70000
  // bytes".
  const std::string size = length > KeyImage::kSize && path == "-"
                               ? std::string("more than 65536 bytes")
                               : std::to_string(length) + " bytes";
  if (strict) return name + ": " + size + ", not the 65536 of a key image (--strict)";
  return name + ": " + size + ", not 65536: decoded " +
         (length < KeyImage::kSize ? std::string("filled up with 0xFF bytes")
                                   : std::string("from its first 65536 bytes")) +
         " as the window loads it; its fingerprint is that of the decoded image, not the "
         "file's sha256sum";
}

// A length of 65536 is silent and accepted. Any other length prints the notice, and then strict
// alone decides: false with it, true without.
bool AcceptLength(const std::string& tool, const std::string& path, std::uint64_t length,
                  bool strict) {
  const std::string notice = LengthNotice(path, length, strict);
  if (!notice.empty()) std::fprintf(stderr, "%s: %s\n", tool.c_str(), notice.c_str());
  return notice.empty() || !strict;
}

void AddStrictOption(OptionParser& parser, bool& strict) {
  parser.Flag("strict", 0,
              "refuse an image file that is not 65536 bytes long\n"
              "(by default it is filled up or cut, with a warning)",
              strict);
}

std::string RejectionMessage(const std::string& path, const KeyImage& image,
                             const std::string& decode_message) {
  // Three bytes in hex with two spaces take 8 characters and the terminator, and snprintf cannot
  // write beyond the buffer in any case.
  char found[32];
  const KeyHeader header(image);
  std::snprintf(found, sizeof found, "%02X %02X %02X", header.SignatureFirst(),
                header.SignatureSecond(), header.Version());
  return ShownPath(path) + ": " + decode_message +
         " (not a key image of format 11: bytes 1..3 are " + found + ", not AA 55 0B)";
}

bool LoadAndDecode(const std::string& path, const ReportOptions& options, DecodedReports& reports,
                   std::string& error) {
  // The tables are set up before loading, so a failed load still leaves them complete, with the
  // options' date, crane and signature in place.
  CreateReportTables(reports.report_one, reports.report_two, options.date);
  reports.report_one.SetValue(kRowCrane, kValueColumn, options.crane);
  reports.report_one.SetValue(kRowSignature, kValueColumn, options.signature);

  KeyImage& image = reports.image;
  // Clears what an earlier call left, in case the caller uses the same DecodedReports for several
  // files.
  image = KeyImage();
  reports.file_length = KeyImage::kSize;
  if (!LoadImageFile(path, image, reports.file_length, error)) return false;
  HeadlessView view;
  DecodeOptions decode;
  decode.decimal_separator = options.separator;
  Update(image, reports.report_one, reports.report_two, view, decode);
  // The view's message is how a rejection by Update becomes visible here; an empty message counts
  // as success.
  if (!view.Message().empty()) {
    error = RejectionMessage(path, image, view.Message());
    return false;
  }
  return true;
}

namespace {

// The file at path (through links), or the one open on fd when path is "-".
std::optional<FileIdentity> Identify(const std::string& path, int fd) {
  // The descriptor matters only for "-", which means standard output for an output and standard
  // input for an input; hence the caller chooses it.
  return path == "-" ? IdentifyStream(fd) : IdentifyPath(path);
}

}  // namespace

std::optional<std::string> InputBehindOutput(const std::string& output,
                                             const std::vector<std::string>& inputs) {
  const std::optional<FileIdentity> out = Identify(output, kStandardOutput);
  if (!out) return std::nullopt;  // a new file
  // Standard output may be a terminal or a pipe, never one of the inputs.
  if (output == "-" && !out->regular) return std::nullopt;
  // Standard output redirected to a regular file gets this far and is compared just like a named
  // output.
  for (const std::string& input : inputs) {
    const std::optional<FileIdentity> in = Identify(input, kStandardInput);
    // An input that cannot be identified is passed over, not reported. The result is the first
    // match, spelled as the user gave it, ready for OutputIsInputMessage.
    if (in && SameFile(*in, *out)) return input;
  }
  return std::nullopt;
}

std::string OutputIsInputMessage(const std::string& output, const std::string& input) {
  const std::string in = input == "-" ? "standard input" : ShownPath(input);
  const std::string out =
      output.empty() || output == "-" ? "standard output" : "the output " + ShownPath(output);
  // An empty output name is worded as standard output too, the same as "-".
  return out + " is also an input (" + in + "): nothing written";
}

// Taken by value, so rewriting the path for display leaves the caller's error unchanged.
std::string FileErrorLine(FileError failure) {
  failure.path = ShownPath(failure.path);
  return FileErrorText(failure);
}

std::string StandardOutputFailure(int error_code) {
  return "cannot write to standard output (" + SystemReason(error_code) + ")";
}

std::string WriteFailureLine(const WriteError& failure) {
  return failure.Error().error_code != 0 ? FileErrorLine(failure.Error()) : failure.what();
}

bool WriteFileSafely(const std::string& path, std::string_view content, std::string& error) {
  SafeOutputFile file;
  FileError failure;
  // The order is fixed, and && stops at the first step that fails, with failure describing that
  // step. Commit comes last, so after a failed Open or Write it is not reached and the old file
  // stays.
  if (file.Open(path, failure) && file.Write(content, failure) && file.Commit(failure)) return true;
  error = FileErrorLine(failure);
  return false;
}

}  // namespace tarnik::cli
