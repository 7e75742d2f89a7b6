/*
 * Subcommands of tarnik-key.  Each takes the arguments after its name and
 * returns the process exit status; each builds its own OptionParser (which
 * writes its --help text).  A new subcommand: a Run function here and a row in
 * the command table of main.cpp.
 */
#pragma once

#include <string>
#include <vector>

#include "tools/tarnik_key/cli_common.h"

namespace tarnik::cli {

// What tarnik-key decode prints and where (read --decode uses it too).
struct DecodeRequest {
  ReportOptions options;
  std::string report = "both";  // n1, n2 or both
  std::string output;           // empty or "-": standard output
  bool fingerprint = false;     // the image's SHA-256 line before its reports
  bool strict = false;          // an image file not 65536 bytes long is an error
};
int DecodeFiles(const DecodeRequest& request, const std::vector<std::string>& paths);

int RunArchive(const std::vector<std::string>& args);
int RunDecode(const std::vector<std::string>& args);
int RunDiff(const std::vector<std::string>& args);
int RunExport(const std::vector<std::string>& args);
int RunPorts(const std::vector<std::string>& args);
int RunRead(const std::vector<std::string>& args);
int RunSummary(const std::vector<std::string>& args);

}  // namespace tarnik::cli
