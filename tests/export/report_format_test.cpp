// The table of report formats and RenderReport: every row is found by its
// name and its format, the window's filter names the row's extension, and a
// writer's failure names the sink's file.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>

#include "export/report_export.h"
#include "export/report_format.h"
#include "export/writers.h"

namespace tarnik {
namespace {

// Callers may catch the failure under either name. The tests below catch WriteError, which covers
// export errors only while both names denote one type.
static_assert(std::is_same_v<ExportError, WriteError>);

// Comparing addresses instead of contents shows that both lookups return the table's own row. A
// second row with the same name or format would fail here, because a lookup can return only one of
// the two.
TEST(ReportFormats, EveryRowIsFoundByItsNameAndItsFormat) {
  for (const ReportFormat& row : ReportFormats()) {
    EXPECT_EQ(FindReportFormat(row.name), &row) << row.name;
    EXPECT_EQ(&FormatOf(row.format), &row) << row.name;
    EXPECT_STREQ(ExportExtension(row.format), row.extension);
    // A row with the extension xls needs a filter text ending in "(*.xls)".
    EXPECT_TRUE(std::string(row.dialog_filter).ends_with(std::string("(*.") + row.extension + ")"))
        << row.dialog_filter;
  }
  EXPECT_EQ(FindReportFormat("doc"), nullptr);
  EXPECT_EQ(FindReportFormat(""), nullptr);
  // The names come in table order, so reordering the rows breaks both strings. The optional second
  // argument replaces the separator before the last name only: "csv or json".
  EXPECT_EQ(ReportFormatNames("|"), "txt|html|xls|pdf|csv|json");
  EXPECT_EQ(ReportFormatNames(", ", " or "), "txt, html, xls, pdf, csv or json");
}

// Keeps the output in memory. Put appends, so a writer may deliver its bytes in several pieces,
// and the default empty name stands for a sink without a file.
class Collected : public ReportSink {
 public:
  explicit Collected(std::string name = {}) : name_(std::move(name)) {}
  void Put(std::string_view bytes) override { bytes_.append(bytes); }
  std::string Name() const override { return name_; }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string name_;
  std::string bytes_;
};

TEST(RenderReport, HandsTheWritersBytesToTheSink) {
  ReportTable table(2);
  table.SetRecordCount(1);
  table.SetValue(0, 0, "a");
  table.SetValue(0, 1, "<b>");
  const ReportHeading heading = ReportOneHeading();
  Collected text;
  RenderReport(table, heading, ExportFormat::kText, text);
  EXPECT_EQ(text.Bytes(), export_detail::RenderText(table, heading.captions));
  Collected html;
  RenderReport(table, heading, ExportFormat::kHtml, html);
  EXPECT_EQ(html.Bytes(), export_detail::RenderHtml(table, heading.captions, heading.title));
}

TEST(RenderReport, AWritersFailureNamesTheSinksFile) {
  // One column more than the 256 the sheet holds, the smallest width that must be refused.
  ReportTable too_wide(257);
  const std::string reason =
      "столбцов в отчете: 257, а лист книги Excel 97-2003 вмещает от 1 до 256";
  // Without a name the message is the bare reason; with one, the reason is wrapped together with
  // the path.
  for (const std::string name : {"", "/x/r.xls"}) {
    Collected sink(name);
    try {
      RenderReport(too_wide, ReportTwoHeading(), ExportFormat::kExcel, sink);
      ADD_FAILURE() << "no error for " << name;
    } catch (const WriteError& error) {
      EXPECT_EQ(error.what(), name.empty() ? reason : CannotWriteFileText(name, reason));
      EXPECT_EQ(error.Error().path, name);
      EXPECT_EQ(error.Error().error_code, 0);
    }
    // The width must be refused before the first Put, so no partial output is left behind.
    EXPECT_EQ(sink.Bytes(), "");
  }
}

TEST(RenderReport, APrintedFormatIsNoneOfItsWriters) {
  Collected sink;
  EXPECT_THROW(RenderReport(ReportTable(1), ReportOneHeading(), ExportFormat::kPdf, sink),
               std::invalid_argument);
}

}  // namespace
}  // namespace tarnik
