// tarnik-key export: writes one report of key image files as plain text, an
// HTML page or an Excel 97-2003 workbook, with the writers the window uses.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "decoder/report_tables.h"
#include "export/report_export.h"
#include "export/writers.h"
#include "tools/tarnik_key/cli_common.h"
#include "tools/tarnik_key/commands.h"

namespace tarnik::cli {

namespace {

constexpr const char* kExportUsage =
    "usage: tarnik-key export [OPTIONS] --report n1|n2 --format txt|html|xls -o OUT "
    "IMAGE.512...\n"
    "\n"
    "Decodes each key image and writes one of its reports to a file: plain UTF-8\n"
    "text in aligned columns, an HTML page, or an Excel 97-2003 workbook (.xls).\n"
    "Every file holds the column captions, then every row of the report.\n"
    "\n"
    "With one image and OUT not an existing folder, the report is written to OUT\n"
    "exactly as given: no extension is added or replaced; OUT '-' is standard\n"
    "output (for xls only when it is not a terminal).  When OUT is an existing\n"
    "folder (required with several images), each image's report goes into it under\n"
    "the image's file name with its extension replaced by the report and txt, html\n"
    "or xls (keys/k1.512 -> OUT/k1-N1.xls, OUT/k1-N2.xls).  A file is replaced only\n"
    "when it has been written completely; a failed export leaves no partial file\n"
    "behind, and an output that is one of the images is refused.\n"
    "IMAGE '-' is standard input.\n";

constexpr const char* kExportEpilogue =
    "An image file is read as the program's file open reads it: a file shorter\n"
    "than 65536 bytes is filled up with 0xFF bytes, a longer one is cut after\n"
    "65536 bytes.\n"
    "\n"
    "exit status: 0 every report written; 1 an image could not be read or is not\n"
    "a key image, or an output could not be written (the other images are still\n"
    "exported); 2 bad usage.\n";

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name in an output folder: the image's name without its extension,
// the report, the format's extension (keys/k1.512 -> k1-N2.xls), so that both
// reports of one key can lie side by side.  "-" (standard input) is "key".
std::string FolderExportName(const std::string& image, const std::string& report,
                             ExportFormat format) {
  std::string stem = image == "-" ? std::string("key") : BaseName(image);
  if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) {
    stem.resize(dot);
  }
  return stem + (report == "n1" ? "-N1." : "-N2.") + ExportExtension(format);
}

std::string Render(const ReportTable& table, std::span<const char* const> captions,
                   const std::string& title, ExportFormat format) {
  switch (format) {
    case ExportFormat::Text:
      return export_detail::RenderText(table, captions);
    case ExportFormat::Html:
      return export_detail::RenderHtml(table, captions, title);
    case ExportFormat::Excel:
      break;
  }
  return export_detail::RenderXls(table, captions, title);
}

void WriteToStdout(const std::string& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0) {
    throw ExportError(std::string("standard output: ") + std::strerror(errno));
  }
}

}  // namespace

int RunExport(const std::vector<std::string>& args) {
  ReportOptions options = DefaultReportOptions();
  std::string report;
  std::string format_name;
  std::string output;
  std::vector<std::string> images;

  OptionParser parser("tarnik-key export", kExportUsage, kExportEpilogue);
  AddReportChoice(parser, report, /*allow_both=*/false);
  parser.Add({"format", 0, "txt|html|xls", "the file format",
              [&format_name](const std::string& value, std::string& why) {
                if (value != "txt" && value != "html" && value != "xls") {
                  why = "--format wants txt, html or xls, not '" + value + "'";
                  return false;
                }
                format_name = value;
                return true;
              }});
  parser.Value("output", 'o', "OUT", "the output file, a folder for the outputs, or '-'", output);
  AddReportOptions(parser, options);
  if (const auto status = parser.Parse(args, images)) return *status;
  const auto Usage = [&parser](const std::string& why) { return parser.UsageError(why); };

  if (report.empty()) return Usage("--report n1|n2 is required");
  if (format_name.empty()) return Usage("--format txt|html|xls is required");
  const ExportFormat format = format_name == "txt"    ? ExportFormat::Text
                              : format_name == "html" ? ExportFormat::Html
                                                      : ExportFormat::Excel;
  if (output.empty()) return Usage("-o OUT is required");
  if (images.empty()) return Usage("no image file given");
  if (std::count(images.begin(), images.end(), "-") > 1) {
    return Usage("standard input ('-') can be read only once");
  }
  const bool to_stdout = output == "-";
  if (to_stdout && format == ExportFormat::Excel && ::isatty(STDOUT_FILENO) == 1) {
    return Usage("an Excel workbook is not written to a terminal: redirect standard output");
  }

  // Where each image's report goes.
  std::vector<std::string> targets;
  if (to_stdout) {
    if (images.size() > 1) return Usage("with several images, -o must name an existing folder");
    targets.push_back("-");
  } else if (IsFolder(output)) {
    std::map<std::string, std::string> source_of;
    const std::string folder = output.back() == '/' ? output : output + "/";
    for (const std::string& image : images) {
      const std::string target = folder + FolderExportName(image, report, format);
      const auto [it, added] = source_of.emplace(target, image);
      if (!added) {
        return Usage("'" + it->second + "' and '" + image + "' would both be written to '" +
                     target + "'");
      }
      targets.push_back(target);
    }
  } else if (images.size() > 1) {
    return Usage("with several images, -o must name an existing folder");
  } else {
    targets.push_back(output);
  }
  // No report is written over one of the images (also through a link).
  for (const std::string& target : targets) {
    if (const auto input = InputBehindOutput(target, images)) {
      parser.Message(OutputIsInputMessage(target, *input));
      return kExitUsage;
    }
  }

  const bool first = report == "n1";
  const std::span<const char* const> captions =
      first ? std::span<const char* const>(kReportOneCaptions)
            : std::span<const char* const>(kReportTwoCaptions);
  const std::string title = first ? "Отчет N1" : "Отчет N2";
  int status = 0;
  std::string error;
  DecodedReports reports;
  for (std::size_t k = 0; k < images.size(); ++k) {
    if (!LoadAndDecode(images[k], options, reports, error)) {
      std::fprintf(stderr, "tarnik-key export: %s\n", error.c_str());
      status = 1;
      continue;
    }
    try {
      const ReportTable& table = first ? reports.report_one : reports.report_two;
      if (targets[k] == "-") {
        WriteToStdout(Render(table, captions, title, format));
      } else {
        ExportReport(table, captions, title, format, targets[k]);
      }
    } catch (const ExportError& failure) {
      std::fprintf(stderr, "tarnik-key export: %s\n", failure.what());
      status = 1;
    }
  }
  return status;
}

}  // namespace tarnik::cli
