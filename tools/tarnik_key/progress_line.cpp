/*
 * Lays out one line of progress text for a given width and finds how wide the terminal is.
 * ProgressLine formats the figures, measures them and gives the bar the room that remains, leaving
 * parts out as the width gets smaller. Widths count code points and not bytes, because the process
 * text may be Cyrillic.
 */
#include "tools/tarnik_key/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tools/common/console.h"

namespace tarnik::cli {

namespace {

constexpr std::size_t kFullBar = 30;
constexpr std::size_t kNarrowestBar = 10;

// The share is rounded down, so the last cell fills only when done reaches total: 123 of 511 in 30
// cells gives 3690 / 511 = 7. A total of 0 gives an empty bar instead of a division by zero.
std::string Bar(int done, int total, std::size_t width) {
  std::string bar(width, '.');
  const std::size_t filled =
      total > 0 ? static_cast<std::size_t>(done) * width / static_cast<std::size_t>(total) : 0;
  std::fill_n(bar.begin(), std::min(filled, width), '#');
  return "[" + bar + "] ";
}

// The first columns of text, cut between code points.
std::string CutToColumns(const std::string& text, std::size_t columns) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == columns) return text.substr(0, i);
    ++seen;
  }
  return text;
}

}  // namespace

std::size_t Utf8Columns(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string ProgressLine(const ProgressFigures& f, std::size_t width) {
  char pages[48];
  std::snprintf(pages, sizeof pages, "%3d/%d pages", f.done, f.total);
  char timing[64];
  std::snprintf(timing, sizeof timing, "  %5.0f B/s  %d:%02d left", f.bytes_per_second,
                f.seconds_left / 60, f.seconds_left % 60);
  if (width == 0) return f.process_text + Bar(f.done, f.total, kFullBar) + pages + timing;

  const std::string text_part = f.process_text;
  const std::size_t fixed = Utf8Columns(text_part) + Utf8Columns(pages) + Utf8Columns(timing);
  // "[" + bar + "] " takes the bar's width and three more.
  if (fixed + 3 + kNarrowestBar <= width) {
    // The test above keeps this unsigned subtraction from wrapping: with fixed 45 and width 60 the
    // bar gets 12.
    const std::size_t bar = std::min(kFullBar, width - fixed - 3);
    return text_part + Bar(f.done, f.total, bar) + pages + timing;
  }
  if (fixed <= width) return text_part + pages + timing;
  return CutToColumns(text_part + pages, width);
}

std::size_t TerminalColumns(int fd) {
  if (const std::size_t width = TerminalWidth(fd); width > 0) return width;
  if (const char* columns = std::getenv("COLUMNS")) {
    char* end = nullptr;
    const long n = std::strtol(columns, &end, 10);
    // A value with text after the number, such as "80x24", is refused whole.
    if (end != columns && *end == '\0' && n > 0 && n < 10000) return static_cast<std::size_t>(n);
  }
  return 80;
}

}  // namespace tarnik::cli
