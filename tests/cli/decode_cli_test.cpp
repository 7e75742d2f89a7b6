// Runs the built tarnik-key and tarnik-sample-image on the sample images.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using Result = tarnik::test_support::ProgramRun;
using tarnik::test_support::ReadWholeFile;
using tarnik::test_support::SplitLines;

// Fixture for the tests below. It owns a temporary folder, names files in it and among the
// committed samples, and runs the built programs with an environment that does not depend on the
// machine's locale.
class Cli : public ::testing::Test {
 protected:
  // Only builds the path. The file exists once a test or one of the programs has written it.
  std::string Temp(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Data(const std::string& name) {
    return std::string(TARNIK_TEST_DATA) + "/" + name;
  }

  // The child gets extra_env first and then this process's environment without its locale
  // variables, so a test sees a locale only when it passes one itself.
  Result Run(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& extra_env = {}) const {
    std::vector<std::string> env_texts = extra_env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      // rfind with position 0 is a prefix test, so LC_ALL, LC_NUMERIC, LANG and LANGUAGE are all
      // dropped, while the other variables pass through unchanged.
      if (entry.rfind("LC_", 0) != 0 && entry.rfind("LANG", 0) != 0) env_texts.push_back(entry);
    }
    std::vector<char*> envp;
    // The pointers lead into the strings of env_texts, so that vector must be complete before this
    // loop and must stay unchanged until the program has run. Adding an entry later could move the
    // strings and leave the pointers dangling.
    for (auto& e : env_texts) envp.push_back(e.data());
    // An environment array ends with a null pointer, as the loop over environ above also relies
    // on.
    envp.push_back(nullptr);
    return tarnik::test_support::RunProgram(program, args, dir_.string(), envp.data());
  }
  // The arguments are taken by value because the subcommand has to be put in front of them.
  Result Decode(std::vector<std::string> args, const std::vector<std::string>& env = {}) const {
    args.insert(args.begin(), "decode");
    return Run(TARNIK_KEY, args, env);
  }

  // Must stay declared before dir_: members are initialised in the order of declaration, and dir_
  // takes its value from this one.
  tarnik::test_support::TempFolder folder_{"tarnik-cli-test"};
  fs::path dir_ = folder_.Path();
};

// The committed sample images are what the generator makes from these arguments.
TEST_F(Cli, SampleImagesAreReproducible) {
  // The last case repeats the first with the options written as --name=value, so both spellings
  // must lead to the same bytes.
  const struct {
    const char* file;
    std::vector<std::string> args;
  } cases[] = {
      {"sample_small.512", {"--seed", "1", "--blocks", "36", "--places", "2,1,0"}},
      {"sample_medium.512", {"--seed", "3", "--blocks", "700", "--places", "3,2,4"}},
      {"sample_full.512", {"--seed", "2", "--blocks", "5030", "--places", "1,0,3"}},
      {"sample_small.512", {"--seed=1", "--blocks=36", "--places=2,1,0"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-o");
    args.push_back(Temp(c.file));
    const Result r = Run(TARNIK_SAMPLE_IMAGE, args);
    // Stops the test here, because without a successful run there is no generated file to compare.
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string generated = ReadWholeFile(Temp(c.file));
    EXPECT_EQ(generated.size(), 65536U);
    // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print both 64 KiB binary strings
    // on a mismatch.
    EXPECT_TRUE(generated == ReadWholeFile(Data(c.file)))
        << c.file << " differs from its generator";
  }
}

// The generator takes the options as the other tools do, and says what is wrong.
TEST_F(Cli, SampleImageOptions) {
  // Status 2 stands for wrong usage and 1 for a file that could not be made. The "-o" + path case
  // checks a value attached to its short option, and leaves out --blocks and --places to show that
  // they may be omitted.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // the start of standard error
  } cases[] = {
      {{"--version"}, 0, "tarnik-sample-image ", ""},
      {{"--blocks"}, 2, "", "tarnik-sample-image: option '--blocks' needs a value"},
      {{"--blocks", "5031", "-o", Temp("big.512")}, 2, "", "tarnik-sample-image: --blocks"},
      {{"--places", "1,2", "-o", Temp("p.512")}, 2, "", "tarnik-sample-image: --places"},
      {{"--seed", "1"}, 2, "", "tarnik-sample-image: -o FILE.512 is required"},
      {{"-o" + Temp("short.512"), "--seed", "1"}, 0, "", ""},
      {{"-o", Temp("missing/k.512")},
       1,
       "",
       "tarnik-sample-image: " + Temp("missing/k.512") +
           ": cannot create the file (No such file or directory)"},
  };
  for (const auto& c : cases) {
    const Result r = Run(TARNIK_SAMPLE_IMAGE, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    // The result is 0 exactly when the output starts with the expected text. An empty expected
    // text matches anything, which is why standard error gets the stricter check below.
    EXPECT_EQ(r.out.rfind(c.out, 0), 0U) << r.out;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0U) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
  }
  // Written by the "-oFILE" case in the loop above. The image has its full size although no block
  // count was given.
  EXPECT_EQ(ReadWholeFile(Temp("short.512")).size(), 65536U);
}

TEST_F(Cli, DecodesBothReports) {
  // The date is given so that the date line has a fixed text.
  const Result r = Decode({"--date", "2024-03-05", "--separator", ",", Data("sample_small.512")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = SplitLines(r.out);
  ASSERT_EQ(lines.size(), 36U + 1U + 36U);
  EXPECT_EQ(lines[0], "\t\t");
  EXPECT_EQ(lines[1], "\tНаименование крана, его номер:\t0289");
  EXPECT_EQ(lines[5], "\tВерсия формата данных:\t011");
  EXPECT_EQ(lines[7], "\tКоличество блоков информации:\t0036");
  EXPECT_EQ(lines[34], "\tПодпись (ФИО):\tСорокин С.С.");
  EXPECT_EQ(lines[35], "\tДата:\t2024-03-05");
  EXPECT_EQ(lines[36], "--");
  EXPECT_EQ(lines[37].substr(0, 5), "0001\t");
  EXPECT_EQ(lines[72].substr(0, 5), "0036\t");
  // The block lines start at index 37, after the 36 report lines and the "--" line. Ten tabs mean
  // eleven columns in each of them.
  for (std::size_t k = 37; k < lines.size(); ++k) {
    EXPECT_EQ(std::count(lines[k].begin(), lines[k].end(), '\t'), 10) << lines[k];
  }
}

TEST_F(Cli, ReportSelectionAndTexts) {
  // A tab, carriage return or line feed in a given text becomes one space each, so the text cannot
  // add a column or a line to the report. For example "\rx\ny\r\tz\t" comes out as " x y  z ",
  // with two spaces for the "\r\t" pair. In each case, line is the index of the report line that
  // must equal text.
  const struct {
    std::vector<std::string> args;
    std::size_t lines;
    std::size_t line;
    const char* text;
  } cases[] = {
      {{"--report", "n1", "--crane", "КС-3577 N 7"},
       36,
       1,
       "\tНаименование крана, его номер:\tКС-3577 N 7"},
      {{"--report=n1", "--signature=Петров П.П."}, 36, 34, "\tПодпись (ФИО):\tПетров П.П."},
      {{"--report", "n2"}, 36, 0, nullptr},
      {{"--report", "both", "--date", "2000-02-29"}, 73, 35, "\tДата:\t2000-02-29"},
      {{"--report", "n1", "--crane", "a\tb"}, 36, 1, "\tНаименование крана, его номер:\ta b"},
      {{"--report", "n1", "--signature", "\rx\ny\r\tz\t"}, 36, 34, "\tПодпись (ФИО):\t x y  z "},
      // The writer copies a cell in words of 4 or 8 bytes, the last word
      // ending at the text's end: a line break in each kind of word.
      {{"--report", "n1", "--crane", "ab\ncd"}, 36, 1, "\tНаименование крана, его номер:\tab cd"},
      {{"--report", "n1", "--crane", "КС-45717 N 1234 на базе\r"},
       36,
       1,
       "\tНаименование крана, его номер:\tКС-45717 N 1234 на базе "},
      {{"--report", "n1", "--crane", "КС-45717\tN 1234 на базе Урал"},
       36,
       1,
       "\tНаименование крана, его номер:\tКС-45717 N 1234 на базе Урал"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(Data("sample_small.512"));
    const Result r = Decode(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), c.lines) << c.args[0];
    // A null text marks the case that prints only the block list, where the first line must be
    // block 1.
    if (c.text != nullptr) {
      EXPECT_EQ(lines[c.line], c.text);
    } else
      EXPECT_EQ(lines[0].substr(0, 5), "0001\t");
  }
}

TEST_F(Cli, SeparatorOption) {
  // The last separator is a single character but two bytes in UTF-8, so the option must not be
  // limited to one byte.
  for (const char* sep : {",", ".", "\u066B"}) {
    const Result r = Decode({"--report", "n1", "--separator", sep, Data("sample_small.512")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = SplitLines(r.out);
    // The value is what follows the last tab of the line. at() throws if the report is too short,
    // so the plain index after it is within range.
    const std::string kp = lines.at(15).substr(lines[15].rfind('\t') + 1);
    EXPECT_EQ(kp.rfind(std::string("0") + sep, 0), 0U) << kp;
  }
}

// Without --separator the locale's radix character is used ("." in C locales,
// the only ones installed on the build machines).
TEST_F(Cli, SeparatorDefaultsToTheLocale) {
  for (const char* env : {"LC_ALL=C", "LC_ALL=C.UTF-8", "LANG=C.UTF-8"}) {
    // Run has removed the inherited locale variables, so the one passed here decides. Otherwise an
    // LC_ALL from the machine would override the LANG case.
    const Result r = Decode({"--report", "n1", Data("sample_small.512")}, {env});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = SplitLines(r.out);
    EXPECT_EQ(lines.at(15).substr(lines[15].rfind('\t') + 1, 2), "0.") << env;
  }
}

TEST_F(Cli, BadUsageExitsWithTwo) {
  // The empty list runs decode with no arguments at all. 2024-02-30 has the right form but is no
  // real day, while 05.03.2024 has the wrong form. Nothing here creates x.512, and a missing file
  // gives status 1, so status 2 shows that the usage error takes precedence.
  const std::vector<std::vector<std::string>> cases = {
      {},         {"--date", "2024-02-30", "x.512"}, {"--date", "05.03.2024", "x.512"},
      {"--date"}, {"--report", "n3", "x.512"},       {"--bogus", "x.512"},
      {"-o"},
  };
  for (const auto& args : cases) {
    const Result r = Decode(args);
    // The empty case has no args[0] to name in the message.
    EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Cli, BadFilesAreNamedAndTheOthersPrinted) {
  const std::string bad = Temp("version10.512");
  std::string bytes = ReadWholeFile(Data("sample_small.512"));
  // This one byte is enough to have the image refused, though the rest is the intact sample.
  bytes[3] = 0x0A;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before decode reads it.
  std::ofstream(bad, std::ios::binary) << bytes;
  const std::string missing = Temp("missing.512");
  const Result r =
      Decode({"--report", "n1", missing, Data("sample_small.512"), bad, Data("sample_medium.512")});
  // One bad file is enough for status 1, even though the good files are still printed.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Файл не верный !"), std::string::npos) << r.err;
  const auto lines = SplitLines(r.out);
  // With several files named, each printed one takes 37 lines: a "== path" line and the 36 lines
  // of its report. The second heading is therefore at index 37, and the bad files leave no heading
  // behind.
  ASSERT_EQ(lines.size(), 2U * 37U);
  EXPECT_EQ(lines[0], "== " + Data("sample_small.512"));
  EXPECT_EQ(lines[37], "== " + Data("sample_medium.512"));
}

// Short files are filled with 0xFF, long ones cut, as the window's loader does.
TEST_F(Cli, ShortAndLongFiles) {
  const std::string full = ReadWholeFile(Data("sample_small.512"));
  const std::string short_file = Temp("short.512");
  const std::string long_file = Temp("long.512");
  std::ofstream(short_file, std::ios::binary) << full.substr(0, 100);
  // The sample's 65536 bytes and 4464 more make a file of 70000 bytes. The tail must not change
  // anything in the output.
  std::ofstream(long_file, std::ios::binary) << full << std::string(4464, 'x');
  const Result whole = Decode({"--date", "2024-03-05", Data("sample_small.512")});
  const Result longer = Decode({"--date", "2024-03-05", long_file});
  ASSERT_EQ(longer.status, 0) << longer.err;
  EXPECT_EQ(longer.out, whole.out);
  // 100 bytes: the block count reads 0xFFFF, so the 5030 blocks that fit are listed.
  const Result shorter = Decode({"--report", "n1", short_file});
  ASSERT_EQ(shorter.status, 0) << shorter.err;
  // The report shows the count as it was read, 65535, and not the number of blocks that fit.
  EXPECT_EQ(SplitLines(shorter.out).at(7), "\tКоличество блоков информации:\t65535");
  const Result help = Decode({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"0xFF", "65536", "cut"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

TEST_F(Cli, OutputFile) {
  const std::string out = Temp("report.txt");
  const Result to_stdout =
      Decode({"--date", "2024-03-05", Data("sample_small.512"), Data("sample_full.512")});
  const Result to_file = Decode(
      {"--date", "2024-03-05", "-o", out, Data("sample_small.512"), Data("sample_full.512")});
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(ReadWholeFile(out), to_stdout.out);
  // Two "== path" lines, twice 36 report lines with their "--" line, and the block lines of both
  // samples: 2 + 74 + 36 + 5030 = 5142.
  EXPECT_EQ(SplitLines(to_stdout.out).size(), 2U + 2U * 37U + 36U + 5030U);
  // A folder that does not exist: exit 1, nothing created.
  const Result bad = Decode({"-o", Temp("none/report.txt"), Data("sample_small.512")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("none/report.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(Temp("none")));
}

// "--" ends the options: a file whose name starts with "-" can be named after
// it, and an option name after it is a file name.
TEST_F(Cli, DoubleDashEndsTheOptions) {
  // The full path does not start with "-", so the test can create the file with it, but only the
  // bare name below puts the option parser to work.
  const std::string dash_file = Temp("-key.512");
  std::ofstream(dash_file, std::ios::binary) << ReadWholeFile(Data("sample_small.512"));
  const std::string dash_name = "-key.512";
  // In the third case the second "--" is itself a file name. No such file exists, so the status is
  // 1, while the real file is printed twice with a heading: 2 * 37 lines. In the last case
  // "--report" and "n1" are two missing files, which leaves nothing to print.
  const struct {
    std::vector<std::string> args;
    int status;
    std::size_t lines;
  } cases[] = {
      {{"--report", "n1", "--", dash_name}, 0, 36},
      {{"--report", "n1", dash_name}, 2, 0},
      {{"--report", "n1", "--", dash_name, "--", dash_name}, 1, std::size_t{2} * 37},
      {{"--", "--report", "n1"}, 1, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"decode"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Run in the temporary folder so that the relative name "-key.512" is found.
    std::vector<std::string> shell = {"-c", "cd \"$0\" && exec \"$@\"", dir_.string(), TARNIK_KEY};
    shell.insert(shell.end(), args.begin(), args.end());
    const Result r = Run("/bin/sh", shell);
    EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
    const auto lines = SplitLines(r.out);
    EXPECT_EQ(lines.size(), c.lines) << c.args.back();
    if (c.status == 0) {
      EXPECT_EQ(lines.at(1), "\tНаименование крана, его номер:\t0289");
    }
  }
}

// -o names the file to write, whatever stands at that path: a link is followed
// (the link stays), a pipe or device is written into, not replaced by a regular
// file; a replaced file keeps its permissions, and a read-only one is refused.
TEST_F(Cli, OutputTargetsThatAreNotPlainNewFiles) {
  const Result expected =
      Decode({"--report", "n1", "--date", "2024-03-05", Data("sample_small.512")});
  ASSERT_EQ(expected.status, 0) << expected.err;
  ASSERT_LT(expected.out.size(), 16384U);  // fits in a pipe without a reader running
  const std::string old_text = "old report\n";
  enum class Kind { kLink, kFifo, kFile };
  // perms matters only for the kFile cases. Where written is false, the program must fail with
  // status 1, name the target and leave the old text in place.
  const struct {
    const char* name;
    Kind kind;
    fs::perms perms;
    bool written;
  } cases[] = {
      {"link", Kind::kLink, fs::perms::owner_read | fs::perms::owner_write, true},
      {"fifo", Kind::kFifo, fs::perms::owner_read | fs::perms::owner_write, true},
      {"owner only", Kind::kFile, fs::perms::owner_read | fs::perms::owner_write, true},
      {"group writes", Kind::kFile,
       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_write, true},
      {"read-only", Kind::kFile,
       fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, false},
  };
  for (const auto& c : cases) {
    // Each case has its own folder, so the file count at the end of the loop sees only what this
    // case made.
    const fs::path folder = dir_ / c.name;
    fs::create_directory(folder);
    const std::string target = (folder / "report.txt").string();
    const std::string real = (folder / "real.txt").string();
    int fifo_reader = -1;
    switch (c.kind) {
      case Kind::kLink:
        std::ofstream(real, std::ios::binary) << old_text;
        // The link holds a relative name, which is resolved from the link's own folder.
        fs::create_symlink("real.txt", target);
        break;
      case Kind::kFifo:
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        // A reader that is already there, so that the writer's open succeeds.
        fifo_reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo_reader, 0);
        break;
      case Kind::kFile:
        std::ofstream(target, std::ios::binary) << old_text;
        // replace sets exactly these bits, whatever the umask gave the file when it was created.
        // The check after the run compares with the same bits.
        fs::permissions(target, c.perms, fs::perm_options::replace);
        break;
    }
    const Result r =
        Decode({"--report", "n1", "--date", "2024-03-05", "-o", target, Data("sample_small.512")});
    EXPECT_EQ(r.status, c.written ? 0 : 1) << c.name << ": " << r.err;
    switch (c.kind) {
      case Kind::kLink:
        EXPECT_TRUE(fs::is_symlink(target)) << c.name;
        EXPECT_EQ(ReadWholeFile(real), expected.out) << c.name;
        break;
      // The braces give the variables their own scope. Without them the jump to the next case
      // label would skip the initialisation of got and not compile.
      case Kind::kFifo: {
        EXPECT_TRUE(fs::is_fifo(target)) << c.name;
        std::string got;
        char buffer[4096];
        // Reading starts only after the program has ended, so the whole report has been waiting in
        // the pipe. With every writer gone, read returns 0 once the pipe is empty and the loop
        // ends.
        for (ssize_t n; (n = ::read(fifo_reader, buffer, sizeof buffer)) > 0;) {
          got.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fifo_reader);
        EXPECT_EQ(got, expected.out) << c.name;
        break;
      }
      case Kind::kFile:
        EXPECT_EQ(ReadWholeFile(target), c.written ? expected.out : old_text) << c.name;
        EXPECT_EQ(fs::status(target).permissions(), c.perms) << c.name;
        if (!c.written) {
          EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
        }
        break;
    }
    // Nothing is left behind beside the target.
    const std::size_t expected_files = c.kind == Kind::kLink ? 2U : 1U;
    EXPECT_EQ(static_cast<std::size_t>(
                  std::distance(fs::directory_iterator(folder), fs::directory_iterator())),
              expected_files)
        << c.name;
  }
}

}  // namespace
