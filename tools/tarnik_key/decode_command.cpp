// tarnik-key decode: prints Report N1 and Report N2 of key image files.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/key_fingerprint.h"
#include "decoder/report_tables.h"
#include "tools/tarnik_key/cli_common.h"
#include "tools/tarnik_key/commands.h"

namespace tarnik::cli {

namespace {

constexpr const char* kDecodeUsage =
    "usage: tarnik-key decode [OPTIONS] IMAGE.512...\n"
    "\n"
    "Decodes each key image and prints, in UTF-8, Report N1 as 36 lines of its\n"
    "three columns separated by TAB, then a line '--', then Report N2, one line\n"
    "per event block with its 11 columns separated by TAB.  With several images\n"
    "each report is preceded by a line '== PATH' (control characters in PATH\n"
    "shown as \\n, \\t, \\r or \\xHH, a backslash as \\\\).  IMAGE '-' is standard\n"
    "input.  A FIFO or standard input is read as a stream, given up after 5 s\n"
    "without a byte (a pipe on standard input may take as long as it needs to\n"
    "start); a terminal is refused.  An output that is one of the images is\n"
    "refused.\n"
    "\n"
    "An image file is read as the program's file open reads it: a file shorter\n"
    "than 65536 bytes is filled up with 0xFF bytes, a longer one is cut after\n"
    "65536 bytes, and standard error says so (its fingerprint is then not the\n"
    "file's sha256sum); --strict refuses such a file.\n";

constexpr const char* kDecodeEpilogue =
    "TAB and line breaks inside a cell are printed as blanks.\n"
    "\n"
    "exit status: 0 all images decoded; 1 a file could not be read or is not a\n"
    "key image (with --strict: is not 65536 bytes long), or the output could not\n"
    "be written (the others are still printed); 2 bad usage.\n";

enum class Which { kOne, kTwo, kBoth };

// Every byte as itself but TAB, LF and CR, which become blanks.
constexpr std::array<char, 256> kOneLine = [] {
  std::array<char, 256> bytes{};
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    bytes[k] = k == '\t' || k == '\n' || k == '\r' ? ' ' : static_cast<char>(k);
  }
  return bytes;
}();

// True when a byte of word is below 14 (TAB, LF and CR are 9, 10 and 13):
// the usual test for a byte below n, exact as a yes or no.
template <class Word>
constexpr bool MayHoldLineBreak(Word word) {
  constexpr Word kOnes = static_cast<Word>(~Word{0} / 0xFF);
  return static_cast<Word>((word - kOnes * 14) & ~word & (kOnes * 0x80)) != 0;
}

// Copies a text of one to two Words as two of them, the second ending at the
// text's end (overlapping the first), so that reads and writes stay within
// the text and its place in out.  False, with nothing written, when a word
// may hold TAB, LF or CR.
template <class Word>
bool CopyPlainPair(char* out, const char* text, std::size_t length) {
  constexpr std::size_t kWidth = sizeof(Word);
  Word first;
  Word last;
  std::memcpy(&first, text, kWidth);
  std::memcpy(&last, text + length - kWidth, kWidth);
  if (MayHoldLineBreak(first) || MayHoldLineBreak(last)) return false;
  std::memcpy(out, &first, kWidth);
  std::memcpy(out + length - kWidth, &last, kWidth);
  return true;
}

// The same for a text longer than 16 bytes, in pairs of words, the last pair
// ending at the text's end.
bool CopyPlainWords(char* out, const char* text, std::size_t length) {
  std::size_t k = 0;
  for (; length - k > 16; k += 16) {
    if (!CopyPlainPair<std::uint64_t>(out + k, text + k, 16)) return false;
  }
  k = std::min(k, length - 8);
  return CopyPlainPair<std::uint64_t>(out + k, text + k, length - k);
}

// The text of one cell at out, TAB, LF and CR written as blanks.  A cell is
// a few bytes, so a call of memcpy for each would cost more than the copy:
// texts of four bytes or more go in words, which also tell whether there is a
// byte to replace at all, and shorter ones as their first, middle and last
// byte.
void WriteCell(char* out, const char* text, std::size_t length) {
  const auto one_line = [](char c) { return kOneLine[static_cast<unsigned char>(c)]; };
  if (length < 4) {
    if (length == 0) return;
    out[0] = one_line(text[0]);
    out[length / 2] = one_line(text[length / 2]);
    out[length - 1] = one_line(text[length - 1]);
    return;
  }
  const bool plain = length <= 8    ? CopyPlainPair<std::uint32_t>(out, text, length)
                     : length <= 16 ? CopyPlainPair<std::uint64_t>(out, text, length)
                                    : CopyPlainWords(out, text, length);
  if (plain) return;
  for (std::size_t k = 0; k < length; ++k) out[k] = one_line(text[k]);
}

// The text of one image, in storage kept from image to image, so that it
// grows (and is filled with zeros) only for an image longer than all before.
class ImageText {
 public:
  void Clear() { used_ = 0; }
  // Room for n more bytes at the end; the caller writes all of them.
  char* Extend(std::size_t n) {
    if (bytes_.size() - used_ < n) bytes_.resize(used_ + n);
    char* const end = bytes_.data() + used_;
    used_ += n;
    return end;
  }
  void Append(std::string_view text) {
    if (!text.empty()) std::memcpy(Extend(text.size()), text.data(), text.size());
  }
  std::string_view Text() const { return {bytes_.data(), used_}; }

 private:
  std::string bytes_;
  std::size_t used_ = 0;
};

// The table as lines of TAB-separated cells, TAB, LF and CR inside a cell
// written as blanks.
void AppendTable(ImageText& out, const ReportTable& table) {
  const std::size_t rows = table.RecordCount();
  const std::size_t columns = table.ColumnCount();
  if (columns == 0) {
    out.Append(std::string(rows, '\n'));
    return;
  }
  // Each cell is followed by a TAB, the last of its row by the line end.
  char* p = out.Extend(table.TextBytes() + rows * columns);
  for (std::size_t row = 0; row < rows; ++row) {
    const ReportTable::Row texts = table.GetRow(row);
    for (std::size_t column = 0; column < columns; ++column) {
      const std::string_view cell = texts[column];
      WriteCell(p, cell.data(), cell.size());
      p += cell.size();
      *p++ = '\t';
    }
    p[-1] = '\n';
  }
}

// Where the text goes: standard output or a file replaced at the end.
class Output {
 public:
  bool Open(const std::string& path, std::string& error) {
    to_file_ = !path.empty() && path != "-";
    return !to_file_ || Reported(file_.Open(path, failure_), error);
  }
  bool Write(std::string_view text, std::string& error) {
    written_ = true;
    if (to_file_) return Reported(file_.Write(text, failure_), error);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
      error = StandardOutputFailure(errno);
      return false;
    }
    return true;
  }
  bool Finish(std::string& error) {
    // When no image decoded there is nothing to put in the file's place: the
    // old file stays (a mistyped image name must not empty it).
    if (to_file_) return !written_ || Reported(file_.Commit(failure_), error);
    if (std::fflush(stdout) != 0) {
      error = StandardOutputFailure(errno);
      return false;
    }
    return true;
  }

 private:
  bool to_file_ = false;
  bool written_ = false;
  // The command's line for a failed step of the output file.
  bool Reported(bool ok, std::string& error) const {
    if (!ok) error = FileErrorLine(failure_);
    return ok;
  }

  SafeOutputFile file_;
  tarnik::FileError failure_;
};

}  // namespace

int DecodeFiles(const DecodeRequest& request, const std::vector<std::string>& paths) {
  const Which which = request.report == "n1"   ? Which::kOne
                      : request.report == "n2" ? Which::kTwo
                                               : Which::kBoth;
  std::string error;
  Output out;
  if (!out.Open(request.output, error)) {
    std::fprintf(stderr, "tarnik-key decode: %s\n", error.c_str());
    return 1;
  }
  int status = 0;
  DecodedReports reports;
  ImageText text;
  for (const std::string& path : paths) {
    const bool decoded = LoadAndDecode(path, request.options, reports, error);
    const bool length_accepted =
        AcceptLength("tarnik-key decode", path, reports.file_length, request.strict);
    if (!decoded) std::fprintf(stderr, "tarnik-key decode: %s\n", error.c_str());
    if (!decoded || !length_accepted) {
      status = 1;
      continue;
    }
    text.Clear();
    if (paths.size() > 1) text.Append("== " + ShownPath(path) + "\n");
    if (request.fingerprint) text.Append(KeyFingerprint(reports.image) + "\n");
    if (which != Which::kTwo) AppendTable(text, reports.report_one);
    if (which == Which::kBoth) text.Append("--\n");
    if (which != Which::kOne) AppendTable(text, reports.report_two);
    if (!out.Write(text.Text(), error)) {
      std::fprintf(stderr, "tarnik-key decode: %s\n", error.c_str());
      return 1;
    }
  }
  if (!out.Finish(error)) {
    std::fprintf(stderr, "tarnik-key decode: %s\n", error.c_str());
    return 1;
  }
  return status;
}

int RunDecode(const std::vector<std::string>& args) {
  DecodeRequest request;
  request.options = DefaultReportOptions();
  OptionParser parser("tarnik-key decode", kDecodeUsage, kDecodeEpilogue);
  AddReportChoice(parser, request.report, /*allow_both=*/true);
  parser.Flag("fingerprint", 0,
              "print the SHA-256 of each key image (64 hex digits in\n"
              "groups of 8) as a line of its own before its reports",
              request.fingerprint);
  AddReportOptions(parser, request.options);
  AddStrictOption(parser, request.strict);
  parser.Value("output", 'o', "FILE",
               "write to FILE instead of standard output ('-': standard\n"
               "output); FILE is replaced only when everything\n"
               "has been written",
               request.output);
  std::vector<std::string> paths;
  if (const auto status = parser.Parse(args, paths)) return *status;
  if (paths.empty()) return parser.UsageError("no image file given");
  if (std::count(paths.begin(), paths.end(), "-") > 1) {
    return parser.UsageError("standard input ('-') can be read only once");
  }
  if (const auto input = InputBehindOutput(request.output.empty() ? "-" : request.output, paths)) {
    parser.Message(OutputIsInputMessage(request.output, *input));
    return kExitUsage;
  }
  return DecodeFiles(request, paths);
}

}  // namespace tarnik::cli
