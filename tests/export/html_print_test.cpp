// The HTML pages printed by a real browser: headless Chromium prints them to
// PDF (--print-to-pdf), pdfinfo gives the paper and pdftotext -bbox where
// every word of every page stands, so that a page shrunk to fit, a word cut
// at the paper's edge or a name left out shows.  Skipped, with the reason,
// only when Chromium is not installed or cannot print on this machine; every
// run of it has a time limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/report_tables.h"
#include "export/report_export.h"
#include "tests/export/export_test_support.h"
#include "tests/support/run_program.h"

namespace tarnik {
namespace {

using export_test::TempFolder;

constexpr std::chrono::seconds kBrowserLimit{60};
constexpr double kMm = 72.0 / 25.4;  // points

std::string Installed(std::initializer_list<const char*> paths) {
  for (const char* path : paths) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

struct Word {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  std::string text;
};

struct PrintedPage {
  double width = 0, height = 0;
  std::vector<Word> words;
};

std::string Unescape(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    for (std::size_t at; (at = text.find(entity)) != std::string::npos;)
      text.replace(at, std::string(entity).size(), plain);
  }
  return text;
}

// pdftotext -bbox: a <page width height> per page, a <word xMin yMin xMax
// yMax> per word.
std::vector<PrintedPage> ParseBoxes(const std::string& html) {
  static const std::regex kPage(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
  static const std::regex kWord(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<PrintedPage> pages;
  std::istringstream lines(html);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kPage)) {
      pages.push_back({std::stod(m[1]), std::stod(m[2]), {}});
    } else if (std::regex_search(line, m, kWord) && !pages.empty()) {
      pages.back().words.push_back(
          {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), Unescape(m[5])});
    }
  }
  return pages;
}

class HtmlPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = Installed({"/usr/bin/chromium", "/usr/bin/chromium-browser"});
    if (chromium_.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/setup installs it)";
    pdftotext_ = Installed({"/usr/bin/pdftotext"});
    pdfinfo_ = Installed({"/usr/bin/pdfinfo"});
    ASSERT_FALSE(pdftotext_.empty() || pdfinfo_.empty()) << "poppler-utils is not installed";
    // A page of one word: when even that does not print, the browser cannot
    // run here (no sandbox support, a broken install), which no test of the
    // page can mend.
    const std::string probe = work_.File("probe.html");
    export_test::WriteFile(probe, "<!DOCTYPE html><html><body>probe</body></html>");
    std::string why;
    if (!Print(probe, work_.File("probe.pdf"), why)) {
      GTEST_SKIP() << "Chromium cannot print here: " << why;
    }
  }

  // Prints html to pdf; false with the browser's last words in why.
  bool Print(const std::string& html, const std::string& pdf, std::string& why) {
    TempFolder capture;
    const test_support::ProgramRun run = test_support::RunProgram(
        chromium_,
        {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--user-data-dir=" + work_.File("profile"), "--no-pdf-header-footer",
         "--print-to-pdf=" + pdf, "file://" + html},
        capture.Path(), environ, {}, kBrowserLimit);
    const bool printed = run.status == 0 && !export_test::ReadFile(pdf).empty();
    if (!printed) {
      why = "status " + std::to_string(run.status) + ": " +
            run.err.substr(run.err.size() > 400 ? run.err.size() - 400 : 0);
    }
    return printed;
  }

  std::string Tool(const std::string& tool, const std::vector<std::string>& args) {
    TempFolder capture;
    const auto run = test_support::RunProgram(tool, args, capture.Path());
    EXPECT_EQ(run.status, 0) << tool << ": " << run.err;
    return run.out;
  }

  std::string chromium_, pdftotext_, pdfinfo_;
  TempFolder work_;
};

// 300 Cyrillic letters with blanks, markup and an ampersand among them.
std::string LongCraneName() {
  const std::string part = "Кран башенный <КБ-405.1А> & зав. № 12345, рег. № 678; ";
  std::string name;
  std::size_t count = 0;
  for (std::size_t at = 0; count < 300; ++count) {
    // One UTF-8 character of the repeated part.
    const unsigned char lead = static_cast<unsigned char>(part[at]);
    const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    name += part.substr(at, size);
    at = (at + size) % part.size();
  }
  return name + "Я";
}

std::string Squeezed(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + word;
  return out;
}

ReportTable ReportOneOf(const std::string& crane) {
  ReportTable one(kReportOneColumns), two(kReportTwoColumns);
  CreateReportTables(one, two, "2026-12-21");
  one.SetValue(kRowCrane, kValueColumn, crane);
  one.SetValue(kRowIdNumber, kValueColumn, "19312");
  one.SetValue(kRowReadingDate, kValueColumn, "03-08 15:38");
  one.SetValue(kRowBlockCount, kValueColumn, "0120");
  return one;
}

ReportTable ReportTwoOf(std::size_t rows) {
  ReportTable two(kReportTwoColumns);
  two.SetRecordCount(rows);
  for (std::size_t row = 0; row < rows; ++row) {
    char block[24];
    std::snprintf(block, sizeof block, "%04zu", row + 1);
    const char* cells[] = {block,   "20-07", "07:03:09", "1",        "117", "00:01:54",
                           "Норма", "Нет",   "Нет",      "00111101", "0001"};
    for (std::size_t column = 0; column < kReportTwoColumns; ++column)
      two.SetValue(row, column, cells[column]);
  }
  return two;
}

// Each report with a 300-letter crane name, printed: A4 on every page, every
// word inside the page's margins (so nothing is cut and nothing was shrunk
// into the margins), the text in its own size (a page shrunk to fit its
// widest line has small letters), and the whole name there, wrapped.
TEST_F(HtmlPrint, LongCraneNameWrapsOnA4AndNothingIsCutOrShrunk) {
  const std::string crane = LongCraneName();
  const ReportTable one = ReportOneOf(crane);
  const std::string fingerprint(64, 'a');
  struct Case {
    const char* name;
    ReportHeading heading;
    const ReportTable* table;
    std::size_t names;  // how often the page shows the crane
  };
  const ReportTable two = ReportTwoOf(120);
  ReportHeading n1 = ReportOneHeading(), n2 = ReportTwoHeading();
  n1.identity = n2.identity = IdentityOf(one, fingerprint);
  const Case cases[] = {{"n1", n1, &one, 2}, {"n2", n2, &two, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string html = work_.File(std::string(c.name) + ".html");
    const std::string pdf = work_.File(std::string(c.name) + ".pdf");
    ExportReport(*c.table, c.heading, ExportFormat::kHtml, html);
    std::string why;
    ASSERT_TRUE(Print(html, pdf, why)) << why;

    const std::string info = Tool(pdfinfo_, {pdf});
    EXPECT_NE(info.find("Page size:       594.96 x 841.92 pts (A4)"), std::string::npos) << info;
    const std::vector<PrintedPage> pages =
        ParseBoxes(Tool(pdftotext_, {"-bbox", "-enc", "UTF-8", pdf, "-"}));
    ASSERT_FALSE(pages.empty());
    std::size_t crane_words = 0;
    std::size_t in_name = 0;
    for (std::size_t at = 0; (at = crane.find("башенный", at)) != std::string::npos; ++at)
      ++in_name;
    ASSERT_GT(in_name, 3u);
    for (std::size_t p = 0; p < pages.size(); ++p) {
      const PrintedPage& page = pages[p];
      EXPECT_NEAR(page.width, 594.96, 1.0);
      EXPECT_NEAR(page.height, 841.92, 1.0);
      for (const Word& word : page.words) {
        // 25 mm on the left, 15 mm on the other sides, a little for rounding.
        EXPECT_GE(word.x_min, 25 * kMm - 2) << "page " << p + 1 << ": " << word.text;
        EXPECT_LE(word.x_max, page.width - 15 * kMm + 2) << "page " << p + 1 << ": " << word.text;
        EXPECT_GE(word.y_min, 15 * kMm - 2) << "page " << p + 1 << ": " << word.text;
        EXPECT_LE(word.y_max, page.height - 15 * kMm + 2) << "page " << p + 1 << ": " << word.text;
        if (word.text == "башенный") {
          ++crane_words;
          // 9-point text is about 10 points high; a page shrunk to fit a
          // 300-letter line would have it at a third of that.
          EXPECT_GT(word.y_max - word.y_min, 8.0) << "page " << p + 1;
        }
      }
    }
    EXPECT_EQ(crane_words, in_name * c.names);

    const std::string text = Squeezed(Tool(pdftotext_, {"-enc", "UTF-8", pdf, "-"}));
    const std::string name = Squeezed(crane);
    std::size_t found = 0;
    for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += name.size())
      ++found;
    EXPECT_EQ(found, c.names) << text.substr(0, 2000);
  }
}

// Report N2 over several pages: the caption row on every page, all eleven
// columns of a row on its line.
TEST_F(HtmlPrint, ReportTwoRepeatsItsCaptionRowOnEveryPage) {
  const ReportTable two = ReportTwoOf(300);
  ReportHeading heading = ReportTwoHeading();
  heading.identity = IdentityOf(ReportOneOf("КС-45717"), std::string(64, 'b'));
  const std::string html = work_.File("n2.html");
  const std::string pdf = work_.File("n2.pdf");
  ExportReport(two, heading, ExportFormat::kHtml, html);
  std::string why;
  ASSERT_TRUE(Print(html, pdf, why)) << why;
  const std::vector<PrintedPage> pages =
      ParseBoxes(Tool(pdftotext_, {"-bbox", "-enc", "UTF-8", pdf, "-"}));
  ASSERT_GT(pages.size(), 2u);
  std::size_t rows = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    // The words of each line, by their baseline.
    std::vector<std::pair<double, std::vector<std::string>>> lines;
    for (const Word& word : pages[p].words) {
      auto line = std::find_if(lines.begin(), lines.end(),
                               [&](const auto& l) { return std::abs(l.first - word.y_max) < 1; });
      if (line == lines.end()) {
        lines.push_back({word.y_max, {}});
        line = lines.end() - 1;
      }
      line->second.push_back(word.text);
    }
    const std::vector<std::string> captions(kReportTwoCaptions.begin(), kReportTwoCaptions.end());
    bool caption_row = false;
    for (const auto& [y, words] : lines) {
      if (words == captions) caption_row = true;
      if (words.size() == kReportTwoColumns && words[4] == "117") ++rows;
    }
    EXPECT_TRUE(caption_row) << "page " << p + 1;
  }
  EXPECT_EQ(rows, 300u);
}

}  // namespace
}  // namespace tarnik
