// The key reading through the simulator on each serial driver profile (the
// real POSIX device over the simulator's pseudo-terminal, answering the modem
// and counter ioctls as a 16550 UART, cp210x, pl2303, cdc-acm or a
// pseudo-terminal does), and the edges of the 1.1 s time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "reading/key_reading.h"
#include "tests/reading/recording_host.h"
#include "tests/reading/sim_process.h"
#include "tests/serial/driver_profiles.h"

namespace reading_test {
namespace {

using tarnik::KeyImage;
using tarnik::ReadingOutcome;

class DriverReading : public ::testing::TestWithParam<const DriverProfile*> {
 protected:
  void TearDown() override {
    EXPECT_EQ(sim_.Stop(), 0) << "the simulator did not end cleanly";
    unsetenv("TARNIK_COM1");
  }
  TempFolder dir_{"tarnik-driver-reading"};
  SimProcess sim_;
};

// Regression: on a driver whose TIOCGICOUNT works but whose receive counter
// stays 0 (cp210x, cdc-acm) no received byte was ever reported, and the
// reading ended with "Нет связи с УСИ !".
TEST_P(DriverReading, AWholeKeyIsReadOnEveryDriver) {
  const KeyImage image = PatternImage(5030);
  ASSERT_TRUE(sim_.Start(dir_, image, {"--fast"}));
  setenv("TARNIK_COM1", sim_.Terminal().c_str(), 1);
  ProfiledLine line(*GetParam());
  RecordingHost host(line.Factory());

  ASSERT_EQ(host.Read(1), ReadingOutcome::kSucceeded) << GetParam()->name;
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_EQ(sim_.CountLog("request presence"), 1);
  EXPECT_EQ(sim_.CountLog("request first-page"), 1);
  EXPECT_EQ(sim_.CountLog("request next-page"), 511);
  EXPECT_EQ(host.Image().AllBytes(), image.AllBytes());
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverReading,
                         ::testing::Values(&kDriverProfiles[0], &kDriverProfiles[1],
                                           &kDriverProfiles[2], &kDriverProfiles[3],
                                           &kDriverProfiles[4]),
                         [](const ::testing::TestParamInfo<const DriverProfile*>& info) {
                           return std::string(info.param->name);
                         });

// A reply complete 1.05 s after its request is taken; one still incomplete
// at 1.1 s times out (the wait step ends on the eleventh 100 ms tick). Before
// the read worker woke on the data, a reply was reported only after the
// status worker's 50 ms pause, which made the first edge a race.
struct EdgeCase {
  const char* name;
  std::vector<std::string> sim_options;
  ReadingOutcome outcome;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class TimeOutEdges : public ::testing::TestWithParam<EdgeCase> {
 protected:
  void TearDown() override {
    EXPECT_EQ(sim_.Stop(), 0);
    unsetenv("TARNIK_COM1");
  }
  TempFolder dir_{"tarnik-timeout-edges"};
  SimProcess sim_;
};

TEST_P(TimeOutEdges, TheReplyCountsByWhenItIsComplete) {
  const EdgeCase& c = GetParam();
  ASSERT_TRUE(sim_.Start(dir_, PatternImage(0), c.sim_options));
  setenv("TARNIK_COM1", sim_.Terminal().c_str(), 1);
  RecordingHost host;
  EXPECT_EQ(host.Read(1), c.outcome) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, TimeOutEdges,
    ::testing::Values(
        // Every reply (presence, page 0, page 1) 1.05 s after its request.
        EdgeCase{
            "RepliesAfter1050ms", {"--fast", "--reply-delay", "1050"}, ReadingOutcome::kSucceeded},
        // The presence reply 1.15 s after the query.
        EdgeCase{"PresenceReplyAfter1150ms",
                 {"--fast", "--reply-delay", "1150"},
                 ReadingOutcome::kNoReply},
        // Page 0 begins at once and is complete 1.05 s, or 1.15 s, later.
        EdgeCase{"PageCompleteAfter1050ms",
                 {"--fast", "--split", "1,127", "--split-pause", "1050"},
                 ReadingOutcome::kSucceeded},
        EdgeCase{"PageIncompleteAt1100ms",
                 {"--fast", "--split", "1,127", "--split-pause", "1150"},
                 ReadingOutcome::kPageZeroTimedOut}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// The time-out of a wait step is eleven ticks of 100 ms after the request:
// a reader that stays silent is given up on 1.1 s after the presence query
// (the opening before it takes a few milliseconds), never earlier, as in the
// window.
TEST(TimeOut, ASilentReaderIsGivenUpOnAfterOnePointOneSeconds) {
  TempFolder dir("tarnik-silent-reader");
  SimProcess sim;
  ASSERT_TRUE(sim.Start(dir, PatternImage(0), {"--fast", "--silent"}));
  setenv("TARNIK_COM1", sim.Terminal().c_str(), 1);
  RecordingHost host;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(host.Read(1), ReadingOutcome::kNoReply);
  ASSERT_EQ(host.MessageTimes().size(), 1u);
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(host.MessageTimes()[0] - start);
  EXPECT_GE(waited.count(), 1100 - 25);
  EXPECT_LE(waited.count(), 1100 + 25);
  EXPECT_EQ(sim.Stop(), 0);
  unsetenv("TARNIK_COM1");
}

}  // namespace
}  // namespace reading_test
