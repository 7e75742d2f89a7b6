// tarnik-key export --report summary run as a program: the printed summary as
// PDF, to a file, into a folder and to standard output; every other format
// refused as bad usage; a failed write keeps the old file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decoder/key_fingerprint.h"
#include "decoder/key_image.h"
#include "decoder/key_image_file.h"
#include "decoder/key_summary.h"
#include "tests/print/print_test_support.h"
#include "tests/support/run_program.h"

namespace tarnik {
namespace {

using print_test::PdfPages;
using print_test::PdfText;
using print_test::SamplePath;
using print_test::Squeezed;
using print_test::TempFolder;

test_support::ProgramRun Tool(const std::vector<std::string>& args) {
  TempFolder capture;
  return test_support::RunProgram(TARNIK_KEY, args, capture.Path());
}

KeyImage Sample(const std::string& name) {
  KeyImage image;
  FileError error;
  EXPECT_TRUE(LoadKeyImageFile(SamplePath(name), image, error)) << name;
  return image;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(SummaryExportCli, OnePageWithTheTitleBlockAndTheFigures) {
  TempFolder out;
  const std::string pdf = out.File("summary.pdf");
  const auto run = Tool({"export", "--report", "summary", "--format", "pdf", "--crane",
                         "КС-3577 №12", "-o", pdf, SamplePath("sample_full.512")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  // The summary page, then the table of its overloads.
  const int pages = PdfPages(pdf);
  ASSERT_GT(pages, 1);
  const std::string text = Squeezed(print_test::PdfPageText(pdf, 1));
  const KeyImage image = Sample("sample_full.512");
  const KeySummary s = SummarizeKey(image, {"КС-3577 №12", "."});
  ASSERT_TRUE(s.peak.has_value());
  EXPECT_EQ(print_test::PrintedOverloadRows(pdf).size(), s.overloads);
  for (const std::string& part : {
           std::string("Сводка"),
           "Стр. 1 из " + std::to_string(pages),
           std::string("Наименование крана, его номер: КС-3577 №12"),
           std::string("Источник: sample_full.512"),
           KeyFingerprint(image),
           "Перегрузки (более 100 %): " + std::to_string(s.overloads),
           "Наибольшая загрузка: " + std::to_string(s.peak->percent) + " %",
           "Первый блок с ней: " + std::to_string(s.peak->block_number) + " (" + s.peak->date +
               " " + s.peak->time + ")",
           "Ошибка датчика: " + std::to_string(s.sensor_faults),
       }) {
    EXPECT_TRUE(Contains(text, part)) << part;
  }
}

// Only PDF: a summary has no table for text, HTML or a workbook.  Refused as
// bad usage before anything is read or written.
TEST(SummaryExportCli, EveryOtherFormatIsRefused) {
  TempFolder out;
  for (const char* format : {"txt", "html", "xls"}) {
    SCOPED_TRACE(format);
    const std::string target = out.File(std::string("s.") + format);
    const auto run = Tool({"export", "--report", "summary", "--format", format, "-o", target,
                           SamplePath("sample_small.512")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Contains(
        run.err,
        "--report summary is written only as PDF (--format pdf), not as " + std::string(format)))
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  const auto bad = Tool({"export", "--report", "overview", "--format", "pdf", "-o",
                         out.File("s.pdf"), SamplePath("sample_small.512")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(Contains(bad.err, "--report wants n1, n2 or summary, not 'overview'")) << bad.err;
}

// A folder of keys: each summary under the image's name; an image that is no
// key is reported and the others are still written.
TEST(SummaryExportCli, FolderOfKeysAndAFileThatIsNoKey) {
  TempFolder out;
  TempFolder in;
  const std::string junk = in.File("junk.512");
  print_test::WriteFile(junk, "not a key");
  const auto run = Tool({"export", "--report", "summary", "--format", "pdf", "-o", out.Path(),
                         SamplePath("sample_small.512"), junk, SamplePath("sample_medium.512")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, junk)) << run.err;
  EXPECT_FALSE(std::filesystem::exists(out.File("junk-summary.pdf")));
  for (const char* sample : {"sample_small", "sample_medium"}) {
    const std::string pdf = out.File(std::string(sample) + "-summary.pdf");
    ASSERT_TRUE(std::filesystem::exists(pdf)) << pdf;
    // A page of overloads after the summary page when the key has any.
    const KeySummary s = SummarizeKey(Sample(std::string(sample) + ".512"), {"", "."});
    EXPECT_EQ(PdfPages(pdf), s.overloads > 0 ? 2 : 1);
    EXPECT_EQ(print_test::PrintedOverloadRows(pdf).size(), s.overloads);
    const std::string text = PdfText(pdf);
    EXPECT_TRUE(Contains(text, "Источник: " + std::string(sample) + ".512"));
    EXPECT_TRUE(Contains(text, KeyFingerprint(Sample(std::string(sample) + ".512"))));
  }
}

TEST(SummaryExportCli, StandardOutputWhenItIsNoTerminal) {
  const auto run = Tool({"export", "--report", "summary", "--format", "pdf", "-o", "-",
                         SamplePath("sample_small.512")});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_GT(run.out.size(), 1000u);
  EXPECT_EQ(run.out.substr(0, 5), "%PDF-");
  TempFolder out;
  const std::string pdf = out.File("piped.pdf");
  print_test::WriteFile(pdf, run.out);
  EXPECT_EQ(PdfPages(pdf), 1);
  EXPECT_TRUE(Contains(PdfText(pdf), KeyFingerprint(Sample("sample_small.512"))));
}

TEST(SummaryExportCli, FailedWriteKeepsTheOldFile) {
  TempFolder out;
  const std::string pdf = out.File("old.pdf");
  print_test::WriteFile(pdf, "old contents");
  ASSERT_EQ(::chmod(pdf.c_str(), 0444), 0);
  const auto run = Tool({"export", "--report", "summary", "--format", "pdf", "-o", pdf,
                         SamplePath("sample_small.512")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, pdf)) << run.err;
  EXPECT_TRUE(Contains(run.err, "Permission denied")) << run.err;
  EXPECT_EQ(print_test::ReadFile(pdf), "old contents");
}

}  // namespace
}  // namespace tarnik
