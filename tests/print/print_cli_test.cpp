// tarnik-key export --format pdf run as a program: a folder of keys becomes a
// folder of PDFs, each the printed report with the key's fingerprint; a
// failed write keeps the old file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decoder/key_fingerprint.h"
#include "decoder/key_image.h"
#include "decoder/key_image_file.h"
#include "tests/print/print_test_support.h"
#include "tests/support/run_program.h"

namespace tarnik {
namespace {

using print_test::PdfPages;
using print_test::PdfText;
using print_test::SamplePath;
using print_test::TempFolder;

// Runs the built tool with its output captured in a folder that is gone on return, so tests can
// use only what the returned ProgramRun holds.
test_support::ProgramRun Tool(const std::vector<std::string>& args) {
  TempFolder capture;
  return test_support::RunProgram(TARNIK_KEY, args, capture.Path());
}

// Computes the fingerprint in the test's own process, to compare with what the separate program
// printed. EXPECT_TRUE is used because gtest's ASSERT macros work only in functions returning
// void.
std::string FingerprintOf(const std::string& sample) {
  KeyImage image;
  FileError error;
  EXPECT_TRUE(LoadKeyImageFile(SamplePath(sample), image, error));
  return KeyFingerprint(image);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(PdfExportCli, FolderOfKeysBecomesAFolderOfPdfs) {
  TempFolder out;
  const auto run = Tool({"export", "--report", "n1", "--format", "pdf", "-o", out.Path(),
                         SamplePath("sample_small.512"), SamplePath("sample_medium.512")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");  // nothing of Qt's on standard error
  for (const char* sample : {"sample_small", "sample_medium"}) {
    // With a folder as the target, each PDF takes its key's name with the extension changed:
    // sample_small.512 becomes sample_small.pdf.
    const std::string pdf = out.File(std::string(sample) + ".pdf");
    ASSERT_TRUE(std::filesystem::exists(pdf)) << pdf;
    EXPECT_EQ(PdfPages(pdf), 1);
    const std::string text = PdfText(pdf);
    EXPECT_TRUE(Contains(text, "Отчет N1"));
    // The file name must follow the label directly, so a report that printed the key's full path
    // would fail here.
    EXPECT_TRUE(Contains(text, "Источник: " + std::string(sample) + ".512"));
    EXPECT_TRUE(Contains(text, FingerprintOf(std::string(sample) + ".512")));
  }
}

TEST(PdfExportCli, ReportTwoOfAFullKey) {
  TempFolder out;
  const std::string pdf = out.File("n2.pdf");
  const auto run = Tool(
      {"export", "--report", "n2", "--format", "pdf", "-o", pdf, SamplePath("sample_full.512")});
  ASSERT_EQ(run.status, 0) << run.err;
  const int pages = PdfPages(pdf);
  EXPECT_GT(pages, 50);
  const std::string last = print_test::PdfPageText(pdf, pages);
  // The last page must carry its own number twice, as position and as total, which ties the
  // printed count to the one pdfinfo gives.
  EXPECT_TRUE(Contains(last, "Стр. " + std::to_string(pages) + " из " + std::to_string(pages)));
  EXPECT_TRUE(Contains(last, "5030"));
}

TEST(PdfExportCli, FailedWriteKeepsTheOldFile) {
  TempFolder out;
  const std::string pdf = out.File("old.pdf");
  print_test::WriteFile(pdf, "old contents");
  // Only the file is read-only; its folder stays writable. A writer that just renamed a new file
  // over the old one would therefore succeed, while the test wants exit status 1 and the old bytes
  // still in place.
  ASSERT_EQ(::chmod(pdf.c_str(), 0444), 0);
  const auto run = Tool(
      {"export", "--report", "n1", "--format", "pdf", "-o", pdf, SamplePath("sample_small.512")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "tarnik-key export: " + pdf)) << run.err;
  EXPECT_EQ(print_test::ReadFile(pdf), "old contents");
}

TEST(PdfExportCli, HelpNamesTheFormat) {
  const auto run = Tool({"export", "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.out, "txt|html|xls|pdf")) << run.out;
}

}  // namespace
}  // namespace tarnik
