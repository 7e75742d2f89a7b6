// The report writers: the extension rule, the text layout, the HTML page and
// the Excel workbook read back by html.parser and xlrd, and failed writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/report_tables.h"
#include "export/report_export.h"
#include "export/utf8.h"
#include "tests/export/export_test_support.h"

namespace tarnik {
namespace {

using export_test::Expected;
using export_test::Grid;
using export_test::ReadFile;
using export_test::TempFolder;

// Rows may be shorter than the table, in which case their last cells stay unset, but none may be
// longer than the given number of columns. An empty grid gives a table without records.
ReportTable MakeTable(const Grid& rows, std::size_t columns) {
  ReportTable table(columns);
  table.SetRecordCount(rows.size());
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t column = 0; column < rows[row].size(); ++column) {
      table.SetValue(row, column, rows[row][column]);
    }
  }
  return table;
}

const std::vector<const char*> kThreeCaptions = {"Поле", "Колонка 1", "Колонка 2"};

// Texts a user can type or the decoder can write: markup, blanks at either
// end, Cyrillic, Latin-1 letters, a character outside the BMP, empty cells.
const Grid kTrickyRows = {
    {"", "Наименование крана, его номер:", "<b>&\"x\""},
    {"  leading", "trailing  ", " both "},
    {"'apos'", "Ünïcödé ÿ", "x > y & z < w"},
    {"\xF0\x9F\x98\x80 smile", "", "&amp; &lt; literal"},
    {"", "", ""},
};

// A table shaped like a full Report N2: 5030 rows of 11 columns.
ReportTable ReportTwoLike(std::size_t rows) {
  // The row number keeps column 0 distinct throughout, while most other columns repeat in short
  // cycles. The width in %04zu is a minimum, so the callers that ask for 65535 rows get five-digit
  // numbers there.
  ReportTable table(kReportTwoColumns);
  table.SetRecordCount(rows);
  const char* sensors[] = {"Норма ", "Обрыв ", "КЗ "};
  for (std::size_t row = 0; row < rows; ++row) {
    char number[24];
    std::snprintf(number, sizeof number, "%04zu", row + 1);
    table.SetValue(row, 0, number);
    table.SetValue(row, 1, std::to_string(row % 28 + 1) + "-11");
    table.SetValue(row, 2, "07:" + std::to_string(10 + row % 50) + ":49");
    table.SetValue(row, 3, std::to_string(row % 4 + 1));
    table.SetValue(row, 4, std::to_string(row % 120));
    table.SetValue(row, 5, "00:0" + std::to_string(row % 10) + ":16");
    table.SetValue(row, 6, sensors[row % 3]);
    table.SetValue(row, 7, row % 7 == 0 ? "Да " : "Нет ");
    table.SetValue(row, 8, row % 5 == 0 ? "Да " : "Нет ");
    table.SetValue(row, 9, "0011" + std::to_string(row % 10000));
    table.SetValue(row, 10, "000" + std::to_string(row % 2));
  }
  return table;
}

// Copies the caption pointers into a vector, the type that ExpectWorkbookEquals takes.
std::vector<const char*> ReportTwoCaptions() {
  return {kReportTwoCaptions.begin(), kReportTwoCaptions.end()};
}

// ---- extension rule -------------------------------------------------------

struct ExtensionCase {
  const char* chosen;
  ExportFormat format;
  const char* written;
};

TEST(ExportExtension, ChosenNameGetsTheFormatsExtension) {
  // Only the part after the last dot of the file name is replaced, so a.b.c becomes a.b.html. A
  // dot in a folder name does not count, a leading dot belongs to the name, and a lone dot at the
  // end is absorbed: "x." gives x.txt.
  const ExtensionCase cases[] = {
      {"x.doc", ExportFormat::kText, "x.txt"},
      {"x", ExportFormat::kText, "x.txt"},
      {"Отчет-N1-", ExportFormat::kText, "Отчет-N1-.txt"},
      {"Отчет-N2-", ExportFormat::kExcel, "Отчет-N2-.xls"},
      {"Отчет-N2-", ExportFormat::kHtml, "Отчет-N2-.html"},
      {"report.html", ExportFormat::kExcel, "report.xls"},
      {"x.TXT", ExportFormat::kText, "x.txt"},
      {"a.b.c", ExportFormat::kHtml, "a.b.html"},
      {"x.", ExportFormat::kText, "x.txt"},
      {"/home/u/keys.d/report", ExportFormat::kText, "/home/u/keys.d/report.txt"},
      {"/home/u/keys.d/report.old", ExportFormat::kExcel, "/home/u/keys.d/report.xls"},
      {"keys.d/Отчет-N2-", ExportFormat::kHtml, "keys.d/Отчет-N2-.html"},
      {".hidden", ExportFormat::kText, ".hidden.txt"},
      {"dir.x/.hidden", ExportFormat::kExcel, "dir.x/.hidden.xls"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplyExportExtension(c.chosen, c.format), c.written) << c.chosen;
  }
}

TEST(ExportExtension, NamesOfTheFormats) {
  EXPECT_STREQ(ExportExtension(ExportFormat::kText), "txt");
  EXPECT_STREQ(ExportExtension(ExportFormat::kExcel), "xls");
  EXPECT_STREQ(ExportExtension(ExportFormat::kHtml), "html");
}

// ---- plain text -----------------------------------------------------------

TEST(TextExport, CaptionLineThenRowsAlignedByCharacters) {
  TempFolder folder;
  const ReportTable table =
      MakeTable({{"1", "12.03.24", "5"}, {"Сорокин", "", "100"}, {"", "", ""}}, 3);
  const std::vector<const char*> captions = {"Блок", "Дата", "%"};
  const std::string path = folder.File("t.txt");
  ExportReport(table, captions, "Отчет N2", ExportFormat::kText, path);
  // The longest text of the first column has 7 characters, so the second starts at 7 + 2 = 9; its
  // longest has 8, so the third starts at 9 + 8 + 2 = 19. Nothing is padded after the last filled
  // cell, and a row of empty cells becomes an empty line.
  EXPECT_EQ(ReadFile(path),
            "Блок     Дата      %\n"
            "1        12.03.24  5\n"
            "Сорокин            100\n"
            "\n");
}

TEST(TextExport, EveryRowIsOneLineWithColumnsAtTheSameCharacter) {
  TempFolder folder;
  Grid rows = kTrickyRows;
  // These cells hold the characters that would break a row into several lines or shift its columns
  // if they were written as they are.
  rows.push_back({"line\nbreak", "tab\there", "cr\rhere"});
  const ReportTable table = MakeTable(rows, 3);
  const std::string path = folder.File("t.txt");
  ExportReport(table, kThreeCaptions, "Отчет N1", ExportFormat::kText, path);

  // Lines are decoded to code points because the columns align by character: an index into the
  // UTF-8 bytes would drift after the first Cyrillic letter.
  std::vector<std::u32string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(export_detail::DecodeUtf8(line));
  // One line more than the rows, for the captions. A line feed left inside a cell would raise the
  // count and fail here, before any position is compared.
  ASSERT_EQ(lines.size(), rows.size() + 1);

  // Each line is its cells (line breaks and TABs as blanks) at fixed
  // character positions: column k starts where the longest text of the
  // columns before it, plus two blanks each, ends.
  const Grid expected = Expected(table, kThreeCaptions);
  std::vector<std::size_t> starts(3, 0);
  for (std::size_t column = 1; column < 3; ++column) {
    std::size_t widest = 0;
    for (const auto& row : expected)
      widest = std::max(widest, export_detail::CodePointCount(row[column - 1]));
    // With these rows the longest text of column 0 is "line\nbreak" with 10 characters, so column
    // 1 starts at 12; the 30 characters of the crane label then put column 2 at 44.
    starts[column] = starts[column - 1] + widest + 2;
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    for (std::size_t column = 0; column < 3; ++column) {
      std::u32string cell = export_detail::DecodeUtf8(expected[k][column]);
      for (char32_t& ch : cell) {
        // One blank stands for one character, so the replacement changes neither the cell's length
        // nor the column starts computed from the original texts.
        if (ch == U'\n' || ch == U'\t' || ch == U'\r') ch = U' ';
      }
      // Blanks after a line's last filled cell are not written, so the line may end before the
      // start of an empty column and there is nothing to compare.
      if (cell.empty()) continue;
      // Checked before substr, which throws when its start lies beyond the end of the string.
      ASSERT_GE(lines[k].size(), starts[column] + cell.size()) << "line " << k;
      EXPECT_EQ(lines[k].substr(starts[column], cell.size()), cell)
          << "line " << k << " column " << column;
    }
  }
}

// ---- HTML -----------------------------------------------------------------

TEST(HtmlExport, PageParsedBackEqualsTheTable) {
  TempFolder folder;
  Grid rows = kTrickyRows;
  rows.push_back({"a\r\nb", "tab\there", "  "});
  const ReportTable table = MakeTable(rows, 3);
  const std::string path = folder.File("p.html");
  // The title carries markup characters as well, because it is escaped on a path of its own and
  // not as a table cell.
  ExportReport(table, kThreeCaptions, "Отчет <N1> & \"Ко\"", ExportFormat::kHtml, path);

  const export_test::Page page = export_test::ReadHtml(path);
  EXPECT_EQ(page.title, "Отчет <N1> & \"Ко\"");
  EXPECT_EQ(page.tables, 1);
  const Grid expected = Expected(table, kThreeCaptions);
  // The header must be exactly one row before it is indexed; data row n is then matched with
  // expected row n + 1, as the captions take index 0.
  ASSERT_EQ(page.header_rows.size(), 1u);
  EXPECT_EQ(page.header_rows[0], expected[0]);
  ASSERT_EQ(page.rows.size(), table.RecordCount());
  for (std::size_t row = 0; row < page.rows.size(); ++row)
    EXPECT_EQ(page.rows[row], expected[row + 1]) << row;

  // The raw page is searched too, since the parsed cells do not reveal the declared charset or the
  // style rule that makes a browser show leading, trailing and repeated blanks.
  const std::string html = ReadFile(path);
  EXPECT_EQ(html.find("<b>"), std::string::npos);  // the crane name's markup stays text
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(html.find("white-space: pre"), std::string::npos);
}

TEST(HtmlExport, FullReportTwoParsedBack) {
  TempFolder folder;
  const ReportTable table = ReportTwoLike(5030);
  const std::string path = folder.File("n2.html");
  ExportReport(table, ReportTwoCaptions(), "Отчет N2", ExportFormat::kHtml, path);
  const export_test::Page page = export_test::ReadHtml(path);
  const Grid expected = Expected(table, ReportTwoCaptions());
  ASSERT_EQ(page.header_rows.size(), 1u);
  EXPECT_EQ(page.header_rows[0], expected[0]);
  ASSERT_EQ(page.rows.size(), 5030u);
  // Stops at the first differing row, which keeps a systematic error from printing thousands of
  // rows.
  for (std::size_t row = 0; row < page.rows.size(); ++row)
    ASSERT_EQ(page.rows[row], expected[row + 1]) << row;
}

TEST(HtmlExport, MalformedUtf8BecomesReplacementCharacters) {
  TempFolder folder;
  // The literal is split after \xFF because a following b would be read as another hex digit of
  // the escape. FF is never valid in UTF-8, and D0 is a lead byte whose second byte is absent;
  // each must yield one replacement character.
  const ReportTable table = MakeTable({{"a\xFF"
                                        "b",
                                        "\xD0", "ok"}},
                                      3);
  const std::string path = folder.File("p.html");
  ExportReport(table, kThreeCaptions, "t", ExportFormat::kHtml, path);
  const export_test::Page page = export_test::ReadHtml(path);
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_EQ(page.rows[0], (std::vector<std::string>{"a\xEF\xBF\xBD"
                                                    "b",
                                                    "\xEF\xBF\xBD", "ok"}));
}

// ---- Excel ----------------------------------------------------------------

void ExpectWorkbookEquals(const std::string& path, const ReportTable& table,
                          const std::vector<const char*>& captions) {
  // Reads the workbook back and compares it with the captions followed by the table's rows, so
  // sheet row 0 is the caption row. The assertions return from this helper only; a calling test
  // goes on with its next statement after a failure.
  const export_test::Workbook book = export_test::ReadXls(path);
  ASSERT_EQ(book.sheets.size(), 1u);
  const Grid expected = Expected(table, captions);
  ASSERT_EQ(book.cells.size(), expected.size());
  for (std::size_t row = 0; row < expected.size(); ++row) {
    ASSERT_EQ(book.cells[row], expected[row]) << "sheet row " << row;
  }
}

TEST(ExcelExport, WorkbookReadBackEqualsTheTable) {
  TempFolder folder;
  const ReportTable table = MakeTable(kTrickyRows, 3);
  const std::string path = folder.File("w.xls");
  ExportReport(table, kThreeCaptions, "Отчет N1", ExportFormat::kExcel, path);
  ExpectWorkbookEquals(path, table, kThreeCaptions);
  EXPECT_EQ(export_test::ReadXls(path).sheets, std::vector<std::string>{"Отчет N1"});
  const std::string bytes = ReadFile(path);
  // A compound document consists of whole 512-byte sectors, the header included, and starts with a
  // fixed eight-byte signature.
  EXPECT_EQ(bytes.size() % 512, 0u);
  EXPECT_EQ(bytes.substr(0, 8), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

TEST(ExcelExport, FullReportTwoReadBackCellByCell) {
  TempFolder folder;
  const ReportTable table = ReportTwoLike(5030);
  const std::string path = folder.File("n2.xls");
  ExportReport(table, ReportTwoCaptions(), "Отчет N2", ExportFormat::kExcel, path);
  ExpectWorkbookEquals(path, table, ReportTwoCaptions());
}

TEST(ExcelExport, LongStringsSplitAcrossContinueRecords) {
  // Thousands of distinct texts of every length up to 700 characters, wide
  // (Cyrillic) and narrow (Latin-1) in turn, so that the shared string table
  // runs over many CONTINUE records and strings break at every kind of place.
  TempFolder folder;
  ReportTable table(2);
  table.SetRecordCount(1200);
  for (std::size_t row = 0; row < 1200; ++row) {
    std::string wide;
    // Since 701 is prime, row * 37 modulo 701 runs through each length from 0 to 700 once in the
    // first 701 rows. From two characters on the text contains a Cyrillic letter and so cannot be
    // stored in the narrow form.
    for (std::size_t k = 0; k < (row * 37) % 701; ++k) wide += (k % 2 != 0) ? "ж" : "q";
    std::string narrow;
    for (std::size_t k = 0; k < (row * 53) % 503; ++k)
      narrow += static_cast<char>('a' + (k + row) % 26);
    // The é lies outside ASCII but inside Latin-1, so the text stays narrow. The row number at the
    // end makes the strings distinct, so the shared string table cannot merge them.
    narrow += "é" + std::to_string(row);
    table.SetValue(row, 0, wide + std::to_string(row));
    table.SetValue(row, 1, narrow);
  }
  const std::string path = folder.File("long.xls");
  ExportReport(table, std::vector<const char*>{"Широкий", "narrow"}, "Отчет", ExportFormat::kExcel,
               path);
  ExpectWorkbookEquals(path, table, {"Широкий", "narrow"});
}

TEST(ExcelExport, WorkbookLargerThanTheHeadersFatListUsesDifatSectors) {
  // 65535 rows of 11 cells: a workbook stream of about 10 MB, which needs
  // more FAT sectors than the file header can list.
  TempFolder folder;
  // The largest table a sheet can take: 65535 rows and the caption row fill all 65536 rows of the
  // format.
  const ReportTable table = ReportTwoLike(65535);
  const std::string path = folder.File("big.xls");
  ExportReport(table, ReportTwoCaptions(), "Отчет N2", ExportFormat::kExcel, path);
  const std::string bytes = ReadFile(path);
  // Proves that the file is big enough for the case: 109 FAT sectors of 128 entries describe 13952
  // sectors of 512 bytes, or 7143424 bytes. A smaller file would pass without needing a DIFAT
  // sector.
  ASSERT_GT(bytes.size(), 109u * 128u * 512u);
  ExpectWorkbookEquals(path, table, ReportTwoCaptions());
}

// The compound document's own structure, which readers such as xlrd do not
// all check: header fields, the FAT with its FAT and DIFAT sectors, the
// sector chains and end-of-chain markers, and the directory entries.
std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  // Assembles the number from its lowest byte up, so FE FF FF FF reads as 0xFFFFFFFE. The cast to
  // unsigned char prevents sign extension of bytes from 0x80 up, and at() throws when the field
  // runs past the end.
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + k))) << (8 * k);
  return v;
}
std::uint32_t U16At(const std::string& bytes, std::size_t at) {
  // Two zero bytes are appended so that the 32-bit reader yields the 16-bit value: FE FF becomes
  // FE FF 00 00, which is 0xFFFE.
  return U32At(bytes.substr(at, 2) + std::string(2, '\0'), 0);
}

void ExpectSoundCompoundFile(const std::string& file) {
  // Walks the file as a reader would: header, DIFAT, FAT, directory, then the streams. Each stage
  // asserts the bounds the next one relies on, so the order matters. The free marker and the
  // "none" marker share a value but belong to different places, the first to the FAT and DIFAT and
  // the second to directory links.
  constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFat = 0xFFFFFFFD,
                          kDif = 0xFFFFFFFC, kNone = 0xFFFFFFFF;
  ASSERT_EQ(file.size() % 512, 0u);
  ASSERT_EQ(file.substr(0, 8), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  EXPECT_EQ(file.substr(8, 16), std::string(16, '\0'));  // class id
  EXPECT_EQ(U16At(file, 24), 0x3Eu);                     // minor version
  EXPECT_EQ(U16At(file, 26), 3u);                        // major version
  EXPECT_EQ(U16At(file, 28), 0xFFFEu);                   // byte order
  EXPECT_EQ(U16At(file, 30), 9u);                        // 512-byte sectors
  EXPECT_EQ(U16At(file, 32), 6u);                        // 64-byte mini sectors
  EXPECT_EQ(file.substr(34, 6), std::string(6, '\0'));
  EXPECT_EQ(U32At(file, 40), 0u);  // directory sectors: none counted in version 3
  EXPECT_EQ(U32At(file, 52), 0u);  // transactions
  // Streams shorter than this limit would have to live in the mini stream. As the file has none,
  // the stream sizes are checked against the same 4096 further down.
  EXPECT_EQ(U32At(file, 56), 4096u);
  EXPECT_EQ(U32At(file, 60), kEnd);  // no mini FAT
  EXPECT_EQ(U32At(file, 64), 0u);
  // The header fills the first 512 bytes and has no sector number, hence the minus one here and
  // the plus one in sector_at: sector 0 starts at byte 512, sector 2 at 1536.
  const std::size_t sectors = file.size() / 512 - 1;
  const auto sector_at = [](std::uint32_t s) { return 512 * (std::size_t{s} + 1); };
  const std::uint32_t fat_count = U32At(file, 44);
  const std::uint32_t difat_count = U32At(file, 72);

  // The FAT sectors: 109 in the header, then 127 per DIFAT sector, each
  // DIFAT sector ending in the next one's number or ENDOFCHAIN.
  std::vector<std::uint32_t> fat_sectors;
  std::vector<std::uint32_t> difat_sectors;
  std::vector<std::uint32_t> listed;
  // The 109 entries of four bytes start at 76 and end exactly at byte 512, the end of the header.
  for (std::size_t k = 0; k < 109; ++k) listed.push_back(U32At(file, 76 + 4 * k));
  std::uint32_t next = U32At(file, 68);
  if (difat_count == 0) {
    EXPECT_EQ(next, kEnd);
  }
  // Both assertions come before the read: the first keeps the offset inside the file, the second
  // ends the walk when the links form a loop or run longer than the header's count.
  while (next != kEnd) {
    ASSERT_LT(next, sectors);
    ASSERT_LT(difat_sectors.size(), difat_count);
    difat_sectors.push_back(next);
    for (std::size_t k = 0; k < 127; ++k) listed.push_back(U32At(file, sector_at(next) + 4 * k));
    // The link to the next DIFAT sector follows the 127 entries, at byte 127 * 4 = 508.
    next = U32At(file, sector_at(next) + 508);
  }
  ASSERT_EQ(difat_sectors.size(), difat_count);
  for (std::size_t k = 0; k < listed.size(); ++k) {
    // Used entries must come first and without gaps; those after the count in the header have to
    // be marked free.
    if (k < fat_count) {
      ASSERT_LT(listed[k], sectors);
      fat_sectors.push_back(listed[k]);
    } else {
      EXPECT_EQ(listed[k], kFree) << "DIFAT entry " << k;
    }
  }
  // The FAT sectors are joined in the order of the list, not in the order of their place in the
  // file. After that fat[s] holds the sector that follows s in its chain, or a marker.
  std::vector<std::uint32_t> fat;
  for (std::uint32_t s : fat_sectors)
    for (std::size_t k = 0; k < 128; ++k) fat.push_back(U32At(file, sector_at(s) + 4 * k));
  // Guarantees that fat can be indexed with any sector number of the file in the checks that
  // follow.
  ASSERT_GE(fat.size(), sectors);
  for (std::uint32_t s : fat_sectors) EXPECT_EQ(fat[s], kFat);
  for (std::uint32_t s : difat_sectors) EXPECT_EQ(fat[s], kDif);
  // The last FAT sector usually has room for more sectors than the file contains, and those
  // entries have to be free.
  for (std::size_t s = sectors; s < fat.size(); ++s) ASSERT_EQ(fat[s], kFree) << s;

  // Counts how often each sector is claimed. FAT and DIFAT sectors are entered directly because no
  // chain runs through them; the others are added by chain().
  std::vector<int> uses(sectors, 0);
  for (std::uint32_t s : fat_sectors) ++uses[s];
  for (std::uint32_t s : difat_sectors) ++uses[s];
  // Follows the FAT from a start sector to the end marker and returns the sectors in order. It
  // also raises their use counts, so it may be called just once for each stream. The length limit
  // stops a chain that loops. ADD_FAILURE is used because a fatal assertion cannot return from a
  // function with a result; a free marker met on the way also ends here, as it exceeds the sector
  // count.
  const auto chain = [&](std::uint32_t start) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t s = start; s != kEnd && out.size() <= sectors; s = fat[s]) {
      if (s >= sectors) {
        ADD_FAILURE() << "chain runs to sector " << s;
        break;
      }
      out.push_back(s);
      ++uses[s];
    }
    return out;
  };
  std::string directory;
  for (std::uint32_t s : chain(U32At(file, 48))) directory += file.substr(sector_at(s), 512);
  // Room for at least two 128-byte entries, the root and one stream, before any is read.
  ASSERT_GE(directory.size(), 2u * 128u);
  const auto entry = [&](std::size_t k) { return directory.substr(128 * k, 128); };
  const std::string root = entry(0);
  // Names are stored in UTF-16 with a closing zero: "Root Entry" has 10 letters, which makes 11 *
  // 2 = 22 bytes. The length is passed because the literal contains zero bytes.
  EXPECT_EQ(root.substr(0, 22), std::string("R\0o\0o\0t\0 \0E\0n\0t\0r\0y\0\0\0", 22));
  EXPECT_EQ(root[66], 5);             // root storage
  EXPECT_EQ(U32At(root, 116), kEnd);  // no mini stream
  EXPECT_EQ(U32At(root, 120), 0u);
  const std::uint32_t child = U32At(root, 76);
  // The bound also rejects the "none" marker, so a root without a child fails here instead of
  // reading outside the directory.
  ASSERT_LT(child, directory.size() / 128);
  const std::string book = entry(child);
  EXPECT_EQ(book.substr(0, 18), std::string("W\0o\0r\0k\0b\0o\0o\0k\0\0\0", 18));
  EXPECT_EQ(book[66], 2);  // stream
  EXPECT_EQ(book[67], 1);  // black: the tree's root
  // The links at 68, 72 and 76 are left sibling, right sibling and child. The workbook has no left
  // sibling and, being a stream, no child.
  EXPECT_EQ(U32At(book, 68), kNone);
  EXPECT_EQ(U32At(book, 76), kNone);
  // The document properties: the workbook's right sibling (a longer name
  // sorts after it), red under the black workbook, with no further links.
  const std::uint32_t summary_at = U32At(book, 72);
  ASSERT_LT(summary_at, directory.size() / 128);
  // A right link that led back to the workbook itself would turn the tree into a loop.
  ASSERT_NE(summary_at, child);
  const std::string summary = entry(summary_at);
  // The control character 5, the 18 letters and the closing zero make 20 UTF-16 units, or 40
  // bytes.
  EXPECT_EQ(summary.substr(0, 40),
            std::string("\5\0S\0u\0m\0m\0a\0r\0y\0I\0n\0f\0o\0r\0m\0a\0t\0i\0o\0n\0\0\0", 40));
  EXPECT_EQ(summary[66], 2);  // stream
  EXPECT_EQ(summary[67], 0);  // red
  EXPECT_EQ(U32At(summary, 68), kNone);
  EXPECT_EQ(U32At(summary, 72), kNone);
  EXPECT_EQ(U32At(summary, 76), kNone);
  for (const std::string* stream : {&book, &summary}) {
    const std::uint32_t size = U32At(*stream, 120);
    EXPECT_GE(size, 4096u);  // not in the mini stream
    EXPECT_EQ(U32At(*stream, 124), 0u);
    // The chain must have as many sectors as the size rounded up needs: 4096 bytes take 8 sectors
    // and 4097 take 9.
    EXPECT_EQ(chain(U32At(*stream, 116)).size(), (std::size_t{size} + 511) / 512);
  }
  // The directory occupies whole sectors of four entries each, so some are left over beside the
  // root and the two streams.
  for (std::size_t k = 0; k < directory.size() / 128; ++k) {
    if (k == 0 || k == child || k == summary_at) continue;
    // An unused entry is zero but for its three links, which say "none".
    std::string expected(128, '\0');
    // Twelve bytes from offset 68 cover the left, right and child links in one go.
    expected.replace(68, 12, std::string(12, '\xFF'));
    EXPECT_TRUE(entry(k) == expected) << "directory entry " << k;
  }
  // Runs last, when the chains have been walked. A count of 0 means a sector nobody refers to, a
  // count of 2 one that two structures share.
  for (std::size_t s = 0; s < sectors; ++s) ASSERT_EQ(uses[s], 1) << "sector " << s;
}

TEST(ExcelExport, CompoundDocumentStructureIsSound) {
  // From a sheet with nothing but captions, whose streams must still reach 4096 bytes, up to the
  // full sheet that needs DIFAT sectors.
  const std::size_t row_counts[] = {0, 3, 300, 5030, 65535};
  for (std::size_t rows : row_counts) {
    TempFolder folder;
    const std::string path = folder.File("w.xls");
    ExportReport(ReportTwoLike(rows), ReportTwoCaptions(), "Отчет N2", ExportFormat::kExcel, path);
    // Adds the row count to failures raised inside the helper, which does not know it.
    SCOPED_TRACE(std::to_string(rows) + " rows");
    ExpectSoundCompoundFile(ReadFile(path));
  }
}

TEST(ExcelExport, SheetNameIsTheTitleMadeValid) {
  struct Case {
    const char* title;
    const char* sheet;
  };
  // Seven characters are dropped from the title, namely both square brackets, the colon, the
  // asterisk, the question mark and both slashes, as are apostrophes at the ends. An empty result
  // falls back to "Отчет". The last title is cut at 31 characters, which leaves a hyphen at its
  // end.
  const Case cases[] = {
      {"Отчет N2", "Отчет N2"},
      {"a[b]:c*d?e/f\\g", "abcdefg"},
      {"'quoted'", "quoted"},
      {"", "Отчет"},
      {"Отчет N1 крана 0289 от 2024-03-05 полный", "Отчет N1 крана 0289 от 2024-03-"},
  };
  TempFolder folder;
  const ReportTable table = MakeTable({{"a", "b", "c"}}, 3);
  for (const auto& c : cases) {
    const std::string path = folder.File("s.xls");
    ExportReport(table, kThreeCaptions, c.title, ExportFormat::kExcel, path);
    EXPECT_EQ(export_test::ReadXls(path).sheets, std::vector<std::string>{c.sheet}) << c.title;
  }
}

TEST(ExcelExport, EmptyReportTwoHoldsTheCaptionRow) {
  TempFolder folder;
  // No record count is set, so the only row expected in the sheet is the captions.
  const ReportTable table(kReportTwoColumns);
  const std::string path = folder.File("empty.xls");
  ExportReport(table, ReportTwoCaptions(), "Отчет N2", ExportFormat::kExcel, path);
  ExpectWorkbookEquals(path, table, ReportTwoCaptions());
}

TEST(ExcelExport, TableLargerThanASheetIsRefusedAndKeepsTheOldFile) {
  TempFolder folder;
  const std::string path = folder.File("old.xls");
  export_test::WriteFile(path, "old contents");
  ReportTable table(1);
  table.SetRecordCount(65536);  // with the caption row one more than a sheet holds
  EXPECT_THROW(ExportReport(table, std::vector<const char*>{"c"}, "t", ExportFormat::kExcel, path),
               ExportError);
  // The refusal must come before the old file is touched, and the listing shows that no
  // half-written file stays beside it.
  EXPECT_EQ(ReadFile(path), "old contents");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"old.xls"});
}

// ---- every format ---------------------------------------------------------

const ExportFormat kFormats[] = {ExportFormat::kText, ExportFormat::kHtml, ExportFormat::kExcel};

TEST(ExportReport, ReplacesAnExistingFile) {
  for (ExportFormat format : kFormats) {
    TempFolder folder;
    const std::string path = folder.File(std::string("r.") + ExportExtension(format));
    // The old file is long and uniform, so a writer that only wrote over its beginning could leave
    // a run of z behind for the search below.
    export_test::WriteFile(path, std::string(100000, 'z'));
    const ReportTable table = MakeTable(kTrickyRows, 3);
    ExportReport(table, kThreeCaptions, "Отчет N1", format, path);
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(bytes.find("zzzz"), std::string::npos) << ExportExtension(format);
    EXPECT_EQ(folder.Names(),
              std::vector<std::string>{std::string("r.") + ExportExtension(format)});
  }
}

TEST(ExportReport, FailedWriteNamesTheFileAndLeavesNothingBehind) {
  TempFolder folder;
  std::filesystem::create_directory(folder.File("existing-dir"));
  export_test::WriteFile(folder.File("plain-file"), "x");
  const std::string targets[] = {
      folder.File("missing-folder/report.txt"),  // a folder that does not exist
      folder.File("existing-dir"),               // a folder in place of the file
      folder.File("plain-file/report.txt"),      // a file in place of the folder
      "/proc/version/report.txt",                // cannot be created even by root
  };
  const ReportTable table = MakeTable(kTrickyRows, 3);
  for (ExportFormat format : kFormats) {
    // After each failure the folder must look as it did before, so the same targets can serve the
    // next format and a stray file is blamed on the target that caused it.
    for (const std::string& target : targets) {
      try {
        ExportReport(table, kThreeCaptions, "Отчет N1", format, target);
        // Reached only when the export returns normally, which would hide the failed write from
        // the caller.
        ADD_FAILURE() << "no error for " << target;
      } catch (const ExportError& error) {
        EXPECT_NE(std::string(error.what()).find(target), std::string::npos) << error.what();
      }
      EXPECT_EQ(folder.Names(), (std::vector<std::string>{"existing-dir", "plain-file"})) << target;
      EXPECT_TRUE(std::filesystem::is_empty(folder.File("existing-dir")));
      EXPECT_EQ(ReadFile(folder.File("plain-file")), "x");
    }
  }
}

// An existing target is replaced as the file it is, as writing into it would.

TEST(ExportReport, ThroughALinkTheLinkedFileIsReplacedAndTheLinkStays) {
  for (ExportFormat format : kFormats) {
    TempFolder folder;
    export_test::WriteFile(folder.File("real"), "old contents");
    // The link target is relative and therefore resolves against the folder of the link, not the
    // current directory.
    std::filesystem::create_symlink("real", folder.File("link"));
    const ReportTable table = MakeTable(kTrickyRows, 3);
    ExportReport(table, kThreeCaptions, "Отчет N1", format, folder.File("link"));
    // A second export to an ordinary path supplies the reference bytes. The comparison relies on
    // equal input giving equal output, so a writer must not put a time or the path into the file.
    ExportReport(table, kThreeCaptions, "Отчет N1", format, folder.File("direct"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("link"))) << ExportExtension(format);
    // Compared as a whole: a workbook's bytes make no readable difference.
    EXPECT_TRUE(ReadFile(folder.File("real")) == ReadFile(folder.File("direct")))
        << ExportExtension(format);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"direct", "link", "real"}));
  }
}

TEST(ExportReport, ReplacedFileKeepsItsPermissions) {
  // 0200 allows writing but not reading, so the replacement must not depend on being able to read
  // the old file.
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0664}, mode_t{0200}}) {
    TempFolder folder;
    const std::string path = folder.File("r.txt");
    export_test::WriteFile(path, "old contents");
    // chmod sets the bits exactly, whereas a mode given at creation would be reduced by the umask.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ExportReport(MakeTable(kTrickyRows, 3), kThreeCaptions, "Отчет N1", ExportFormat::kText, path);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask removes the file type and keeps the permission bits together with set-user,
    // set-group and sticky, so an added special bit would fail as well.
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"r.txt"});
  }
}

TEST(ExportReport, ReadOnlyFileCannotBeWrittenAndStays) {
  // None of these modes has a write bit. Replacing a file by renaming needs only a writable
  // folder, so the refusal has to come from the file's own mode.
  for (const mode_t mode : {mode_t{0444}, mode_t{0400}, mode_t{0000}}) {
    for (ExportFormat format : kFormats) {
      TempFolder folder;
      const std::string path = folder.File("r.out");
      export_test::WriteFile(path, "old contents");
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
      try {
        ExportReport(MakeTable(kTrickyRows, 3), kThreeCaptions, "Отчет N1", format, path);
        ADD_FAILURE() << "no error for mode " << std::oct << mode;
      } catch (const ExportError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Не удается записать файл «" + path + "»: " + std::strerror(EACCES));
      }
      // Read permission has to be restored first, because with mode 0000 the contents could not be
      // compared.
      ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
      EXPECT_TRUE(ReadFile(path) == "old contents") << ExportExtension(format);
      EXPECT_EQ(folder.Names(), std::vector<std::string>{"r.out"});
    }
  }
}

TEST(ExportReport, PipeIsWrittenIntoNotReplaced) {
  for (ExportFormat format : kFormats) {
    TempFolder folder;
    const std::string fifo = folder.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is open before the export, so the export's open does
    // not wait; the small report fits the pipe's buffer.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const ReportTable table = MakeTable(kTrickyRows, 3);
    EXPECT_NO_THROW(ExportReport(table, kThreeCaptions, "Отчет N1", format, fifo));
    std::string received;
    char buffer[4096];
    // Bytes already written stay in the pipe after the writer closes it; read returns 0 once they
    // are used up. The descriptor does not block, so a writer that was still open would end the
    // loop with an error instead of hanging the test.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(n));
    ::close(reader);
    ExportReport(table, kThreeCaptions, "Отчет N1", format, folder.File("file"));
    EXPECT_TRUE(received == ReadFile(folder.File("file")))
        << ExportExtension(format) << ": " << received.size() << " bytes through the pipe";
    struct stat info {};
    // lstat describes the path itself. A regular file renamed over the pipe would show up here
    // although the exported bytes were right.
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"file", "pipe"}));
  }
}

TEST(ExportReport, EmptyFileNameIsAnError) {
  const ReportTable table = MakeTable(kTrickyRows, 3);
  EXPECT_THROW(ExportReport(table, kThreeCaptions, "t", ExportFormat::kText, ""), ExportError);
}

// The message reaches the engineer in the window's exception box: Russian,
// the file named in guillemets, then the system's own reason.
TEST(ExportReport, MessagesAreRussianWithTheFileAndTheReason) {
  TempFolder folder;
  std::filesystem::create_directory(folder.File("existing-dir"));
  export_test::WriteFile(folder.File("plain-file"), "x");
  ReportTable too_long(1);
  // Each of these tables goes beyond one limit of the Excel format by exactly one: 65536 rows
  // without the captions, 257 columns and a cell of 32768 characters.
  too_long.SetRecordCount(65536);
  ReportTable too_wide(257);
  const ReportTable table = MakeTable(kTrickyRows, 3);
  ReportTable long_cell(1);
  long_cell.SetRecordCount(2);
  // Indexes count from 0 while the message counts from 1, so cell (1, 0) is reported as row 2,
  // column 1.
  long_cell.SetValue(1, 0, std::string(32768, 'a'));
  const std::string missing = folder.File("missing-folder/report.txt");
  const std::string dir = folder.File("existing-dir");
  const std::string under_file = folder.File("plain-file/report.txt");
  const std::string xls = folder.File("r.xls");
  struct Case {
    // Points at a table declared above, which therefore has to outlive the list of cases.
    const ReportTable* table;
    ExportFormat format;
    std::string path;
    std::string message;
  };
  // The expected reason comes from strerror as well, so the comparison does not depend on how the
  // system words its errors.
  const auto cannot = [](const std::string& path, const std::string& reason) {
    return "Не удается записать файл «" + path + "»: " + reason;
  };
  const Case cases[] = {
      {&table, ExportFormat::kText, missing, cannot(missing, std::strerror(ENOENT))},
      {&table, ExportFormat::kHtml, dir, cannot(dir, std::strerror(EISDIR))},
      {&table, ExportFormat::kExcel, under_file, cannot(under_file, std::strerror(ENOTDIR))},
      {&too_long, ExportFormat::kExcel, xls,
       cannot(xls,
              "строк в отчете: 65536, а лист книги Excel 97-2003 вмещает не больше 65535 "
              "под строкой заголовков")},
      {&too_wide, ExportFormat::kExcel, xls,
       cannot(xls, "столбцов в отчете: 257, а лист книги Excel 97-2003 вмещает от 1 до 256")},
      {&long_cell, ExportFormat::kExcel, xls,
       cannot(xls,
              "текст ячейки в строке 2, столбце 1 длиннее 32767 знаков, которые вмещает "
              "ячейка книги Excel 97-2003")},
      {&table, ExportFormat::kText, "", "Не удается записать отчет: не указано имя файла"},
  };
  for (const Case& c : cases) {
    try {
      ExportReport(*c.table, kThreeCaptions, "Отчет N1", c.format, c.path);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const ExportError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // The refused workbooks must not leave r.xls or a temporary file in the folder.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"existing-dir", "plain-file"}));
}

TEST(ExportReport, EveryFormatWritesEveryRowOfReportOne) {
  // The real Report N1 as created: 36 rows, column 0 empty, defaults in place.
  ReportTable one(kReportOneColumns);
  // The second table is needed only because CreateReportTables fills both reports in one call.
  ReportTable two(kReportTwoColumns);
  CreateReportTables(one, two, "2024-03-05");
  const std::vector<const char*> captions(kReportOneCaptions.begin(), kReportOneCaptions.end());
  TempFolder folder;
  ExportReport(one, captions, "Отчет N1", ExportFormat::kExcel, folder.File("n1.xls"));
  ExpectWorkbookEquals(folder.File("n1.xls"), one, captions);
  ExportReport(one, captions, "Отчет N1", ExportFormat::kHtml, folder.File("n1.html"));
  const export_test::Page page = export_test::ReadHtml(folder.File("n1.html"));
  const Grid expected = Expected(one, captions);
  // Asserted before the loop, which indexes the page and the expected grid up to row 35.
  ASSERT_EQ(page.rows.size(), 36u);
  for (std::size_t row = 0; row < 36; ++row) EXPECT_EQ(page.rows[row], expected[row + 1]);
  ExportReport(one, captions, "Отчет N1", ExportFormat::kText, folder.File("n1.txt"));
  const std::string text = ReadFile(folder.File("n1.txt"));
  std::size_t lines = 0;
  for (char ch : text) lines += ch == '\n' ? 1 : 0;
  // 36 rows and the caption line, each ended by one line feed, so the last line must have one too.
  EXPECT_EQ(lines, 37u);
  // The line count alone would accept blank lines, so the labels and a default value are looked up
  // in the text.
  for (const char* label : kReportOneLabels)
    EXPECT_NE(text.find(label), std::string::npos) << label;
  EXPECT_NE(text.find("Сорокин С.С."), std::string::npos);
}

}  // namespace
}  // namespace tarnik
