// The printed reports as PDF, read back with poppler-utils: the page plan, the
// title block on every page, every cell of both reports, embedded fonts, and
// failed writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QPageLayout>
#include <QPageSize>

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/key_fingerprint.h"
#include "print/pdf_writer.h"
#include "print/report_document.h"
#include "tests/print/print_test_support.h"

namespace tarnik::print {
namespace {

using print_test::Decoded;
using print_test::DecodeSample;
using print_test::Lines;
using print_test::PdfPages;
using print_test::PdfPageText;
using print_test::PdfText;
using print_test::Squeezed;
using print_test::TempFolder;
using print_test::Trimmed;
using print_test::Words;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

ReportDocument Document(PrintedReport report, const Decoded& d, const std::string& source) {
  return ReportDocument(report, d.one, d.two, source, KeyFingerprint(d.image));
}

// What the title block must show on a page of a document of decoded.
void ExpectTitleBlock(const std::string& page_text, const Decoded& d, const char* report,
                      const std::string& source, int page, int pages) {
  EXPECT_TRUE(Contains(page_text, report)) << page;
  EXPECT_TRUE(Contains(page_text, "Стр. " + std::to_string(page) + " из " + std::to_string(pages)))
      << page;
  EXPECT_TRUE(
      Contains(page_text, "Наименование крана, его номер: " + std::string(d.one.GetValue(1, 2))))
      << page;
  EXPECT_TRUE(Contains(
      page_text, "Идентификационный номер ограничителя: " + std::string(d.one.GetValue(6, 2))))
      << page;
  EXPECT_TRUE(
      Contains(page_text, "Дата считывания информации: " + std::string(d.one.GetValue(4, 2))))
      << page;
  EXPECT_TRUE(
      Contains(page_text, "Количество блоков информации: " + std::string(d.one.GetValue(7, 2))))
      << page;
  EXPECT_TRUE(Contains(page_text, "Источник: " + source)) << page;
  EXPECT_TRUE(Contains(page_text, KeyFingerprint(d.image))) << page;
}

TEST(PrintedReportOne, OneA4PageWithEveryRowTheTitleBlockAndTheSignature) {
  Decoded d;
  DecodeSample("sample_small.512", d);
  d.one.SetValue(1, 2, "КС-45717 №1234");
  TempFolder folder;
  const std::string path = folder.File("n1.pdf");
  WritePdf(Document(PrintedReport::kOne, d, "sample_small.512"), path);

  ASSERT_EQ(PdfPages(path), 1);
  EXPECT_TRUE(Contains(print_test::PdfPageSize(path), "(A4)")) << print_test::PdfPageSize(path);
  const std::string text = PdfPageText(path, 1);
  ExpectTitleBlock(text, d, "Отчет N1", "sample_small.512", 1, 1);
  // Every label with its value on one line, in the order of the rows.
  const std::vector<std::string> lines = Lines(text);
  std::size_t at = 0;
  for (std::size_t row = 3; row <= 35; ++row) {
    const std::string label = print_test::Squeezed(std::string(d.one.GetValue(row, 1)));
    const std::string value = print_test::Squeezed(std::string(d.one.GetValue(row, 2)));
    if (label.empty()) continue;
    const auto found = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(),
                                    [&](const std::string& line) {
                                      const std::string words = print_test::Squeezed(line);
                                      return Contains(words, label) && Contains(words, value);
                                    });
    ASSERT_NE(found, lines.end()) << "row " << row << ": " << label << " " << value;
    at = static_cast<std::size_t>(found - lines.begin()) + 1;
  }
}

TEST(PrintedReportOne, SignatureAndDateAreTheLastRowsOfThePage) {
  Decoded d;
  DecodeSample("sample_medium.512", d);
  TempFolder folder;
  const std::string path = folder.File("n1.pdf");
  WritePdf(Document(PrintedReport::kOne, d, "sample_medium.512"), path);
  std::vector<std::string> lines = Lines(PdfPageText(path, 1));
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return Trimmed(l).empty(); }),
              lines.end());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(Contains(lines[lines.size() - 2], "Подпись (ФИО):"));
  EXPECT_TRUE(Contains(lines[lines.size() - 2], "Сорокин С.С."));
  EXPECT_EQ(Trimmed(lines.back()), "Дата: 2026-12-21");
}

// Every page of Report N2: the title block, the whole caption row, and rows
// of all eleven cells; together the pages hold every row in order.
void ExpectWholeReportTwo(const Decoded& d, const std::string& path, const std::string& source,
                          int expected_pages) {
  const int pages = PdfPages(path);
  ASSERT_EQ(pages, expected_pages);
  std::vector<std::string> captions(kReportTwoCaptions.begin(), kReportTwoCaptions.end());
  std::size_t next_row = 0;
  for (int page = 1; page <= pages; ++page) {
    const std::string text = PdfPageText(path, page);
    ExpectTitleBlock(text, d, "Отчет N2", source, page, pages);
    bool caption_row = false;
    std::size_t rows_on_page = 0;
    for (const std::string& line : Lines(text)) {
      const std::vector<std::string> words = Words(line);
      if (words == captions) {
        EXPECT_EQ(rows_on_page, 0u) << "page " << page << ": caption row below a row";
        caption_row = true;
        continue;
      }
      if (words.size() != kReportTwoColumns || next_row >= d.two.RecordCount() ||
          words[0] != d.two.GetValue(next_row, 0))
        continue;
      for (std::size_t column = 0; column < kReportTwoColumns; ++column) {
        ASSERT_EQ(words[column], Trimmed(std::string(d.two.GetValue(next_row, column))))
            << "page " << page << ", row " << next_row << ", column " << column;
      }
      ++next_row;
      ++rows_on_page;
    }
    EXPECT_TRUE(caption_row) << "page " << page;
    if (page < pages) {
      EXPECT_GT(rows_on_page, 40u) << "page " << page;
    }
  }
  EXPECT_EQ(next_row, d.two.RecordCount());
}

TEST(PrintedReportTwo, FullLogEveryPageHasTheTitleBlockTheCaptionsAndEveryColumn) {
  Decoded d;
  DecodeSample("sample_full.512", d);
  ASSERT_EQ(d.two.RecordCount(), 5030u);
  const ReportDocument document = Document(PrintedReport::kTwo, d, "sample_full.512");
  TempFolder folder;
  const std::string path = folder.File("n2.pdf");
  WritePdf(document, path);
  const int pages = document.PageCount(ReportDocument::DefaultPageLayout());
  EXPECT_GT(pages, 50);
  EXPECT_LT(pages, 150);
  ExpectWholeReportTwo(d, path, "sample_full.512", pages);
}

TEST(PrintedReportTwo, ShortLogAndEmptyLogAreOnePage) {
  for (std::size_t rows : {36u, 0u}) {
    Decoded d;
    DecodeSample("sample_small.512", d);
    d.two.SetRecordCount(rows);
    TempFolder folder;
    const std::string path = folder.File("n2.pdf");
    WritePdf(Document(PrintedReport::kTwo, d, kSourceKey), path);
    SCOPED_TRACE(std::to_string(rows) + " rows");
    ExpectWholeReportTwo(d, path, kSourceKey, 1);
    // An empty log says so under the caption row.
    EXPECT_EQ(Contains(PdfText(path), "Блоков событий нет"), rows == 0);
  }
}

TEST(PrintedReports, PageCountFollowsThePaintArea) {
  Decoded d;
  DecodeSample("sample_medium.512", d);
  const ReportDocument two = Document(PrintedReport::kTwo, d, "x");
  const ReportDocument one = Document(PrintedReport::kOne, d, "x");
  const QPageLayout a4 = ReportDocument::DefaultPageLayout();
  EXPECT_EQ(a4.pageSize().id(), QPageSize::A4);
  EXPECT_EQ(a4.orientation(), QPageLayout::Portrait);
  // 25 mm on the left for a binder.
  EXPECT_EQ(a4.margins(QPageLayout::Millimeter), QMarginsF(25, 15, 15, 15));
  const QPageLayout a5(QPageSize(QPageSize::A5), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                       QPageLayout::Millimeter);
  EXPECT_EQ(one.PageCount(a4), 1);
  EXPECT_EQ(one.PageCount(a5), 1);
  EXPECT_GT(two.PageCount(a5), two.PageCount(a4));
}

// The crane's name from Report N1 row 1, n Cyrillic letters in words of
// seven, a space between them.
std::string CyrillicName(std::size_t letters) {
  const std::string alphabet[] = {"К", "р", "а", "н", "Б", "ш", "е", "я"};
  std::string name;
  for (std::size_t k = 0; k < letters; ++k) {
    if (k > 0 && k % 7 == 0) name += ' ';
    name += alphabet[k % 8];
  }
  return name;
}

// The text of the page with every blank and line end taken out.
std::string Unspaced(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\f') out += c;
  }
  return out;
}

// The crane's name whole in the title block and in the table (wrapped onto
// lines of its own row), each row's label and value still on one line, the
// signature and the date at the foot: names of 50, 110 and 300 letters and
// the realistic one that lost its last figures when measured in the wrong face.
TEST(PrintedReportOne, LongCraneNameWrapsAndTheOtherRowsKeepTheirSize) {
  for (const std::string& crane : {std::string("Кран башенный КБ-405.1А, зав. № 12345, рег. № 678"),
                                   CyrillicName(50), CyrillicName(110), CyrillicName(300)}) {
    SCOPED_TRACE(crane.size());
    Decoded d;
    DecodeSample("sample_small.512", d);
    d.one.SetValue(kRowCrane, kValueColumn, crane);
    TempFolder folder;
    const std::string path = folder.File("n1.pdf");
    WritePdf(Document(PrintedReport::kOne, d, "sample_small.512"), path);
    ASSERT_EQ(PdfPages(path), 1);
    const std::string text = PdfPageText(path, 1);
    // Twice: in the title block and in the table.
    const std::string unspaced = Unspaced(text);
    const std::string name = Unspaced(crane);
    const std::size_t first = unspaced.find(name);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(unspaced.find(name, first + 1), std::string::npos);
    // Every other row on a line of its own with its value: the font kept.
    const std::vector<std::string> lines = Lines(text);
    for (std::size_t row = 3; row < kRowSignature; ++row) {
      const std::string label = print_test::Squeezed(std::string(d.one.GetValue(row, 1)));
      const std::string value = print_test::Squeezed(std::string(d.one.GetValue(row, 2)));
      if (label.empty() || row == kRowCrane) continue;
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        const std::string words = print_test::Squeezed(line);
        return Contains(words, label + " " + value);
      })) << label;
    }
    std::vector<std::string> filled;
    for (const std::string& line : lines) {
      if (!Trimmed(line).empty()) filled.push_back(line);
    }
    ASSERT_GE(filled.size(), 2u);
    EXPECT_TRUE(Contains(filled[filled.size() - 2], "Подпись (ФИО):"));
    EXPECT_EQ(Trimmed(filled.back()), "Дата: 2026-12-21");
  }
}

// A long signature wraps beside its line instead of ending in "…".
TEST(PrintedReportOne, LongSignatureWraps) {
  Decoded d;
  DecodeSample("sample_small.512", d);
  const std::string signature = "Главный инженер Константинопольский-Переславский Александр Ф.";
  d.one.SetValue(kRowSignature, kValueColumn, signature);
  TempFolder folder;
  const std::string path = folder.File("n1.pdf");
  WritePdf(Document(PrintedReport::kOne, d, "s"), path);
  const std::string text = PdfPageText(path, 1);
  EXPECT_NE(Unspaced(text).find(Unspaced(signature)), std::string::npos);
  EXPECT_FALSE(Contains(text, "…"));
}

// Latin text comes back as its letters, not as ligature glyphs.
TEST(PrintedReports, LatinTextHasNoLigatures) {
  Decoded d;
  DecodeSample("sample_small.512", d);
  d.one.SetValue(kRowCrane, kValueColumn, "Effer offline fifth flow");
  TempFolder folder;
  for (PrintedReport report : {PrintedReport::kOne, PrintedReport::kTwo}) {
    const std::string path = folder.File("r.pdf");
    WritePdf(Document(report, d, "offline_fifth.512"), path);
    const std::string text = PdfText(path);
    EXPECT_TRUE(Contains(text, "Effer offline fifth flow")) << text.substr(0, 400);
    EXPECT_TRUE(Contains(text, "offline_fifth.512"));
    for (const char* ligature : {"ﬀ", "ﬁ", "ﬂ", "ﬃ", "ﬄ"}) {
      EXPECT_FALSE(Contains(text, ligature)) << ligature;
    }
  }
}

// PDF/A-1b with its XMP metadata and file identifier; the title names the
// report, the crane and the limiter; subject and keywords hold the
// fingerprint as sha256sum prints it; the creator names the program.
TEST(PrintedReports, DocumentPropertiesIdentifyTheKeyForAnArchive) {
  Decoded d;
  DecodeSample("sample_medium.512", d);
  d.one.SetValue(kRowCrane, kValueColumn, "КС-45717 №1234");
  TempFolder folder;
  const std::string path = folder.File("n2.pdf");
  WritePdf(Document(PrintedReport::kTwo, d, "sample_medium.512"), path);
  const std::string hex = KeyFingerprintHex(d.image);
  ASSERT_EQ(hex.size(), 64u);
  const std::string info = print_test::PdfInfo(path);
  EXPECT_TRUE(Contains(info, "Title:           Отчет N2 — КС-45717 №1234 — " +
                                 std::string(d.one.GetValue(6, kValueColumn)) + "\n"))
      << info;
  EXPECT_TRUE(Contains(info, "Subject:         " + hex + "\n")) << info;
  EXPECT_TRUE(Contains(info, "Keywords:        " + hex + "\n")) << info;
  EXPECT_TRUE(Contains(info, "Creator:         tarnik-decoder ")) << info;
  EXPECT_TRUE(Contains(info, "Metadata Stream: yes")) << info;
  const std::string xmp = print_test::PdfInfo(path, true);
  EXPECT_TRUE(Contains(xmp, "pdfaid:part=\"1\"")) << xmp;
  EXPECT_TRUE(Contains(xmp, "pdfaid:conformance=\"B\"")) << xmp;
  EXPECT_TRUE(Contains(xmp, ">" + hex + "</rdf:li>")) << xmp;
  EXPECT_TRUE(Contains(xmp, "pdf:Keywords=\"" + hex + "\"")) << xmp;
  const std::string bytes = print_test::ReadFile(path);
  EXPECT_TRUE(Contains(bytes, "/ID [ <")) << "no file identifier";
  // Every page's text still reads: the cross-reference table holds.
  EXPECT_EQ(PdfPages(path),
            Document(PrintedReport::kTwo, d, "x").PageCount(ReportDocument::DefaultPageLayout()));
  EXPECT_TRUE(Contains(PdfPageText(path, PdfPages(path)), std::string(d.two.GetValue(699, 0))));
}

// Every page says when it was printed; the time comes from the document.
TEST(PrintedReports, EveryPageSaysWhenItWasPrinted) {
  Decoded d;
  DecodeSample("sample_medium.512", d);
  ReportDocument document = Document(PrintedReport::kTwo, d, "s");
  document.SetPrintedAt(QDateTime(QDate(2026, 12, 21), QTime(14, 35, 59)));
  TempFolder folder;
  const std::string path = folder.File("n2.pdf");
  WritePdf(document, path);
  const int pages = PdfPages(path);
  ASSERT_GT(pages, 1);
  for (int page = 1; page <= pages; ++page) {
    EXPECT_TRUE(Contains(PdfPageText(path, page), "Напечатано 21.12.2026 14:35")) << page;
  }
}

TEST(PrintedReports, PrintingTimeFromSourceDateEpoch) {
  ::setenv("SOURCE_DATE_EPOCH", "1798208100", 1);
  const QDateTime at = ReportDocument::PrintingTime();
  ::unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_EQ(at.toSecsSinceEpoch(), 1798208100);
  const QDateTime now = ReportDocument::PrintingTime();
  EXPECT_LE(std::abs(now.secsTo(QDateTime::currentDateTime())), 5);
}

// Report N2's last page ends with the sign-off: Report N1's signature and
// date rows and the inspector's line; the other pages have none.
TEST(PrintedReportTwo, LastPageHasTheSignOff) {
  Decoded d;
  DecodeSample("sample_medium.512", d);
  TempFolder folder;
  const std::string path = folder.File("n2.pdf");
  WritePdf(Document(PrintedReport::kTwo, d, "s"), path);
  const int pages = PdfPages(path);
  for (int page = 1; page <= pages; ++page) {
    const std::string text = Squeezed(PdfPageText(path, page));
    const bool last = page == pages;
    EXPECT_EQ(Contains(text, "Подпись (ФИО): Сорокин С.С."), last) << page;
    EXPECT_EQ(Contains(text, "Дата: 2026-12-21"), last) << page;
    EXPECT_EQ(Contains(text, "Инспектор: должность Ф.И.О. подпись дата"), last) << page;
  }
}

// The page's darkest pixel in the columns from x (in pixels of a 72 dpi
// grey picture of page) to the right edge: 255 where nothing is drawn.
int DarkestFrom(const std::string& path, int page, int x) {
  const std::string k = std::to_string(page);
  const std::string pgm =
      print_test::Poppler("pdftoppm", {"-gray", "-r", "72", "-f", k, "-l", k, path});
  std::istringstream header(pgm);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  header >> magic >> width >> height >> maximum;
  EXPECT_EQ(magic, "P5");
  const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
  if (magic != "P5" || pgm.size() < start + static_cast<std::size_t>(width) * height) return -1;
  int darkest = 255;
  for (int row = 0; row < height; ++row) {
    for (int column = x; column < width; ++column) {
      darkest =
          std::min(darkest, static_cast<int>(static_cast<unsigned char>(
                                pgm[start + static_cast<std::size_t>(row) * width + column])));
    }
  }
  return darkest;
}

// Regression: the inspector's four blanks were sized for labels of 10 mm,
// so with the binder margin the last one ran through the right margin to the
// paper's edge.  Nothing of the sign-off page is drawn in the right margin.
TEST(PrintedReportTwo, SignOffStaysInsideTheRightMargin) {
  Decoded d;
  DecodeSample("sample_medium.512", d);
  TempFolder folder;
  const std::string path = folder.File("n2.pdf");
  WritePdf(Document(PrintedReport::kTwo, d, "s"), path);
  // A4 at 72 dpi is 595 pixels wide; the right margin of 15 mm starts at 552.5.
  EXPECT_GE(DarkestFrom(path, PdfPages(path), 555), 200);
}

TEST(PrintedReports, FontsAreEmbeddedDejaVu) {
  Decoded d;
  DecodeSample("sample_small.512", d);
  TempFolder folder;
  for (PrintedReport report : {PrintedReport::kOne, PrintedReport::kTwo}) {
    const std::string path = folder.File("r.pdf");
    WritePdf(Document(report, d, "sample_small.512"), path);
    const std::vector<print_test::PdfFont> fonts = print_test::PdfFonts(path);
    ASSERT_FALSE(fonts.empty());
    for (const print_test::PdfFont& font : fonts) {
      EXPECT_TRUE(Contains(font.name, "DejaVu")) << font.name;
      EXPECT_TRUE(font.embedded) << "not embedded: " << font.name;
      EXPECT_TRUE(font.to_unicode) << "no ToUnicode: " << font.name;
    }
  }
}

TEST(PrintedReports, ImageReadFromTheKeySaysSo) {
  Decoded d;
  DecodeSample("sample_small.512", d);
  TempFolder folder;
  const std::string path = folder.File("n1.pdf");
  WritePdf(Document(PrintedReport::kOne, d, kSourceKey), path);
  EXPECT_TRUE(Contains(PdfText(path), "Источник: считан из ключа"));
}

TEST(PrintedReports, FailedWriteKeepsTheFileAndNamesItWithTheReason) {
  Decoded d;
  DecodeSample("sample_small.512", d);
  const ReportDocument document = Document(PrintedReport::kOne, d, "sample_small.512");
  TempFolder folder;
  const std::string read_only = folder.File("old.pdf");
  print_test::WriteFile(read_only, "old contents");
  ::chmod(read_only.c_str(), 0444);
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {read_only, std::strerror(EACCES)},
      {folder.File("missing/n1.pdf"), std::strerror(ENOENT)},
  };
  for (const Case& c : cases) {
    try {
      WritePdf(document, c.path);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const PdfError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Не удается записать файл «" + c.path + "»: " + c.reason);
    }
  }
  EXPECT_EQ(print_test::ReadFile(read_only), "old contents");
  EXPECT_THROW(WritePdf(document, ""), PdfError);
}

TEST(PrintedReports, DocumentKeepsItsCopyWhenTheTablesChange) {
  Decoded d;
  DecodeSample("sample_small.512", d);
  const std::string first(d.two.GetValue(0, 0));
  const ReportDocument document = Document(PrintedReport::kTwo, d, "s");
  d.two.SetRecordCount(0);
  d.one.SetValue(1, 2, "другой");
  TempFolder folder;
  const std::string path = folder.File("n2.pdf");
  WritePdf(document, path);
  const std::string text = PdfText(path);
  EXPECT_TRUE(Contains(text, "0289"));
  EXPECT_FALSE(Contains(text, "другой"));
  EXPECT_TRUE(Contains(text, first));
}

}  // namespace
}  // namespace tarnik::print
