// tarnik-key export run as a program on the sample key images; its files are
// read back and compared with what tarnik-key decode prints for the same image.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/report_tables.h"
#include "tests/export/export_test_support.h"
#include "tests/support/run_program.h"

namespace tarnik {
namespace {

using export_test::Grid;
using export_test::ReadFile;
using export_test::TempFolder;

using Result = test_support::ProgramRun;

// The name may hold a subfolder, as in "golden/sample_small-N1.xls", since it is only appended
// after a slash.
std::string Data(const std::string& name) { return std::string(TARNIK_TEST_DATA) + "/" + name; }

// GoogleTest builds a new fixture for each test, so no test sees another's output. The programs'
// logs get a folder of their own, which lets tests compare the whole list of names in out_ with
// what the command should have left there.
class ExportCli : public ::testing::Test {
 protected:
  Result Run(const std::vector<std::string>& args) const {
    return test_support::RunProgram(TARNIK_KEY, args, logs_.Path());
  }

  // The report as tarnik-key decode prints it, caption row first.
  Grid Decoded(const std::string& image, const std::string& report,
               const std::vector<std::string>& options) const {
    // decode prints the rows without captions, so the grid starts with the caption table of the
    // report and the printed lines follow it. A report name other than "n1" gets the captions of
    // N2.
    std::vector<std::string> args = {"decode", "--report", report};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(image);
    // The exit status is checked with EXPECT because ASSERT needs a function that returns void.
    // After a failed run the grid still comes back, with the captions and whatever was printed.
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    Grid grid;
    if (report == "n1") {
      grid.emplace_back(kReportOneCaptions.begin(), kReportOneCaptions.end());
    } else {
      grid.emplace_back(kReportTwoCaptions.begin(), kReportTwoCaptions.end());
    }
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> cells;
      std::size_t start = 0;
      // Empty cells are kept: "a", tab, tab, "b" gives "a", "" and "b", so the columns stay in
      // step with the captions.
      for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        cells.push_back(line.substr(start, tab - start));
      }
      // What follows the last tab is the last cell. It is added even when empty, and a line
      // without a tab becomes a single cell.
      cells.push_back(line.substr(start));
      grid.push_back(std::move(cells));
    }
    return grid;
  }

  TempFolder logs_;
  TempFolder out_;
};

// Both commands get these same options, so the compared texts depend on neither command's
// defaults.
const std::vector<std::string> kFixedOptions = {"--separator", ",", "--date", "2024-03-05"};

// --format csv and json of a full key: one record or object per block, each
// cell as decode prints it; the folder form names them .csv and .jsonl.
TEST_F(ExportCli, CsvAndJsonLinesHoldWhatDecodePrints) {
  const Grid expected = Decoded(Data("sample_full.512"), "n2", kFixedOptions);
  // The count is 5030 blocks and the caption row.
  ASSERT_EQ(expected.size(), 5031u);
  std::vector<std::string> args = {"export", "--report", "n2",       "--format",
                                   "csv",    "-o",       out_.Path()};
  args.insert(args.end(), kFixedOptions.begin(), kFixedOptions.end());
  args.push_back(Data("sample_full.512"));
  Result r = Run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string csv = ReadFile(out_.Path() + "/sample_full-N2.csv");
  std::string want;
  for (const std::vector<std::string>& row : expected) {
    // The wanted text is joined without any quoting, so a cell that export put in quotes would
    // fail the comparison.
    for (std::size_t k = 0; k < row.size(); ++k) want += (k > 0 ? "," : "") + row[k];
    // Every record ends with CR LF, the last one and the caption record included.
    want += "\r\n";
  }
  EXPECT_EQ(csv, want);

  // Index 4 is the value after --format. The other arguments stay, so the second file lands in the
  // same folder under its own extension.
  args[4] = "json";
  r = Run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(ReadFile(out_.Path() + "/sample_full-N2.jsonl"));
  // Counting starts at 1 because row 0 of the grid holds the captions, which are the keys of each
  // object here and not a line of their own.
  std::size_t row = 1;
  for (std::string line; std::getline(in, line); ++row) {
    ASSERT_LT(row, expected.size());
    const nlohmann::json object = nlohmann::json::parse(line);
    for (std::size_t column = 0; column < kReportTwoColumns; ++column) {
      // at() throws when a caption is missing and get<std::string>() throws on a JSON number, so
      // each cell has to be a string under its exact caption.
      ASSERT_EQ(object.at(kReportTwoCaptions[column]).get<std::string>(), expected[row][column])
          << row;
    }
  }
  // The counter ends at one more than the lines read: 5030 lines give 5031. A file that stops
  // early passes the loop and is caught here.
  EXPECT_EQ(row, expected.size());
}

TEST_F(ExportCli, ExcelAndHtmlHoldWhatDecodePrints) {
  struct Case {
    const char* image;
    const char* report;
  };
  const Case cases[] = {
      {"sample_full.512", "n2"}, {"sample_small.512", "n2"}, {"sample_medium.512", "n1"}};
  for (const auto& c : cases) {
    const Grid expected = Decoded(Data(c.image), c.report, kFixedOptions);
    // At least one row below the captions is needed, as types[1] and expected[1] are read further
    // down.
    ASSERT_GT(expected.size(), 1u);

    std::vector<std::string> args = {"export", "--report", c.report,          "--format",
                                     "xls",    "-o",       out_.File("r.xls")};
    args.insert(args.end(), kFixedOptions.begin(), kFixedOptions.end());
    args.push_back(Data(c.image));
    Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Report N2's "Блок" and "%" are numbers; the sheet shows the same texts.
    EXPECT_EQ(export_test::ReadXlsShown(out_.File("r.xls")).cells, expected) << c.image;
    // The plain reading shows how a cell is stored: the first data cell of N2 comes back as "<type
    // 2>" and not as its text, while that of N1 is the text itself.
    const Grid types = export_test::ReadXls(out_.File("r.xls")).cells;
    EXPECT_EQ(types[1][0], std::string(c.report) == "n2" ? "<type 2>" : expected[1][0]);

    args[4] = "html";
    // Index 6 is the value after -o and has to change together with the format at index 4, or the
    // page would be written to r.xls.
    args[6] = out_.File("r.html");
    r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const export_test::Page page = export_test::ReadHtml(out_.File("r.html"));
    ASSERT_EQ(page.header_rows.size(), 1u);
    EXPECT_EQ(page.header_rows[0], expected[0]);
    // The page reader returns the header apart from the rows, so the caption row is left out of
    // the expected grid.
    EXPECT_EQ(page.rows, Grid(expected.begin() + 1, expected.end())) << c.image;
  }
}

TEST_F(ExportCli, ReportOneOptionsReachTheFile) {
  // The values carry what a writer could spoil: markup characters and quotes that HTML must
  // escape, Cyrillic letters, and blanks at both ends that must not be trimmed.
  const std::vector<std::string> options = {
      "--crane", "<b>&\"x\" КС-4572", "--signature", "  Иванов И.И.  ",
      "--date",  "2025-12-31",        "--separator", "."};
  const Result r = Run({"export", "--report", "n1", "--format", "html", "-o", out_.File("n1.html"),
                        options[0], options[1], options[2], options[3], options[4], options[5],
                        options[6], options[7], Data("sample_full.512")});
  ASSERT_EQ(r.status, 0) << r.err;
  const export_test::Page page = export_test::ReadHtml(out_.File("n1.html"));
  // This has to stop the test on a wrong count, since the rows are then reached by fixed index.
  ASSERT_EQ(page.rows.size(), kReportOneRows);
  EXPECT_EQ(page.rows[kRowCrane][kValueColumn], "<b>&\"x\" КС-4572");
  EXPECT_EQ(page.rows[kRowSignature][kValueColumn], "  Иванов И.И.  ");
  EXPECT_EQ(page.rows[kRowDate][kValueColumn], "2025-12-31");
  const Grid decoded = Decoded(Data("sample_full.512"), "n1", options);
  EXPECT_EQ(page.rows, Grid(decoded.begin() + 1, decoded.end()));
}

TEST_F(ExportCli, OutputNameIsTakenExactlyAsGiven) {
  const Result r = Run({"export", "--report", "n1", "--format", "txt", "-o", out_.File("x.doc"),
                        Data("sample_small.512")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole folder is compared, so a file with .txt added to its name would fail as well.
  EXPECT_EQ(out_.Names(), std::vector<std::string>{"x.doc"});
  const std::string text = ReadFile(out_.File("x.doc"));
  // rfind with position 0 looks only at the start of the text, so the file has to begin with this
  // caption and nothing before it.
  EXPECT_EQ(text.rfind("Поле", 0), 0u);
  EXPECT_NE(text.find("Наименование крана, его номер:"), std::string::npos);
}

TEST_F(ExportCli, SeveralImagesGoIntoAFolder) {
  const Result r = Run({"export", "--report", "n2", "--format", "xls", "-o", out_.Path(),
                        Data("sample_small.512"), Data("sample_medium.512")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The names are expected in alphabetical order, though the small image is given first.
  EXPECT_EQ(out_.Names(),
            (std::vector<std::string>{"sample_medium-N2.xls", "sample_small-N2.xls"}));
  // No options are given on either side, so this also needs export and decode to have the same
  // defaults.
  EXPECT_EQ(export_test::ReadXlsShown(out_.File("sample_medium-N2.xls")).cells,
            Decoded(Data("sample_medium.512"), "n2", {}));
}

TEST_F(ExportCli, BadUsageExitsWithTwoAndWritesNothing) {
  const std::string image = Data("sample_small.512");
  const std::string out = out_.File("o.txt");
  // Each case spoils one thing in an otherwise good command. The date 2024-02-30 has the right
  // form, but February has 29 days even in that leap year.
  const std::vector<std::vector<std::string>> cases = {
      {"export", "--format", "txt", "-o", out, image},                    // no --report
      {"export", "--report", "n3", "--format", "txt", "-o", out, image},  // bad report
      {"export", "--report", "n1", "-o", out, image},                     // no --format
      {"export", "--report", "n1", "--format", "doc", "-o", out, image},  // bad format
      {"export", "--report", "n1", "--format", "txt", image},             // no -o
      {"export", "--report", "n1", "--format", "txt", "-o", out},         // no image
      {"export", "--report", "n1", "--format", "txt", "-o", out, image,
       image},  // two images, one file
      {"export", "--report", "n1", "--format", "txt", "-o", out_.Path(), image,
       image},  // same output twice
      {"export", "--report", "n1", "--format", "txt", "--colour", "red", "-o", out, image},
      {"export", "--report", "n1", "--format", "txt", "--date", "2024-02-30", "-o", out, image},
      {"export", "--report", "n1", "--format", "txt", "-o"},
  };
  for (const auto& args : cases) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2) << args.size() << " " << r.err;
    EXPECT_FALSE(r.err.empty());
    // The folder is shared by all the cases, so a file left by one of them would fail the later
    // ones too.
    EXPECT_TRUE(out_.Names().empty());
  }
}

TEST_F(ExportCli, FailuresExitWithOneAndNameTheFile) {
  // The file has the full 65536 bytes of a key image, so it has to be refused for its content and
  // not for its length.
  export_test::WriteFile(out_.File("not-a-key.512"), std::string(65536, '\0'));
  struct Case {
    std::string image;
    std::string output;
    std::string named;
  };
  // The first two cases fail on the image and the last on the output, so the message must name a
  // different file there: the output with its full path.
  const Case cases[] = {
      {Data("no-such-image.512"), out_.File("a.txt"), "no-such-image.512"},
      {out_.File("not-a-key.512"), out_.File("a.txt"), "not-a-key.512"},
      {Data("sample_small.512"), out_.File("missing/a.txt"), out_.File("missing/a.txt")},
  };
  for (const auto& c : cases) {
    const Result r = Run({"export", "--report", "n2", "--format", "txt", "-o", c.output, c.image});
    EXPECT_EQ(r.status, 1) << c.image;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    // Only the file that the test itself wrote may be there, so a failed export leaves no a.txt
    // behind.
    EXPECT_EQ(out_.Names(), std::vector<std::string>{"not-a-key.512"});
  }
}

// A write that the system refuses is told in the tools' own line, the same
// for every format: the file, what failed and the system's reason.
TEST_F(ExportCli, AFailedWriteIsToldAlikeInEveryFormat) {
  for (const char* format : {"txt", "html", "xls", "pdf"}) {
    const std::string target = out_.File(std::string("missing/a.") + format);
    const Result r = Run(
        {"export", "--report", "n1", "--format", format, "-o", target, Data("sample_small.512")});
    EXPECT_EQ(r.status, 1) << format;
    // The whole of standard error is compared, so any further line would fail. The reason is taken
    // from strerror and not spelled out here.
    EXPECT_EQ(r.err, "tarnik-key export: " + target + ": cannot create the file (" +
                         std::strerror(ENOENT) + ")\n")
        << format;
  }
  EXPECT_TRUE(out_.Names().empty());
}

TEST_F(ExportCli, HelpDescribesTheOutputName) {
  const Result r = Run({"export", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("exactly as given"), std::string::npos);
  EXPECT_NE(r.out.find("--crane"), std::string::npos);
}

// The workbooks before their page header, footer, grid lines and document
// properties were added: tests/data/golden holds what tarnik-key wrote then
// for sample_small with these options.  Today's workbook stream is that one
// with the new print records only (PRINTGRIDLINES, GRIDSET, HEADER, FOOTER,
// TOPMARGIN, all in the sheet's print setup before SETUP): every other
// record (globals, formats, names, strings, cells, window) is byte for byte
// the same, the sheet's position in BOUNDSHEET included.
TEST_F(ExportCli, WorkbookIsTheFormerOneWithOnlyThePrintRecordsAdded) {
  // The golden files were written with this date and separator, so changing either here would make
  // cell records differ.
  const std::vector<std::string> options = {"--date", "2026-12-21", "--separator", ","};
  const unsigned kAdded[] = {0x002B, 0x0082, 0x0014, 0x0015, 0x0028};
  for (const char* report : {"n1", "n2"}) {
    SCOPED_TRACE(report);
    const std::string path = out_.File(std::string(report) + ".xls");
    std::vector<std::string> args = {"export", "--report", report, "--format", "xls", "-o", path};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(Data("sample_small.512"));
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string golden =
        Data(std::string("golden/sample_small-") + (report[1] == '1' ? "N1" : "N2") + ".xls");
    // Only the "Workbook" stream is read, so the document properties, which an xls file keeps in
    // streams of their own, take no part in the comparison.
    const auto before = export_test::Records(export_test::ReadStream(golden, "Workbook"));
    const auto now = export_test::Records(export_test::ReadStream(path, "Workbook"));
    // This guards against a golden file that gives hardly any records, with which the comparison
    // would show little.
    ASSERT_GT(before.size(), 10u);
    std::vector<export_test::BiffRecord> kept;
    std::size_t added = 0;
    for (const export_test::BiffRecord& record : now) {
      if (std::find(std::begin(kAdded), std::end(kAdded), record.id) != std::end(kAdded)) {
        ++added;
      } else {
        // The kept records stay in stream order, so comparing them by index also shows a record
        // that has moved.
        kept.push_back(record);
      }
    }
    EXPECT_EQ(added, std::size(kAdded));
    ASSERT_EQ(kept.size(), before.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
      // The loop stops at the first difference, because one missing or extra record would shift
      // all that follow. The index is printed before std::hex and so stays decimal.
      ASSERT_EQ(kept[k], before[k]) << "record " << k << " (0x" << std::hex << before[k].id << ")";
    }
  }
}

}  // namespace
}  // namespace tarnik
