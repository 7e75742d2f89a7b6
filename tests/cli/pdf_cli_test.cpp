// tarnik-key export --format pdf run as a program: a folder of keys becomes a
// folder of PDFs, each the printed report with the key's fingerprint; a
// failed write keeps the old file; standard output when it is no terminal.
// And tarnik-key decode --fingerprint.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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

// The capture folder lasts only for this call; callers work with the status and the output strings
// in the returned ProgramRun.
test_support::ProgramRun Tool(const std::vector<std::string>& args) {
  TempFolder capture;
  return test_support::RunProgram(TARNIK_KEY, args, capture.Path());
}

// Computes the expected fingerprint inside the test with the decoder's own KeyFingerprint, so a
// match shows that the report carries this value. The check of the digest itself against another
// program is Sha256sumGrouped. A sample that does not load fails the test, but the test runs on
// with the image as it then is.
std::string FingerprintOf(const std::string& sample) {
  KeyImage image;
  FileError error;
  EXPECT_TRUE(LoadKeyImageFile(SamplePath(sample), image, error));
  return KeyFingerprint(image);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// With a folder after -o, each image gives a file named after its stem and the report:
// sample_small.512 becomes sample_small-N1.pdf.
TEST(PdfExportCli, FolderOfKeysBecomesAFolderOfPdfs) {
  TempFolder out;
  const auto run = Tool({"export", "--report", "n1", "--format", "pdf", "-o", out.Path(),
                         SamplePath("sample_small.512"), SamplePath("sample_medium.512")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");  // nothing of Qt's on standard error
  for (const char* sample : {"sample_small", "sample_medium"}) {
    const std::string pdf = out.File(std::string(sample) + "-N1.pdf");
    ASSERT_TRUE(std::filesystem::exists(pdf)) << pdf;
    EXPECT_EQ(PdfPages(pdf), 1);
    const std::string text = PdfText(pdf);
    EXPECT_TRUE(Contains(text, "Отчет N1"));
    // The bare file name must follow the label directly, so a path printed in its place would fail
    // here.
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
  // The bound is loose on purpose of layout changes: the page count read from the file is used
  // below, so with 60 pages the last one must say 60 of 60.
  EXPECT_GT(pages, 50);
  const std::string last = print_test::PdfPageText(pdf, pages);
  EXPECT_TRUE(Contains(last, "Стр. " + std::to_string(pages) + " из " + std::to_string(pages)));
  EXPECT_TRUE(Contains(last, "5030"));
}

TEST(PdfExportCli, FailedWriteKeepsTheOldFile) {
  TempFolder out;
  const std::string pdf = out.File("old.pdf");
  print_test::WriteFile(pdf, "old contents");
  // Only the file is made read-only and its folder stays writable, so the system would still allow
  // a rename over the file. Status 1 therefore requires that the mode of the target itself be
  // respected.
  ASSERT_EQ(::chmod(pdf.c_str(), 0444), 0);
  const auto run = Tool(
      {"export", "--report", "n1", "--format", "pdf", "-o", pdf, SamplePath("sample_small.512")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "tarnik-key export: " + pdf)) << run.err;
  EXPECT_EQ(print_test::ReadFile(pdf), "old contents");
}

// sha256sum's digest of a sample, in groups of 8 as people read it.
std::string Sha256sumGrouped(const std::string& path) {
  TempFolder capture;
  const auto run = test_support::RunProgram("/usr/bin/sha256sum", {path}, capture.Path());
  EXPECT_EQ(run.status, 0);
  // sha256sum prints 64 hex digits, then the file name; only the digits are kept.
  const std::string hex = run.out.substr(0, 64);
  std::string grouped;
  // The space goes before each group but the first: 64 digits make 8 groups and 7 spaces, 71
  // characters in all.
  for (std::size_t k = 0; k < hex.size(); k += 8) grouped += (k > 0 ? " " : "") + hex.substr(k, 8);
  return grouped;
}

// Splits at newlines and keeps empty lines, but drops a last piece that has no newline: "a\n\nb"
// gives "a" and "". A program that leaves its last line unfinished thus shows one line fewer.
std::vector<std::string> OutputLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  return lines;
}

TEST(DecodeFingerprintCli, ALineOfItsOwnBeforeTheReports) {
  const std::string image = SamplePath("sample_small.512");
  const auto plain = Tool({"decode", "--report", "n1", image});
  const auto run = Tool({"decode", "--fingerprint", "--report", "n1", image});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = OutputLines(run.out);
  // One fingerprint line and the 36 lines of the report.
  ASSERT_EQ(lines.size(), 37u);
  EXPECT_EQ(lines[0], Sha256sumGrouped(image));
  EXPECT_EQ(lines[0].size(), 71u);
  // Skips the 71 characters of the fingerprint and its newline; from there on the output must
  // equal that of the run without the option.
  EXPECT_EQ(run.out.substr(lines[0].size() + 1), plain.out);  // the reports unchanged
}

// The option stands between the two images and must still apply to the first, so the command line
// has to be read to its end before any image is printed.
TEST(DecodeFingerprintCli, EachImageAfterItsPathLine) {
  const std::string small = SamplePath("sample_small.512");
  const std::string full = SamplePath("sample_full.512");
  const auto run = Tool({"decode", "--report", "n2", small, "--fingerprint", full});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = OutputLines(run.out);
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines[0], "== " + small);
  EXPECT_EQ(lines[1], Sha256sumGrouped(small));
  const auto second = std::find(lines.begin(), lines.end(), "== " + full);
  ASSERT_NE(second, lines.end());
  EXPECT_EQ(*(second + 1), Sha256sumGrouped(full));
  // If both samples had the same digest, the checks above could not tell whether each image got
  // its own.
  EXPECT_NE(Sha256sumGrouped(small), Sha256sumGrouped(full));
}

// The word must be taken as the name of an image that cannot be read, which gives status 1; bad
// usage would give 2.
TEST(DecodeFingerprintCli, AfterDoubleDashItIsAFileName) {
  const auto run = Tool({"decode", "--", "--fingerprint"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "--fingerprint")) << run.err;
}

TEST(PdfExportCli, StandardOutputWhenItIsNoTerminal) {
  TempFolder out;
  const auto to_file = Tool({"export", "--report", "n1", "--format", "pdf", "-o",
                             out.File("n1.pdf"), SamplePath("sample_small.512")});
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  const auto run = Tool(
      {"export", "--report", "n1", "--format", "pdf", "-o", "-", SamplePath("sample_small.512")});
  ASSERT_EQ(run.status, 0) << run.err;
  // Searching backwards from position 0 can match only at the very start, so anything written
  // before the PDF header fails here.
  ASSERT_EQ(run.out.rfind("%PDF-", 0), 0u);
  print_test::WriteFile(out.File("stdout.pdf"), run.out);
  // The extracted texts are compared instead of the bytes, since a PDF can carry the time it was
  // made and two runs may then differ.
  EXPECT_EQ(PdfText(out.File("stdout.pdf")), PdfText(out.File("n1.pdf")));
}

// A desktop platform named in the environment without a display to reach (an
// ssh session with QT_QPA_PLATFORM in /etc/environment) does not stop the PDF:
// the command line always renders offscreen.
TEST(PdfExportCli, DesktopPlatformWithoutADisplayStillWritesThePdf) {
  const struct {
    const char* platform;
    const char* report;
  } cases[] = {{"xcb", "n1"}, {"wayland", "n1"}, {"xcb", "summary"}};
  for (const auto& c : cases) {
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
      // The environment is inherited except for three variables. The display variables go so that
      // the named platform has nothing to connect to, and any old QT_QPA_PLATFORM goes so that the
      // one added below is the only one. The "=" in each prefix limits the match to the whole
      // name.
      const std::string variable = *v;
      if (variable.rfind("QT_QPA_PLATFORM=", 0) != 0 && variable.rfind("DISPLAY=", 0) != 0 &&
          variable.rfind("WAYLAND_DISPLAY=", 0) != 0)
        variables.push_back(variable);
    }
    variables.push_back(std::string("QT_QPA_PLATFORM=") + c.platform);
    std::vector<char*> envp;
    // envp points into the strings of variables, so nothing may be added to that vector from here
    // until the program has run. The null pointer marks the end of the array.
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    TempFolder out;
    TempFolder capture;
    const std::string pdf = out.File("k.pdf");
    const auto run = test_support::RunProgram(TARNIK_KEY,
                                              {"export", "--report", c.report, "--format", "pdf",
                                               "-o", pdf, SamplePath("sample_small.512")},
                                              capture.Path(), envp.data());
    EXPECT_EQ(run.status, 0) << c.platform << ": " << run.err;
    // A complaint from Qt about the platform would show up here even when the PDF was written.
    EXPECT_EQ(run.err, "") << c.platform;
    EXPECT_EQ(PdfPages(pdf), 1) << c.platform;
  }
}

// The formats are matched as one piece of text, so their order in the help counts too.
TEST(PdfExportCli, HelpNamesTheFormat) {
  const auto run = Tool({"export", "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.out, "txt|html|xls|pdf")) << run.out;
}

}  // namespace
}  // namespace tarnik
