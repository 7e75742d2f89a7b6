/*
 * ReadWholeFile and SplitLines: the test programs' way to look at what a
 * program wrote.  ReadWholeFile gives a file's bytes (empty when it cannot be
 * read); SplitLines cuts a text at its line breaks, without them.
 *
 * Pure functions; any thread.
 */
#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace tarnik::test_support {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tarnik::test_support
