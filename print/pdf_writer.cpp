#include "print/pdf_writer.h"

#include <QBuffer>
#include <QPdfWriter>

#include <string_view>

#include "decoder/file_error.h"
#include "decoder/safe_output_file.h"

namespace tarnik::print {

namespace {

// The same message as a failed report export: the file in guillemets and the
// system's reason after the colon.
std::string FailureText(const std::string& path, const std::string& reason) {
  return "Не удается записать файл «" + path + "»: " + reason;
}

[[noreturn]] void Fail(const FileError& error) {
  throw PdfError(
      error, FailureText(error.path, error.error_code != 0 ? SystemReason(error.error_code)
                                                           : std::string("неизвестная ошибка")));
}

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
  if (path.empty()) throw PdfError("Не удается записать отчет: не указано имя файла");
  QByteArray bytes;
  try {
    bytes = RenderPdf(document);
  } catch (const PdfError& error) {
    throw PdfError(FileError{path, 0, FileOperation::kWrite}, FailureText(path, error.what()));
  }
  SafeOutputFile file;
  FileError error;
  const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (!file.Open(path, error) || !file.Write(view, error) || !file.Commit(error)) Fail(error);
}

}  // namespace tarnik::print
