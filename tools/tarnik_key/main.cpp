// tarnik-key: decode, export and read data keys from a terminal.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/safe_output_file.h"
#include "tools/common/console.h"
#include "tools/common/option_parser.h"
#include "tools/tarnik_key/commands.h"

namespace {

struct Command {
  std::string_view name;
  std::string_view synopsis;  // for the command list of --help
  int (*run)(const std::vector<std::string>& args);
};

// A new subcommand is one row here and its Run function in commands.h.
constexpr Command kCommands[] = {
    {"archive", "archive COMMAND ...   keep readings: add, list, history, get, diff, push",
     tarnik::cli::RunArchive},
    {"decode", "decode IMAGE.512...   print Report N1 and Report N2 of key images",
     tarnik::cli::RunDecode},
    {"diff", "diff OLDER NEWER      what changed between two readings of one limiter",
     tarnik::cli::RunDiff},
    {"export", "export IMAGE.512 ...  write one report as text, HTML, .xls or PDF",
     tarnik::cli::RunExport},
    {"ports", "ports [--json]        the serial devices and the COM number each is behind",
     tarnik::cli::RunPorts},
    {"read", "read ...              read a key through the reader unit into an image file",
     tarnik::cli::RunRead},
    {"summary", "summary IMAGE.512...  the key at a glance: load spectrum, bands, overloads",
     tarnik::cli::RunSummary},
};

std::string Usage() {
  std::string text = "usage: tarnik-key COMMAND [OPTIONS]\n\ncommands:\n";
  for (const Command& command : kCommands) text += "  " + std::string(command.synopsis) + "\n";
  return text;
}

// Ctrl-C, or a request to end the program from outside, while an output is
// written: its temporary file goes (an unnamed one goes by itself), then the
// program ends as it would have.  read sets its own handling while it reads.
void RemoveTemporariesAndEnd(int signal_number) {
  tarnik::SafeOutputFile::RemoveTemporaryFilesNow();
  tarnik::cli::EndAsInterrupted(signal_number);
}

}  // namespace

int main(int argc, char** argv) {
  tarnik::cli::PrepareStandardStreams();
  const tarnik::cli::InterruptHandling interrupts(RemoveTemporariesAndEnd);
  std::vector<std::string> args = tarnik::cli::CommandLineArguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  tarnik::cli::OptionParser parser("tarnik-key", Usage(),
                                   "'tarnik-key COMMAND --help' describes a command's options.\n");
  if (args.empty()) return parser.UsageError("no command given");
  if (args[0].size() > 1 && args[0][0] == '-') {
    // Options before any command: --help, --version, or a mistake.
    std::vector<std::string> operands;
    if (const auto status = parser.Parse(args, operands)) return *status;
    return parser.UsageError("the command comes first");
  }
  if (args[0] == "help") return parser.PrintOut(parser.HelpText());
  for (const Command& command : kCommands) {
    if (args[0] == command.name) return command.run({args.begin() + 1, args.end()});
  }
  return parser.UsageError("unknown command '" + args[0] + "'");
}
