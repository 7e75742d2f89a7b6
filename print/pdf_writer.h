/*
 * The PDF form of a ReportDocument: RenderPdf paints it through QPdfWriter
 * into memory (A4 with 15 mm margins as the document's PageLayout says,
 * fonts embedded, every text extractable); WritePdf puts the bytes on disk through SafeOutputFile,
 * so an existing file is replaced only by a complete new one and a failed write keeps it.
 *
 * WritePdf throws PdfError with the FileError and a message that names the
 * file and the system's reason (strerror), as the report exports do.
 * GUI thread (a QGuiApplication must exist; the offscreen platform will do).
 */
#pragma once

#include <QByteArray>

#include <stdexcept>
#include <string>

#include "decoder/file_error.h"
#include "print/report_document.h"

namespace tarnik::print {

class PdfError : public std::runtime_error {
 public:
  // A failure of no system call: the message only.
  explicit PdfError(const std::string& message) : std::runtime_error(message) {}
  PdfError(FileError error, const std::string& message)
      : std::runtime_error(message), error_(std::move(error)) {}

  // The file and the system's error code (0 when no system call failed), for
  // an edge that words the reason itself.
  const FileError& Error() const { return error_; }

 private:
  FileError error_;
};

// "pdf".
inline constexpr const char* kPdfExtension = "pdf";

// The whole PDF file.  Throws PdfError when the painting fails.
QByteArray RenderPdf(const ReportDocument& document);

// Renders document and writes it to path, exactly that name.
void WritePdf(const ReportDocument& document, const std::string& path);

}  // namespace tarnik::print
