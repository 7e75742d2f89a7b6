/*
 * OptionParser: the one command-line parser of every tarnik-key subcommand, of
 * tarnik-usi-sim and of tarnik-sample-image, on glibc's getopt_long.
 *
 * Adding an option to a command is one call where the command builds its
 * parser, before Parse:
 *
 *   parser.Flag("fingerprint", 0, "print the key image's fingerprint", fingerprint);
 *   parser.Value("format", 0, "txt|html|xls|pdf", "the file format", format_name);
 *   parser.Add({"port", 0, "N", "the port number", [&](const std::string& v, std::string& why) {
 *     if (!ParsePort(v, port)) { why = "--port wants a number from 1 to 99"; return false; }
 *     return true; }});
 *
 * The option then takes every usual form (--name=value, --name value, -oFILE,
 * -o FILE, long names abbreviated while unambiguous), shows in --help, and a
 * refused value is reported as "PROGRAM: <why> (see 'PROGRAM --help')".  A new
 * tarnik-key subcommand is a Run function in tools/tarnik_key/commands.h and a
 * row in the command table of tools/tarnik_key/main.cpp.
 *
 * What every parser knows by itself (so no option may take -h, --help or
 * --version): -h/--help and --version; "--" ends the
 * options; "-" is an operand (standard input or output, as the command says);
 * operands and options may come in any order and the operands keep theirs.
 * Parse prints the help or the version to standard output, or one usage line to
 * standard error, and returns the exit status; on success it returns nothing.
 *
 * getopt_long keeps global state: parse on one thread, one parser at a time.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik::cli {

// The exit status of bad usage, for every tool.
inline constexpr int kExitUsage = 2;

// "NAME VERSION", the version being the build's project version.
std::string VersionLine(std::string_view program);

struct OptionSpec {
  std::string long_name;   // without the dashes ("output"); empty for a short-only option
  char short_name = 0;     // 'o', or 0 for none
  std::string value_name;  // "FILE" when the option takes a value; empty for a flag
  std::string help;        // the help text; '\n' starts a further line
  // Called for each occurrence in command-line order, with the value (empty for
  // a flag); false with why refuses the command line.
  std::function<bool(const std::string& value, std::string& why)> handle;
  // The value may be left out; it is then given only as --name=VALUE (the
  // handler gets an empty value without one).
  bool optional_value = false;
};

class OptionParser {
 public:
  // program: "tarnik-key read"; it starts every message.  usage: the help text
  // before the option list (starting "usage: ..."); epilogue: after it.
  OptionParser(std::string program, std::string usage, std::string epilogue = {});

  OptionParser& Add(OptionSpec spec);
  // A flag that sets target to true.
  OptionParser& Flag(std::string long_name, char short_name, std::string help, bool& target);
  // A value option that stores its (last) value in target; an empty value is
  // refused unless allow_empty.
  OptionParser& Value(std::string long_name, char short_name, std::string value_name,
                      std::string help, std::string& target, bool allow_empty = false);

  // Parses args (the words after the program or subcommand name); operands get
  // the other words in order.  Returns the exit status when the command is
  // done (help, version, bad usage), or nothing when it should run.
  std::optional<int> Parse(const std::vector<std::string>& args,
                           std::vector<std::string>& operands) const;

  // Prints "PROGRAM: why (see 'PROGRAM --help')" to standard error; returns kExitUsage.
  int UsageError(const std::string& why) const;
  // Prints "PROGRAM: message" to standard error.
  void Message(const std::string& message) const;
  // Writes text (the help, the version) to standard output; 0, or 1 after
  // "PROGRAM: cannot write to standard output (REASON)" when it could not be
  // written (a full disk, a closed pipe): a help that did not arrive is no
  // success.
  int PrintOut(const std::string& text) const;

  const std::string& Program() const { return program_; }
  std::string HelpText() const;

 private:
  std::string program_;
  std::string usage_;
  std::string epilogue_;
  std::vector<OptionSpec> options_;
};

}  // namespace tarnik::cli
