/*
 * Subcommands of tarnik-key.  Each takes the arguments after its name and
 * returns the process exit status; each writes its own --help text.
 */
#pragma once

#include <string>
#include <vector>

namespace tarnik::cli {

int RunDecode(const std::vector<std::string>& args);
int RunExport(const std::vector<std::string>& args);
int RunRead(const std::vector<std::string>& args);
int RunSummary(const std::vector<std::string>& args);

}  // namespace tarnik::cli
