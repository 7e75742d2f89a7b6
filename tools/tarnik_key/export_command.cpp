// tarnik-key export: writes one report of key image files as plain text, an
// HTML page or an Excel 97-2003 workbook, with the writers the window uses.
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decoder/key_fingerprint.h"
#include "decoder/report_tables.h"
#include "export/report_export.h"
#include "tools/tarnik_key/cli_common.h"
#include "tools/tarnik_key/commands.h"
#include "tools/tarnik_key/pdf_output.h"

namespace tarnik::cli {

namespace {

void PrintExportHelp(std::FILE* out) {
  std::fputs(
      "usage: tarnik-key export [OPTIONS] --report n1|n2 --format txt|html|xls|pdf -o OUT "
      "IMAGE.512...\n"
      "\n"
      "Decodes each key image and writes one of its reports to a file: plain UTF-8\n"
      "text in aligned columns, an HTML page, or an Excel 97-2003 workbook (.xls).\n"
      "Every file holds the column captions, then every row of the report.\n"
      "\n"
      "With one image and OUT not an existing folder, the report is written to OUT\n"
      "exactly as given: no extension is added or replaced.  When OUT is an existing\n"
      "folder (required with several images), each image's report goes into it under\n"
      "the image's file name with its extension replaced by txt, html, xls or pdf\n"
      "(keys/k1.512 -> OUT/k1.xls).  A file is replaced only when it has been\n"
      "written completely; a failed export leaves no partial file behind.\n"
      "\n"
      "options:\n"
      "  --report n1|n2       the report to write: Report N1 or Report N2\n"
      "  --format txt|html|xls|pdf  the file format; pdf is the printed report of\n"
      "                       the window's \"Печать...\" (A4, a title block with the\n"
      "                       key's SHA-256 fingerprint on every page)\n"
      "  -o OUT               the output file, or a folder for the outputs\n",
      out);
  std::fputs(kReportOptionsHelp, out);
  std::fputs(
      "  -h, --help           this text\n"
      "\n"
      "An image file is read as the program's file open reads it: a file shorter\n"
      "than 65536 bytes is filled up with 0xFF bytes, a longer one is cut after\n"
      "65536 bytes.\n"
      "\n"
      "exit status: 0 every report written; 1 an image could not be read or is not\n"
      "a key image, or an output could not be written (the other images are still\n"
      "exported); 2 bad usage.\n",
      out);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "tarnik-key export: %s\n", message.c_str());
  return 2;
}

}  // namespace

int RunExport(const std::vector<std::string>& args) {
  ReportOptions options = DefaultReportOptions();
  std::string report;
  std::string format_name;
  std::string output;
  std::vector<std::string> images;

  std::string error;
  const auto own_option = [&](const std::string& name, const std::string& value, std::string&) {
    if (name == "--report") {
      report = value;
    } else if (name == "--format") {
      format_name = value;
    } else {
      output = value;
    }
    return true;
  };
  switch (
      ParseCommandArgs(args, {"--report", "--format", "-o"}, options, images, own_option, error)) {
    case ArgsParse::Done:
      break;
    case ArgsParse::Help:
      PrintExportHelp(stdout);
      return 0;
    case ArgsParse::Error:
      return Usage(error);
  }

  if (report.empty()) return Usage("--report n1|n2 is required (see --help)");
  if (report != "n1" && report != "n2")
    return Usage("--report wants n1 or n2, not '" + report + "'");
  ExportFormat format = ExportFormat::Text;
  const bool pdf = format_name == "pdf";
  if (pdf) {
    if (!PdfOutput::Available()) return Usage("--format pdf is not available in this build");
  } else if (format_name == "txt") {
    format = ExportFormat::Text;
  } else if (format_name == "html") {
    format = ExportFormat::Html;
  } else if (format_name == "xls") {
    format = ExportFormat::Excel;
  } else if (format_name.empty()) {
    return Usage("--format txt|html|xls|pdf is required (see --help)");
  } else {
    return Usage("--format wants txt, html, xls or pdf, not '" + format_name + "'");
  }
  if (output.empty()) return Usage("-o OUT is required (see --help)");
  if (images.empty()) return Usage("no image file given (see --help)");

  // Where each image's report goes.
  std::vector<std::string> targets;
  if (IsFolder(output)) {
    std::map<std::string, std::string> source_of;
    const std::string folder = output.back() == '/' ? output : output + "/";
    for (const std::string& image : images) {
      const std::string target =
          folder + ReplaceExtension(BaseName(image), pdf ? "pdf" : ExportExtension(format));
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

  const bool first = report == "n1";
  const std::span<const char* const> captions =
      first ? std::span<const char* const>(kReportOneCaptions)
            : std::span<const char* const>(kReportTwoCaptions);
  const std::string title = first ? "Отчет N1" : "Отчет N2";
  int status = 0;
  DecodedReports reports;
  std::unique_ptr<PdfOutput> pdf_output;
  if (pdf) pdf_output = std::make_unique<PdfOutput>();
  for (std::size_t k = 0; k < images.size(); ++k) {
    if (!LoadAndDecode(images[k], options, reports, error)) {
      std::fprintf(stderr, "tarnik-key export: %s\n", error.c_str());
      status = 1;
      continue;
    }
    if (pdf) {
      if (!pdf_output->Write(reports.report_one, reports.report_two, first, images[k],
                             KeyFingerprint(reports.image), targets[k], error)) {
        std::fprintf(stderr, "tarnik-key export: %s\n", error.c_str());
        status = 1;
      }
      continue;
    }
    try {
      ExportReport(first ? reports.report_one : reports.report_two, captions, title, format,
                   targets[k], first ? ReportLayout::ReportOne : ReportLayout::ReportTwo);
    } catch (const ExportError& failure) {
      std::fprintf(stderr, "tarnik-key export: %s\n", failure.what());
      status = 1;
    }
  }
  return status;
}

}  // namespace tarnik::cli
