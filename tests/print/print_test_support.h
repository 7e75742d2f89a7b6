/*
 * Helpers of the print tests: a sample key image decoded into both reports as
 * the window does it, and the PDF read back through poppler-utils (pdfinfo,
 * pdftotext, pdffonts).  Call from the test's thread; a QGuiApplication must
 * exist for the documents themselves (print_test_main.cpp makes one).
 */
#pragma once

#include <string>
#include <vector>

#include <zlib.h>

#include "decoder/key_image.h"
#include "decoder/report_table.h"
#include "decoder/report_tables.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace tarnik::print_test {

struct Decoded {
  KeyImage image;
  ReportTable one{kReportOneColumns};
  ReportTable two{kReportTwoColumns};
};

// tests/data/NAME decoded with the default crane, signature and the date given.
void DecodeSample(const std::string& name, Decoded& decoded,
                  const std::string& date = "2026-12-21");

std::string SamplePath(const std::string& name);

// A fresh folder, removed with its content on destruction.
class TempFolder : public test_support::TempFolder {
 public:
  TempFolder() : test_support::TempFolder("print-test") {}
};

inline std::string ReadFile(const std::string& path) { return test_support::ReadWholeFile(path); }
void WriteFile(const std::string& path, const std::string& content);

// Output of a poppler tool (/usr/bin/NAME args...); fails the test when it
// does not run or exits non-zero.
std::string Poppler(const std::string& tool, const std::vector<std::string>& args);

// The number of pages pdfinfo reports, and the page size line ("595.276 x 841.89 pts (A4)").
int PdfPages(const std::string& path);
std::string PdfPageSize(const std::string& path);
// The text of one page (1-based) with its layout, or of all pages.
std::string PdfPageText(const std::string& path, int page);
std::string PdfText(const std::string& path);

// The fonts pdffonts lists for a PDF: name, embedded, with a ToUnicode map.
// Throws std::runtime_error on a row it cannot read.
struct PdfFont {
  std::string name;
  bool embedded = false;
  bool to_unicode = false;
};
std::vector<PdfFont> PdfFonts(const std::string& path);

// pdfinfo's whole output (with -meta: the XMP metadata instead).
std::string PdfInfo(const std::string& path, bool meta = false);

// The rows of the printed summary's overload table on pages 2..last of a PDF:
// the five words (block, date, time, relay, %) of every line that has them
// under an overload caption row, in order.
std::vector<std::vector<std::string>> PrintedOverloadRows(const std::string& path);

// The streams of a PDF file's bytes that are deflated (/FlateDecode): each
// as it is in the file and inflated.  Fails the test on one zlib cannot read.
struct DeflatedStream {
  std::string stored;
  std::string plain;
};
std::vector<DeflatedStream> PdfDeflatedStreams(const std::string& pdf);

// zlib's stream of data at level, made with deflateInit2_ and the parameters
// deflateInit_ stands for (not through deflateInit_, which the print layer
// defines).
std::string DeflatedAt(const std::string& data, int level);
// All of data through z, a stream its caller has initialised; ends z.
std::string Deflated(z_stream& z, const std::string& data);

// The words of a text line, split at blanks.
std::vector<std::string> Words(const std::string& line);
inline std::vector<std::string> Lines(const std::string& text) {
  return test_support::SplitLines(text);
}
// A text with blanks (and form feeds) cut at both ends.
std::string Trimmed(const std::string& text);
// The words of a text joined by single blanks: pdftotext gives runs of blanks
// inside a text back as one.
std::string Squeezed(const std::string& text);

}  // namespace tarnik::print_test
