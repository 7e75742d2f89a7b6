// tarnik-key export: writes one report of key image files as plain text, an
// HTML page, an Excel 97-2003 workbook or the printed report as PDF, or the
// printed summary of the key as PDF, with the writers the window uses.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decoder/file_error.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_summary.h"
#include "decoder/report_tables.h"
#include "export/report_export.h"
#include "export/writers.h"
#include "tools/tarnik_key/cli_common.h"
#include "tools/tarnik_key/commands.h"
#include "tools/tarnik_key/pdf_output.h"

namespace tarnik::cli {

namespace {

constexpr const char* kExportUsage =
    "usage: tarnik-key export [OPTIONS] --report n1|n2 --format txt|html|xls|pdf -o OUT "
    "IMAGE.512...\n"
    "       tarnik-key export [OPTIONS] --report summary --format pdf -o OUT IMAGE.512...\n"
    "\n"
    "Decodes each key image and writes one of its reports to a file: plain UTF-8\n"
    "text in aligned columns, an HTML page, an Excel 97-2003 workbook (.xls), or\n"
    "the printed report as PDF, the document of the window's \"Печать...\" (A4,\n"
    "a title block with the key's SHA-256 fingerprint on every page).  Every\n"
    "text, HTML and xls file holds the column captions, then every row of the\n"
    "report.  --report summary writes the window's summary page as PDF (A4\n"
    "landscape under the same title block, then a table of every overload\n"
    "block); it has no other format.  Every PDF is PDF/A-1b: its title names the\n"
    "report, the crane and the identification number, its subject and keywords\n"
    "hold the fingerprint as sha256sum prints it, and every page says when it\n"
    "was printed (SOURCE_DATE_EPOCH, when set, gives that time).\n"
    "\n"
    "With one image and OUT not an existing folder, the report is written to OUT\n"
    "exactly as given: no extension is added or replaced; OUT '-' is standard\n"
    "output (for xls and pdf only when it is not a terminal).  When OUT is an existing\n"
    "folder (required with several images), each image's report goes into it under\n"
    "the image's file name with its extension replaced by the report and txt, html,\n"
    "xls or pdf (keys/k1.512 -> OUT/k1-N1.xls, OUT/k1-N2.xls, OUT/k1-summary.pdf).\n"
    "A file is replaced only when it has been written completely; a failed export\n"
    "leaves no partial file behind, and an output that is one of the images is\n"
    "refused.\n"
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
// the report, the format's extension (keys/k1.512 -> k1-N2.xls, k1-summary.pdf),
// so that the reports of one key can lie side by side.  "-" (standard input)
// is "key".
std::string FolderExportName(const std::string& image, const std::string& report,
                             const std::string& extension) {
  std::string stem = image == "-" ? std::string("key") : BaseName(image);
  if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) {
    stem.resize(dot);
  }
  const char* part = report == "n1" ? "-N1." : report == "n2" ? "-N2." : "-summary.";
  return stem + part + extension;
}

std::string Render(const ReportTable& table, std::span<const char* const> captions,
                   const std::string& title, ExportFormat format, ReportLayout layout) {
  switch (format) {
    case ExportFormat::Text:
      return export_detail::RenderText(table, captions);
    case ExportFormat::Html:
      return export_detail::RenderHtml(table, captions, title);
    case ExportFormat::Excel:
      break;
  }
  return export_detail::RenderXls(table, captions, title, layout);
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
  parser.Add({"report", 0, "n1|n2|summary",
              "the report to write: Report N1, Report N2 or the summary (PDF only)",
              [&report](const std::string& value, std::string& why) {
                if (value != "n1" && value != "n2" && value != "summary") {
                  why = "--report wants n1, n2 or summary, not '" + value + "'";
                  return false;
                }
                report = value;
                return true;
              }});
  parser.Add({"format", 0, "txt|html|xls|pdf", "the file format",
              [&format_name](const std::string& value, std::string& why) {
                if (value != "txt" && value != "html" && value != "xls" && value != "pdf") {
                  why = "--format wants txt, html, xls or pdf, not '" + value + "'";
                  return false;
                }
                format_name = value;
                return true;
              }});
  parser.Value("output", 'o', "OUT", "the output file, a folder for the outputs, or '-'", output);
  AddReportOptions(parser, options);
  if (const auto status = parser.Parse(args, images)) return *status;
  const auto Usage = [&parser](const std::string& why) { return parser.UsageError(why); };

  if (report.empty()) return Usage("--report n1|n2|summary is required");
  if (format_name.empty()) return Usage("--format txt|html|xls|pdf is required");
  const bool pdf = format_name == "pdf";
  const bool summary = report == "summary";
  if (summary && !pdf) {
    return Usage("--report summary is written only as PDF (--format pdf), not as " + format_name);
  }
  if (pdf && !PdfOutput::Available()) return Usage("--format pdf is not available in this build");
  const ExportFormat format = format_name == "txt"    ? ExportFormat::Text
                              : format_name == "html" ? ExportFormat::Html
                                                      : ExportFormat::Excel;
  const std::string extension = pdf ? "pdf" : ExportExtension(format);
  if (output.empty()) return Usage("-o OUT is required");
  if (images.empty()) return Usage("no image file given");
  if (std::count(images.begin(), images.end(), "-") > 1) {
    return Usage("standard input ('-') can be read only once");
  }
  const bool to_stdout = output == "-";
  if (to_stdout && format == ExportFormat::Excel && !pdf && ::isatty(STDOUT_FILENO) == 1) {
    return Usage("an Excel workbook is not written to a terminal: redirect standard output");
  }
  if (to_stdout && pdf && ::isatty(STDOUT_FILENO) == 1) {
    return Usage("a PDF is not written to a terminal: redirect standard output");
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
      const std::string target = folder + FolderExportName(image, report, extension);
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
  const ReportLayout layout = first ? ReportLayout::ReportOne : ReportLayout::ReportTwo;
  std::unique_ptr<PdfOutput> pdf_output;
  if (pdf) pdf_output = std::make_unique<PdfOutput>();
  for (std::size_t k = 0; k < images.size(); ++k) {
    if (!LoadAndDecode(images[k], options, reports, error)) {
      std::fprintf(stderr, "tarnik-key export: %s\n", error.c_str());
      status = 1;
      continue;
    }
    if (summary) {
      // The crane as Report N1 row 1 shows it, as on the window's page.
      const KeySummary figures = SummarizeKey(
          reports.image, {reports.report_one.GetValue(kRowCrane, kValueColumn), options.separator});
      if (!pdf_output->WriteSummary(figures, reports.report_one, images[k],
                                    KeyFingerprint(reports.image), targets[k], error)) {
        std::fprintf(stderr, "tarnik-key export: %s\n", error.c_str());
        status = 1;
      }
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
      const ReportTable& table = first ? reports.report_one : reports.report_two;
      if (targets[k] == "-") {
        WriteToStdout(Render(table, captions, title, format, layout));
      } else {
        ExportReport(table, captions, title, format, targets[k], layout);
      }
    } catch (const ExportError& failure) {
      // A refused system call in the tools' own line, as for PDF; a failure
      // of no system call (a report too long for its format) as worded.
      const std::string why =
          failure.Error().error_code != 0 ? FileErrorText(failure.Error()) : failure.what();
      std::fprintf(stderr, "tarnik-key export: %s\n", why.c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace tarnik::cli
