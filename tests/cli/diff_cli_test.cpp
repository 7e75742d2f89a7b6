// Runs the built `tarnik-key diff` on pairs of readings made from the full
// sample key and compares what it prints with the library's comparison of the
// same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "decoder/key_image.h"
#include "decoder/key_image_file.h"
#include "decoder/reading_comparison.h"
#include "tests/support/file_text.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::ordered_json;
using tarnik::KeyImage;
using Result = tarnik::test_support::ProgramRun;

// Loads the file anew on every call, so callers can change their copy freely. EXPECT is used
// because ASSERT cannot stand in a function that returns a value, so after a failed load the test
// is marked as failed but goes on.
KeyImage Sample() {
  KeyImage image;
  EXPECT_TRUE(tarnik::LoadKeyImageFile(std::string(TARNIK_TEST_DATA) + "/sample_full.512", image));
  return image;
}

// The sample with some bytes changed.
KeyImage Patched(const std::function<void(KeyImage::Bytes&)>& change) {
  // The change is made on a copy of the bytes and put into a fresh image, so each patched reading
  // differs from the sample only where the callback wrote.
  KeyImage::Bytes bytes = Sample().AllBytes();
  change(bytes);
  KeyImage image;
  image.ReplaceAll(bytes);
  return image;
}

// Stores the low byte first: 3000 is 0x0BB8, so B8 goes to offset and 0B to the byte after it. The
// value must fit in 16 bits, since higher bits are cut off.
void SetU16(KeyImage::Bytes& b, std::size_t offset, unsigned value) {
  b[offset] = static_cast<std::uint8_t>(value & 0xFF);
  b[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// An earlier reading of the sample's limiter: fewer blocks and smaller counters.
KeyImage Earlier() {
  // Only the counters are lowered. The bytes of the log stay as they are, so the 3000 blocks still
  // counted equal the first 3000 of the sample, and the sample continues this reading's log.
  return Patched([](KeyImage::Bytes& b) {
    SetU16(b, 102, 3000);  // blocks
    SetU16(b, 110, 2000);  // cycles Q1
    SetU16(b, 118, 150);   // cycles Q5
    SetU16(b, 120, 40);    // load hours Q1
    b[104] = 100;          // motor hours
  });
}

// The order matters as well as the names, because the test compares this list with the keys as
// printed. A new key in the output needs its place here.
const std::vector<std::string> kKeys = {"older_sha256",
                                        "newer_sha256",
                                        "id",
                                        "cycles",
                                        "cycles_total",
                                        "load_minutes",
                                        "load_minutes_total",
                                        "motor_minutes",
                                        "blocks",
                                        "decreased",
                                        "log",
                                        "new_blocks",
                                        "new_overloads",
                                        "new_sensor_faults",
                                        "new_control_events",
                                        "new_blocking_events",
                                        "interval_kp",
                                        "interval_km"};

// ordered_json keeps the keys in the order of the parsed text. The plain json type would sort them
// and hide a change of order.
std::vector<std::string> KeysOf(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Fixture for the diff tests. It saves images into its own temporary folder and runs the diff
// command on the paths that Save returns.
class DiffCli : public ::testing::Test {
 protected:
  // Returns the path so that a call can stand directly in an argument list. Using a name again
  // replaces the earlier file, which the loop over the pairs relies on.
  std::string Save(const std::string& name, const KeyImage& image) const {
    std::string path = (dir_ / name).string();
    EXPECT_TRUE(tarnik::SaveKeyImageFile(path, image));
    return path;
  }
  Result Diff(std::vector<std::string> args) const {
    args.insert(args.begin(), "diff");
    return tarnik::test_support::RunProgram(TARNIK_KEY, args, dir_.string());
  }

  // Declared before dir_, which is initialised from it.
  tarnik::test_support::TempFolder folder_{"tarnik-diff-test"};
  std::filesystem::path dir_ = folder_.Path();
};

// One pair of readings with what the tool must say of it: log is the expected value of the "log"
// key, and decreased lists the counters that went down, in the order they are printed.
struct PairCase {
  const char* name;
  KeyImage older;
  KeyImage newer;
  const char* log;
  std::vector<std::string> decreased;
};

// Exactly the keys in their order, and every figure the library's.
TEST_F(DiffCli, JsonCarriesTheLibrarysComparison) {
  const KeyImage sample = Sample();
  // In the third pair the newer reading has fewer blocks than the older, so the log counts as
  // rewritten and all five lowered counters are listed. In the last pair the log is untouched and
  // cycles Q2 rises from 2426 to 3000, so the motor hours are the only decrease.
  const PairCase cases[] = {
      {"a later reading: counters grow, the log continues", Earlier(), sample, "continues", {}},
      {"the same reading twice", sample, sample, "continues", {}},
      {"the later reading given first: the log rewritten",
       sample,
       Earlier(),
       "rewritten",
       {"cycles_q1", "cycles_q5", "load_q1", "motor_hours", "blocks"}},
      {"motor hours rolled over",
       sample,
       Patched([](KeyImage::Bytes& b) {
         b[104] = 3;
         SetU16(b, 112, 3000);
       }),
       "continues",
       {"motor_hours"}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string older = Save("older.512", c.older);
    const std::string newer = Save("newer.512", c.newer);
    const Result r = Diff({"--json", older, newer});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto lines = tarnik::test_support::SplitLines(r.out);
    // The whole JSON object must stand on a single line.
    ASSERT_EQ(lines.size(), 1U);
    const ordered_json j = ordered_json::parse(lines[0]);
    EXPECT_EQ(KeysOf(j), kKeys);

    // The library compares the images in memory while the tool reads the saved files, so equal
    // results also cover saving and loading.
    const tarnik::ReadingComparison expected = tarnik::CompareReadings(c.older, c.newer);
    EXPECT_EQ(j["older_sha256"], expected.older_sha256);
    EXPECT_EQ(j["newer_sha256"], expected.newer_sha256);
    EXPECT_EQ(j["id"], expected.newer_id);
    // The sizes are asserted before the loop, because indexing a constant JSON array past its end
    // is undefined.
    ASSERT_EQ(j["cycles"].size(), 5U);
    ASSERT_EQ(j["load_minutes"].size(), 5U);
    for (std::size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(j["cycles"][k], expected.cycles[k].Change());
      EXPECT_EQ(j["load_minutes"][k], expected.load_minutes[k].Change());
    }
    EXPECT_EQ(j["cycles_total"], expected.cycles_total.Change());
    EXPECT_EQ(j["load_minutes_total"], expected.load_minutes_total.Change());
    EXPECT_EQ(j["motor_minutes"], expected.motor_minutes.Change());
    EXPECT_EQ(j["blocks"], expected.blocks.Change());
    EXPECT_EQ(j["decreased"].get<std::vector<std::string>>(), c.decreased);
    EXPECT_EQ(j["log"], c.log);
    // Empty when the log was rewritten, since there is then no set of new blocks to describe. The
    // five keys are still printed, with null as their value, so the key list above holds for every
    // pair.
    if (expected.new_blocks) {
      EXPECT_EQ(j["new_blocks"], expected.new_blocks->count);
      ASSERT_EQ(j["new_overloads"].size(), expected.new_blocks->overloads.size());
      for (std::size_t n = 0; n < expected.new_blocks->overloads.size(); ++n) {
        const auto& o = expected.new_blocks->overloads[n];
        const ordered_json& item = j["new_overloads"][n];
        // The parentheses keep the commas of the list from being taken as separators of macro
        // arguments.
        EXPECT_EQ(KeysOf(item), (std::vector<std::string>{"block", "date", "time", "percent"}));
        EXPECT_EQ(item["block"], o.block_number);
        EXPECT_EQ(item["date"], o.date);
        EXPECT_EQ(item["time"], o.time);
        EXPECT_EQ(item["percent"], o.percent);
      }
      EXPECT_EQ(j["new_sensor_faults"], expected.new_blocks->sensor_faults);
      EXPECT_EQ(j["new_control_events"], expected.new_blocks->control_events);
      EXPECT_EQ(j["new_blocking_events"], expected.new_blocks->blocking_events);
    } else {
      for (const char* key : {"new_blocks", "new_overloads", "new_sensor_faults",
                              "new_control_events", "new_blocking_events"}) {
        EXPECT_TRUE(j[key].is_null()) << key;
      }
    }
    // Both factors are optional and follow the same rule: a number when the library has one,
    // otherwise null.
    for (const auto& [key, value] : {std::pair{"interval_kp", expected.interval_kp},
                                     std::pair{"interval_km", expected.interval_km}}) {
      if (value) {
        // Read back as a float, the printed number is the library's value.
        EXPECT_EQ(j[key].get<float>(), *value) << key;
      } else {
        EXPECT_TRUE(j[key].is_null()) << key;
      }
    }
  }
}

// The later reading of the sample has new overloads among its 2030 new blocks.
TEST_F(DiffCli, ALaterReadingListsItsNewOverloads) {
  const Result r = Diff({"--json", Save("older.512", Earlier()), Save("newer.512", Sample())});
  ASSERT_EQ(r.status, 0) << r.err;
  const ordered_json j = ordered_json::parse(r.out);
  // The sample's 5030 blocks less the 3000 of the earlier reading.
  EXPECT_EQ(j["new_blocks"], 2030);
  ASSERT_FALSE(j["new_overloads"].empty());
  for (const auto& o : j["new_overloads"]) {
    // Block numbers count from the start of the whole log and not from the first new block, so
    // every new overload lies beyond block 3000.
    EXPECT_GT(o["block"].get<int>(), 3000);
    EXPECT_GT(o["percent"].get<int>(), 100);
  }
  EXPECT_TRUE(j["interval_kp"].is_number());
  EXPECT_TRUE(j["interval_km"].is_number());
}

TEST_F(DiffCli, DifferentIdentificationNumbersAreRefusedUnlessAnyId) {
  const std::string older = Save("older.512", Sample());
  // Offset 8 holds the identification number. The new value has four digits, so the message also
  // shows the padding to five: 04321.
  const std::string other =
      Save("other.512", Patched([](KeyImage::Bytes& b) { SetU16(b, 8, 4321); }));
  const Result refused = Diff({older, other});
  // This refusal has a status of its own, apart from 1 for a bad file and 2 for wrong usage.
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "tarnik-key diff: the readings are of two limiters, identification numbers 17289 "
            "and 04321 (--any-id compares them all the same)\n");

  const Result json = Diff({"--json", "--any-id", older, other});
  ASSERT_EQ(json.status, 0) << json.err;
  // With two different numbers there is no single id to report, so the key stays but its value is
  // null.
  EXPECT_TRUE(ordered_json::parse(json.out)["id"].is_null());
  const Result text = Diff({"--any-id", older, other});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("identification number   17289 -> 04321 (two limiters)\n"),
            std::string::npos)
      << text.out;
}

// The text: one line per counter with both values and the change, a
// decrease flagged with its cause, the log and the interval's factors.
TEST_F(DiffCli, TextFlagsEveryDecreasedCounterWithItsCause) {
  // Both counters pass their upper limit between the readings. The 16-bit cycles go from 65530 to
  // 4, which is 65536 - 65530 + 4 = 10 more if they rolled over once. The motor time goes from
  // 250:30 to 3:10, and with hours rolling over at 256 that is 9 * 60 - 20 = 520 minutes, while
  // the plain difference is 190 - 15030 = -14840.
  const KeyImage older = Patched([](KeyImage::Bytes& b) {
    SetU16(b, 110, 65530);  // cycles Q1, about to roll over
    b[104] = 250;           // motor hours
    b[106] = 30;
  });
  const KeyImage newer = Patched([](KeyImage::Bytes& b) {
    SetU16(b, 110, 4);
    b[104] = 3;
    b[106] = 10;
  });
  const Result r = Diff({"--separator", ",", Save("older.512", older), Save("newer.512", newer)});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each text must equal a whole output line, spaces included. The order of the lines is not
  // checked, and lines missing from this list do not fail the test.
  const std::vector<std::string> expected_lines = {
      ("cycles Q1               65530 -> 4 (-65526)  decreased: rolled over, the log continues "
       "(+10 if once)"),
      "cycles Q2               2426 -> 2426 (0)",
      ("motor hours             250:30 -> 3:10 (-14840 min)  decreased: the hours roll over at "
       "256 h (+520 min if once)"),
      "decreased               cycles_q1, motor_hours",
      "event log               continues: 0 new blocks",
      "new overloads           0",
      "interval Kp             none (a counter went backwards)",
      "interval Km             none (no load time)",
  };
  const auto lines = tarnik::test_support::SplitLines(r.out);
  for (const std::string& line : expected_lines) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.out;
  }

  // The later reading given first: its log begins with the whole earlier log.
  const Result swapped = Diff({Save("a.512", Sample()), Save("b.512", Earlier())});
  ASSERT_EQ(swapped.status, 0) << swapped.err;
  EXPECT_NE(swapped.out.find("blocks                  5030 -> 3000 (-2030)  decreased: the "
                             "readings are in the wrong order\n"),
            std::string::npos)
      << swapped.out;
  EXPECT_NE(swapped.out.find("event log               rewritten: the newer log does not begin "
                             "with the older one's 5030 blocks\n"
                             "                        the older log continues the newer one: the "
                             "readings are in the wrong order\n"),
            std::string::npos)
      << swapped.out;

  // A reset: the newer log begins with another block.
  const KeyImage reset = Patched([](KeyImage::Bytes& b) {
    SetU16(b, 102, 10);
    SetU16(b, 110, 5);
    // Flipping all the bits makes the byte differ whatever the sample holds there. Neither log
    // then begins with the other, which separates a reset from two readings given in the wrong
    // order.
    b[135] ^= 0xFF;  // block 1's first date byte
  });
  const Result r2 = Diff({Save("a.512", Sample()), Save("b.512", reset)});
  ASSERT_EQ(r2.status, 0) << r2.err;
  EXPECT_NE(r2.out.find("cycles Q1               3137 -> 5 (-3132)  decreased: the key was reset "
                        "(its log was rewritten)\n"),
            std::string::npos)
      << r2.out;
  // The hint about the order must not appear here, although the blocks and cycles have decreased
  // just as in the swapped pair.
  EXPECT_EQ(r2.out.find("wrong order"), std::string::npos) << r2.out;
}

TEST_F(DiffCli, StandardInputIsEitherImage) {
  const std::string older = Save("older.512", Earlier());
  const std::string newer = Save("newer.512", Sample());
  const Result direct = Diff({"--json", older, newer});
  ASSERT_EQ(direct.status, 0) << direct.err;
  // The shell sees the program as $0 and the two paths as $1 and $2. It redirects the newer file
  // to standard input, where "-" stands for the second image.
  const Result piped = tarnik::test_support::RunProgram(
      "/bin/sh", {"-c", "exec \"$0\" diff --json \"$1\" - < \"$2\"", TARNIK_KEY, older, newer},
      dir_.string());
  ASSERT_EQ(piped.status, 0) << piped.err;
  // The output includes both SHA-256 values, so equal text also means that the same image bytes
  // were read through the pipe.
  EXPECT_EQ(piped.out, direct.out);
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;  // OLD, BAD and MISSING stand for the files below
  int status;
  const char* message;  // the start of standard error
};

TEST_F(DiffCli, RefusedInputsAndUsage) {
  const std::string good = Save("good.512", Sample());
  // A default-constructed image can be saved but is not accepted as a key image, which makes it
  // the bad file of this test.
  const std::string bad = Save("bad.512", KeyImage());
  const std::string missing = (dir_ / "missing.512").string();
  const FailureCase cases[] = {
      {"one image", {"OLD"}, 2, "tarnik-key diff: two images wanted: OLDER.512 NEWER.512"},
      {"three images", {"OLD", "OLD", "OLD"}, 2, "tarnik-key diff: two images wanted"},
      {"standard input twice", {"-", "-"}, 2, "tarnik-key diff: standard input ('-') can be read"},
      {"an unknown option", {"--nope", "OLD", "OLD"}, 2, "tarnik-key diff: "},
      {"a missing file", {"OLD", "MISSING"}, 1, "tarnik-key diff: "},
      {"not a key image", {"OLD", "BAD"}, 1, "tarnik-key diff: "},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
      // Replaces the three placeholders with real paths. Anything else, such as "-" or "--nope",
      // is passed on as it stands.
      args.push_back(a == "OLD" ? good : a == "BAD" ? bad : a == "MISSING" ? missing : a);
    }
    const Result r = Diff(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.message, 0), 0U) << r.err;
    // A refusal is exactly one line on standard error, without a usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // The refused image is named, with the bytes that made it no key image.
  const Result r = Diff({good, bad});
  EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("AA 55 0B"), std::string::npos) << r.err;
}

}  // namespace
