#include "print/pdf_writer.h"

#include <QBuffer>
#include <QPdfWriter>

#include <cerrno>
#include <cstring>

#include "decoder/safe_output_file.h"

namespace tarnik::print {

namespace {

// The same message as a failed report export: the file in guillemets and the
// system's reason after the colon.
[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
  throw PdfError("Не удается записать файл «" + path + "»: " + reason);
}

std::string LastReason() {
  const int error = errno;
  return error != 0 ? std::string(std::strerror(error)) : std::string("неизвестная ошибка");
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
    writer.setPageLayout(ReportDocument::DefaultPageLayout());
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
    Fail(path, error.what());
  }
  SafeOutputFile file;
  std::string english;
  errno = 0;
  if (!file.Open(path, english)) Fail(path, LastReason());
  errno = 0;
  if (!file.Write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                  english))
    Fail(path, LastReason());
  errno = 0;
  if (!file.Commit(english)) Fail(path, LastReason());
}

}  // namespace tarnik::print
