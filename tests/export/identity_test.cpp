// Whose key a workbook or an HTML page is: the identity taken from Report N1,
// the workbook's page header and footer, printed grid lines and document
// properties (read back from its records and its summary information
// stream), and the HTML page's identification block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/report_tables.h"
#include "export/report_export.h"
#include "export/utf8.h"
#include "export/writers.h"
#include "tests/export/export_test_support.h"

namespace tarnik {
namespace {

using export_test::BiffRecord;
using export_test::ReadFile;
using export_test::TempFolder;

// The plain form of the fingerprint, 64 digits without blanks; kGrouped has the same digits in
// eight groups of eight. Tests pass either one in and expect the form that belongs to the place
// where it is shown.
constexpr const char* kHex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kGrouped =
    "01234567 89abcdef 01234567 89abcdef 01234567 89abcdef 01234567 89abcdef";

// Report N1 of a key whose crane is crane.
ReportTable ReportOne(const std::string& crane, const std::string& blocks = "0700") {
  // CreateReportTables fills both reports at once; the second is needed just for the call and is
  // dropped.
  ReportTable one(kReportOneColumns), two(kReportTwoColumns);
  CreateReportTables(one, two, "2026-12-21");
  one.SetValue(kRowCrane, kValueColumn, crane);
  one.SetValue(kRowReadingDate, kValueColumn, "03-08 15:38");
  one.SetValue(kRowIdNumber, kValueColumn, "19312");
  one.SetValue(kRowBlockCount, kValueColumn, blocks);
  return one;
}

ReportTable SmallReportTwo() {
  ReportTable two(kReportTwoColumns);
  two.SetRecordCount(2);
  // Each cell names its own place, from "0.0" to "1.10" in the last column, so a swapped or
  // shifted cell cannot compare equal.
  for (std::size_t row = 0; row < 2; ++row)
    for (std::size_t column = 0; column < kReportTwoColumns; ++column)
      two.SetValue(row, column, std::to_string(row) + "." + std::to_string(column));
  return two;
}

TEST(ReportIdentity, IsReportOnesIdentifyingRowsAndThePlainFingerprint) {
  // The blanks around the crane's name and the grouping of the fingerprint are there to be
  // removed: the name is expected trimmed, the fingerprint as kHex. A fingerprint that is already
  // plain has to pass through unchanged.
  const ReportIdentity identity = IdentityOf(ReportOne("  КС-45717 №1234 "), kGrouped);
  EXPECT_EQ(identity.crane.label, "Наименование крана, его номер");
  EXPECT_EQ(identity.crane.value, "КС-45717 №1234");
  EXPECT_EQ(identity.id_number.label, "Идентификационный номер ограничителя");
  EXPECT_EQ(identity.id_number.value, "19312");
  EXPECT_EQ(identity.reading_date.label, "Дата считывания информации");
  EXPECT_EQ(identity.reading_date.value, "03-08 15:38");
  EXPECT_EQ(identity.block_count.label, "Количество блоков информации");
  EXPECT_EQ(identity.block_count.value, "0700");
  EXPECT_EQ(identity.fingerprint, kHex);
  EXPECT_EQ(IdentityOf(ReportOne("x"), kHex).fingerprint, kHex);
  EXPECT_EQ(DocumentTitle("Отчет N2", identity), "Отчет N2 — КС-45717 №1234 — 19312");
  // With an empty identity the title is the report's name alone, without dangling dashes.
  EXPECT_EQ(DocumentTitle("Отчет N2", {}), "Отчет N2");
}

TEST(ReportIdentity, BlockCountAboveTheImageSaysHowManyItHolds) {
  struct Case {
    const char* stored;
    // 5030 is the boundary: that count is shown as stored, and 5031 is the first to get the
    // addition. A text that is not a number is shown unchanged.
    const char* shown;
  } cases[] = {{"5030", "5030"},
               {"5031", "5031 (5030 в образе)"},
               {"65535", "65535 (5030 в образе)"},
               {"0000", "0000"},
               {"abc", "abc"}};
  for (const Case& c : cases) {
    EXPECT_EQ(IdentityOf(ReportOne("x", c.stored), kHex).block_count.value, c.shown) << c.stored;
  }
}

// ---- workbook ---------------------------------------------------------------

// The records of the sheet's substream (after the second BOF).
std::vector<BiffRecord> SheetRecords(const std::string& path) {
  const std::vector<BiffRecord> all =
      export_test::Records(export_test::ReadStream(path, "Workbook"));
  std::vector<BiffRecord> sheet;
  int bofs = 0;
  for (const BiffRecord& r : all) {
    // Counting before the test below makes the second BOF itself the first record returned, so
    // positions in the result count from it. The first BOF opens the workbook's globals, which are
    // passed over.
    if (r.id == 0x0809) ++bofs;
    if (bofs == 2) sheet.push_back(r);
  }
  return sheet;
}

// A HEADER or FOOTER record's text as UTF-8.
std::string HeaderText(const BiffRecord& r) {
  // The record starts with a two-byte character count and a flag byte; the characters follow from
  // byte 3. The count is in characters, not bytes, so the loop needs the flag to know its step.
  const std::size_t count = static_cast<unsigned char>(r.data[0]) |
                            static_cast<std::size_t>(static_cast<unsigned char>(r.data[1])) << 8;
  const bool wide = r.data[2] != 0;
  std::string out;
  for (std::size_t k = 0; k < count; ++k) {
    // A wide character takes two bytes, low byte first: character 2 is read from bytes 7 and 8. A
    // narrow one is a single byte, at 3 + k.
    char32_t unit = static_cast<unsigned char>(r.data[3 + k * (wide ? 2 : 1)]);
    if (wide) unit |= static_cast<char32_t>(static_cast<unsigned char>(r.data[4 + k * 2])) << 8;
    export_detail::AppendUtf8(out, unit);
  }
  return out;
}

TEST(ExcelIdentity, EveryPageHasTheHeaderFooterAndGridLines) {
  TempFolder folder;
  const std::string path = folder.File("n2.xls");
  ReportHeading heading = ReportTwoHeading();
  heading.identity = IdentityOf(ReportOne("Кран <КБ> & Ко"), kHex);
  ExportReport(SmallReportTwo(), heading, ExportFormat::kExcel, path);

  // texts keeps every occurrence of a header or footer, so a record written twice fails the size
  // checks; bodies keeps the last data of each id, and order the sequence as written.
  std::map<unsigned, std::vector<std::string>> texts;
  std::map<unsigned, std::string> bodies;
  std::vector<unsigned> order;
  for (const BiffRecord& r : SheetRecords(path)) {
    order.push_back(r.id);
    if (r.id == 0x0014 || r.id == 0x0015) texts[r.id].push_back(HeaderText(r));
    bodies[r.id] = r.data;
  }
  ASSERT_EQ(texts[0x0014].size(), 1u);
  // &L and &R open the left and right sections, &P and &N stand for the page number and the page
  // count. An ampersand in the crane's name is therefore expected doubled, or Excel would read it
  // as the start of such a code.
  EXPECT_EQ(texts[0x0014][0],
            "&LОтчет N2\nИдентификационный номер ограничителя: 19312\n"
            "Наименование крана, его номер: Кран <КБ> && Ко&RСтр. &P из &N");
  ASSERT_EQ(texts[0x0015].size(), 1u);
  // The identity was given the plain digits, yet the footer shows them in groups of eight.
  EXPECT_EQ(texts[0x0015][0], std::string("&L&8Отпечаток ключа (SHA-256): ") + kGrouped);
  // The length is passed because the data contains a zero byte; without it the string would end
  // after the first byte.
  EXPECT_EQ(bodies[0x002B], std::string("\x01\x00", 2));  // print grid lines
  EXPECT_EQ(bodies[0x0082], std::string("\x01\x00", 2));  // set on purpose
  ASSERT_EQ(bodies[0x0028].size(), 8u);                   // the top margin
  // The print settings in the order of the format, before the page setup,
  // and not first after the BOF (where LibreOffice passes over a record).
  const auto at = [&](unsigned id) {
    // Gives the position of the first record with this id. A missing id gives order.size(), past
    // every real position, so a missing record fails as the left side of a comparison below.
    return std::find(order.begin(), order.end(), id) - order.begin();
  };
  EXPECT_LT(at(0x0081), at(0x002B));
  EXPECT_LT(at(0x002B), at(0x0082));
  EXPECT_LT(at(0x0082), at(0x0014));
  EXPECT_LT(at(0x0014), at(0x0015));
  EXPECT_LT(at(0x0015), at(0x0028));
  EXPECT_LT(at(0x0028), at(0x00A1));
  // The BOF is at 0, so 0x0081 takes the place right behind it and the print settings start at 2
  // or later.
  EXPECT_EQ(at(0x0081), 1);
}

TEST(ExcelIdentity, DocumentPropertiesHoldTheTitleAndTheFingerprint) {
  struct Case {
    const char* name;
    ReportIdentity identity;
    std::map<unsigned, std::string> expected;
  };
  const Case cases[] = {
      {"a key",
       IdentityOf(ReportOne("КС-45717 №1234"), kGrouped),
       {{1, "1200"}, {2, "Отчет N2 — КС-45717 №1234 — 19312"}, {3, kHex}, {5, kHex}}},
      {"no key", {}, {{1, "1200"}, {2, "Отчет N2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.File("n2.xls");
    ReportHeading heading = ReportTwoHeading();
    heading.identity = c.identity;
    ExportReport(SmallReportTwo(), heading, ExportFormat::kExcel, path);
    // The maps are compared whole, so without a key an empty property 3 or 5 would fail as well.
    // In the stream name the escape ends after 05, since S is not a hex digit.
    EXPECT_EQ(
        export_test::SummaryProperties(export_test::ReadStream(path, "\x05SummaryInformation")),
        c.expected);
  }
}

// Excel takes at most 255 characters of a header: a long crane name is cut
// with "…", never inside a doubled ampersand, and the rest stays whole.
TEST(ExcelIdentity, HeaderOfALongCraneNameKeepsWithinExcelsLimit) {
  // Counts UTF-16 units, not bytes or code points: "Ж" is one, a code point from 0x10000 up is
  // two.
  const auto units = [](const std::string& s) {
    std::size_t n = 0;
    for (char32_t cp : export_detail::DecodeUtf8(s)) n += cp >= 0x10000 ? 2 : 1;
    return n;
  };
  // Prefix and suffix below take 86 and 15 units, which leaves 154 for the name. So 150 characters
  // with Ж still fit, while 150 with & do not: 129 ampersands doubled and 21 blanks make 279. Both
  // the whole and the cut case are thus reached with each letter.
  for (std::size_t length : {50, 150, 200, 300}) {
    for (const char* letter : {"Ж", "&"}) {
      std::string crane;
      for (std::size_t k = 0; k < length; ++k) crane += k % 7 == 6 ? " " : letter;
      SCOPED_TRACE(std::to_string(length) + " " + letter);
      const export_detail::PageHeaderFooter texts =
          export_detail::XlsHeaderFooter("Отчет N1", IdentityOf(ReportOne(crane), kHex));
      EXPECT_LE(units(texts.header), 255u);
      const std::string prefix =
          "&LОтчет N1\nИдентификационный номер ограничителя: 19312\n"
          "Наименование крана, его номер: ";
      const std::string suffix = "&RСтр. &P из &N";
      ASSERT_EQ(texts.header.rfind(prefix, 0), 0u) << texts.header;
      // Keeps prefix and suffix from overlapping; otherwise the unsigned subtraction for shown
      // would wrap around.
      ASSERT_GE(texts.header.size(), prefix.size() + suffix.size());
      ASSERT_EQ(texts.header.substr(texts.header.size() - suffix.size()), suffix);
      const std::string shown =
          texts.header.substr(prefix.size(), texts.header.size() - prefix.size() - suffix.size());
      std::string escaped;
      // Doubling byte by byte is enough, because the byte of & does not occur inside a longer
      // UTF-8 character.
      for (char ch : crane) escaped += ch == '&' ? std::string("&&") : std::string(1, ch);
      if (units(prefix) + units(escaped) + units(suffix) <= 255) {
        EXPECT_EQ(shown, escaped);
        continue;
      }
      EXPECT_GE(units(texts.header), 254u);  // as much as fits, but half an &&
      ASSERT_GE(shown.size(), 4u);
      // "…" is three bytes in UTF-8, hence the 3 here and in the next line, although it counts as
      // one unit against the limit.
      EXPECT_EQ(shown.substr(shown.size() - 3), "…");
      const std::string kept = shown.substr(0, shown.size() - 3);
      // What stands before the "…" must be an unchanged beginning of the escaped name.
      EXPECT_EQ(escaped.rfind(kept, 0), 0u);
      // Counts the ampersands at the end of the kept text. Each one of the name was written as
      // two, so an odd run means the cut fell between them. When kept holds nothing but
      // ampersands, find_last_not_of finds nothing and the whole length is the run.
      const std::size_t last = kept.find_last_not_of('&');
      const std::size_t ampersands =
          last == std::string::npos ? kept.size() : kept.size() - last - 1;
      EXPECT_EQ(ampersands % 2, 0u) << "an && cut in half";
    }
  }
}

TEST(ExcelIdentity, ControlCharactersOfAValueAreBlanksInTheHeader) {
  // A line feed separates the lines of the header, so one inside the crane's name would start a
  // line of its own; tab and carriage return are expected as blanks too.
  const export_detail::PageHeaderFooter texts =
      export_detail::XlsHeaderFooter("Отчет N1", IdentityOf(ReportOne("a\nb\tc\rd"), "x"));
  EXPECT_NE(texts.header.find("номер: a b c d&R"), std::string::npos) << texts.header;
  // A fingerprint that is none has no footer line of its own form.
  EXPECT_EQ(texts.footer, "&L&8Отпечаток ключа (SHA-256): x");
  EXPECT_EQ(export_detail::XlsHeaderFooter("Отчет N1", {}).header, "&LОтчет N1&RСтр. &P из &N");
  EXPECT_EQ(export_detail::XlsHeaderFooter("Отчет N1", {}).footer, "");
}

// ---- HTML -------------------------------------------------------------------

TEST(HtmlIdentity, BlockAboveTheTableWithEveryValueEscaped) {
  TempFolder folder;
  const std::string path = folder.File("n2.html");
  ReportHeading heading = ReportTwoHeading();
  heading.identity = IdentityOf(ReportOne("Кран <b>КБ</b> & \"Ко\""), kHex);
  const ReportTable two = SmallReportTwo();
  ExportReport(two, heading, ExportFormat::kHtml, path);
  const std::string html = ReadFile(path);

  const std::size_t block = html.find("<header class=\"identity\">");
  const std::size_t table = html.find("<table>");
  ASSERT_NE(block, std::string::npos);
  ASSERT_LT(block, table);
  // Just the part between the block and the table is searched, so a label that also occurs in the
  // table's cells cannot satisfy a check.
  const std::string head = html.substr(block, table - block);
  const char* lines[] = {
      "<h1>Отчет N2</h1>",
      "<span class=\"label\">Наименование крана, его номер:</span> <span "
      "class=\"value\">Кран &lt;b&gt;КБ&lt;/b&gt; &amp; &quot;Ко&quot;</span>",
      "Идентификационный номер ограничителя:</span> <span class=\"value\">19312</span>",
      "Дата считывания информации:</span> <span class=\"value\">03-08 15:38</span>",
      "Количество блоков информации:</span> <span class=\"value\">0700</span>",
      "Отпечаток ключа (SHA-256):</span> <span class=\"value\">01234567 89abcdef",
  };
  // Each search starts where the last fragment was found, so the fragments must appear in this
  // order. A missing one leaves from as it was, and the later ones are still checked.
  std::size_t from = 0;
  for (const char* line : lines) {
    const std::size_t at = head.find(line, from);
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) from = at;
  }
  // The crane's name contains this tag, so finding it anywhere on the page would mean a value was
  // written unescaped.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // The keywords carry the plain digits, while the visible block shows them grouped.
  EXPECT_NE(html.find(std::string("<meta name=\"keywords\" content=\"") + kHex + "\">"),
            std::string::npos);
  EXPECT_NE(html.find("@page { size: A4;"), std::string::npos);

  // The page's one table is still the report's, cell for cell.
  const export_test::Page page = export_test::ReadHtml(path);
  // One table means that the identification block is not built as a table itself, which would mix
  // its rows with the report's.
  EXPECT_EQ(page.tables, 1);
  const std::vector<const char*> captions(kReportTwoCaptions.begin(), kReportTwoCaptions.end());
  const export_test::Grid expected = export_test::Expected(two, captions);
  ASSERT_EQ(page.rows.size(), 2u);
  // Row 0 of expected is the captions, and ReadHtml collects only rows of td cells here, so the
  // indexes differ by one.
  EXPECT_EQ(page.rows[0], expected[1]);
  EXPECT_EQ(page.rows[1], expected[2]);
}

TEST(HtmlIdentity, WithoutAKeyOnlyTheReportsName) {
  TempFolder folder;
  const std::string path = folder.File("p.html");
  ExportReport(SmallReportTwo(), ReportTwoHeading(), ExportFormat::kHtml, path);
  const std::string html = ReadFile(path);
  // The block is still written, with nothing but the heading between its tags.
  EXPECT_NE(html.find("<header class=\"identity\">\n<h1>Отчет N2</h1>\n</header>"),
            std::string::npos);
  EXPECT_EQ(html.find("keywords"), std::string::npos);
  EXPECT_EQ(html.find("class=\"label\""), std::string::npos);
}

// A cell with a word longer than any column may break anywhere; the others
// break at blanks only, so that labels do not fall apart letter by letter.
TEST(HtmlIdentity, OnlyACellWithAVeryLongWordBreaksAnywhere) {
  TempFolder folder;
  const std::string path = folder.File("p.html");
  ReportTable table(2);
  table.SetRecordCount(1);
  // 41 and 40 characters stand on either side of the limit. The second cell is longer altogether,
  // 81 characters, but its longest word has 40, so it must keep a plain td: the word counts, not
  // the cell.
  table.SetValue(0, 0, std::string(41, 'x'));
  table.SetValue(0, 1, std::string(40, 'y') + " " + std::string(40, 'z'));
  ExportReport(table, ReportHeading{{}, "t"}, ExportFormat::kHtml, path);
  const std::string html = ReadFile(path);
  EXPECT_NE(html.find("<td class=\"long\">" + std::string(41, 'x') + "</td><td>y"),
            std::string::npos);
}

}  // namespace
}  // namespace tarnik
