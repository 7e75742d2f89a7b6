// Scaffolding until the read command is written.
#include <cstdio>

#include "tools/tarnik_key/commands.h"

namespace tarnik::cli {

int RunRead(const std::vector<std::string>&) {
  std::fputs("tarnik-key read: not available in this build\n", stderr);
  return 2;
}

}  // namespace tarnik::cli
