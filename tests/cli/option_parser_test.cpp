// The option parser of every tool: the usual forms of options, "--", "-",
// and one clear line for each kind of bad usage.
#include "tools/common/option_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnik::cli {
namespace {

// A parser with a short-and-long value option, a long-only value option, a
// flag and an option whose handler refuses a value.
struct Fixture {
  std::string output;
  std::string port;
  bool decode = false;
  std::vector<std::string> seen;  // every option in command-line order
  OptionParser parser{"tarnik-key test", "usage: tarnik-key test [OPTIONS] FILE...\n",
                      "the end of the help\n"};
  Fixture() {
    parser.Value("output", 'o', "FILE", "the output file", output);
    parser.Add({"port", 0, "N", "the port\nnumber", [this](const std::string& v, std::string& why) {
                  seen.push_back("port=" + v);
                  if (v == "0") {
                    why = "--port wants a number from 1 to 99, not '0'";
                    return false;
                  }
                  port = v;
                  return true;
                }});
    parser.Flag("decode", 0, "decode it too", decode);
  }
};

struct Outcome {
  std::optional<int> status;
  std::vector<std::string> operands;
  std::string out;
  std::string err;
};

Outcome Parse(Fixture& f, const std::vector<std::string>& args) {
  Outcome outcome;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  outcome.status = f.parser.Parse(args, outcome.operands);
  outcome.out = testing::internal::GetCapturedStdout();
  outcome.err = testing::internal::GetCapturedStderr();
  return outcome;
}

TEST(OptionParser, EveryUsualFormOfAnOption) {
  const struct {
    std::vector<std::string> args;
    std::string output;
    std::string port;
    bool decode;
    std::vector<std::string> operands;
  } cases[] = {
      {{"-o", "a.txt", "k.512"}, "a.txt", "", false, {"k.512"}},
      {{"-oa.txt", "k.512"}, "a.txt", "", false, {"k.512"}},
      {{"--output", "a.txt", "k.512"}, "a.txt", "", false, {"k.512"}},
      {{"--output=a.txt", "k.512"}, "a.txt", "", false, {"k.512"}},
      {{"--out=a.txt", "k.512"}, "a.txt", "", false, {"k.512"}},  // unambiguous abbreviation
      {{"--port=2", "--decode"}, "", "2", true, {}},
      {{"--port", "2"}, "", "2", false, {}},
      // Operands and options mixed; the operands keep their order.
      {{"b.512", "--decode", "a.512", "-o", "x", "c.512"},
       "x",
       "",
       true,
       {"b.512", "a.512", "c.512"}},
      // "-" is an operand, also as a value.
      {{"-", "-o", "-"}, "-", "", false, {"-"}},
      // "--" ends the options: what follows is an operand whatever it looks like.
      {{"--decode", "--", "--port", "-o", "-x"}, "", "", true, {"--port", "-o", "-x"}},
      // A value may start with a dash.
      {{"--output", "--decode"}, "--decode", "", false, {}},
      // The last of a repeated option wins.
      {{"-o", "a", "-o", "b"}, "b", "", false, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    const Outcome r = Parse(f, c.args);
    const std::string name = c.args.front() + " ...";
    EXPECT_FALSE(r.status.has_value()) << name << ": " << r.err;
    EXPECT_EQ(f.output, c.output) << name;
    EXPECT_EQ(f.port, c.port) << name;
    EXPECT_EQ(f.decode, c.decode) << name;
    EXPECT_EQ(r.operands, c.operands) << name;
    EXPECT_EQ(r.err, "") << name;
  }
}

TEST(OptionParser, BadUsageIsOneLineWithAPointerToTheHelp) {
  const std::string see = " (see 'tarnik-key test --help')\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--port"}, "option '--port' needs a value"},
      {{"k.512", "-o"}, "option '-o' needs a value"},
      {{"--output"}, "option '--output' needs a value"},
      {{"--bogus", "k.512"}, "unknown or ambiguous option '--bogus'"},
      {{"--bogus=3"}, "unknown or ambiguous option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-key.512"}, "unknown option '-k'"},
      {{"--decode=yes"}, "option '--decode' takes no value"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--port=0"}, "--port wants a number from 1 to 99, not '0'"},
      {{"--output="}, "option '--output' needs a value that is not empty"},
      {{"-o", ""}, "option '--output' needs a value that is not empty"},
  };
  for (const auto& c : cases) {
    Fixture f;
    const Outcome r = Parse(f, c.args);
    EXPECT_EQ(r.status, std::optional<int>(kExitUsage)) << c.args[0];
    EXPECT_EQ(r.err, "tarnik-key test: " + c.err + see) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

// Handlers run in command-line order; the first error stops the parse, so an
// error before --help wins over it and --help before an error wins over that.
TEST(OptionParser, HelpAndVersionStopTheParseWhereTheyStand) {
  {
    Fixture f;
    const Outcome r = Parse(f, {"--port", "3", "--help", "--port", "0"});
    EXPECT_EQ(r.status, std::optional<int>(0));
    EXPECT_EQ(f.seen, std::vector<std::string>{"port=3"});
    EXPECT_EQ(r.out, f.parser.HelpText());
    EXPECT_EQ(r.err, "");
  }
  {
    Fixture f;
    const Outcome r = Parse(f, {"--port", "0", "--help"});
    EXPECT_EQ(r.status, std::optional<int>(kExitUsage));
    EXPECT_EQ(r.out, "");
  }
  {
    Fixture f;
    const Outcome r = Parse(f, {"k.512", "--version"});
    EXPECT_EQ(r.status, std::optional<int>(0));
    EXPECT_EQ(r.out, VersionLine("tarnik-key") + "\n");
    EXPECT_EQ(r.out, "tarnik-key " TARNIK_VERSION "\n");
  }
  {
    Fixture f;  // -h as well
    EXPECT_EQ(Parse(f, {"-h"}).status, std::optional<int>(0));
  }
}

// A second parse (read --decode hands on to decode's) starts afresh.
TEST(OptionParser, ParsesAgainFromTheStart) {
  Fixture first;
  EXPECT_EQ(Parse(first, {"-oa", "x", "--decode"}).operands, std::vector<std::string>{"x"});
  Fixture second;
  const Outcome r = Parse(second, {"y", "--port", "4"});
  EXPECT_FALSE(r.status.has_value()) << r.err;
  EXPECT_EQ(r.operands, std::vector<std::string>{"y"});
  EXPECT_EQ(second.port, "4");
  EXPECT_FALSE(second.decode);
}

TEST(OptionParser, HelpListsEveryOption) {
  Fixture f;
  const std::string help = f.parser.HelpText();
  EXPECT_EQ(help.rfind("usage: tarnik-key test [OPTIONS] FILE...\n", 0), 0U) << help;
  for (const char* line :
       {"  -o, --output FILE         the output file\n",
        ("      --port N              the port\n"
         "                            number\n"),
        "      --decode              decode it too\n", "  -h, --help                this text\n",
        "      --version             the program's name and version\n"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line << help;
  }
  EXPECT_NE(help.find("\nthe end of the help\n"), std::string::npos) << help;
}

}  // namespace
}  // namespace tarnik::cli
