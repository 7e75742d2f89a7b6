// tarnik-key without Qt (a build without the program): no PDF output.
#include "tools/tarnik_key/pdf_output.h"

namespace tarnik::cli {

struct PdfOutput::Session {};

PdfOutput::PdfOutput() = default;

PdfOutput::~PdfOutput() = default;

bool PdfOutput::Available() { return false; }

bool PdfOutput::Write(const PrintedKey&, PdfReport, const std::string& path, std::string& error) {
  error = path + ": this build of tarnik-key cannot write PDF (built without Qt)";
  return false;
}

bool PdfOutput::WriteSummary(const KeySummary&, const PrintedKey&, const std::string& path,
                             std::string& error) {
  error = path + ": this build of tarnik-key cannot write PDF (built without Qt)";
  return false;
}

bool PdfOutput::WriteComparison(const ReadingComparison&, const ComparedKey&, const ComparedKey&,
                                const std::string&, const std::string& path, std::string& error) {
  error = path + ": this build of tarnik-key cannot write PDF (built without Qt)";
  return false;
}

}  // namespace tarnik::cli
