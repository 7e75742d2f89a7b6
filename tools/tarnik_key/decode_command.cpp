// tarnik-key decode: prints Report N1 and Report N2 of key image files.
#include <cstdio>
#include <string>
#include <vector>

#include "decoder/report_tables.h"
#include "tools/tarnik_key/cli_common.h"
#include "tools/tarnik_key/commands.h"

namespace tarnik::cli {

namespace {

void PrintDecodeHelp(std::FILE* out) {
  std::fputs(
      "usage: tarnik-key decode [OPTIONS] IMAGE.512...\n"
      "\n"
      "Decodes each key image and prints, in UTF-8, Report N1 as 36 lines of its\n"
      "three columns separated by TAB, then a line '--', then Report N2, one line\n"
      "per event block with its 11 columns separated by TAB.  With several images\n"
      "each report is preceded by a line '== PATH'.\n"
      "\n"
      "An image file is read as the program's file open reads it: a file shorter\n"
      "than 65536 bytes is filled up with 0xFF bytes, a longer one is cut after\n"
      "65536 bytes.\n"
      "\n"
      "options:\n"
      "  --report n1|n2|both  which report to print (default both)\n",
      out);
  std::fputs(kReportOptionsHelp, out);
  std::fputs(
      "  -o FILE              write to FILE instead of standard output; FILE is\n"
      "                       replaced only when everything has been written\n"
      "  -h, --help           this text\n"
      "\n"
      "TAB and line breaks inside a cell are printed as blanks.\n"
      "\n"
      "exit status: 0 all images decoded; 1 a file could not be read or is not a\n"
      "key image (the others are still printed); 2 bad usage.\n",
      out);
}

enum class Which { One, Two, Both };

void AppendCell(std::string& out, const std::string& cell) {
  for (char ch : cell) out += (ch == '\t' || ch == '\n' || ch == '\r') ? ' ' : ch;
}

void AppendTable(std::string& out, const ReportTable& table) {
  for (std::size_t row = 0; row < table.RecordCount(); ++row) {
    for (std::size_t column = 0; column < table.ColumnCount(); ++column) {
      if (column > 0) out += '\t';
      AppendCell(out, table.GetValue(row, column));
    }
    out += '\n';
  }
}

// Where the text goes: standard output or a file replaced at the end.
class Output {
 public:
  bool Open(const std::string& path, std::string& error) {
    to_file_ = !path.empty();
    return !to_file_ || Reported(file_.Open(path, failure_), error);
  }
  bool Write(const std::string& text, std::string& error) {
    if (to_file_) return Reported(file_.Write(text, failure_), error);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
      error = "cannot write to standard output";
      return false;
    }
    return true;
  }
  bool Finish(std::string& error) {
    if (to_file_) return Reported(file_.Commit(failure_), error);
    if (std::fflush(stdout) != 0) {
      error = "cannot write to standard output";
      return false;
    }
    return true;
  }

 private:
  bool to_file_ = false;
  // The command's line for a failed step of the output file.
  bool Reported(bool ok, std::string& error) const {
    if (!ok) error = tarnik::FileErrorText(failure_);
    return ok;
  }

  SafeOutputFile file_;
  tarnik::FileError failure_;
};

}  // namespace

int RunDecode(const std::vector<std::string>& args) {
  ReportOptions options = DefaultReportOptions();
  Which which = Which::Both;
  std::string output_path;
  std::vector<std::string> paths;

  std::string error;
  const auto own_option = [&](const std::string& name, const std::string& value, std::string& why) {
    if (name == "-o") {
      output_path = value;
    } else if (value == "n1") {
      which = Which::One;
    } else if (value == "n2") {
      which = Which::Two;
    } else if (value == "both") {
      which = Which::Both;
    } else {
      why = "--report wants n1, n2 or both, not '" + value + "'";
      return false;
    }
    return true;
  };
  switch (ParseCommandArgs(args, {"--report", "-o"}, options, paths, own_option, error)) {
    case ArgsParse::Done:
      break;
    case ArgsParse::Help:
      PrintDecodeHelp(stdout);
      return 0;
    case ArgsParse::Error:
      std::fprintf(stderr, "tarnik-key decode: %s\n", error.c_str());
      return 2;
  }
  if (paths.empty()) {
    std::fputs("tarnik-key decode: no image file given (see --help)\n", stderr);
    return 2;
  }

  Output out;
  if (!out.Open(output_path, error)) {
    std::fprintf(stderr, "tarnik-key decode: %s\n", error.c_str());
    return 1;
  }
  int status = 0;
  DecodedReports reports;
  std::string text;
  for (const std::string& path : paths) {
    if (!LoadAndDecode(path, options, reports, error)) {
      std::fprintf(stderr, "tarnik-key decode: %s\n", error.c_str());
      status = 1;
      continue;
    }
    text.clear();
    if (paths.size() > 1) text += "== " + path + "\n";
    if (which != Which::Two) AppendTable(text, reports.report_one);
    if (which == Which::Both) text += "--\n";
    if (which != Which::One) AppendTable(text, reports.report_two);
    if (!out.Write(text, error)) {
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

}  // namespace tarnik::cli
