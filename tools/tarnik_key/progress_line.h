/*
 * The progress line of tarnik-key read: the process text, a bar, the pages
 * done, the rate and the time left, made to fit a terminal's width.  Pure
 * functions (TerminalColumns asks the terminal); no thread rules.
 */
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnik::cli {

struct ProgressFigures {
  std::string process_text;  // " Считывание ключа: "
  int done = 0;              // pages read
  int total = 0;             // pages to read
  double bytes_per_second = 0;
  int seconds_left = 0;
};

// The line without a line end.  width 0: the full line with a bar of 30
// (for a log).  Otherwise at most width columns: the bar shrinks, then goes,
// then the rate and the time left go, and what still does not fit is cut.
std::string ProgressLine(const ProgressFigures& figures, std::size_t width);

// The columns of a UTF-8 text: one per code point.
std::size_t Utf8Columns(std::string_view text);

// The width of the terminal on fd (TIOCGWINSZ), else $COLUMNS, else 80.
std::size_t TerminalColumns(int fd);

}  // namespace tarnik::cli
