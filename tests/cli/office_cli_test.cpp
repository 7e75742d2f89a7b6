// The workbooks of tarnik-key export opened by a real spreadsheet: LibreOffice
// headless converts them to PDF (pages counted, each page's text read with
// pdftotext) and to CSV (the texts it shows, compared with tarnik-key decode).
// Skipped when soffice is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "decoder/report_tables.h"
#include "tests/export/export_test_support.h"
#include "tests/support/run_program.h"

namespace tarnik {
namespace {

using export_test::TempFolder;
using Grid = std::vector<std::vector<std::string>>;

// Tries the three folders in order and returns the first path that may be executed. PATH is not
// searched, and an empty string means that the program was not found.
std::string Find(const char* name) {
  for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/usr/lib/libreoffice/program/"}) {
    std::string path = std::string(folder) + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

std::string Data(const char* name) { return std::string(TARNIK_TEST_DATA) + "/" + name; }

// Export and decode both get these options, so that their texts can be compared cell by cell. An
// option given to only one of them could make the rows differ.
const std::vector<std::string> kFixedOptions = {"--date", "2026-12-21", "--separator", ","};

// Takes a report from tarnik-key through LibreOffice to a file that the tests can read: Export
// writes the .xls, Convert turns it into PDF, CSV or .xlsx. GoogleTest builds a new fixture for
// each test, so each has its own work folder.
class OfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running. Once soffice is found, a missing pdftotext is
    // a failure and not a skip.
    soffice_ = Find("soffice");
    if (soffice_.empty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    ASSERT_FALSE(Find("pdftotext").empty()) << "poppler-utils is not installed";
  }

  test_support::ProgramRun Run(const std::string& program, const std::vector<std::string>& args) {
    TempFolder capture;
    return test_support::RunProgram(program, args, capture.Path());
  }

  // tarnik-key export of one report as .xls into the work folder.
  std::string Export(const char* image, const char* report) {
    // The file is named after the report, n1 giving n1.xls, so a second export of the same report
    // in one test goes to the same path.
    std::string path = work_.File(std::string(report) + ".xls");
    std::vector<std::string> args = {"export", "--report", report, "--format", "xls", "-o", path};
    args.insert(args.end(), kFixedOptions.begin(), kFixedOptions.end());
    args.push_back(Data(image));
    const auto run = Run(TARNIK_KEY, args);
    EXPECT_EQ(run.status, 0) << run.err;
    return path;
  }

  // LibreOffice's conversion of path to the filter's format; the new file's path.
  std::string Convert(const std::string& path, const std::string& filter,
                      const std::string& extension) {
    const std::string out = work_.File("out");
    // A profile of its own, so that parallel tests and a running office do not meet.
    // A hung office ends the test after two minutes instead of blocking the run.
    const auto run =
        Run("/usr/bin/timeout", {"120", soffice_, "--headless", "--norestore",
                                 "-env:UserInstallation=file://" + work_.File("profile"),
                                 "--convert-to", filter, "--outdir", out, path});
    // timeout exits with 124 when it has to stop the office, so a hang fails this check too.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // LibreOffice keeps the base name and changes the extension: n1.xls converted with extension
    // csv is expected at out/n1.csv. The extension is a separate argument because a filter such as
    // kCsvFilter holds more than the extension.
    const std::string name = path.substr(path.rfind('/') + 1);
    return out + "/" + name.substr(0, name.rfind('.')) + "." + extension;
  }

  std::string soffice_;
  // Holds the exported workbook, the office profile and the out folder of the conversions.
  TempFolder work_;
};

// tarnik-key decode's lines of one report, split at TAB.
Grid DecodedRows(const char* image, const char* report) {
  TempFolder capture;
  std::vector<std::string> args = {"decode", "--report", report};
  args.insert(args.end(), kFixedOptions.begin(), kFixedOptions.end());
  args.push_back(Data(image));
  const auto run = test_support::RunProgram(TARNIK_KEY, args, capture.Path());
  EXPECT_EQ(run.status, 0) << run.err;
  Grid rows;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    // Empty cells are kept, so columns stay in place: "a", TAB, TAB, "b" gives "a", "" and "b".
    // The text after the last TAB is added below the loop, even when it is empty.
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      cells.push_back(line.substr(start, tab - start));
    cells.push_back(line.substr(start));
    rows.push_back(cells);
  }
  return rows;
}

// Comma-separated values with double-quoted fields ("" inside for a quote).
Grid ParseCsv(const std::string& text) {
  Grid rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false;
  // Reads one character at a time; quoted tells whether it lies inside a quoted field, where
  // commas and line ends are part of the cell. The line a,"b,c" gives the two cells a and b,c.
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char ch = text[k];
    if (quoted) {
      // Must be tested before the single quote, which would end the field. The extra ++k skips the
      // second quote of the pair, so "a""b" reads as a"b.
      if (ch == '"' && k + 1 < text.size() && text[k + 1] == '"') {
        cell += '"';
        ++k;
      } else if (ch == '"') {
        quoted = false;
      } else {
        cell += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      row.push_back(cell);
      cell.clear();
    } else if (ch == '\n') {
      row.push_back(cell);
      cell.clear();
      rows.push_back(row);
      row.clear();
    } else if (ch != '\r') {
      // A carriage return outside quotes is dropped, so CRLF and LF line ends give the same rows.
      cell += ch;
    }
  }
  // Stores a last row that has no line end. Text that ends in a newline leaves both empty here and
  // gets no extra row.
  if (!cell.empty() || !row.empty()) {
    row.push_back(cell);
    rows.push_back(row);
  }
  return rows;
}

// Reads the count from pdfinfo's "Pages:" line; stoi skips the blanks before the number. The
// result is -1 when there is no such line, which fails the callers' checks.
int Pages(const std::string& pdf) {
  TempFolder capture;
  const auto run = test_support::RunProgram(Find("pdfinfo"), {pdf}, capture.Path());
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  return -1;
}

// -f and -l with the same number select one page, and "-" sends the text to standard output.
// -layout keeps the cells of a table row on one line, which the row check of report two relies on.
std::string PageText(const std::string& pdf, int page) {
  TempFolder capture;
  const std::string k = std::to_string(page);
  return test_support::RunProgram(Find("pdftotext"),
                                  {"-layout", "-enc", "UTF-8", "-f", k, "-l", k, pdf, "-"},
                                  capture.Path())
      .out;
}

// Splits at any run of blanks, so the column gaps that -layout pads with spaces do not matter. A
// blank line gives no words.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The filter's options are the character codes of the comma (44) and the double quote (34), which
// ParseCsv expects, then 76 for UTF-8 and 1 for starting at the first line.
constexpr const char* kCsvFilter = "csv:Text - txt - csv (StarCalc):44,34,76,1";

TEST_F(OfficeTest, ReportOnePrintsOnOnePageAndShowsTheDecodedTexts) {
  const std::string xls = Export("sample_full.512", "n1");
  const std::string pdf = Convert(xls, "pdf", "pdf");
  EXPECT_EQ(Pages(pdf), 1);
  const std::string text = PageText(pdf, 1);
  EXPECT_NE(text.find("Идентификационный номер ограничителя:"), std::string::npos);
  EXPECT_NE(text.find("Сорокин С.С."), std::string::npos);

  const Grid shown = ParseCsv(export_test::ReadFile(Convert(xls, kCsvFilter, "csv")));
  const Grid decoded = DecodedRows("sample_full.512", "n1");
  // The sheet has one caption row more than decode prints, hence the + 1 here and in the loop.
  // ASSERT stops the test before a short grid could be indexed past its end.
  ASSERT_EQ(shown.size(), decoded.size() + 1);
  EXPECT_EQ(shown[0], (std::vector<std::string>{"Поле", "Колонка 1", "Колонка 2"}));
  for (std::size_t row = 0; row < decoded.size(); ++row) {
    EXPECT_EQ(shown[row + 1], decoded[row]) << "row " << row;
  }
}

TEST_F(OfficeTest, ReportTwoEveryPageHasTheCaptionRowAndEveryColumn) {
  const std::string xls = Export("sample_full.512", "n2");
  const std::string pdf = Convert(xls, "pdf", "pdf");
  const Grid decoded = DecodedRows("sample_full.512", "n2");
  ASSERT_EQ(decoded.size(), 5030u);
  const int pages = Pages(pdf);
  // With a single page the test could not show that the caption row is repeated.
  ASSERT_GT(pages, 1);
  const std::vector<std::string> captions(kReportTwoCaptions.begin(), kReportTwoCaptions.end());
  // Index of the decoded row expected next, carried over from page to page. Rows must come in
  // order: if one is missing, next stays on it and the final check against decoded.size() fails.
  std::size_t next = 0;
  for (int page = 1; page <= pages; ++page) {
    bool caption_row = false;
    std::istringstream lines(PageText(pdf, page));
    for (std::string line; std::getline(lines, line);) {
      const std::vector<std::string> words = Words(line);
      // Each caption is compared with one word of the line, so this match needs captions without
      // blanks.
      if (words == captions) caption_row = true;
      // Every row whole on the page: all eleven cells on its line.
      if (next < decoded.size() && !words.empty() && words[0] == decoded[next][0]) {
        std::vector<std::string> expected;
        // A cell with a blank inside is several words in the PDF text, so the cells are split the
        // same way before the comparison.
        for (const std::string& cell : decoded[next]) {
          for (const std::string& word : Words(cell)) expected.push_back(word);
        }
        ASSERT_EQ(words, expected) << "page " << page << ", block " << decoded[next][0];
        ++next;
      }
    }
    EXPECT_TRUE(caption_row) << "page " << page << " of " << pages;
  }
  EXPECT_EQ(next, decoded.size());
}

TEST_F(OfficeTest, ReportTwoShowsTheDecodedTextsWithItsNumbers) {
  const std::string xls = Export("sample_medium.512", "n2");
  const std::string csv = export_test::ReadFile(Convert(xls, kCsvFilter, "csv"));
  // The office quotes its texts, not its numbers: "Блок" and "%" are numbers.
  const std::string second_line = csv.substr(csv.find('\n') + 1, 40);
  // The row starts with 0001 without quotes and the next cell opens with one: the first went out
  // as a number, the second as text. This is checked on the raw CSV because ParseCsv removes the
  // quotes.
  EXPECT_EQ(second_line.rfind("0001,\"", 0), 0u) << second_line;
  EXPECT_NE(second_line.find("\",0"), std::string::npos) << second_line;
  const Grid shown = ParseCsv(csv);
  const Grid decoded = DecodedRows("sample_medium.512", "n2");
  ASSERT_EQ(shown.size(), decoded.size() + 1);
  for (std::size_t row = 0; row < decoded.size(); ++row) {
    ASSERT_EQ(shown[row + 1], decoded[row]) << "row " << row;
  }
}

// Returns the value after the field's name, colon and padding. A field present without a value
// gives an empty string, a field that is absent gives "<no Title>" or the like, so a failure shows
// which it was.
std::string PdfInfoField(const std::string& pdf, const std::string& field) {
  TempFolder capture;
  const auto run = test_support::RunProgram(Find("pdfinfo"), {pdf}, capture.Path());
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) != 0) continue;
    const std::size_t value = line.find_first_not_of(' ', field.size() + 1);
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  return "<no " + field + ">";
}

// Every printed page of the workbook names the report, the limiter and the
// crane in its header and the key's fingerprint in its footer, with its page
// number; the PDF's title and subject come from the workbook's document
// properties; the grid lines print (LibreOffice keeps the setting when it
// writes the sheet again as .xlsx).
TEST_F(OfficeTest, EveryPrintedPageIsIdentifiedAndTheGridLinesPrint) {
  const std::string image = Data("sample_medium.512");
  // An & starts a code in Excel's header and footer text, and <, > and & are special in XML, so
  // the name comes through whole only where these characters are escaped as needed.
  const std::string crane = "Кран <КБ-405> & Ко";
  const std::string xls = work_.File("n2.xls");
  std::vector<std::string> args = {"export", "--report", "n2",      "--format", "xls",
                                   "-o",     xls,        "--crane", crane};
  args.insert(args.end(), kFixedOptions.begin(), kFixedOptions.end());
  args.push_back(image);
  const auto exported = Run(TARNIK_KEY, args);
  ASSERT_EQ(exported.status, 0) << exported.err;
  // The expected number comes from report n1 of the same image. at() throws if the row or column
  // is absent, and the check below rules out an empty id, with which the searches would prove
  // less.
  const std::string id = DecodedRows("sample_medium.512", "n1").at(kRowIdNumber).at(kValueColumn);
  ASSERT_FALSE(id.empty());
  const auto sum = Run("/usr/bin/sha256sum", {image});
  // sha256sum prints the 64 hex digits first and the file name after them.
  const std::string hex = sum.out.substr(0, 64);
  std::string grouped;
  // Makes eight groups of eight digits with one space between them, as the footer prints them; the
  // first group, at k = 0, gets no space before it.
  for (std::size_t k = 0; k < 64; k += 8) grouped += (k > 0 ? " " : "") + hex.substr(k, 8);

  const std::string pdf = Convert(xls, "pdf", "pdf");
  const int pages = Pages(pdf);
  ASSERT_GT(pages, 1);
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const std::string text = PageText(pdf, page);
    // Every string must stand unbroken in the page's text. The last one depends on the page: page
    // 2 of 5 must show "Стр. 2 из 5".
    for (const std::string& expected :
         {std::string("Отчет N2"), "Идентификационный номер ограничителя: " + id,
          "Наименование крана, его номер: " + crane, "Отпечаток ключа (SHA-256): " + grouped,
          "Стр. " + std::to_string(page) + " из " + std::to_string(pages)}) {
      EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text.substr(0, 600);
    }
  }
  EXPECT_EQ(PdfInfoField(pdf, "Title"), "Отчет N2 — " + crane + " — " + id);
  // The subject holds the digest as one run of 64 digits, without the footer's spaces.
  EXPECT_EQ(PdfInfoField(pdf, "Subject"), hex);

  // An .xlsx file is a ZIP archive of XML parts, so the print setting can be read as text from the
  // first sheet.
  const std::string xlsx = Convert(xls, "xlsx", "xlsx");
  const auto sheet =
      Run("/usr/bin/python3", {"-c",
                               "import sys, zipfile; "
                               "print(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml')"
                               ".decode('utf-8'))",
                               xlsx});
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  // The search is case-sensitive: showGridLines, the attribute for the grid on the screen, has a
  // capital G and does not match.
  EXPECT_NE(sheet.out.find("gridLines=\"true\""), std::string::npos);
}

}  // namespace
}  // namespace tarnik
