/*
 * The PDF form of a ReportDocument: RenderPdf paints it through QPdfWriter
 * into memory (A4 portrait, 15 mm margins, fonts embedded, every text
 * extractable); WritePdf puts the bytes on disk through SafeOutputFile, so an
 * existing file is replaced only by a complete new one and a failed write
 * keeps it.
 *
 * WritePdf throws PdfError with a Russian message for the engineer that
 * names the file and the system's reason, as the report exports do.
 * GUI thread (a QGuiApplication must exist; the offscreen platform will do).
 */
#pragma once

#include <QByteArray>

#include <stdexcept>
#include <string>

#include "print/report_document.h"

namespace tarnik::print {

class PdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "pdf".
inline constexpr const char* kPdfExtension = "pdf";

// The whole PDF file.  Throws PdfError when the painting fails.
QByteArray RenderPdf(const ReportDocument& document);

// Renders document and writes it to path, exactly that name.
void WritePdf(const ReportDocument& document, const std::string& path);

}  // namespace tarnik::print
