/*
 * The three report writers of the format table (report_format.cpp).  Each
 * renders the whole file into memory (the caption row, then every row and
 * column of the table in the table's order); RenderReport hands the bytes to
 * a sink, ExportReport's puts them on disk.  Pure functions of their
 * arguments; no thread rules.  Captions beyond the table's column count are
 * ignored, missing ones are empty.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decoder/report_table.h"
#include "export/report_format.h"

namespace tarnik::export_detail {

// UTF-8 text: one line per row, '\n' line ends, the columns aligned by code
// points and separated by two blanks; no line ends in padding.  TAB, CR
// and LF inside a cell are written as blanks so that every row stays one line.
std::string RenderText(const ReportTable& table, std::span<const char* const> captions);

// A complete UTF-8 HTML page: <title> from title, one <table> with a <th>
// row of captions and a <td> per cell, every text escaped and shown with its
// blanks kept (white-space: pre).
std::string RenderHtml(const ReportTable& table, std::span<const char* const> captions,
                       const std::string& title);

// An Excel 97-2003 workbook (BIFF8 in a compound document file) with one
// sheet named after title, the caption row then every row.  Every cell is a
// text from the shared string table but those that layout makes numbers.
// The sheet prints fitted to the page width (ReportOne: to one page), the
// caption row bold, frozen and repeated on every printed page.  Throws
// WriteError when the table does not fit a sheet (more than 65535 rows or 256
// columns, a cell over 32767 UTF-16 units).
std::string RenderXls(const ReportTable& table, std::span<const char* const> captions,
                      const std::string& title, ReportLayout layout = ReportLayout::kPlain);

// The number a cell of a number column shows, when the cell's text is exactly
// what the format with min_digits digits shows for it: plain ASCII digits, at
// most 15 of them, no more leading zeros than the format adds ("0050" is no
// number for "000", "050" and "1234" are).
std::optional<double> ShownNumber(std::string_view text, std::size_t min_digits);

// The caption of column i, "" when captions has none for it.
const char* CaptionOf(std::span<const char* const> captions, std::size_t column);

}  // namespace tarnik::export_detail
