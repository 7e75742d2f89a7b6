// PdfOutput on the PDF module (pdf_module.h): the module is loaded when the
// first PdfOutput is made, that is only by a command that writes a PDF.
// Each write is inside a PdfDeflateScope of the program's own: Qt's zlib
// calls in the module reach the program's deflateInit_, not the module's copy.
#include "tools/tarnik_key/pdf_output.h"

#include "decoder/write_error.h"
#include "print/pdf_deflate_level.h"
#include "tools/tarnik_key/pdf_module.h"

namespace tarnik::cli {

struct PdfOutput::Session {
  std::unique_ptr<PdfModule> module;
  std::string why;  // the module's path and the loader's reason when there is none

  // Without its module the program writes no PDF: each write says why, naming
  // its file, and writes nothing.
  bool Failed(const std::string& path, std::string& error) const {
    error = path + ": cannot write PDF: " + why;
    return false;
  }

  static bool Failed(const PdfFailure& failure, std::string& error) {
    error = WriteFailureLine(WriteError(failure.file, failure.what));
    return false;
  }
};

PdfOutput::PdfOutput() : session_(std::make_unique<Session>()) {
  session_->module = LoadPdfModule(session_->why);
}

PdfOutput::~PdfOutput() = default;

bool PdfOutput::Available() { return true; }

bool PdfOutput::Write(const PrintedKey& key, PdfReport report, const std::string& path,
                      std::string& error) {
  if (!session_->module) return session_->Failed(path, error);
  PdfFailure failure;
  const print::PdfDeflateScope level;
  return session_->module->Write(key, report, path, failure) || Session::Failed(failure, error);
}

bool PdfOutput::WriteSummary(const KeySummary& summary, const PrintedKey& key,
                             const std::string& path, std::string& error) {
  if (!session_->module) return session_->Failed(path, error);
  PdfFailure failure;
  const print::PdfDeflateScope level;
  return session_->module->WriteSummary(summary, key, path, failure) ||
         Session::Failed(failure, error);
}

bool PdfOutput::WriteComparison(const ReadingComparison& comparison, const ComparedKey& older,
                                const ComparedKey& newer, const std::string& crane,
                                const std::string& path, std::string& error) {
  if (!session_->module) return session_->Failed(path, error);
  PdfFailure failure;
  const print::PdfDeflateScope level;
  return session_->module->WriteComparison(comparison, older, newer, crane, path, failure) ||
         Session::Failed(failure, error);
}

}  // namespace tarnik::cli
