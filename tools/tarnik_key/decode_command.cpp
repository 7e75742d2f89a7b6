// Scaffolding until the decode command is written.
#include <cstdio>

#include "tools/tarnik_key/commands.h"

namespace tarnik::cli {

int RunDecode(const std::vector<std::string>&) {
  std::fputs("tarnik-key decode: not available in this build\n", stderr);
  return 2;
}

}  // namespace tarnik::cli
