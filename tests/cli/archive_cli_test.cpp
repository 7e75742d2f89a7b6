// tarnik-key archive run as a program: add, list, history, get and push with
// their outputs and exit statuses, the times of readings, the default
// archive, and tarnik-key read --archive against the simulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive/reading_time.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_image_file.h"
#include "decoder/key_summary.h"
#include "tests/archive/archive_test_support.h"
#include "tests/reading/sim_process.h"
#include "tests/support/file_text.h"
#include "tests/support/run_program.h"

namespace tarnik {
namespace {

using test_support::ProgramRun;
using test_support::ReadWholeFile;
using test_support::SplitLines;
using test_support::TempFolder;

KeyImage Sample() {
  KeyImage image;
  EXPECT_TRUE(LoadKeyImageFile(std::string(TARNIK_TEST_DATA) + "/sample_full.512", image));
  return image;
}

// The sample with fewer blocks: a later reading of its limiter, other fingerprint.
KeyImage CutSample() {
  const KeyImage full = Sample();
  KeyImageBuilder builder;
  for (std::size_t k = 0; k < KeyImage::kSize; ++k) builder.U8(k, full.ReadU8(k));
  return builder.BlockCount(10).Build();
}

class ArchiveCli : public ::testing::Test {
 protected:
  // Runs tarnik-key with a known zone and no archive from the environment
  // (the data folder is the test's own), plus extra variables.
  ProgramRun Key(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v = *e;
      if (v.rfind("TARNIK_ARCHIVE=", 0) == 0 || v.rfind("XDG_DATA_HOME=", 0) == 0 ||
          v.rfind("TZ=", 0) == 0)
        continue;
      variables.push_back(v);
    }
    variables.push_back("TZ=Europe/Moscow");
    variables.push_back("XDG_DATA_HOME=" + dir_.File("data"));
    variables.insert(variables.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    return test_support::RunProgram(TARNIK_KEY, args, dir_.Path(), envp.data());
  }
  std::string Save(const std::string& name, const KeyImage& image) {
    std::string path = dir_.File(name);
    EXPECT_TRUE(SaveKeyImageFile(path, image));
    return path;
  }
  TempFolder dir_{"tarnik-archive-cli"};
  std::string archive_ = dir_.File("a.sqlite");
};

std::vector<nlohmann::ordered_json> JsonLines(const std::string& text) {
  std::vector<nlohmann::ordered_json> lines;
  for (const std::string& line : SplitLines(text)) {
    if (!line.empty()) lines.push_back(nlohmann::ordered_json::parse(line));
  }
  return lines;
}

std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST_F(ArchiveCli, AddListHistoryAndGetOfTwoReadingsOfOneLimiter) {
  const std::string a = Save("a.512", Sample());
  const std::string b = Save("b.512", CutSample());
  const std::string sha_a = KeyFingerprintHex(Sample());
  const std::string sha_b = KeyFingerprintHex(CutSample());
  const std::uint16_t id = SummarizeKey(Sample(), {}).id;

  ProgramRun run = Key({"archive", "--archive", archive_, "add", a, "--crane", "КС-45717 №12",
                        "--read-at", "2026-03-01T10:00:00+03:00"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, a + ": added as " + sha_a + " (limiter " + std::to_string(id) + ")\n");
  run = Key({"archive", "add", b, a, "--archive=" + archive_, "--crane", "КС-45717 №14",
             "--read-at", "2026-06-01T09:30:00+03:00"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, b + ": added as " + sha_b + " (limiter " + std::to_string(id) + ")\n" + a +
                         ": already in the archive as " + sha_a + " (limiter " +
                         std::to_string(id) + ")\n");

  run = Key({"archive", "--archive", archive_, "list", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto list = JsonLines(run.out);
  ASSERT_EQ(list.size(), 1u) << run.out;
  EXPECT_EQ(Keys(list[0]), (std::vector<std::string>{"id", "crane", "readings", "last_read_at",
                                                     "last_overloads"}));
  EXPECT_EQ(list[0]["id"], id);
  EXPECT_EQ(list[0]["crane"], "КС-45717 №14");
  EXPECT_EQ(list[0]["readings"], 2);
  EXPECT_EQ(list[0]["last_read_at"], "2026-06-01T09:30:00+03:00");
  EXPECT_EQ(list[0]["last_overloads"], SummarizeKey(CutSample(), {}).overloads);

  run = Key({"archive", "--archive", archive_, "history", std::to_string(id), "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto history = JsonLines(run.out);
  ASSERT_EQ(history.size(), 2u) << run.out;
  EXPECT_EQ(Keys(history[0]),
            (std::vector<std::string>{"read_at", "sha256", "blocks", "cycles_total", "overloads",
                                      "source", "added_by", "diff"}));
  EXPECT_EQ(history[0]["sha256"], sha_a);
  EXPECT_EQ(history[0]["read_at"], "2026-03-01T10:00:00+03:00");
  EXPECT_EQ(history[0]["source"], a);
  EXPECT_TRUE(history[0]["diff"].is_null());
  EXPECT_EQ(history[1]["sha256"], sha_b);
  EXPECT_EQ(history[1]["blocks"], 10);
  // The comparison with the reading before, as tarnik-key diff --json gives it.
  ASSERT_TRUE(history[1]["diff"].is_object()) << run.out;
  EXPECT_EQ(history[1]["diff"]["older_sha256"], sha_a);
  EXPECT_EQ(history[1]["diff"]["newer_sha256"], sha_b);
  const ProgramRun diff = Key({"diff", a, b, "--json"});
  ASSERT_EQ(diff.status, 0) << diff.err;
  EXPECT_EQ(history[1]["diff"], nlohmann::ordered_json::parse(diff.out));
  run = Key({"archive", "--archive", archive_, "diff", sha_a.substr(0, 8), sha_b, "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, diff.out);

  run = Key(
      {"archive", "--archive", archive_, "get", sha_b.substr(0, 8), "-o", dir_.File("back.512")});
  EXPECT_EQ(run.status, 0) << run.err;
  KeyImage back;
  ASSERT_TRUE(LoadKeyImageFile(dir_.File("back.512"), back));
  EXPECT_TRUE(back == CutSample());
}

// The history's text fits 80 columns with every field of every reading: a
// fingerprint, the figures, and the long lines of a comparison (decreases
// with what they mean, a rewritten log, a list of decreased counters) broken
// under themselves.
TEST_F(ArchiveCli, HistoryTextFitsEightyColumnsAndKeepsEveryField) {
  // The full sample; then its first 10 blocks (the readings in the wrong
  // order); then those with every counter cleared and the first block
  // changed (a reset).
  KeyImageBuilder reset;
  const KeyImage cut = CutSample();
  for (std::size_t k = 0; k < KeyImage::kSize; ++k) reset.U8(k, cut.ReadU8(k));
  for (unsigned q = 1; q <= 5; ++q) reset.CycleCounter(q, 0).LoadTimeCounter(q, 0, 0);
  reset.MotorHours(0, 0).U8(KeyImage::BlockOffset(0), cut.ReadU8(KeyImage::BlockOffset(0)) ^ 1U);
  const std::string times[] = {"2026-03-01T10:00:00+03:00", "2026-06-01T10:00:00+03:00",
                               "2026-09-01T10:00:00+03:00"};
  const KeyImage images[] = {Sample(), cut, reset.Build()};
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_EQ(Key({"archive", "--archive", archive_, "add",
                   Save("k" + std::to_string(k) + ".512", images[k]), "--read-at", times[k]})
                  .status,
              0);
  }
  const std::string id = std::to_string(SummarizeKey(Sample(), {}).id);
  const ProgramRun text = Key({"archive", "--archive", archive_, "history", id});
  const ProgramRun json = Key({"archive", "--archive", archive_, "history", id, "--json"});
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(json.status, 0) << json.err;

  std::size_t notes = 0;
  for (const std::string& line : SplitLines(text.out)) {
    std::size_t columns = 0;
    for (const char ch : line) columns += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    EXPECT_LE(columns, 79U) << line;
    notes += line.rfind(std::string(28, ' ') + "decreased: ", 0) == 0;
  }
  std::size_t decreases = 0;
  const auto readings = JsonLines(json.out);
  ASSERT_EQ(readings.size(), 3U);
  for (const auto& r : readings) {
    EXPECT_NE(text.out.find("\n" + r["read_at"].get<std::string>() + "  blocks " +
                            std::to_string(r["blocks"].get<int>()) + ", cycles " +
                            std::to_string(r["cycles_total"].get<int>()) + ", overloads " +
                            std::to_string(r["overloads"].get<int>()) + "\n  fingerprint " +
                            r["sha256"].get<std::string>() + "\n  from " +
                            r["source"].get<std::string>() + ", added by "),
              std::string::npos)
        << r;
    if (r["diff"].is_null()) continue;
    for (const auto& name : r["diff"]["decreased"]) {
      EXPECT_NE(text.out.find(name.get<std::string>()), std::string::npos) << name;
      ++decreases;
    }
  }
  // Blocks in the second; cycles, load times and motor hours in the third.
  EXPECT_GE(decreases, 8U);
  EXPECT_EQ(notes, decreases);
  EXPECT_NE(text.out.find("the readings are in the wrong order"), std::string::npos);
}

// A long history is written as it is read: a stored image that does not
// match its fingerprint stops it with status 7 and one line, after the
// readings before it were shown.
TEST_F(ArchiveCli, HistoryStopsAtADamagedImageAfterTheReadingsBeforeIt) {
  test_support::ScratchArchive scratch(test_support::Backend::kSqlite);
  std::vector<std::string> files;
  std::vector<std::string> shas;
  for (std::uint16_t k = 0; k < 120; ++k) {
    const KeyImage image = test_support::ArchiveImage(9, k);
    files.push_back(Save("k" + std::to_string(k) + ".512", image));
    shas.push_back(KeyFingerprintHex(image));
  }
  std::vector<std::string> add = {"archive", "--archive", scratch.Location(),
                                  "add",     "--read-at", "2026-03-01T10:00:00+03:00"};
  add.insert(add.end(), files.begin(), files.end());
  ASSERT_EQ(Key(add).status, 0);
  // The readings share their time: the history orders them by fingerprint.
  std::vector<std::string> order = shas;
  std::sort(order.begin(), order.end());
  scratch.Statement(
      "UPDATE readings SET image_encoding = 0, image = zeroblob(65536) WHERE sha256 = '" +
      order.back() + "'");
  const ProgramRun run = Key({"archive", "--archive", scratch.Location(), "history", "9"});
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.err, "tarnik-key archive: " + scratch.Location() + ": the stored image of " +
                         order.back() + " does not match its SHA-256 (the archive is damaged)\n");
  EXPECT_NE(run.out.find("\n  fingerprint " + order.front() + "\n"), std::string::npos);
  EXPECT_EQ(run.out.find(order.back()), std::string::npos);
}

TEST_F(ArchiveCli, AFileReadingIsTimedByTheFilesModificationTime) {
  const std::string a = Save("a.512", Sample());
  const timespec times[2] = {{1772348400, 0}, {1772348400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
  ProgramRun run = Key({"archive", "--archive", archive_, "add", a});
  ASSERT_EQ(run.status, 0) << run.err;
  run = Key({"archive", "--archive", archive_, "history",
             std::to_string(SummarizeKey(Sample(), {}).id), "--json"});
  const auto history = JsonLines(run.out);
  ASSERT_EQ(history.size(), 1u) << run.err;
  EXPECT_EQ(history[0]["read_at"], "2026-03-01T10:00:00+03:00");
}

TEST_F(ArchiveCli, TheDefaultArchiveIsMadeInTheDataFolderUnlessTheEnvironmentNamesOne) {
  const std::string a = Save("a.512", Sample());
  ProgramRun run = Key({"archive", "add", a});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadWholeFile(dir_.File("data/tarnik/archive.sqlite")).substr(0, 15),
            "SQLite format 3");
  run = Key({"archive", "add", a}, {"TARNIK_ARCHIVE=sqlite:" + archive_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(": added as "), std::string::npos) << run.out;
}

TEST_F(ArchiveCli, AFileThatIsNoKeyImageIsStatusOneAndTheOthersAreAdded) {
  const std::string bad = dir_.File("zeros.512");
  ASSERT_TRUE(SaveKeyImageFile(bad, KeyImage()));
  const std::string a = Save("a.512", Sample());
  const ProgramRun run =
      Key({"archive", "--archive", archive_, "add", bad, dir_.File("none.512"), a});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(SplitLines(run.err).size(), 2u) << run.err;
  EXPECT_NE(run.err.find("zeros.512"), std::string::npos);
  EXPECT_NE(run.err.find("none.512"), std::string::npos);
  EXPECT_EQ(run.out, a + ": added as " + KeyFingerprintHex(Sample()) + " (limiter " +
                         std::to_string(SummarizeKey(Sample(), {}).id) + ")\n");
}

TEST_F(ArchiveCli, BadUsageIsStatusTwoAndTouchesNoArchive) {
  const std::string a = Save("a.512", Sample());
  const std::vector<std::vector<std::string>> cases = {
      {"archive"},
      {"archive", "frobnicate"},
      {"archive", "add"},
      {"archive", "add", a, "--read-at", "2026-03-01 10:00"},
      {"archive", "add", "-", "-"},
      {"archive", "list", "extra"},
      {"archive", "history"},
      {"archive", "history", "70000"},
      {"archive", "get", "abc", "-o", dir_.File("x.512")},
      {"archive", "get", "0123456789abcdef"},
      {"archive", "push"},
      {"archive", "--archive", archive_, "push", "--to", archive_},
  };
  for (const auto& args : cases) {
    const ProgramRun run = Key(args, {"TARNIK_ARCHIVE=" + archive_});
    EXPECT_EQ(run.status, 2) << args.back() << ": " << run.err;
    EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("tarnik-key archive", 0), 0u) << run.err;
  }
  struct stat st {};
  EXPECT_NE(stat(archive_.c_str(), &st), 0) << "an archive was made";
}

TEST_F(ArchiveCli, NotFoundAndAmbiguousFingerprintsAreStatusSix) {
  const std::string a = Save("a.512", test_support::PrefixTwinA());
  const std::string b = Save("b.512", test_support::PrefixTwinB());
  ASSERT_EQ(Key({"archive", "--archive", archive_, "add", a, b}).status, 0);
  for (const std::string& fingerprint :
       {std::string("00000000"), std::string(test_support::kTwinPrefix)}) {
    const ProgramRun run =
        Key({"archive", "--archive", archive_, "get", fingerprint, "-o", dir_.File("x.512")});
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_NE(run.err.find(fingerprint), std::string::npos) << run.err;
  }
  EXPECT_EQ(Key({"archive", "--archive", archive_, "history", "8"}).status, 6);
}

TEST_F(ArchiveCli, DiffOfTwoLimitersIsRefusedUnlessAskedFor) {
  const std::string a = Save("a.512", test_support::ArchiveImage(1, 5));
  const std::string b = Save("b.512", test_support::ArchiveImage(2, 9));
  ASSERT_EQ(Key({"archive", "--archive", archive_, "add", a, b}).status, 0);
  const std::string sha_a = KeyFingerprintHex(test_support::ArchiveImage(1, 5));
  const std::string sha_b = KeyFingerprintHex(test_support::ArchiveImage(2, 9));
  ProgramRun run = Key({"archive", "--archive", archive_, "diff", sha_a, sha_b});
  EXPECT_EQ(run.status, 10) << run.err;
  EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
  run = Key({"archive", "--archive", archive_, "diff", sha_a, sha_b, "--any-id", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(nlohmann::ordered_json::parse(run.out)["id"].is_null()) << run.out;
}

TEST_F(ArchiveCli, DiffAsPdfIsThePrintedComparisonNamingBothReadings) {
  if (!TARNIK_HAS_PDF) GTEST_SKIP() << "tarnik-key is built without Qt: no PDF";
  const std::string a = Save("a.512", test_support::ArchiveImage(4, 5));
  const std::string b = Save("b.512", test_support::ArchiveImage(4, 9));
  ASSERT_EQ(Key({"archive", "--archive", archive_, "add", a, b}).status, 0);
  const std::string sha_a = KeyFingerprintHex(test_support::ArchiveImage(4, 5));
  const std::string sha_b = KeyFingerprintHex(test_support::ArchiveImage(4, 9));
  const std::string pdf = dir_.File("diff.pdf");
  ProgramRun run = Key({"archive", "--archive", archive_, "diff", sha_a.substr(0, 8), sha_b,
                        "--format", "pdf", "-o", pdf});
  ASSERT_EQ(run.status, 0) << run.err;
  TempFolder capture;
  const std::string text =
      test_support::RunProgram("/usr/bin/pdftotext", {"-enc", "UTF-8", pdf, "-"}, capture.Path())
          .out;
  EXPECT_NE(text.find("Сравнение показаний"), std::string::npos) << text;
  EXPECT_NE(text.find(GroupFingerprint(sha_a)), std::string::npos) << text;
  EXPECT_NE(text.find(GroupFingerprint(sha_b)), std::string::npos) << text;
  EXPECT_NE(text.find("Циклы Q1"), std::string::npos) << text;
  // A PDF wants a file; text and JSON go to standard output.
  EXPECT_EQ(Key({"archive", "--archive", archive_, "diff", sha_a, sha_b, "--format", "pdf"}).status,
            2);
  EXPECT_EQ(Key({"archive", "--archive", archive_, "diff", sha_a, sha_b, "--format", "xls"}).status,
            2);
  EXPECT_EQ(Key({"archive", "--archive", archive_, "diff", sha_a, sha_b, "--format", "json"}).out,
            Key({"archive", "--archive", archive_, "diff", sha_a, sha_b, "--json"}).out);
}

TEST_F(ArchiveCli, PushCopiesALaptopsReadingsIntoThePostgresArchiveOnce) {
  test_support::ScratchArchive company(test_support::Backend::kPostgres);
  const std::string a = Save("a.512", Sample());
  const std::string b = Save("b.512", CutSample());
  ASSERT_EQ(Key({"archive", "--archive", archive_, "add", a, b}).status, 0);
  const std::string pgpass = std::string("PGPASSFILE=") + std::getenv("PGPASSFILE");
  ProgramRun run =
      Key({"archive", "--archive", archive_, "push", "--to", company.Location()}, {pgpass});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "pushed 2 readings to " + company.Location() +
                         " (0 already there), 0 limiter cards made or completed\n");
  run = Key({"archive", "--archive", archive_, "push", "--to", company.Location()}, {pgpass});
  EXPECT_EQ(run.out.rfind("pushed 0 readings", 0), 0u) << run.out;
  run = Key({"archive", "--archive", company.Location(), "list", "--json"}, {pgpass});
  const auto list = JsonLines(run.out);
  ASSERT_EQ(list.size(), 1u) << run.err;
  EXPECT_EQ(list[0]["readings"], 2);
}

// Runs tarnik-key with standard output on /dev/full, where every write fails.
ProgramRun KeyIntoAFullStandardOutput(const TempFolder& dir, const std::vector<std::string>& args,
                                      const std::vector<std::string>& variables) {
  const std::string err_path = dir.File("stderr");
  std::vector<std::string> words = {TARNIK_KEY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open("/dev/full", O_WRONLY);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
      _exit(127);
    for (const std::string& v : variables) putenv(const_cast<char*>(v.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.err = ReadWholeFile(err_path);
  return run;
}

TEST_F(ArchiveCli, ReadArchivesAReadingWhoseFileCannotBeWritten) {
  reading_test::SimProcess sim;
  const KeyImage image = reading_test::PatternImage(0);
  ASSERT_TRUE(sim.Start(dir_, image, {"--fast"}));
  const ProgramRun run = KeyIntoAFullStandardOutput(
      dir_,
      {"read", "--device", sim.Terminal(), "-o", "-", "--archive=" + archive_, "--crane", "КС-1"},
      {"TMPDIR=" + dir_.Path()});
  EXPECT_EQ(run.status, 10) << run.err;
  EXPECT_NE(run.err.find("reading added to the archive"), std::string::npos) << run.err;
  const ProgramRun history = Key({"archive", "--archive", archive_, "history", "0", "--json"});
  const auto lines = JsonLines(history.out);
  ASSERT_EQ(lines.size(), 1u) << history.err;
  EXPECT_EQ(lines[0]["source"], "reader unit");
  // Pages after the last block are not read: the archive holds what was read.
  EXPECT_EQ(lines[0]["sha256"].get<std::string>().size(), 64u);
  const ProgramRun list = Key({"archive", "--archive", archive_, "list", "--json"});
  EXPECT_EQ(JsonLines(list.out).at(0)["crane"], "КС-1");
}

// tarnik-key read --archive stores the window's value for the reader unit;
// a reading that an earlier tarnik-key stored as "reader unit" shows and
// compares exactly as one with that value.
TEST_F(ArchiveCli, AReadingStoredAsReaderUnitByAnEarlierVersionShowsAndComparesTheSame) {
  test_support::ScratchArchive scratch(test_support::Backend::kSqlite);
  const std::string& archive = scratch.Location();
  const std::string sha_a = KeyFingerprintHex(Sample());
  const std::string sha_b = KeyFingerprintHex(CutSample());
  const std::string id = std::to_string(SummarizeKey(Sample(), {}).id);
  ASSERT_EQ(Key({"archive", "--archive", archive, "add", Save("a.512", Sample()), "--read-at",
                 "2026-03-01T10:00:00+03:00"})
                .status,
            0);
  ASSERT_EQ(Key({"archive", "--archive", archive, "add", Save("b.512", CutSample()), "--read-at",
                 "2026-06-01T10:00:00+03:00"})
                .status,
            0);
  const auto outputs = [&] {
    std::vector<std::string> out;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"history", id},
                                                 {"history", id, "--json"},
                                                 {"diff", sha_a, sha_b},
                                                 {"diff", sha_a, sha_b, "--json"}}) {
      std::vector<std::string> words = {"archive", "--archive", archive};
      words.insert(words.end(), args.begin(), args.end());
      const ProgramRun run = Key(words);
      EXPECT_EQ(run.status, 0) << run.err;
      out.push_back(run.out);
    }
    return out;
  };
  scratch.Statement("UPDATE readings SET source = 'считан из ключа' WHERE sha256 = '" + sha_a +
                    "'");
  const std::vector<std::string> now = outputs();
  scratch.Statement("UPDATE readings SET source = 'reader unit' WHERE sha256 = '" + sha_a + "'");
  EXPECT_EQ(outputs(), now);
  EXPECT_NE(now[0].find("\n  from reader unit, added by "), std::string::npos) << now[0];
  EXPECT_EQ(JsonLines(now[1]).at(0)["source"], "reader unit");

  reading_test::SimProcess sim;
  ASSERT_TRUE(sim.Start(dir_, reading_test::PatternImage(0), {"--fast"}));
  const ProgramRun read =
      Key({"read", "--device", sim.Terminal(), "-o", dir_.File("k.512"), "--archive=" + archive});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(scratch.Statement("SELECT source FROM readings WHERE limiter_id = 0"),
            "считан из ключа");
}

TEST_F(ArchiveCli, ReadRefusesAnArchiveItCannotOpenBeforeReading) {
  reading_test::SimProcess sim;
  ASSERT_TRUE(sim.Start(dir_, reading_test::PatternImage(0), {"--fast"}));
  const std::string notes = dir_.File("notes.txt");
  std::ofstream(notes) << "not an archive\n";
  const ProgramRun run =
      Key({"read", "--device", sim.Terminal(), "-o", dir_.File("k.512"), "--archive=" + notes});
  EXPECT_EQ(run.status, 11) << run.err;
  EXPECT_NE(run.err.find("not an archive of readings"), std::string::npos) << run.err;
  struct stat st {};
  EXPECT_NE(stat(dir_.File("k.512").c_str(), &st), 0);
}

}  // namespace
}  // namespace tarnik
