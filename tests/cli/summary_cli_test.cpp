// Runs the built `tarnik-key summary` on the sample images and on built ones,
// and compares what it prints with the summary the library computes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/key_image.h"
#include "decoder/key_image_file.h"
#include "decoder/key_summary.h"
#include "tests/support/file_text.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Result = tarnik::test_support::ProgramRun;
using nlohmann::json;
using tarnik::test_support::SplitLines;

// Checks the summary command from outside, as a program with arguments, output streams and an exit
// status. Expected figures come from two sources: for the sample images the library's own
// SummarizeKey on the same file, for special cases a small image assembled with KeyImageBuilder
// and saved to the temporary folder before the run. JSON output is parsed line by line, one object
// per image, while the readable form is compared as text. The tests also hold the command to its
// statuses: 0 when it succeeds, 1 when an image is rejected or cannot be opened, 2 for bad usage.
std::string Data(const std::string& name) { return std::string(TARNIK_TEST_DATA) + "/" + name; }

class SummaryCli : public ::testing::Test {
 protected:
  std::string Temp(const std::string& name) const { return (dir_ / name).string(); }

  // Takes the arguments by value because the subcommand is inserted in front of them; the caller's
  // list stays as it was.
  Result Summary(std::vector<std::string> args) const {
    args.insert(args.begin(), "summary");
    return tarnik::test_support::RunProgram(TARNIK_KEY, args, dir_.string());
  }

  // Must stay above dir_, whose initialiser calls folder_.Path(): members are initialised in the
  // order of their declaration.
  tarnik::test_support::TempFolder folder_{"tarnik-summary-test"};
  fs::path dir_ = folder_.Path();
};

// The order is part of the check, since the lists are compared element by element.
const std::vector<std::string> kKeys = {
    "file",          "sha256",         "crane",          "id",       "read_date",
    "block_count",   "listed_blocks",  "load_events",    "bands",    "no_percent",
    "overloads",     "max_percent",    "max_block",      "max_date", "max_time",
    "sensor_faults", "control_events", "blocking_events"};

// Takes ordered_json because plain nlohmann::json sorts its keys, which would hide the order they
// were printed in.
std::vector<std::string> KeysOf(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Every sample: one line each, exactly the keys in their order, and every
// figure equal to the library's summary of the same file.
TEST_F(SummaryCli, JsonLinesOfEverySampleCarryTheLibrarysFigures) {
  const std::vector<std::string> files = {"sample_small.512", "sample_medium.512",
                                          "sample_full.512"};
  std::vector<std::string> args = {"--json", "--crane", "КС-45717 N 3"};
  for (const auto& f : files) args.push_back(Data(f));
  const Result r = Summary(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = SplitLines(r.out);
  // Three files must give three lines; asserted because the loop indexes lines by file number.
  ASSERT_EQ(lines.size(), files.size());
  for (std::size_t n = 0; n < files.size(); ++n) {
    SCOPED_TRACE(files[n]);
    const auto j = nlohmann::ordered_json::parse(lines[n]);
    EXPECT_EQ(KeysOf(j), kKeys);
    EXPECT_EQ(KeysOf(j["bands"]),
              (std::vector<std::string>{"below5", "q1", "q2", "q3", "q4", "q5"}));

    tarnik::KeyImage image;
    ASSERT_TRUE(tarnik::LoadKeyImageFile(Data(files[n]), image));
    const tarnik::KeySummary s = tarnik::SummarizeKey(image, {"КС-45717 N 3", ","});
    EXPECT_EQ(j["file"], Data(files[n]));
    EXPECT_EQ(j["sha256"], s.fingerprint_hex);
    EXPECT_EQ(j["crane"], "КС-45717 N 3");
    // The library treats 5 and 5.0 as equal, so the comparison below would not notice an id
    // written as a floating-point number.
    EXPECT_TRUE(j["id"].is_number_unsigned());
    EXPECT_EQ(j["id"], s.id);
    EXPECT_EQ(j["read_date"], s.read_date);
    EXPECT_EQ(j["block_count"], s.block_count);
    EXPECT_EQ(j["load_events"], s.load_events);
    for (std::size_t k = 0; k < tarnik::kLoadBandCount; ++k) {
      // Bands are matched by position: the k-th key of the object belongs to s.bands[k], so
      // "below5" goes with s.bands[0]. This relies on the key order checked above.
      EXPECT_EQ(j["bands"][KeysOf(j["bands"])[k]], s.bands[k]);
    }
    EXPECT_EQ(j["overloads"], s.overloads);
    // Stops the test before the peak is dereferenced; it also requires each sample to hold load
    // data.
    ASSERT_TRUE(s.peak.has_value());
    EXPECT_EQ(j["max_percent"], s.peak->percent);
    EXPECT_EQ(j["max_block"], s.peak->block_number);
    EXPECT_EQ(j["max_date"], s.peak->date);
    EXPECT_EQ(j["max_time"], s.peak->time);
    EXPECT_EQ(j["sensor_faults"], s.sensor_faults);
    EXPECT_EQ(j["control_events"], s.control_events);
    EXPECT_EQ(j["blocking_events"], s.blocking_events);
  }
}

// Without load data the peak fields are null, not 0 or "".
TEST_F(SummaryCli, NoLoadDataGivesNullPeak) {
  tarnik::KeyImageBuilder b;
  // Offset 102 holds the stored number of blocks and offset 8 the identification number, which
  // comes back as 42 below.
  b.Valid().U16(8, 42).U16(102, 2);
  // Neither block has 0x40 in its last byte, unlike the load blocks in the tests below. The last
  // bytes 0x01 and 0x0A have three bits set between them, and the two blocks give three counts of
  // 1: sensor faults, control events and blocking events.
  b.Block(0, {1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0x01});
  b.Block(1, {1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0x0A});
  ASSERT_TRUE(tarnik::SaveKeyImageFile(Temp("quiet.512"), b.Build()));
  const Result r = Summary({"--json", Temp("quiet.512")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Const on purpose to keep: on a non-const object, [] inserts null for a key that is absent, and
  // the null checks below would then pass without the key.
  const json j = json::parse(r.out);
  EXPECT_EQ(j["load_events"], 0);
  EXPECT_EQ(j["overloads"], 0);
  for (const char* key : {"max_percent", "max_block", "max_date", "max_time"}) {
    EXPECT_TRUE(j[key].is_null()) << key;
  }
  EXPECT_EQ(j["sensor_faults"], 1);
  EXPECT_EQ(j["control_events"], 1);
  EXPECT_EQ(j["blocking_events"], 1);
  EXPECT_EQ(j["id"], 42);
}

// A block with load data on a rated capacity of 0 ("---" in Report N2)
// counts as a load event, in no band, and gives no peak.
TEST_F(SummaryCli, RatedCapacityZeroIsALoadEventWithoutPercentage) {
  tarnik::KeyImageBuilder b;
  b.Valid().U16(102, 1).U16(22, 0);
  b.Block(0, {1, 2, 3, 4, 5, 0, 0, 0, 0xF4, 0x01, 0, 0, 0x40});
  ASSERT_TRUE(tarnik::SaveKeyImageFile(Temp("zero.512"), b.Build()));
  const Result r = Summary({"--json", Temp("zero.512")});
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["load_events"], 1);
  // Iterating over a JSON object yields its values, so this requires 0 in each band whatever its
  // name.
  for (const auto& band : j["bands"]) EXPECT_EQ(band, 0);
  EXPECT_EQ(j["overloads"], 0);
  EXPECT_TRUE(j["max_percent"].is_null());
  const Result text = Summary({Temp("zero.512")});
  // The readable form names such blocks in a line of their own, so the load event is not lost
  // between the bands.
  EXPECT_NE(text.out.find("no percentage (rated capacity 0): 1"), std::string::npos) << text.out;
}

// The JSON figures add up as the text's do: every block with load data is in
// a band or among those without a percentage (rated capacity 0), and the
// blocks the figures cover stand beside the stored count.
TEST_F(SummaryCli, JsonFiguresReconcileWithTheBlockCount) {
  tarnik::KeyImageBuilder zero;
  // Offset 22 is the rated capacity of the first entry, 0 here, and offset 44 that of the second,
  // 500. The blocks below differ only in the byte before the last, 0 or 1, which selects between
  // them.
  zero.Valid().U16(102, 2).U16(22, 0).U16(44, 500);
  zero.Block(0, {1, 2, 3, 4, 5, 0, 0, 0, 0xF4, 0x01, 0, 0, 0x40});  // on capacity 1: no percentage
  zero.Block(1, {1, 2, 3, 4, 5, 0, 0, 0, 0xF4, 0x01, 0, 1, 0x40});  // on capacity 2
  ASSERT_TRUE(tarnik::SaveKeyImageFile(Temp("zero.512"), zero.Build()));
  tarnik::KeyImageBuilder beyond;
  // Only the count is set, no block is written: the stored 65535 must be reported unchanged, while
  // the listed blocks stop at 5030.
  beyond.Valid().U16(102, 65535);
  ASSERT_TRUE(tarnik::SaveKeyImageFile(Temp("beyond.512"), beyond.Build()));
  const struct {
    std::string file;
    unsigned block_count;
    unsigned listed_blocks;
    unsigned no_percent;
  } cases[] = {
      {Temp("zero.512"), 2, 2, 1},
      {Temp("beyond.512"), 65535, 5030, 0},
      {Data("sample_full.512"), 5030, 5030, 0},
  };
  for (const auto& c : cases) {
    const Result r = Summary({"--json", c.file});
    ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["block_count"], c.block_count) << c.file;
    EXPECT_EQ(j["listed_blocks"], c.listed_blocks) << c.file;
    EXPECT_EQ(j["no_percent"], c.no_percent) << c.file;
    unsigned in_bands = 0;
    for (const auto& band : j["bands"]) in_bands += band.get<unsigned>();
    // For zero.512 this is 1 block in a band plus 1 without a percentage, equal to 2 load events.
    EXPECT_EQ(in_bands + j["no_percent"].get<unsigned>(), j["load_events"].get<unsigned>())
        << c.file;
  }
}

// A rejected or unreadable file prints the decoding's message for it, the
// status is 1, and the other images are still summarised in their order.
TEST_F(SummaryCli, RejectedImagesAreNamedAndTheOthersSummarised) {
  // Bytes 1 and 2 are right and only byte 3 is off, 0x0A (10) where format 11 needs 0x0B, so the
  // rejection rests on the version alone.
  const tarnik::KeyImage bad =
      tarnik::KeyImageBuilder().U8(1, 0xAA).U8(2, 0x55).U8(3, 0x0A).Build();
  ASSERT_TRUE(tarnik::SaveKeyImageFile(Temp("bad.512"), bad));
  const std::string missing = Temp("missing.512");
  for (const bool as_json : {true, false}) {
    // The two failing files stand between the good ones, so the second sample appears only if the
    // run goes on after both failures.
    std::vector<std::string> args = {Data("sample_small.512"), Temp("bad.512"), missing,
                                     Data("sample_medium.512")};
    if (as_json) args.insert(args.begin(), "--json");
    const Result r = Summary(args);
    EXPECT_EQ(r.status, 1);
    const auto errors = SplitLines(r.err);
    ASSERT_EQ(errors.size(), 2U) << r.err;
    EXPECT_EQ(errors[0], "tarnik-key summary: " + Temp("bad.512") +
                             ": Файл не верный ! (not a key image of format 11: bytes 1..3 are "
                             "AA 55 0A, not AA 55 0B)");
    // rfind with position 0 tests for a prefix; whatever follows "cannot open" is left open.
    EXPECT_EQ(errors[1].rfind("tarnik-key summary: " + missing + ": cannot open", 0), 0U);
    if (as_json) {
      const auto lines = SplitLines(r.out);
      ASSERT_EQ(lines.size(), 2U);
      EXPECT_EQ(json::parse(lines[0])["file"], Data("sample_small.512"));
      EXPECT_EQ(json::parse(lines[1])["file"], Data("sample_medium.512"));
    } else {
      std::vector<std::string> heads;
      for (const auto& line : SplitLines(r.out)) {
        // Only the heading of each image's block begins with "== ", so collecting these lines
        // gives the images in the order printed.
        if (line.rfind("== ", 0) == 0) heads.push_back(line);
      }
      EXPECT_EQ(heads, (std::vector<std::string>{"== " + Data("sample_small.512"),
                                                 "== " + Data("sample_medium.512")}));
    }
  }
}

// The readable form: one block per image with the figures as the reports show them.
TEST_F(SummaryCli, ReadableBlock) {
  const Result r = Summary({"--crane", "Кран 5", "--separator", ",", Data("sample_small.512")});
  ASSERT_EQ(r.status, 0) << r.err;
  tarnik::KeyImage image;
  ASSERT_TRUE(tarnik::LoadKeyImageFile(Data("sample_small.512"), image));
  // Crane and separator must match the options of the run above, otherwise texts such as kp_text
  // could differ.
  const tarnik::KeySummary s = tarnik::SummarizeKey(image, {"Кран 5", ","});
  const auto lines = SplitLines(r.out);
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[0], "== " + Data("sample_small.512"));
  EXPECT_EQ(lines[1], "crane                   Кран 5");
  // The label is padded to 24 columns, here 21 characters and 3 spaces. The closing line break
  // pins the whole value: 12 would not match a printed 123.
  EXPECT_NE(r.out.find("identification number   " + s.id_text + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("Kp " + s.kp_text + "  "), std::string::npos);
  EXPECT_NE(r.out.find("highest percentage      " + std::to_string(s.peak->percent) +
                       " % in block " + std::to_string(s.peak->block_number) + ", " + s.peak->date +
                       " " + s.peak->time + "\n"),
            std::string::npos);
}

// After "--" a file named --json is a file, not the option.
TEST_F(SummaryCli, DoubleDashEndsTheOptions) {
  const std::string json_named = Temp("--json");
  std::filesystem::copy_file(Data("sample_small.512"), json_named);
  const Result r = Summary({"--", json_named});
  ASSERT_EQ(r.status, 0) << r.err;
  // at() throws on empty output, which fails the test instead of reading past the end.
  EXPECT_EQ(SplitLines(r.out).at(0), "== " + json_named);
}

TEST_F(SummaryCli, BadUsageExitsWithTwo) {
  // In turn: no arguments, an option but no file, an unknown option beside a good file, and an
  // option without its value.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--json"}, {"--frobnicate", Data("sample_small.512")}, {"--crane"}}) {
    const Result r = Summary(args);
    // The first case has no args[0], so the label falls back to an empty text.
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("tarnik-key summary: ", 0), 0U) << r.err;
  }
  // Asking for help is no error: status 0, with the usage text on standard output rather than
  // stderr.
  const Result help = Summary({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: tarnik-key summary"), std::string::npos);
}

}  // namespace
