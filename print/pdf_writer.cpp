#include "print/pdf_writer.h"

#include <QBuffer>
#include <QPdfWriter>

#include <string_view>
#include <vector>

#include "decoder/write_error.h"
#include "print/pdf_deflate_level.h"

namespace tarnik::print {

namespace {

// 1200 dpi: the PDF's coordinates are fine enough that the layout, measured in
// device pixels, is the one the printer gets.
constexpr int kResolution = 1200;

// One change of the file: length bytes at offset replaced by text.
struct Edit {
  qsizetype offset = 0;
  qsizetype length = 0;
  QByteArray text;
};

// Applies edits (in file order, none overlapping) and moves every offset of
// the cross-reference table and startxref by what the edits before it added.
// False, leaving pdf as it was, when the file has no table of the form the
// writer makes.
bool ApplyEdits(QByteArray& pdf, const std::vector<Edit>& edits) {
  const qsizetype xref = pdf.lastIndexOf("\nxref\n");
  const qsizetype start = pdf.lastIndexOf("\nstartxref\n");
  if (xref < 0 || start < xref) return false;
  const auto moved = [&edits](qint64 offset) {
    qint64 shift = 0;
    for (const Edit& edit : edits) {
      if (edit.offset < offset) shift += edit.text.size() - edit.length;
    }
    return offset + shift;
  };
  // The table: "0 N" then N entries of "oooooooooo ggggg n \n".
  QByteArray table = pdf.mid(xref + 1, start + 1 - (xref + 1));
  QList<QByteArray> lines = table.split('\n');
  for (QByteArray& line : lines) {
    if (line.size() >= 18 && (line.at(17) == 'n') && line.at(10) == ' ') {
      bool number = false;
      const qint64 offset = line.left(10).toLongLong(&number);
      if (!number) return false;
      line.replace(0, 10, QByteArray::number(moved(offset)).rightJustified(10, '0'));
    }
  }
  bool number = false;
  const qsizetype start_end = pdf.indexOf('\n', start + 11);
  const qint64 old_start =
      pdf.mid(start + 11, start_end - (start + 11)).trimmed().toLongLong(&number);
  if (!number) return false;
  QByteArray out;
  out.reserve(pdf.size() + 1024);
  qsizetype at = 0;
  for (const Edit& edit : edits) {
    out += pdf.mid(at, edit.offset - at);
    out += edit.text;
    at = edit.offset + edit.length;
  }
  out += pdf.mid(at, xref + 1 - at);
  out += lines.join('\n');
  out += "startxref\n" + QByteArray::number(moved(old_start)) + " \n%%EOF\n";
  pdf = out;
  return true;
}

// The writer has no subject or keywords: both go into its document
// information and, as PDF/A wants them alike, into its XMP metadata
// (dc:description, pdf:Keywords).  text is plain ASCII (hex digits).
void AddSubjectAndKeywords(QByteArray& pdf, const QByteArray& text) {
  const qsizetype producer = pdf.indexOf("\n/Producer ");
  const QByteArray metadata = "/Type /Metadata /Subtype /XML\n/Length ";
  const qsizetype length = pdf.indexOf(metadata);
  if (producer < 0 || length < producer) return;
  const qsizetype length_at = length + metadata.size();
  const qsizetype length_end = pdf.indexOf('\n', length_at);
  bool number = false;
  const qsizetype xmp_length = pdf.mid(length_at, length_end - length_at).toLongLong(&number);
  const qsizetype title_end = pdf.indexOf("</dc:title>", length_end);
  const QByteArray pdf_ns = "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" rdf:about=\"\"";
  const qsizetype keywords = pdf.indexOf(pdf_ns, length_end);
  if (!number || title_end < 0 || keywords < 0 || keywords < title_end) return;
  const QByteArray description =
      "\n      <dc:description>\n        <rdf:Alt>\n          "
      "<rdf:li xml:lang=\"x-default\">" +
      text + "</rdf:li>\n        </rdf:Alt>\n      </dc:description>";
  const QByteArray keyword = " pdf:Keywords=\"" + text + "\"";
  const std::vector<Edit> edits = {
      {producer, 0, "\n/Subject (" + text + ")\n/Keywords (" + text + ")"},
      {length_at, length_end - length_at,
       QByteArray::number(xmp_length + description.size() + keyword.size())},
      {title_end + 11, 0, description},
      {keywords + pdf_ns.size(), 0, keyword},
  };
  ApplyEdits(pdf, edits);
}

}  // namespace

QByteArray RenderPdf(const ReportDocument& document) {
  QByteArray bytes;
  {
    const PdfDeflateScope level;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setPageLayout(document.PageLayout());
    // PDF/A-1b for archiving: fonts embedded, XMP metadata and a file
    // identifier; the title names the report, the crane and the limiter.
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    writer.setTitle(document.DocumentTitle());
    writer.setCreator(QStringLiteral("tarnik-decoder " TARNIK_VERSION));
    if (!document.Print(writer)) throw PdfError("не удается построить документ PDF");
  }
  // The fingerprint as sha256sum prints it, so that a search for it finds the file.
  AddSubjectAndKeywords(bytes, document.PlainFingerprint().toLatin1());
  return bytes;
}

void WriteRenderedPdf(const std::string& path, const std::function<QByteArray()>& render) {
  RequireFileName(path);
  QByteArray bytes;
  try {
    bytes = render();
  } catch (const PdfError& own) {
    throw WriterFailure(path, own);
  }
  WriteWholeFile(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void WritePdf(const ReportDocument& document, const std::string& path) {
  WriteRenderedPdf(path, [&document] { return RenderPdf(document); });
}

}  // namespace tarnik::print
