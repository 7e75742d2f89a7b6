// tarnik-key: decode, export and read data keys from a terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tarnik_key/commands.h"

namespace {

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: tarnik-key COMMAND [OPTIONS]\n"
      "\n"
      "commands:\n"
      "  decode IMAGE.512...   print Report N1 and Report N2 of key images\n"
      "  export IMAGE.512 ...  write one report as text, HTML or an Excel workbook\n"
      "  read ...              read a key through the reader unit into an image file\n"
      "  summary IMAGE.512...  the key at a glance: load spectrum, load bands, overloads\n"
      "\n"
      "'tarnik-key COMMAND --help' describes a command's options.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "decode") return tarnik::cli::RunDecode(args);
  if (command == "export") return tarnik::cli::RunExport(args);
  if (command == "read") return tarnik::cli::RunRead(args);
  if (command == "summary") return tarnik::cli::RunSummary(args);
  if (command == "--help" || command == "-h" || command == "help") {
    PrintUsage(stdout);
    return 0;
  }
  std::fprintf(stderr, "tarnik-key: unknown command '%s'\n", command.c_str());
  PrintUsage(stderr);
  return 2;
}
