// The conventions every command-line tool keeps, run as programs: --version,
// one usage line with the tool and subcommand, the usual option forms, "-" for
// the standard streams, and the progress line of read on an 80-column terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/reading/sim_process.h"
#include "tests/support/file_text.h"
#include "tests/support/run_program.h"
#include "tools/tarnik_key/progress_line.h"

namespace {

using reading_test::PatternImage;
using reading_test::SimProcess;
using tarnik::test_support::ProgramRun;
using tarnik::test_support::ReadWholeFile;
using tarnik::test_support::SplitLines;
using tarnik::test_support::TempFolder;

std::string Data(const std::string& name) { return std::string(TARNIK_TEST_DATA) + "/" + name; }

class CliConventions : public ::testing::Test {
 protected:
  ProgramRun Key(const std::vector<std::string>& args) const {
    return tarnik::test_support::RunProgram(TARNIK_KEY, args, dir_.Path());
  }
  // Runs tarnik-key through the shell, for redirections.
  ProgramRun Shell(const std::string& script) const {
    return tarnik::test_support::RunProgram("/bin/sh", {"-c", script, TARNIK_KEY}, dir_.Path());
  }
  TempFolder dir_;
};

TEST_F(CliConventions, VersionOfEveryProgram) {
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string name;
  } cases[] = {
      {TARNIK_KEY, {"--version"}, "tarnik-key"},
      {TARNIK_KEY, {"decode", "--version"}, "tarnik-key"},
      {TARNIK_KEY, {"read", "--version"}, "tarnik-key"},
      {TARNIK_USI_SIM, {"--version"}, "tarnik-usi-sim"},
#ifdef TARNIK_DECODER
      {TARNIK_DECODER, {"--version"}, "tarnik-decoder"},
#endif
  };
  for (const auto& c : cases) {
    // Without a display: the GUI program answers before it needs one.
    std::vector<std::string> env_texts = {"PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env_texts) envp.push_back(e.data());
    envp.push_back(nullptr);
    const ProgramRun r =
        tarnik::test_support::RunProgram(c.program, c.args, dir_.Path(), envp.data());
    EXPECT_EQ(r.status, 0) << c.name << " " << r.err;
    EXPECT_EQ(r.out, c.name + " " TARNIK_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
}

// Bad usage is one line on standard error that names the tool and subcommand,
// says what is wrong and points to --help; never the whole help text.
// --strict is taken by every command that reads image files, and by no
// other; its --help, the manual page's entry of the option and the bash
// completion say so alike.
TEST_F(CliConventions, StrictIsTakenWhereImageFilesAreReadAndSaidSoEverywhere) {
  const std::string packaging = std::string(TARNIK_TEST_DATA) + "/../../packaging/";
  const std::string completion = ReadWholeFile(packaging + "completion/tarnik-key");
  const std::string manual = ReadWholeFile(packaging + "man/tarnik-key.1");
  const std::size_t entry = manual.find(".SH COMMON OPTIONS\n.TP\n.B \\-\\-strict\n");
  ASSERT_NE(entry, std::string::npos);
  const std::string listed = manual.substr(entry, manual.find("Refuse", entry) - entry);
  // The completion's option list of a command: "NAME) options=..." at the
  // top level, "NAME) options+=..." (or "A | NAME) ...") for archive's.
  const auto offered = [&completion](const std::string& name, bool archive) {
    const std::regex line("(^|\n) *([a-z]+ \\| )*" + name + "( \\| [a-z]+)*\\) options" +
                          (archive ? "\\+=" : "=") + "\"([^\"]*)\"");
    std::smatch found;
    EXPECT_TRUE(std::regex_search(completion, found, line)) << name;
    return found.size() > 4 ? found[4].str() + " " : std::string();
  };
  const struct {
    std::vector<std::string> command;
    bool strict;
    std::string manual_name;  // as the manual page's entry names it
  } cases[] = {
      {{"decode"}, true, "decode"},
      {{"export"}, true, "export"},
      {{"summary"}, true, "summary"},
      {{"diff"}, true, "diff"},
      {{"archive", "add"}, true, "\"archive add\""},
      {{"read"}, false, "read"},
      {{"ports"}, false, "ports"},
      {{"archive", "list"}, false, "list"},
      {{"archive", "history"}, false, "history"},
      {{"archive", "get"}, false, "get"},
      {{"archive", "diff"}, false, "\"archive diff\""},
      {{"archive", "push"}, false, "push"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.command;
    args.push_back("--help");
    const ProgramRun help = Key(args);
    ASSERT_EQ(help.status, 0) << args[0];
    const std::string name = c.command.back();
    EXPECT_EQ(help.out.find("\n  --strict ") != std::string::npos ||
                  help.out.find("\n      --strict ") != std::string::npos,
              c.strict)
        << name << ": " << help.out;
    EXPECT_EQ(offered(name, c.command.size() > 1).find(" --strict ") != std::string::npos ||
                  offered(name, c.command.size() > 1).rfind("--strict ", 0) == 0,
              c.strict)
        << name;
    EXPECT_EQ(listed.find(c.manual_name) != std::string::npos, c.strict) << name << ": " << listed;
  }
}

TEST_F(CliConventions, BadUsageIsOneLine) {
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string command;  // "tarnik-key read"
    std::string says;
  } cases[] = {
      {TARNIK_KEY, {"read", "--port"}, "tarnik-key read", "option '--port' needs a value"},
      {TARNIK_KEY, {"read", "-o"}, "tarnik-key read", "option '-o' needs a value"},
      {TARNIK_KEY,
       {"read", "--port=0", "-o", "k.512"},
       "tarnik-key read",
       "--port wants a number from 1 to 99, not '0'"},
      {TARNIK_KEY, {"read", "--port=1"}, "tarnik-key read", "-o IMAGE.512 is required"},
      {TARNIK_KEY,
       {"read", "--port=1", "-ok.512", "--crane=x"},
       "tarnik-key read",
       "report options need --decode"},
      {TARNIK_KEY, {"decode", "--report"}, "tarnik-key decode", "option '--report' needs a value"},
      {TARNIK_KEY,
       {"decode", "--report=n3", "k.512"},
       "tarnik-key decode",
       "--report wants n1, n2 or both, not 'n3'"},
      {TARNIK_KEY, {"decode"}, "tarnik-key decode", "no image file given"},
      {TARNIK_KEY,
       {"export", "--format=pdq"},
       "tarnik-key export",
       "--format wants txt, html, xls, pdf, csv or json, not 'pdq'"},
      {TARNIK_KEY,
       {"export", "--colour", "red"},
       "tarnik-key export",
       "unknown or ambiguous option '--colour'"},
      {TARNIK_KEY, {"bogus"}, "tarnik-key", "unknown command 'bogus'"},
      {TARNIK_KEY, {}, "tarnik-key", "no command given"},
      {TARNIK_USI_SIM, {"--chunk"}, "tarnik-usi-sim", "option '--chunk' needs a value"},
      {TARNIK_USI_SIM, {}, "tarnik-usi-sim", "--image FILE.512 is required"},
#ifdef TARNIK_DECODER
      // After Qt has taken its own options (the test runs on the offscreen platform).
      {TARNIK_DECODER, {"--bogus"}, "tarnik-decoder", "unknown option '--bogus'"},
      {TARNIK_DECODER,
       {"-platform", "offscreen", "a.512", "b.512"},
       "tarnik-decoder",
       "one key image at most"},
#endif
  };
  for (const auto& c : cases) {
    const ProgramRun r = tarnik::test_support::RunProgram(c.program, c.args, dir_.Path());
    EXPECT_EQ(r.status, 2) << c.says;
    // Qt may say something of its own first ("QStandardPaths: ..."); only the
    // program's lines count.
    std::string own;
    for (const std::string& line : SplitLines(r.err)) {
      if (line.rfind("QStandardPaths:", 0) != 0) own += line + "\n";
    }
    EXPECT_EQ(own, c.command + ": " + c.says + " (see '" + c.command + " --help')\n");
    EXPECT_EQ(r.out, "");
  }
}

// -o FILE, -oFILE, --output FILE and --output=FILE write the same file.
TEST_F(CliConventions, EveryFormOfTheOutputOption) {
  const std::string image = Data("sample_small.512");
  const ProgramRun expected = Key({"decode", "--date=2024-03-05", image});
  ASSERT_EQ(expected.status, 0) << expected.err;
  const std::string out = dir_.File("o.txt");
  for (const std::vector<std::string>& form : {std::vector<std::string>{"-o", out},
                                               {"-o" + out},
                                               {"--output", out},
                                               {"--output=" + out},
                                               {"--out=" + out}}) {
    std::vector<std::string> args = {"decode", "--date", "2024-03-05"};
    args.insert(args.end(), form.begin(), form.end());
    args.push_back(image);
    std::remove(out.c_str());
    const ProgramRun r = Key(args);
    EXPECT_EQ(r.status, 0) << form[0] << r.err;
    EXPECT_EQ(r.out, "") << form[0];
    EXPECT_EQ(ReadWholeFile(out), expected.out) << form[0];
  }
}

// "-" is standard input for the image and standard output for -o.
TEST_F(CliConventions, DashIsTheStandardStreams) {
  const std::string image = Data("sample_medium.512");
  const std::string fixed = " --date 2024-03-05 --separator , ";
  const ProgramRun expected = Key({"decode", "--date", "2024-03-05", "--separator", ",", image});
  ASSERT_EQ(expected.status, 0) << expected.err;
  ProgramRun r = Shell("\"$0\" decode" + fixed + "- < " + image);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected.out);
  r = Shell("\"$0\" decode" + fixed + "-o - " + image);
  EXPECT_EQ(r.out, expected.out);

  for (const char* format : {"txt", "html", "xls"}) {
    const std::string file = dir_.File(std::string("r.") + format);
    const std::string export_args = std::string(" export --report n2 --format ") + format + fixed;
    r = Shell("\"$0\"" + export_args + "-o " + file + " " + image);
    ASSERT_EQ(r.status, 0) << r.err;
    // Standard output is a file here (not a terminal), so xls is written too;
    // the image comes from standard input.
    r = Shell("\"$0\"" + export_args + "-o - - < " + image);
    EXPECT_EQ(r.status, 0) << format << r.err;
    EXPECT_EQ(r.out, ReadWholeFile(file)) << format;
  }
  EXPECT_EQ(Shell("\"$0\" decode - - < " + image).status, 2);
}

// read -o - writes the image to standard output (never to a terminal).
TEST_F(CliConventions, ReadWritesTheImageToStandardOutput) {
  SimProcess sim;
  const tarnik::KeyImage image = PatternImage(0);
  ASSERT_TRUE(sim.Start(dir_, image, {"--fast"}));
  const std::string file = dir_.File("piped.512");
  const ProgramRun r = Shell("\"$0\" read --device " + sim.Terminal() + " -o - > " + file);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string bytes = ReadWholeFile(file);
  ASSERT_EQ(bytes.size(), 65536U);
  for (std::size_t k = 0; k < 256; ++k) {
    ASSERT_EQ(static_cast<std::uint8_t>(bytes[k]), image.ReadU8(k)) << k;
  }
  EXPECT_EQ(Shell("\"$0\" read --device " + sim.Terminal() + " -o - --decode > " + file).status, 2);
}

// A workbook is not written to a terminal.
TEST_F(CliConventions, NoWorkbookOnATerminal) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  const ProgramRun r = Shell("\"$0\" export --report n1 --format xls -o - " +
                             Data("sample_small.512") + " > " + terminal);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("tarnik-key export: an Excel workbook is not written to a terminal"),
            std::string::npos)
      << r.err;
  ::close(master);
}

// The port that cannot be opened: one line, the reader unit's text, the reason.
TEST_F(CliConventions, APortThatCannotBeOpenedIsOneLineWithTheReason) {
  const std::string missing = dir_.File("no-such-port");
  const ProgramRun r = Key({"read", "--device=" + missing, "--output=" + dir_.File("k.512")});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tarnik-key read: Ошибка! Не могу открыть выбранный порт ! (" + missing +
                       ": No such file or directory)\n");
}

// Reads a whole key with standard error on a pseudo-terminal of columns x 24
// (or on a file when columns is 0); what the terminal received.
std::string ReadWithProgressOn(const TempFolder& dir, const std::string& device,
                               unsigned short columns) {
  int master = -1;
  std::string err_path = dir.File("progress.log");
  std::vector<std::string> args = {TARNIK_KEY, "read", "--device",
                                   device,     "-o",   dir.File("read.512")};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (columns > 0) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pty";
    const winsize size{24, columns, 0, 0};
    ::ioctl(master, TIOCSWINSZ, &size);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, ::ptsname(master),
                                     O_WRONLY | O_NOCTTY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = -1;
  std::string got;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    for (bool done = false; !done;) {
      done = ::waitpid(pid, &status, WNOHANG) == pid;
      if (master < 0) {
        ::usleep(20000);
        continue;
      }
      for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, done ? 0 : 20) > 0;) {
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  if (master >= 0) ::close(master);
  return columns > 0 ? got : ReadWholeFile(err_path);
}

TEST_F(CliConventions, ProgressFitsAnEightyColumnTerminal) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start(dir_, PatternImage(500), {"--fast", "--reply-delay", "20"}));
  const std::string shown = ReadWithProgressOn(dir_, sim.Terminal(), 80);
  // The terminal turns "\n" into "\r\n"; every stretch between two returns is
  // what one redraw left on the line.
  std::size_t redraws = 0;
  std::size_t lines = 0;
  std::string stretch;
  for (const char c : shown) {
    if (c == '\r' || c == '\n') {
      EXPECT_LE(tarnik::cli::Utf8Columns(stretch), 79U) << stretch;
      if (stretch.find("pages") != std::string::npos) ++redraws;
      stretch.clear();
      lines += c == '\n' ? 1 : 0;
    } else {
      stretch += c;
    }
  }
  // About a second of pages, redrawn five times a second.
  EXPECT_GE(redraws, 3U) << shown;
  // The progress line and "key image written": two lines for the whole key.
  EXPECT_EQ(lines, 2U) << shown;
  // The last drawing shows every page done.
  EXPECT_TRUE(std::regex_search(shown, std::regex(" ([0-9]+)/\\1 pages"))) << shown;
  EXPECT_NE(shown.find("tarnik-key read: key image written to"), std::string::npos) << shown;
}

TEST_F(CliConventions, ProgressIsALineEveryTenthWhenNotATerminal) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start(dir_, PatternImage(500), {"--fast"}));
  const std::vector<std::string> lines = SplitLines(ReadWithProgressOn(dir_, sim.Terminal(), 0));
  ASSERT_FALSE(lines.empty());
  std::size_t progress = 0;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    progress += line.find("pages") != std::string::npos ? 1 : 0;
  }
  EXPECT_GE(progress, 10U);
  EXPECT_LE(progress, 12U);
  EXPECT_EQ(lines.back(), "tarnik-key read: key image written to " + dir_.File("read.512"));
}

}  // namespace
