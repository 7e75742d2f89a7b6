// Scaffolding until the export command is written.
#include <cstdio>

#include "tools/tarnik_key/commands.h"

namespace tarnik::cli {

int RunExport(const std::vector<std::string>&) {
  std::fputs("tarnik-key export: not available in this build\n", stderr);
  return 2;
}

}  // namespace tarnik::cli
