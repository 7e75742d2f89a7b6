// The progress line of tarnik-key read fits the width it is given.
#include "tools/tarnik_key/progress_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tarnik::cli {
namespace {

const ProgressFigures kFigures{" Считывание ключа: ", 123, 511, 1234.4, 45};

TEST(ProgressLine, FitsEveryWidth) {
  const struct {
    std::size_t width;
    std::string line;
  } cases[] = {
      // The log form: the full bar of 30.
      {0,
       " Считывание ключа: [#######.......................] 123/511 pages   1234 B/s  0:45 left"},
      {200,
       " Считывание ключа: [#######.......................] 123/511 pages   1234 B/s  0:45 left"},
      // An 80-column terminal less its last column: a shorter bar.
      {79, " Считывание ключа: [#####.................] 123/511 pages   1234 B/s  0:45 left"},
      {67, " Считывание ключа: [##........] 123/511 pages   1234 B/s  0:45 left"},
      // No room for a bar of 10: none.
      {66, " Считывание ключа: 123/511 pages   1234 B/s  0:45 left"},
      {54, " Считывание ключа: 123/511 pages   1234 B/s  0:45 left"},
      // Then the timing goes, then the rest is cut.
      {53, " Считывание ключа: 123/511 pages"},
      {10, " Считывани"},
      {1, " "},
  };
  for (const auto& c : cases) {
    const std::string line = ProgressLine(kFigures, c.width);
    EXPECT_EQ(line, c.line) << c.width;
    if (c.width > 0) {
      EXPECT_LE(Utf8Columns(line), c.width) << c.width;
    }
  }
}

TEST(ProgressLine, BarFollowsThePages) {
  for (const int done : {0, 255, 511}) {
    ProgressFigures f = kFigures;
    f.done = done;
    const std::string line = ProgressLine(f, 0);
    const std::size_t open = line.find('[');
    const std::string bar = line.substr(open + 1, 30);
    EXPECT_EQ(bar, std::string(static_cast<std::size_t>(done * 30 / 511), '#') +
                       std::string(30 - static_cast<std::size_t>(done * 30 / 511), '.'))
        << done;
  }
}

TEST(ProgressLine, TerminalColumnsFallBackToColumnsThenEighty) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);  // not a terminal
  ::setenv("COLUMNS", "132", 1);
  EXPECT_EQ(TerminalColumns(pipe_fds[0]), 132U);
  ::setenv("COLUMNS", "wide", 1);
  EXPECT_EQ(TerminalColumns(pipe_fds[0]), 80U);
  ::unsetenv("COLUMNS");
  EXPECT_EQ(TerminalColumns(pipe_fds[0]), 80U);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace tarnik::cli
