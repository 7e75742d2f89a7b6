// The text and pages of the printed reports, as pdftotext and pdfinfo read
// them, against golden files made from the sample images: any change of how
// the PDF is painted (faster text, fewer state changes) must leave what a
// reader extracts exactly as it was.  A mismatch leaves the text it got in the
// test's working folder (NAME.actual.txt) to compare with the golden file.
#include <gtest/gtest.h>

#include <QDateTime>

#include <fstream>
#include <string>

#include "decoder/key_fingerprint.h"
#include "decoder/key_summary.h"
#include "decoder/report_tables.h"
#include "print/pdf_writer.h"
#include "print/report_document.h"
#include "tests/print/print_test_support.h"

namespace tarnik::print {
namespace {

using print_test::Decoded;
using print_test::DecodeSample;
using print_test::PdfPages;
using print_test::PdfText;
using print_test::TempFolder;

struct GoldenCase {
  const char* sample;
  PrintedReport report;
  const char* golden;  // in tests/data/printed/
  int pages;
};

constexpr GoldenCase kGoldenCases[] = {
    {"sample_small.512", PrintedReport::kOne, "sample_small-N1.txt", 1},
    {"sample_small.512", PrintedReport::kTwo, "sample_small-N2.txt", 1},
    {"sample_small.512", PrintedReport::kSummary, "sample_small-summary.txt", 1},
    {"sample_medium.512", PrintedReport::kTwo, "sample_medium-N2.txt", 14},
    {"sample_medium.512", PrintedReport::kSummary, "sample_medium-summary.txt", 2},
    {"sample_full.512", PrintedReport::kOne, "sample_full-N1.txt", 1},
    {"sample_full.512", PrintedReport::kTwo, "sample_full-N2.txt", 99},
    {"sample_full.512", PrintedReport::kSummary, "sample_full-summary.txt", 5},
};

ReportDocument Document(const GoldenCase& c, const Decoded& d) {
  if (c.report == PrintedReport::kSummary) {
    return ReportDocument(
        SummarizeKey(d.image, {std::string(d.one.GetValue(kRowCrane, kValueColumn)), ","}), d.one,
        c.sample, KeyFingerprint(d.image));
  }
  return ReportDocument(c.report, d.one, d.two, c.sample, KeyFingerprint(d.image));
}

TEST(PrintedReports, TextAndPagesOfTheSamplesAreTheGoldenOnes) {
  for (const GoldenCase& c : kGoldenCases) {
    SCOPED_TRACE(c.golden);
    Decoded d;
    DecodeSample(c.sample, d);
    ReportDocument document = Document(c, d);
    document.SetPrintedAt(QDateTime(QDate(2026, 12, 21), QTime(14, 35)));
    TempFolder folder;
    const std::string path = folder.File("golden.pdf");
    WritePdf(document, path);
    EXPECT_EQ(PdfPages(path), c.pages);
    const std::string text = PdfText(path);
    const std::string golden = print_test::ReadFile(print_test::SamplePath("printed/") + c.golden);
    EXPECT_FALSE(golden.empty()) << "no golden file";
    if (text != golden) {
      std::string actual = c.golden;
      actual.replace(actual.size() - 4, 4, ".actual.txt");
      std::ofstream(actual, std::ios::binary) << text;
      ADD_FAILURE() << "the text differs from tests/data/printed/" << c.golden << "; got "
                    << actual;
    }
  }
}

}  // namespace
}  // namespace tarnik::print
