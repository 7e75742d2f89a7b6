// tarnik-key export: writes one report of key image files as plain text, an
// HTML page, an Excel 97-2003 workbook or the printed report as PDF, or the
// printed summary of the key as PDF, with the writers the window uses.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/file_error.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_summary.h"
#include "decoder/report_tables.h"
#include "export/report_export.h"
#include "export/report_format.h"
#include "tools/common/console.h"
#include "tools/common/file_identity.h"
#include "tools/tarnik_key/cli_common.h"
#include "tools/tarnik_key/commands.h"
#include "tools/tarnik_key/pdf_output.h"

namespace tarnik::cli {

namespace {

// The help before the option list; the format lists come from the table of
// report formats.
std::string ExportUsage() {
  return "usage: tarnik-key export [OPTIONS] --report n1|n2\n"
         "                         --format " +
         ReportFormatNames("|") +
         " -o OUT IMAGE.512...\n"
         "       tarnik-key export [OPTIONS] --report summary --format pdf\n"
         "                         -o OUT IMAGE.512...\n"
         "\n"
         "Decodes each key image and writes one of its reports to a file: plain UTF-8\n"
         "text in aligned columns, an HTML page, an Excel 97-2003 workbook (.xls), or\n"
         "the printed report as PDF, the document of the window's \"Печать...\" (A4,\n"
         "a title block with the key's SHA-256 fingerprint on every page).  Every\n"
         "text, HTML and xls file holds the column captions, then every row of the\n"
         "report; the HTML page opens with the crane, identification number, reading\n"
         "date, block count and fingerprint; every printed page of the workbook has\n"
         "the report, crane and identification number in its header and the\n"
         "fingerprint in its footer.  csv is RFC 4180 CSV, json is JSON Lines (one\n"
         "object per block keyed by the captions, in a .jsonl file); for Report N1\n"
         "both give label and value.\n"
         "--report summary writes the window's summary page as PDF (A4\n"
         "landscape under the same title block, then a table of every overload\n"
         "block); it has no other format.  Every PDF is PDF/A-1b: its title names the\n"
         "report, the crane and the identification number, its subject and keywords\n"
         "hold the fingerprint as sha256sum prints it, and every page says when it\n"
         "was printed (SOURCE_DATE_EPOCH, when set, gives that time).\n"
         "\n"
         "With one image and OUT not an existing folder, the report is written to OUT\n"
         "exactly as given: no extension is added or replaced; OUT '-' is standard\n"
         "output (for xls and pdf only when it is not a terminal).  When OUT is an\n"
         "existing folder (required with several images), each image's report goes\n"
         "into it under the image's file name with its extension replaced by the\n"
         "report and txt, html, xls or pdf (keys/k1.512 -> OUT/k1-N1.xls,\n"
         "OUT/k1-N2.xls, OUT/k1-summary.pdf).\n"
         "A file is replaced only when it has been written completely; a failed export\n"
         "leaves no partial file behind, and an output that is one of the images is\n"
         "refused.\n"
         "IMAGE '-' is standard input.\n";
}

constexpr const char* kExportEpilogue =
    "An image file is read as the program's file open reads it: a file shorter\n"
    "than 65536 bytes is filled up with 0xFF bytes, a longer one is cut after\n"
    "65536 bytes, and standard error says so (its fingerprint is then not the\n"
    "file's sha256sum); --strict refuses such a file.\n"
    "\n"
    "exit status: 0 every report written; 1 an image could not be read or is not\n"
    "a key image (with --strict: is not 65536 bytes long), or an output could not\n"
    "be written (the other images are still exported); 2 bad usage.\n";

bool IsFolder(const std::string& path) { return KindOfPath(path) == PathKind::kDirectory; }

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The name after the last separator: '/' on POSIX, '/' or '\\' on Windows.
std::string BaseName(const std::string& path) { return Utf8Of(PathOf(path).filename()); }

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

// Standard output as the sink of a report: written into as it is.
class StdoutSink : public ReportSink {
 public:
  void Put(std::string_view bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
      throw ExportError(std::string("standard output: ") + std::strerror(errno));
    }
  }
};

// The command line as given.
struct ExportRequest {
  ReportOptions options = DefaultReportOptions();
  std::string report;                    // n1, n2 or summary
  const ReportFormat* format = nullptr;  // a row of ReportFormats
  std::string output;
  std::vector<std::string> images;
  bool strict = false;  // an image file not 65536 bytes long is an error
};

void AddExportOptions(OptionParser& parser, ExportRequest& request) {
  parser.Add({"report", 0, "n1|n2|summary",
              "the report to write: Report N1, Report N2 or the summary (PDF only)",
              [&request](const std::string& value, std::string& why) {
                if (value != "n1" && value != "n2" && value != "summary") {
                  why = "--report wants n1, n2 or summary, not '" + value + "'";
                  return false;
                }
                request.report = value;
                return true;
              }});
  parser.Add({"format", 0, ReportFormatNames("|"), "the file format",
              [&request](const std::string& value, std::string& why) {
                request.format = FindReportFormat(value);
                if (request.format == nullptr) {
                  why =
                      "--format wants " + ReportFormatNames(", ", " or ") + ", not '" + value + "'";
                  return false;
                }
                return true;
              }});
  parser.Value("output", 'o', "OUT", "the output file, a folder for the outputs, or '-'",
               request.output);
  AddReportOptions(parser, request.options);
  AddStrictOption(parser, request.strict);
}

// The checks of the options among themselves; the usage error's status, or
// nothing when the request can run.
std::optional<int> CheckRequest(const OptionParser& parser, const ExportRequest& request) {
  const auto Usage = [&parser](const std::string& why) { return parser.UsageError(why); };
  if (request.report.empty()) return Usage("--report n1|n2|summary is required");
  if (request.format == nullptr) {
    return Usage("--format " + ReportFormatNames("|") + " is required");
  }
  const ReportFormat& format = *request.format;
  if (request.report == "summary" && format.format != ExportFormat::kPdf) {
    return Usage("--report summary is written only as PDF (--format pdf), not as " +
                 std::string(format.name));
  }
  // A build without PDF says so for each target (PdfOutput's stand-in), after
  // a target that cannot be created, which is told as for every format.
  if (request.output.empty()) return Usage("-o OUT is required");
  if (request.images.empty()) return Usage("no image file given");
  if (std::count(request.images.begin(), request.images.end(), "-") > 1) {
    return Usage("standard input ('-') can be read only once");
  }
  if (request.output == "-" && format.binary && IsTerminal(1)) {
    return Usage(std::string(format.noun) +
                 " is not written to a terminal: redirect standard output");
  }
  return std::nullopt;
}

// Where each image's report goes: standard output, the one file, or a file
// per image in the output folder.  The usage error's status when there is no
// such plan.
std::optional<int> PlanTargets(const OptionParser& parser, const ExportRequest& request,
                               std::vector<std::string>& targets) {
  const auto Usage = [&parser](const std::string& why) { return parser.UsageError(why); };
  const std::vector<std::string>& images = request.images;
  const std::string& output = request.output;
  if (output != "-" && IsFolder(output)) {
    std::map<std::string, std::string> source_of;
    for (const std::string& image : images) {
      const std::string target =
          Utf8Of(PathOf(output) /
                 PathOf(FolderExportName(image, request.report, request.format->extension)));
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
  return std::nullopt;
}

// Writes the requested report of one decoded image to target; false with the
// tools' line in error when it cannot be written.
bool WriteReport(const ExportRequest& request, const DecodedReports& reports,
                 const std::string& image, const std::string& target, PdfOutput* pdf_output,
                 std::string& error) {
  const bool first = request.report == "n1";
  if (request.report == "summary") {
    // The crane as Report N1 row 1 shows it, as on the window's page.
    const KeySummary figures = SummarizeKey(
        reports.image, {std::string(reports.report_one.GetValue(kRowCrane, kValueColumn)),
                        request.options.separator});
    return pdf_output->WriteSummary(figures, {reports, image}, target, error);
  }
  if (request.format->writer == nullptr) {
    return pdf_output->Write({reports, image}, first ? PdfReport::kOne : PdfReport::kTwo, target,
                             error);
  }
  try {
    const ReportTable& table = first ? reports.report_one : reports.report_two;
    ReportHeading heading = first ? ReportOneHeading() : ReportTwoHeading();
    heading.identity = IdentityOf(reports.report_one, KeyFingerprintHex(reports.image));
    if (target == "-") {
      StdoutSink sink;
      RenderReport(table, heading, request.format->format, sink);
    } else {
      ExportReport(table, heading, request.format->format, target);
    }
  } catch (const ExportError& failure) {
    // A refused system call in the tools' own line, as for PDF; a failure
    // of no system call (a report too long for its format) as worded.
    error = WriteFailureLine(failure);
    return false;
  }
  return true;
}

}  // namespace

int RunExport(const std::vector<std::string>& args) {
  ExportRequest request;
  OptionParser parser("tarnik-key export", ExportUsage(), kExportEpilogue);
  AddExportOptions(parser, request);
  if (const auto status = parser.Parse(args, request.images)) return *status;
  if (const auto status = CheckRequest(parser, request)) return *status;
  std::vector<std::string> targets;
  if (const auto status = PlanTargets(parser, request, targets)) return *status;

  std::unique_ptr<PdfOutput> pdf_output;
  if (request.format->writer == nullptr) pdf_output = std::make_unique<PdfOutput>();
  int status = 0;
  std::string error;
  DecodedReports reports;
  for (std::size_t k = 0; k < request.images.size(); ++k) {
    const bool decoded = LoadAndDecode(request.images[k], request.options, reports, error);
    const bool length_accepted =
        AcceptLength("tarnik-key export", request.images[k], reports.file_length, request.strict);
    if (decoded && !length_accepted) {
      status = 1;
      continue;
    }
    if (!decoded ||
        !WriteReport(request, reports, request.images[k], targets[k], pdf_output.get(), error)) {
      std::fprintf(stderr, "tarnik-key export: %s\n", error.c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace tarnik::cli
