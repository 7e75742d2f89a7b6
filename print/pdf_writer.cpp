#include "print/pdf_writer.h"

#include <QBuffer>
#include <QPdfWriter>

#include <string_view>

#include "decoder/write_error.h"

namespace tarnik::print {

namespace {

// 1200 dpi: the PDF's coordinates are fine enough that the layout, measured in
// device pixels, is the one the printer gets.
constexpr int kResolution = 1200;

}  // namespace

QByteArray RenderPdf(const ReportDocument& document) {
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setPageLayout(document.PageLayout());
    writer.setTitle(document.Title());
    writer.setCreator(QStringLiteral("tarnik-decoder"));
    if (!document.Print(writer)) throw PdfError("не удается построить документ PDF");
  }
  return bytes;
}

void WritePdf(const ReportDocument& document, const std::string& path) {
  RequireFileName(path);
  QByteArray bytes;
  try {
    bytes = RenderPdf(document);
  } catch (const PdfError& own) {
    throw WriterFailure(path, own);
  }
  WriteWholeFile(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace tarnik::print
