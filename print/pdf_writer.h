/*
 * The PDF form of a ReportDocument: RenderPdf paints it through QPdfWriter
 * into memory (A4 with 15 mm margins as the document's PageLayout says,
 * fonts embedded, every text extractable); WritePdf puts the bytes on disk through SafeOutputFile,
 * so an existing file is replaced only by a complete new one and a failed write keeps it.
 *
 * WritePdf throws PdfError, the WriteError of every writer, with the FileError
 * and a message that names the file and the system's reason (strerror), as
 * the report exports do.
 * GUI thread (a QGuiApplication must exist; the offscreen platform will do).
 */
#pragma once

#include <QByteArray>

#include <functional>
#include <string>

#include "decoder/write_error.h"
#include "print/report_document.h"

namespace tarnik::print {

// The failure of a PDF write: the one write error of every writer.
using PdfError = WriteError;

// The whole PDF file.  Throws PdfError when the painting fails.
QByteArray RenderPdf(const ReportDocument& document);

// Writes the PDF that render makes to path, exactly that name; a WriteError
// of render is told with the file's name, as a failed write is.
void WriteRenderedPdf(const std::string& path, const std::function<QByteArray()>& render);

// Renders document and writes it to path, exactly that name.
void WritePdf(const ReportDocument& document, const std::string& path);

}  // namespace tarnik::print
