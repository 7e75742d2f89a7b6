/*
 * Keeps a table of option specs and feeds it to two readers: HelpText lays it out as text, and
 * Parse translates it into getopt_long's tables and passes each option found to its spec's
 * handler. Flag and Value are shorthands that build a spec and hand it to Add. Inside Parse, help
 * and version end in PrintOut and refusals in UsageError, so their results serve as exit statuses.
 * The specs must be complete before Parse runs, because it borrows pointers to their names.
 */
#include "tools/common/option_parser.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tools/common/console.h"

#ifndef TARNIK_VERSION
#error "TARNIK_VERSION is set by the build (the CMake project version)"
#endif

namespace tarnik::cli {

namespace {

// getopt_long's value for a long option without a short name: past every char.
constexpr int kLongOnlyBase = 256;

// The column where the help texts of the option list start.
constexpr std::size_t kHelpColumn = 28;
// The help fits a terminal of 80 columns.
constexpr std::size_t kHelpWidth = 79;

// Columns of a UTF-8 text: its characters (the help has no wide ones).
std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: the two bytes C3 A9 of
  // one accented letter give one column.
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return columns;
}

// text cut at blanks into lines of at most width columns (a word longer than
// that stays whole on its line).
std::vector<std::string> WrapAtSpaces(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  // The <= lets an empty text, or one that ends in a blank, still yield a last empty word; start
  // then becomes size + 1 and ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 is the joining blank. At width 51, a line of 45 columns still takes a word of 5 (45 +
    // 1 + 5 = 51), but not one of 6.
    if (!line.empty() && Columns(line) + 1 + Columns(word) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line += (line.empty() ? "" : " ") + word;
    }
    start = end + 1;
  }
  // Pushed even when empty, so an option without help text still gets its line in HelpText.
  lines.push_back(line);
  return lines;
}

// "tarnik-key read" gives "tarnik-key"; without a blank, find returns npos and the whole name
// stays.
std::string ToolName(const std::string& program) { return program.substr(0, program.find(' ')); }

}  // namespace

std::string VersionLine(std::string_view program) {
  return std::string(program) + " " + TARNIK_VERSION;
}

OptionParser::OptionParser(std::string program, std::string usage, std::string epilogue)
    : program_(std::move(program)), usage_(std::move(usage)), epilogue_(std::move(epilogue)) {}

OptionParser& OptionParser::Add(OptionSpec spec) {
  options_.push_back(std::move(spec));
  return *this;
}

OptionParser& OptionParser::Flag(std::string long_name, char short_name, std::string help,
                                 bool& target) {
  // The handler keeps a reference, so target must outlive every Parse call. It is only ever set to
  // true; the caller provides the initial false.
  return Add({std::move(long_name),
              short_name,
              {},
              std::move(help),
              [&target](const std::string&, std::string&) {
                target = true;
                return true;
              }});
}

OptionParser& OptionParser::Value(std::string long_name, char short_name, std::string value_name,
                                  std::string help, std::string& target, bool allow_empty) {
  // Built before long_name is moved into the spec below, and captured by copy for the message.
  std::string shown = long_name.empty() ? std::string("-") + short_name : "--" + long_name;
  return Add({std::move(long_name), short_name, std::move(value_name), std::move(help),
              [&target, allow_empty, shown](const std::string& value, std::string& why) {
                // "--output=" arrives here as an empty value.
                if (value.empty() && !allow_empty) {
                  why = "option '" + shown + "' needs a value that is not empty";
                  return false;
                }
                target = value;
                return true;
              }});
}

std::string OptionParser::HelpText() const {
  std::string text = usage_;
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "\noptions:\n";
  auto add = [&text](const std::string& left, const std::string& help) {
    std::string line = "  " + left;
    // Two blanks must remain before the help column: left parts of up to 24 bytes share a line
    // with their help (2 + 24 + 2 = 28), longer ones get a line of their own.
    if (line.size() + 2 > kHelpColumn) {
      text += line + "\n";
      line.clear();
    }
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = help.find('\n', start);
      for (const std::string& part :
           WrapAtSpaces(help.substr(start, end == std::string::npos ? end : end - start),
                        kHelpWidth - kHelpColumn)) {
        // Pads the left part on the first line; after the clear below, it indents each further
        // line by 28 blanks.
        line.resize(kHelpColumn, ' ');
        text += line + part + "\n";
        line.clear();
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  };
  for (const OptionSpec& option : options_) {
    std::string left;
    if (option.short_name != 0) {
      left = std::string("-") + option.short_name;
      if (!option.long_name.empty()) left += ", ";
    } else {
      // As wide as "-o, ", so that long names line up with or without a short one.
      left = "    ";
    }
    if (!option.long_name.empty()) left += "--" + option.long_name;
    if (!option.value_name.empty()) {
      left += option.optional_value ? "[=" + option.value_name + "]" : " " + option.value_name;
    }
    add(left, option.help);
  }
  add("-h, --help", "this text");
  add("    --version", "the program's name and version");
  if (!epilogue_.empty()) text += "\n" + epilogue_;
  if (text.back() != '\n') text += '\n';
  return text;
}

int OptionParser::UsageError(const std::string& why) const {
  std::fprintf(stderr, "%s: %s (see '%s --help')\n", program_.c_str(), why.c_str(),
               program_.c_str());
  return kExitUsage;
}

void OptionParser::Message(const std::string& message) const {
  std::fprintf(stderr, "%s: %s\n", program_.c_str(), message.c_str());
}

int OptionParser::PrintOut(const std::string& text) const {
  bool written = false;
  int error_code = 0;
  {
    // A closed pipe is a reason too, not the end of the process.
    const BrokenPipeIgnored broken_pipe_ignored;
    // fwrite may only fill the buffer, so a full disk or closed pipe can first show at fflush;
    // both must succeed.
    written =
        std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    // Saved before broken_pipe_ignored is destroyed, since restoring the signal makes further
    // calls that may change errno.
    error_code = errno;
  }
  if (written) return 0;
  std::clearerr(stdout);
  Message(std::string("cannot write to standard output (") + std::strerror(error_code) + ")");
  return 1;
}

// Operands are appended without clearing the vector first, and a refused command line may leave
// some of them in it.
std::optional<int> OptionParser::Parse(const std::vector<std::string>& args,
                                       std::vector<std::string>& operands) const {
  constexpr int kHelp = 'h';
  constexpr int kVersion = kLongOnlyBase - 1;
  // "-": every operand is returned in place as option 1, so that the order of
  // operands and options is kept whatever POSIXLY_CORRECT says; ":": a missing
  // value is told apart from an unknown option.
  std::string short_options = "-:h";
  std::vector<option> long_options;
  std::vector<int> codes;  // getopt_long's value of each entry of options_
  for (std::size_t k = 0; k < options_.size(); ++k) {
    const OptionSpec& spec = options_[k];
    const int has_arg = spec.value_name.empty() ? no_argument
                        : spec.optional_value   ? optional_argument
                                                : required_argument;
    // The code must identify one entry: 'o' gives 111, and a long-only option at index 3 gives
    // 259. The cast keeps a char above 127 from turning negative, where it could equal
    // getopt_long's end value -1.
    const int code = spec.short_name != 0 ? static_cast<unsigned char>(spec.short_name)
                                          : kLongOnlyBase + static_cast<int>(k);
    codes.push_back(code);
    if (spec.short_name != 0) {
      short_options += spec.short_name;
      // An option with an optional value gets no colon, so its short form takes none and the
      // handler sees an empty string.
      if (has_arg == required_argument) short_options += ':';
    }
    if (!spec.long_name.empty()) {
      // getopt_long gets pointers into options_, so the table must not change while parsing runs.
      long_options.push_back({spec.long_name.c_str(), has_arg, nullptr, code});
    }
  }
  long_options.push_back({"help", no_argument, nullptr, kHelp});
  long_options.push_back({"version", no_argument, nullptr, kVersion});
  // getopt_long finds the end of the table by this zero row.
  long_options.push_back({nullptr, 0, nullptr, 0});

  // getopt_long may reorder its argv; it works on copies.
  std::vector<std::string> words;
  // getopt_long starts reading at index 1, so a program name must fill index 0.
  words.push_back(program_);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Taken only once words is complete: a later insertion could move the strings and leave these
  // pointers dangling.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  auto long_name_of = [&](int code) -> std::string {
    for (std::size_t k = 0; k < codes.size(); ++k) {
      if (codes[k] == code && !options_[k].long_name.empty()) return "--" + options_[k].long_name;
    }
    return {};
  };
  // The word getopt_long has just looked at.
  auto last_word = [&]() -> std::string {
    // words and argv share their indices because the in-order mode moves nothing; an optind out of
    // range gives an empty string.
    return ::optind >= 1 && ::optind <= argc ? words[static_cast<std::size_t>(::optind - 1)]
                                             : std::string();
  };
  // The option as the user wrote it.
  auto shown_option = [&](int code) -> std::string {
    const std::string word = last_word();
    // Cuts the value off: "--format=txt" is shown as "--format", and an abbreviated name stays as
    // typed.
    if (word.rfind("--", 0) == 0) return word.substr(0, word.find('='));
    if (code > 0 && code < kLongOnlyBase) return std::string("-") + static_cast<char>(code);
    return long_name_of(code);
  };

  ::opterr = 0;
  ::optind = 0;  // glibc: start afresh, also after an earlier parse
  int index = -1;
  for (int code; (code = ::getopt_long(argc, argv.data(), short_options.c_str(),
                                       long_options.data(), &index)) != -1;) {
    std::string why;
    switch (code) {
      case 1:
        // In the in-order mode optarg holds the operand itself; continue skips the handler search
        // below.
        operands.emplace_back(::optarg);
        continue;
      case kHelp:
        // Ends parsing at once: handlers of earlier options have already run, and later words are
        // not looked at.
        return PrintOut(HelpText());
      case kVersion:
        return PrintOut(VersionLine(ToolName(program_)) + "\n");
      case ':':
        // BSD's getopt_long (mingw-w64's) also answers ':' for "--flag=value"
        // given to an option that takes none; glibc answers '?'.
        if (const std::string word = last_word();
            word.rfind("--", 0) == 0 && word.find('=') != std::string::npos) {
          return UsageError("option '" + shown_option(::optopt) + "' takes no value");
        }
        return UsageError("option '" + shown_option(::optopt) + "' needs a value");
      case '?': {
        const std::string word = last_word();
        // glibc leaves optopt 0 for an unknown or ambiguous long name, and sets it to the option's
        // code when a known one got a value it does not take.
        if (::optopt != 0 && word.rfind("--", 0) == 0 && word.find('=') != std::string::npos) {
          return UsageError("option '" + shown_option(::optopt) + "' takes no value");
        }
        if (::optopt != 0 && ::optopt < kLongOnlyBase) {
          return UsageError(std::string("unknown option '-") + static_cast<char>(::optopt) + "'");
        }
        return UsageError("unknown or ambiguous option '" + word.substr(0, word.find('=')) + "'");
      }
      default:
        break;
    }
    for (std::size_t k = 0; k < codes.size(); ++k) {
      if (codes[k] != code) continue;
      // optarg is null for a flag or an omitted optional value; a std::string must not be built
      // from null.
      const std::string value = ::optarg != nullptr ? ::optarg : "";
      // A refusal stops the parse, but what earlier handlers stored stays stored.
      if (!options_[k].handle(value, why)) return UsageError(why);
      break;
    }
  }
  // What follows "--" was not returned as option 1 and is collected here: "a -- -b" gives the
  // operands a and -b.
  for (int k = ::optind; k < argc; ++k) operands.push_back(words[static_cast<std::size_t>(k)]);
  return std::nullopt;
}

}  // namespace tarnik::cli
