// Regression tests of tarnik-key faults that lost data or time, run as programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/reading/sim_process.h"
#include "tests/support/file_text.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using reading_test::PatternImage;
using reading_test::SimProcess;
using tarnik::test_support::ProgramRun;
using tarnik::test_support::ReadWholeFile;
using tarnik::test_support::TempFolder;

std::string Data(const std::string& name) { return std::string(TARNIK_TEST_DATA) + "/" + name; }

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class CliFaults : public ::testing::Test {
 protected:
  ProgramRun Key(const std::vector<std::string>& args,
                 const std::function<void(pid_t)>& while_running = {}) const {
    return tarnik::test_support::RunProgram(TARNIK_KEY, args, logs_.Path(), environ, while_running);
  }
  ProgramRun Shell(const std::string& script) const {
    return tarnik::test_support::RunProgram("/bin/sh", {"-c", script, TARNIK_KEY}, logs_.Path());
  }
  TempFolder logs_;
  TempFolder dir_;
};

// An output that is one of the inputs (also through a symbolic or a hard
// link, or as standard input) is refused before anything is written.
TEST_F(CliFaults, OutputThatIsAnInputIsRefused) {
  const std::string image = dir_.File("k.512");
  const std::string original = ReadWholeFile(Data("sample_small.512"));
  const struct {
    const char* name;
    std::string command;  // run by the shell in dir_; $0 is tarnik-key
  } cases[] = {
      {"decode onto itself", "\"$0\" decode -o k.512 k.512"},
      {"decode, second of two", "\"$0\" decode -o k.512 " + Data("sample_full.512") + " k.512"},
      {"decode through a symbolic link", "ln -s k.512 soft.512 && \"$0\" decode -o soft.512 k.512"},
      {"decode through a hard link", "ln k.512 hard.512 && \"$0\" decode -o hard.512 k.512"},
      {"decode, the input by another path",
       "\"$0\" decode --output=./k.512 ../" + fs::path(dir_.Path()).filename().string() + "/k.512"},
      {"decode standard input", "\"$0\" decode -o k.512 - < k.512"},
      {"decode onto itself on standard output", "\"$0\" decode k.512 >> k.512"},
      {"export text", "\"$0\" export --report n1 --format txt -o k.512 k.512"},
      {"export xls through a link",
       "ln -s k.512 soft.512 && \"$0\" export --report n2 --format xls -o soft.512 k.512"},
  };
  for (const auto& c : cases) {
    for (const auto& name : Names(dir_.Path())) fs::remove(dir_.File(name));
    std::ofstream(image, std::ios::binary) << original;
    const ProgramRun r = Shell("cd '" + dir_.Path() + "' && " + c.command);
    EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("is also an input"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(ReadWholeFile(image), original) << c.name;
    for (const auto& name : Names(dir_.Path())) {
      EXPECT_TRUE(name == "k.512" || name == "soft.512" || name == "hard.512")
          << c.name << ": " << name;
    }
  }
}

// The simulator serves only a terminal: given the key image (or any other
// file that is no terminal) as --device, it would read the file as requests
// and write its replies into it.  Each is refused with exit 2, untouched.
TEST_F(CliFaults, SimulatorRefusesADeviceThatIsNoTerminal) {
  const std::string original = ReadWholeFile(Data("sample_small.512"));
  const std::string image = dir_.File("k.512");
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string device;
  } cases[] = {
      {"the key image itself", image},
      {"another regular file", dir_.File("other.512")},
      {"a FIFO", fifo},
      {"a character device that is no terminal", "/dev/null"},
  };
  for (const auto& c : cases) {
    std::ofstream(image, std::ios::binary) << original;
    std::ofstream(dir_.File("other.512"), std::ios::binary) << original;
    const ProgramRun r = tarnik::test_support::RunProgram(
        "/usr/bin/timeout", {"5", TARNIK_USI_SIM, "--fast", "--image", image, "--device", c.device},
        logs_.Path());
    EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "tarnik-usi-sim: " + c.device + ": not a terminal\n") << c.name;
    EXPECT_EQ(ReadWholeFile(image), original) << c.name;
    EXPECT_EQ(ReadWholeFile(dir_.File("other.512")), original) << c.name;
  }
}

// An output is replaced only when something was written to it: when no
// image decodes (a mistyped name, a file that is no key image) the old file
// stays as it was, as export leaves it.
TEST_F(CliFaults, OutputOfACommandThatDecodedNothingKeepsTheOldFile) {
  const std::string output = dir_.File("reports.txt");
  const std::string missing = dir_.File("mistyped.512");
  const std::string not_a_key = dir_.File("not-a-key.512");
  std::ofstream(not_a_key, std::ios::binary) << std::string(65536, 'x');
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"decode of a missing file", {"decode", "-o", output, missing}},
      {"decode of a file that is no key image", {"decode", "-o", output, not_a_key}},
      {"decode of two that both fail", {"decode", "--report=n1", "-o", output, missing, not_a_key}},
      {"export of a missing file",
       {"export", "--report", "n1", "--format", "txt", "-o", output, missing}},
  };
  for (const auto& c : cases) {
    std::ofstream(output) << "old reports\n";
    const ProgramRun r = Key(c.args);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    EXPECT_EQ(ReadWholeFile(output), "old reports\n") << c.name;
    EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"not-a-key.512", "reports.txt"}))
        << c.name;
  }
}

// An image file that is not 65536 bytes long is decoded as the window loads
// it (filled up with 0xFF, or cut), but never without a word: standard error
// says so and that its fingerprint is not the file's sha256sum; --strict
// makes it an error.
TEST_F(CliFaults, ImageFileOfAnotherLengthIsToldAndRefusedWithStrict) {
  const std::string full = ReadWholeFile(Data("sample_small.512"));
  const std::string short_file = dir_.File("short.512");
  const std::string long_file = dir_.File("long.512");
  std::ofstream(short_file, std::ios::binary) << full.substr(0, 1000);
  std::ofstream(long_file, std::ios::binary) << full << std::string(4464, 'x');
  const std::string filled =
      ": 1000 bytes, not 65536: decoded filled up with 0xFF bytes as the "
      "window loads it; its fingerprint is that of the decoded image, not "
      "the file's sha256sum\n";
  const std::string cut =
      ": 70000 bytes, not 65536: decoded from its first 65536 bytes as the "
      "window loads it; its fingerprint is that of the decoded image, not the "
      "file's sha256sum\n";
  const std::string refused = ": 1000 bytes, not the 65536 of a key image (--strict)\n";
  const std::string txt = dir_.File("n1.txt");
  const std::string full_file = Data("sample_small.512");
  const std::string archive = "\"$0\" archive --archive " + dir_.File("a.sqlite") + " add ";
  const struct {
    const char* name;
    std::string script;  // $0 is tarnik-key
    int status;
    std::string err;
    bool prints;  // anything on standard output
  } cases[] = {
      {"summary of a short file", "\"$0\" summary " + short_file, 0,
       "tarnik-key summary: " + short_file + filled, true},
      {"decode of a long file", "\"$0\" decode --report n1 " + long_file, 0,
       "tarnik-key decode: " + long_file + cut, true},
      {"decode of a long stream", "\"$0\" decode --report n1 - < " + long_file, 0,
       "tarnik-key decode: standard input: more than 65536 bytes, not 65536: decoded from its "
       "first 65536 bytes as the window loads it; its fingerprint is that of the decoded image, "
       "not the file's sha256sum\n",
       true},
      {"summary --strict of a short file", "\"$0\" summary --strict " + short_file, 1,
       "tarnik-key summary: " + short_file + refused, false},
      {"decode --strict of a short file", "\"$0\" decode --strict " + short_file, 1,
       "tarnik-key decode: " + short_file + refused, false},
      {"export --strict of a short file",
       "\"$0\" export --strict --report n1 --format txt -o " + txt + " " + short_file, 1,
       "tarnik-key export: " + short_file + refused, false},
      {"summary --strict of a key image file",
       "\"$0\" summary --strict " + Data("sample_small.512"), 0, "", true},
      // diff and archive add read images as decode does, with the same line.
      {"diff of a short file", "\"$0\" diff " + short_file + " " + full_file, 0,
       "tarnik-key diff: " + short_file + filled, true},
      {"diff --strict of a short file", "\"$0\" diff --strict " + full_file + " " + short_file, 1,
       "tarnik-key diff: " + short_file + refused, false},
      {"diff --strict of two key image files",
       "\"$0\" diff --strict " + full_file + " " + full_file, 0, "", true},
      {"archive add --strict of a short file", archive + "--strict " + short_file, 1,
       "tarnik-key archive: " + short_file + refused, false},
      {"archive add of a short file", archive + short_file, 0,
       "tarnik-key archive: " + short_file + filled, true},
  };
  for (const auto& c : cases) {
    const ProgramRun r = Shell(c.script);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(!r.out.empty(), c.prints) << c.name;
  }
  EXPECT_FALSE(fs::exists(txt));
}

// A file name with a line break stays on the one line of its message, shown
// as the "== PATH" line shows it; a folder given as the simulator's image is
// refused with its reason.
TEST_F(CliFaults, MessagesShowAFileNameOnOneLine) {
  const std::string missing = dir_.File("a\nb.512");
  const std::string shown = dir_.Path() + "/a\\nb.512";
  const std::string no_folder = dir_.File("no\nfolder") + "/out";
  const std::string no_folder_shown = dir_.Path() + "/no\\nfolder/out";
  const std::string sample = Data("sample_small.512");
  const struct {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"decode of a missing image",
       TARNIK_KEY,
       {"decode", missing},
       "tarnik-key decode: " + shown +
           ": cannot open the file for reading (No such file or directory)\n"},
      {"summary of a missing image",
       TARNIK_KEY,
       {"summary", missing},
       "tarnik-key summary: " + shown +
           ": cannot open the file for reading (No such file or directory)\n"},
      {"decode into a missing folder",
       TARNIK_KEY,
       {"decode", "-o", no_folder, sample},
       "tarnik-key decode: " + no_folder_shown +
           ": cannot create the file (No such file or directory)\n"},
      {"export into a missing folder",
       TARNIK_KEY,
       {"export", "--report", "n1", "--format", "txt", "-o", no_folder, sample},
       "tarnik-key export: " + no_folder_shown +
           ": cannot create the file (No such file or directory)\n"},
      {"read into a missing folder",
       TARNIK_KEY,
       {"read", "--device", "/dev/null", "-o", no_folder},
       "tarnik-key read: " + no_folder_shown +
           ": cannot create the file (No such file or directory)\n"},
      {"simulator of a missing image",
       TARNIK_USI_SIM,
       {"--image", missing},
       "tarnik-usi-sim: " + shown +
           ": cannot open the file for reading (No such file or directory)\n"},
      {"simulator of a folder",
       TARNIK_USI_SIM,
       {"--image", dir_.Path()},
       "tarnik-usi-sim: " + dir_.Path() + ": cannot open the file for reading (Is a directory)\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = tarnik::test_support::RunProgram(c.program, c.args, logs_.Path());
    EXPECT_NE(r.status, 0) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// What cannot be written to standard output (a full disk) fails with the
// reason, the help and the version too.
TEST_F(CliFaults, AFullStandardOutputFailsWithTheReason) {
  const std::string sample = Data("sample_small.512");
  const std::string full = " > /dev/full";
  const struct {
    std::string script;  // $0 is tarnik-key, $1 tarnik-usi-sim
    int status;
    std::string err;
  } cases[] = {
      {"\"$0\" --help" + full, 1, "tarnik-key: "},
      {"\"$0\" --version" + full, 1, "tarnik-key: "},
      {"\"$0\" help" + full, 1, "tarnik-key: "},
      {"\"$0\" decode --help" + full, 1, "tarnik-key decode: "},
      {"\"$1\" --help" + full, 1, "tarnik-usi-sim: "},
      {"\"$1\" --version" + full, 1, "tarnik-usi-sim: "},
      {"\"$0\" decode " + sample + full, 1, "tarnik-key decode: "},
      {"\"$0\" summary " + sample + full, 1, "tarnik-key summary: "},
  };
  for (const auto& c : cases) {
    const ProgramRun r = tarnik::test_support::RunProgram(
        "/bin/sh", {"-c", c.script, TARNIK_KEY, TARNIK_USI_SIM}, logs_.Path());
    EXPECT_EQ(r.status, c.status) << c.script;
    EXPECT_EQ(r.err, c.err + "cannot write to standard output (No space left on device)\n")
        << c.script;
  }
}

// The last progress line of a reading is drawn once, on a terminal (run
// under script(1)) as in a log.
TEST_F(CliFaults, ReadDrawsItsLastProgressLineOnce) {
  const tarnik::KeyImage image = PatternImage(300);  // 32 pages, the last 31
  for (const bool terminal : {true, false}) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start(dir_, image, {"--fast"}));
    const std::string read =
        "\"$0\" read --device '" + sim.Terminal() + "' -o '" + dir_.File("k.512") + "' 2>&1";
    const ProgramRun r =
        terminal
            ? tarnik::test_support::RunProgram(
                  "/usr/bin/script",
                  {"-qec", "\"" + std::string(TARNIK_KEY) + "\"" + read.substr(4), "/dev/null"},
                  logs_.Path())
            : Shell(read);
    ASSERT_EQ(r.status, 0) << terminal << ": " << r.out;
    std::size_t lines = 0;
    for (std::size_t at = r.out.find("31/31 pages"); at != std::string::npos;
         at = r.out.find("31/31 pages", at + 1))
      ++lines;
    EXPECT_EQ(lines, 1U) << (terminal ? "terminal: " : "log: ") << r.out;
  }
}

// Every help text fits a terminal of 80 columns.
TEST_F(CliFaults, HelpFitsEightyColumns) {
  const struct {
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {TARNIK_KEY, {"--help"}},
      {TARNIK_KEY, {"decode", "--help"}},
      {TARNIK_KEY, {"export", "--help"}},
      {TARNIK_KEY, {"summary", "--help"}},
      {TARNIK_KEY, {"read", "--help"}},
      {TARNIK_KEY, {"diff", "--help"}},
      {TARNIK_KEY, {"ports", "--help"}},
      {TARNIK_KEY, {"archive", "--help"}},
      {TARNIK_KEY, {"archive", "add", "--help"}},
      {TARNIK_KEY, {"archive", "list", "--help"}},
      {TARNIK_KEY, {"archive", "history", "--help"}},
      {TARNIK_KEY, {"archive", "get", "--help"}},
      {TARNIK_KEY, {"archive", "diff", "--help"}},
      {TARNIK_KEY, {"archive", "push", "--help"}},
      {TARNIK_USI_SIM, {"--help"}},
  };
  for (const auto& c : cases) {
    const ProgramRun r = tarnik::test_support::RunProgram(c.program, c.args, logs_.Path());
    ASSERT_EQ(r.status, 0) << c.program;
    const std::string command = c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0];
    for (const std::string& line : tarnik::test_support::SplitLines(r.out)) {
      std::size_t columns = 0;
      for (const char ch : line) columns += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
      EXPECT_LE(columns, 79U) << command << ": " << line;
    }
  }
}

// A batch export into a folder names each file after the image and the
// report, so that Report N1 and Report N2 of one key do not overwrite each other.
TEST_F(CliFaults, ExportIntoAFolderPutsTheReportInTheName) {
  for (const char* report : {"n1", "n2"}) {
    const ProgramRun r = Key({"export", "--report", report, "--format", "xls", "-o", dir_.Path(),
                              Data("sample_small.512"), Data("sample_medium.512")});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(Names(dir_.Path()),
            (std::vector<std::string>{"sample_medium-N1.xls", "sample_medium-N2.xls",
                                      "sample_small-N1.xls", "sample_small-N2.xls"}));
  EXPECT_NE(ReadWholeFile(dir_.File("sample_small-N1.xls")),
            ReadWholeFile(dir_.File("sample_small-N2.xls")));
}

TEST_F(CliFaults, EmptySeparatorIsRefused) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"decode", "--separator", "", Data("sample_small.512")},
        {"decode", "--separator=", Data("sample_small.512")},
        {"export", "--report", "n1", "--format", "txt", "--separator", "", "-o", dir_.File("o.txt"),
         Data("sample_small.512")}}) {
    const ProgramRun r = Key(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("'--separator'"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(Names(dir_.Path()).empty());
}

// Control characters in the "== PATH" line are shown escaped, so a line break
// in a file name cannot break the format.
TEST_F(CliFaults, PathLineEscapesControlCharacters) {
  const std::string original = ReadWholeFile(Data("sample_small.512"));
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"a\nb.512", "a\\nb.512"},
      {"tab\there.512", "tab\\there.512"},
      {"cr\r.512", "cr\\r.512"},
      {"esc\x1b[2J.512", "esc\\x1b[2J.512"},
      {"back\\slash.512", "back\\\\slash.512"},
      {"ключ №5.512", "ключ №5.512"},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.File(c.name);
    std::ofstream(path, std::ios::binary) << original;
    const ProgramRun r = Key({"decode", "--report", "n1", path, Data("sample_small.512")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "== " + dir_.Path() + "/" + c.shown);
    // 2 x (the path line and 36 rows of Report N1).
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 74) << c.shown;
  }
}

// read looks at its output before it sends the first request: a folder that
// is not there, a folder as the file, a read-only file, the serial device
// itself are bad usage, with the reason, and the reader unit is never asked.
TEST_F(CliFaults, ReadChecksItsOutputBeforeTheFirstRequest) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start(dir_, PatternImage(0), {"--fast"}));
  const std::string read_only = dir_.File("read-only.512");
  std::ofstream(read_only) << "old";
  fs::permissions(read_only, fs::perms::owner_read, fs::perm_options::replace);
  fs::create_directory(dir_.File("folder.512"));
  const struct {
    std::string output;
    std::string reason;
  } cases[] = {
      {dir_.File("missing/k.512"), "No such file or directory"},
      {dir_.File("folder.512"), "Is a directory"},
      {read_only, "Permission denied"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = Key({"read", "--device", sim.Terminal(), "-o", c.output});
    EXPECT_EQ(r.status, 2) << c.output << ": " << r.err;
    EXPECT_EQ(r.err.rfind("tarnik-key read: " + c.output, 0), 0U) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // The serial device itself as the output (by its path or as standard
  // output) would send the image to the reader unit as requests.
  const std::string device = sim.Terminal();
  const std::string by_stdout = "\"$0\" read --device '" + device + "' -o - > '" + device + "'";
  ::setenv("TARNIK_COM1", device.c_str(), 1);
  const ProgramRun runs[] = {Key({"read", "--device", device, "-o", device}),
                             Key({"read", "--port=1", "-o", device}), Shell(by_stdout)};
  ::unsetenv("TARNIK_COM1");
  for (const ProgramRun& r : runs) {
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("tarnik-key read: ", 0), 0U) << r.err;
    EXPECT_NE(r.err.find("is also an input (" + device + "): nothing written"), std::string::npos)
        << r.err;
  }
  EXPECT_EQ(ReadWholeFile(read_only), "old");
  EXPECT_EQ(sim.CountLog("request"), 0);
}

// A save that fails after the reading (the folder went away meanwhile) keeps
// the image in a file in the temporary folder and says where.
TEST_F(CliFaults, ReadKeepsTheImageWhenTheFinalSaveFails) {
  SimProcess sim;
  const tarnik::KeyImage image = PatternImage(100);
  ASSERT_TRUE(sim.Start(dir_, image, {"--fast", "--reply-delay", "30"}));
  const std::string folder = dir_.File("out");
  fs::create_directory(folder);
  const std::string fallback_folder = dir_.File("tmp");
  fs::create_directory(fallback_folder);
  ::setenv("TMPDIR", fallback_folder.c_str(), 1);
  const ProgramRun r =
      Key({"read", "--device", sim.Terminal(), "-o", folder + "/k.512"}, [&](pid_t) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sim.CountLog("request next-page") < 2 &&
               std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        fs::remove_all(folder);
      });
  ::unsetenv("TMPDIR");
  EXPECT_EQ(r.status, 10) << r.err;
  const std::vector<std::string> kept = Names(fallback_folder);
  ASSERT_EQ(kept.size(), 1U) << r.err;
  const std::string kept_path = fallback_folder + "/" + kept[0];
  EXPECT_NE(r.err.find("the key image is kept in " + kept_path), std::string::npos) << r.err;
  const std::string bytes = ReadWholeFile(kept_path);
  ASSERT_EQ(bytes.size(), 65536U);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[102]), 100);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[300]), image.ReadU8(300));
}

// Whether the exclusive-use flag is on at the terminal: a non-root open
// fails with EBUSY, root reads the flag.
bool ExclusiveFlagOn(const std::string& terminal) {
  const int fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == EBUSY;
  int on = 0;
  const bool asked = ::ioctl(fd, TIOCGEXCL, &on) == 0;
  ::close(fd);
  return asked && on != 0;
}

// SIGTERM and SIGHUP during the pages are Ctrl-C: the reading is aborted, the
// port closed (its exclusive flag cleared), no file written, exit status 9.
TEST_F(CliFaults, TerminationSignalsAbortTheReadingAsCtrlCDoes) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start(dir_, PatternImage(5030), {"--fast", "--reply-delay", "20"}));
    const std::string output = dir_.File("aborted.512");
    const ProgramRun r = Key({"read", "--device", sim.Terminal(), "-o", output}, [&](pid_t pid) {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (sim.CountLog("request next-page") < 3 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ::kill(pid, signal_number);
    });
    EXPECT_EQ(r.status, 9) << signal_number << ": " << r.err;
    EXPECT_NE(r.err.find("Считывание прервано !"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(output)) << signal_number;
    EXPECT_FALSE(ExclusiveFlagOn(sim.Terminal())) << signal_number;
  }
}

// A signal that the parent ignores (nohup's SIGHUP, a background job's
// SIGINT) stays ignored: sent during the pages, it aborts nothing and the
// whole image is written.
TEST_F(CliFaults, ReadKeepsAnInheritedIgnoredSignalIgnored) {
  const struct {
    const char* name;
    int signal_number;
  } cases[] = {{"HUP", SIGHUP}, {"INT", SIGINT}, {"TERM", SIGTERM}};
  for (const auto& c : cases) {
    SimProcess sim;
    const tarnik::KeyImage image = PatternImage(300);
    ASSERT_TRUE(sim.Start(dir_, image, {"--fast", "--reply-delay", "5"}));
    const std::string output = dir_.File(std::string(c.name) + ".512");
    // The shell ignores the signal and passes that on to tarnik-key by exec.
    const std::string script = std::string("trap '' ") + c.name + "; exec \"$0\" read --device '" +
                               sim.Terminal() + "' -o '" + output + "'";
    const ProgramRun r = tarnik::test_support::RunProgram(
        "/bin/sh", {"-c", script, TARNIK_KEY}, logs_.Path(), environ, [&](pid_t pid) {
          const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (sim.CountLog("request next-page") < 3 &&
                 std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          ::kill(pid, c.signal_number);
        });
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    const std::string bytes = ReadWholeFile(output);
    ASSERT_EQ(bytes.size(), 65536U) << c.name;
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[102]), image.ReadU8(102)) << c.name;
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[3000]), image.ReadU8(3000)) << c.name;
  }
}

// An image read to standard output, whose reader has gone by the end of the
// reading (a pipe into a program that ended), is kept in a file and the
// message says where; the process is not ended by SIGPIPE.
TEST_F(CliFaults, ReadIntoAPipeWithoutAReaderKeepsTheImage) {
  SimProcess sim;
  const tarnik::KeyImage image = PatternImage(20);
  ASSERT_TRUE(sim.Start(dir_, image, {"--fast", "--reply-delay", "20"}));
  const std::string folder = dir_.File("work");
  fs::create_directory(folder);
  // The reading's exit status is kept in a file: the shell gives the last of
  // a pipeline's.
  const std::string script = "cd '" + folder + "' && umask 027 && { \"$0\" read --device '" +
                             sim.Terminal() + "' -o - 2> ../err; echo $? > ../status; } | true";
  const ProgramRun r = Shell(script);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string err = ReadWholeFile(dir_.File("err"));
  EXPECT_EQ(ReadWholeFile(dir_.File("status")), "10\n") << err;
  const std::vector<std::string> kept = Names(folder);
  ASSERT_EQ(kept.size(), 1U) << err;
  EXPECT_EQ(kept[0].rfind("key-kept-", 0), 0U) << kept[0];
  EXPECT_NE(err.find("standard output: Broken pipe; the key image is kept in ./" + kept[0]),
            std::string::npos)
      << err;
  // The kept file has the permissions a saved image would have had.
  EXPECT_EQ(fs::status(folder + "/" + kept[0]).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string bytes = ReadWholeFile(folder + "/" + kept[0]);
  ASSERT_EQ(bytes.size(), 65536U);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[102]), 20);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[300]), image.ReadU8(300));
}

// Exports stopped by Ctrl-C or SIGTERM at any moment leave every output
// either as it was or complete, and no temporary file: 40 stops spread evenly
// inside the run of three exports, whose length is measured first (the
// shorter of two runs, so that the last stops still come before its end).
TEST_F(CliFaults, InterruptedExportsLeaveNothingBehind) {
  const std::string inputs = dir_.File("in");
  const std::string reference = dir_.File("reference");
  fs::create_directory(inputs);
  fs::create_directory(reference);
  std::vector<std::string> args = {"export", "--report", "n2", "--format", "xls", "-o", ""};
  for (int k = 0; k < 3; ++k) {
    const std::string name = inputs + "/k" + std::to_string(k) + ".512";
    fs::copy_file(Data("sample_full.512"), name);
    args.push_back(name);
  }
  args[6] = reference;
  auto whole_run = std::chrono::steady_clock::duration::max();
  for (int measured = 0; measured < 2; ++measured) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Key(args).status, 0);
    whole_run = std::min(whole_run, std::chrono::steady_clock::now() - started);
  }
  const std::string complete = ReadWholeFile(reference + "/k0-N2.xls");
  ASSERT_GT(complete.size(), 100000U);

  constexpr int kStops = 40;
  const std::string out = dir_.File("out");
  for (int run = 0; run < kStops; ++run) {
    fs::remove_all(out);
    fs::create_directory(out);
    std::ofstream(out + "/k3-N2.xls") << "old";
    args[6] = out;
    const int signal_number = run % 2 == 0 ? SIGINT : SIGTERM;
    const ProgramRun r = Key(args, [&](pid_t pid) {
      std::this_thread::sleep_for(whole_run * (2 * run + 1) / (2 * kStops));
      ::kill(pid, signal_number);
    });
    EXPECT_TRUE(r.status == 0 || r.status == 128 + signal_number) << run << ": " << r.status;
    for (const std::string& name : Names(out)) {
      const std::string bytes = ReadWholeFile(out + "/" + name);
      const bool expected_name =
          name.size() == 9 && name.rfind('k', 0) == 0 && name.compare(2, 7, "-N2.xls") == 0;
      EXPECT_TRUE(expected_name) << run << ": left " << name;
      EXPECT_TRUE(bytes == complete || (name == "k3-N2.xls" && bytes == "old"))
          << run << ": " << name << " has " << bytes.size() << " bytes";
    }
  }
}

// A FIFO or standard input is read as a stream, waiting for its writer a
// few seconds at most; a terminal is refused at once.  Nothing waits for ever.
TEST_F(CliFaults, StreamsAreReadAndNothingWaitsForEver) {
  const std::string image = Data("sample_small.512");
  const ProgramRun expected = Key({"decode", "--date", "2024-03-05", image});
  ASSERT_EQ(expected.status, 0) << expected.err;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  const std::string fifo = dir_.File("f.512");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string decode = "\"$0\" decode --date 2024-03-05 ";
  const struct {
    const char* name;
    std::string script;
    int status;
    std::string says;  // on standard error
  } cases[] = {
      {"FIFO whose writer comes late",
       "(sleep 1; cat " + image + " > " + fifo + ") & " + decode + fifo, 0, ""},
      {"pipe on standard input", "cat " + image + " | " + decode + "-", 0, ""},
      // ssh asking for a password: the first byte comes late, and is waited for.
      {"pipe on standard input that starts late", "(sleep 6; cat " + image + ") | " + decode + "-",
       0, ""},
      {"FIFO without a writer", decode + fifo, 1, fifo + ": nothing to read for 5 s"},
      {"terminal on standard input", decode + "- < " + terminal, 1,
       "standard input: a terminal, not a key image"},
      {"terminal as the image", decode + terminal, 1, terminal + ": a terminal, not a key image"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    // timeout(1) ends a command that would wait for ever (exit status 124).
    const ProgramRun r = tarnik::test_support::RunProgram(
        "/usr/bin/timeout", {"20", "/bin/sh", "-c", c.script, TARNIK_KEY}, logs_.Path());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.out, expected.out) << c.name;
    } else {
      EXPECT_EQ(r.err, "tarnik-key decode: " + c.says + "\n") << c.name;
    }
    EXPECT_LT(took, std::chrono::seconds(30)) << c.name;
  }
  ::close(master);
}

}  // namespace
