// tarnik-key without Qt (a build without the program): no PDF output.  A
// target that cannot be created is told as for every other format, before
// the missing PDF writer: the same line for the same mistake whatever the
// format.
#include "decoder/safe_output_file.h"
#include "tools/tarnik_key/cli_common.h"
#include "tools/tarnik_key/pdf_output.h"

namespace tarnik::cli {

namespace {

bool Unavailable(const std::string& path, std::string& error) {
  SafeOutputFile file;
  if (FileError failure; path != "-" && !file.Open(path, failure)) {
    error = FileErrorLine(failure);
    return false;
  }
  // Never committed: nothing is left at path.
  error = path + ": this build of tarnik-key cannot write PDF (built without Qt)";
  return false;
}

}  // namespace

struct PdfOutput::Session {};

PdfOutput::PdfOutput() = default;

PdfOutput::~PdfOutput() = default;

bool PdfOutput::Available() { return false; }

bool PdfOutput::Write(const PrintedKey&, PdfReport, const std::string& path, std::string& error) {
  return Unavailable(path, error);
}

bool PdfOutput::WriteSummary(const KeySummary&, const PrintedKey&, const std::string& path,
                             std::string& error) {
  return Unavailable(path, error);
}

bool PdfOutput::WriteComparison(const ReadingComparison&, const ComparedKey&, const ComparedKey&,
                                const std::string&, const std::string& path, std::string& error) {
  return Unavailable(path, error);
}

}  // namespace tarnik::cli
