// The manual page and the bash completion list the report formats of the
// table that tarnik-key export takes them from, all of them and in its order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/report_format.h"
#include "tests/support/file_text.h"

namespace {

using tarnik::ReportFormatNames;
using tarnik::test_support::ReadWholeFile;
using tarnik::test_support::SplitLines;

const std::string kPackaging = std::string(TARNIK_TEST_DATA) + "/../../packaging/";

// The lines of the file that hold text.
std::vector<std::string> LinesWith(const std::string& file, const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& line : SplitLines(ReadWholeFile(kPackaging + file))) {
    if (line.find(text) != std::string::npos) found.push_back(line);
  }
  return found;
}

TEST(FormatLists, ManualPageListsEveryFormatWhereItListsThem) {
  // The synopsis and the --format option: "txt | html | xls | pdf" in roff.
  const std::string names = ReportFormatNames(" | ");
  const std::vector<std::string> lines = LinesWith("man/tarnik-key.1", "txt |");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], ".BR " + names);
  EXPECT_EQ(lines[1], ".BR \\-\\-format \" \" " + names);
}

TEST(FormatLists, CompletionOffersEveryFormat) {
  const std::vector<std::string> lines = LinesWith("completion/tarnik-key", "local formats=");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("local formats='" + ReportFormatNames(" ") + "'"), std::string::npos)
      << lines[0];
}

}  // namespace
