/*
 * The report writers of the format table (report_format.cpp): text, HTML and
 * workbook for people, CSV and JSON Lines for other programs.  Each renders
 * the whole file into memory (the caption row, then every row and column of
 * the table in the table's order); RenderReport hands the bytes to a sink,
 * ExportReport's puts them on disk.  Pure functions of their
 * arguments; no thread rules.  Captions beyond the table's column count are
 * ignored, missing ones are empty.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/report_table.h"
#include "export/report_format.h"

namespace tarnik::export_detail {

// UTF-8 text: one line per row, '\n' line ends, the columns aligned by code
// points and separated by two blanks; no line ends in padding.  TAB, CR
// and LF inside a cell are written as blanks so that every row stays one line.
std::string RenderText(const ReportTable& table, std::span<const char* const> captions);

// A complete UTF-8 HTML page: <title> from title, the identification block
// (the report's name as a heading, then identity's fields and fingerprint,
// those present), one <table> with a <th> row of captions and a <td> per
// cell, every text escaped and shown with its blanks kept (white-space:
// pre-wrap).  Printed on A4 with the caption row on every page; a long value
// wraps within its cell instead of widening the page.
std::string RenderHtml(const ReportTable& table, std::span<const char* const> captions,
                       const std::string& title, const ReportIdentity& identity = {});

// An Excel 97-2003 workbook (BIFF8 in a compound document file) with one
// sheet named after title, the caption row then every row.  Every cell is a
// text from the shared string table but those that layout makes numbers.
// The sheet prints fitted to the page width (ReportOne: to one page), with
// its grid lines, the caption row bold, frozen and repeated on every printed
// page; every page has a header (title, the crane, the identification
// number) and a footer (the fingerprint, "Стр. &P из &N").  The document
// properties (the summary information stream) hold DocumentTitle as the
// title and the fingerprint as the subject and keywords.  Throws WriteError
// when the table does not fit a sheet (more than 65535 rows or 256 columns, a
// cell over 32767 UTF-16 units).
std::string RenderXls(const ReportTable& table, std::span<const char* const> captions,
                      const std::string& title, ReportLayout layout = ReportLayout::kPlain,
                      const ReportIdentity& identity = {});

// The page header and footer of a workbook, in Excel's codes ("&L", "&C",
// "&R" sections, "&P" and "&N" the page numbers, "&&" an ampersand), each at
// most 255 characters: a crane name too long for that is shortened with "…"
// in the header only.
struct PageHeaderFooter {
  std::string header;
  std::string footer;
};
PageHeaderFooter XlsHeaderFooter(const std::string& title, const ReportIdentity& identity);

// The number a cell of a number column shows, when the cell's text is exactly
// what the format with min_digits digits shows for it: plain ASCII digits, at
// most 15 of them, no more leading zeros than the format adds ("0050" is no
// number for "000", "050" and "1234" are).
std::optional<double> ShownNumber(std::string_view text, std::size_t min_digits);

// The columns the exchange formats (CSV, JSON Lines) give: Report N1 its
// label and value columns, every other report all of them.
std::vector<std::size_t> ExchangeColumns(const ReportTable& table, ReportLayout layout);
// The name of a column there: "label" and "value" for Report N1, the caption
// otherwise.
std::string_view ExchangeName(std::span<const char* const> captions, std::size_t column,
                              ReportLayout layout);

// RFC 4180 CSV in UTF-8: a caption row, then a record per row with every cell
// as the grid shows it; CRLF line ends, a field quoted when it holds a comma,
// a quote or a line end.
std::string RenderCsv(const ReportTable& table, std::span<const char* const> captions,
                      ReportLayout layout);

// JSON Lines in UTF-8: one object per row, its keys the column names, its
// values the cells as texts; '\n' after each.
std::string RenderJsonLines(const ReportTable& table, std::span<const char* const> captions,
                            ReportLayout layout);

// The caption of column i, "" when captions has none for it.
const char* CaptionOf(std::span<const char* const> captions, std::size_t column);

}  // namespace tarnik::export_detail
