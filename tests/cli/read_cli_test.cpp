// tarnik-key read against the simulator: the image file, the exit status of
// each failure, no file written after a failure, and --decode.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/reading/sim_process.h"
#include "tests/support/file_text.h"
#include "tests/support/run_program.h"

namespace reading_test {
namespace {

using ToolRun = tarnik::test_support::ProgramRun;
using tarnik::test_support::ReadWholeFile;

// Runs the built tool as a separate process against a simulated reader unit and checks what a
// caller can see: the exit status, the messages on stderr, the image file and the requests in the
// simulator's log. A test that needs a reader starts the simulator first, because the terminal
// name given to --device comes from it. The statuses tell the outcomes apart: 1 for a saved image
// that does not decode, 2 for bad usage, 3 to 8 for a reading that failed, 9 for an interrupt.
// File checks follow the end of the run.
bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Runs the tool to its end; while_running, when given, runs after the start.
ToolRun RunTool(const TempFolder& dir, const std::vector<std::string>& args,
                const std::function<void(pid_t)>& while_running = {}) {
  return tarnik::test_support::RunProgram(TARNIK_KEY, args, dir.Path(), environ, while_running);
}

class CliRead : public ::testing::Test {
 protected:
  TempFolder dir_{"tarnik-reading"};
  // Declared after dir_, so it is destroyed first, while the folder it was started with still
  // exists.
  SimProcess sim_;
};

TEST_F(CliRead, WritesTheImageAndDecodesIt) {
  const tarnik::KeyImage image = PatternImage(0);
  ASSERT_TRUE(sim_.Start(dir_, image, {"--fast"}));
  const std::string output = dir_.File("read.512");

  const ToolRun run =
      RunTool(dir_, {"read", "--device", sim_.Terminal(), "-o", output, "--decode"});

  EXPECT_EQ(run.status, 0) << run.err;
  const std::string bytes = ReadWholeFile(output);
  // Asserted before the loops, which index up to byte 65535; a short file ends the test here.
  ASSERT_EQ(bytes.size(), 65536u);
  // The cast matters where char is signed: there a stored 0xFF would compare as -1, not as 255.
  for (std::size_t i = 0; i < 256; ++i)
    ASSERT_EQ(static_cast<std::uint8_t>(bytes[i]), image.ReadU8(i)) << i;
  for (std::size_t i = 256; i < bytes.size(); ++i)
    ASSERT_EQ(static_cast<std::uint8_t>(bytes[i]), 0xFF) << i;
  // Report N1 (36 lines), the separator, no event rows.
  std::istringstream lines(run.out);
  std::vector<std::string> out_lines;
  for (std::string line; std::getline(lines, line);) out_lines.push_back(line);
  // 36 report lines at indexes 0 to 35 and the separator at 36 make 37.
  ASSERT_EQ(out_lines.size(), 37u) << run.out;
  EXPECT_EQ(out_lines[36], "--");
}

// One row of the failure table. The status is more than the expected result: the test also derives
// the output file and the device from it, so a new row's number decides its setup too.
struct StatusCase {
  const char* name;
  std::vector<std::string> sim_options;
  int status;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for a parameter,
// where it would otherwise dump the struct's bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

// CliRead is already a ::testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CliReadFailures : public CliRead, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(CliReadFailures, ExitWithTheirStatusAndLeaveTheOutputAlone) {
  const StatusCase& c = GetParam();
  ASSERT_TRUE(sim_.Start(dir_, PatternImage(5030), c.sim_options));
  // An existing file is kept, a new one is not created.
  const std::string kept = dir_.File("kept.512");
  { std::ofstream(kept) << "old"; }
  // Even statuses (4, 6, 8) aim at the existing file, odd ones (3, 5, 7) at a new name, so both
  // halves of the rule are covered without a further column in the table.
  const std::string output = c.status % 2 == 0 ? kept : dir_.File("new.512");
  // Only the row with status 3 gets a path where no port exists; the simulator runs in that row
  // too but is not addressed.
  const std::string device = c.status == 3 ? dir_.File("no-such-port") : sim_.Terminal();

  const ToolRun run = RunTool(dir_, {"read", "--device", device, "-o", output});

  EXPECT_EQ(run.status, c.status) << run.err;
  // Statuses 6 and 8 share one message, so the text alone would not tell them apart; the status
  // check above does.
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(ReadWholeFile(kept), "old");
  EXPECT_FALSE(Exists(dir_.File("new.512")));
}

// PageZero and LaterPage differ only in how many pages arrive before the silence, 0 or 4, and that
// alone moves the status from 6 to 8. The names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CliReadFailures,
    ::testing::Values(
        StatusCase{"PortMissing", {"--fast"}, 3, "Не могу открыть выбранный порт !"},
        StatusCase{"Silent", {"--fast", "--silent"}, 4, "Нет связи с УСИ !"},
        StatusCase{"NoKey", {"--fast", "--no-key"}, 5, "Ключ не вставлен в УСИ !"},
        StatusCase{"PageZero", {"--fast", "--silent-after-pages", "0"}, 6, "Ошибка связи с УСИ !"},
        StatusCase{"BadSignature", {"--fast", "--bad-signature"}, 7, "Ключ не идентифицирован !"},
        StatusCase{
            "LaterPage", {"--fast", "--silent-after-pages", "4"}, 8, "Ошибка связи с УСИ !"}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(CliRead, CtrlCDuringThePagesAbortsAfterThePageBeingRead) {
  ASSERT_TRUE(sim_.Start(dir_, PatternImage(5030), {"--fast", "--reply-delay", "20"}));
  const std::string output = dir_.File("aborted.512");

  const ToolRun run =
      RunTool(dir_, {"read", "--device", sim_.Terminal(), "-o", output}, [this](pid_t pid) {
        // The wait ends at the third logged page request, which puts the signal in the middle of
        // the pages. After 20 seconds it ends anyway and the signal is still sent, so a stuck
        // reading does not keep this loop going.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sim_.CountLog("request next-page") < 3 &&
               std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGINT);
      });

  EXPECT_EQ(run.status, 9) << run.err;
  EXPECT_NE(run.err.find("Внимание! Считывание прервано !"), std::string::npos) << run.err;
  EXPECT_FALSE(Exists(output));
  // An upper bound, not an exact count: how many pages pass before the signal takes effect depends
  // on timing.
  EXPECT_LT(sim_.CountLog("request next-page"), 100);
}

TEST_F(CliRead, AnImageThatDecodeRejectsIsSavedWithStatusOne) {
  const tarnik::KeyImage image = PatternImage(12, 0x0C);  // wrong version byte
  ASSERT_TRUE(sim_.Start(dir_, image, {"--fast"}));
  const std::string output = dir_.File("rejected.512");

  const ToolRun run =
      RunTool(dir_, {"read", "--device", sim_.Terminal(), "-o", output, "--decode"});

  EXPECT_EQ(run.status, 1) << run.err;
  const std::string bytes = ReadWholeFile(output);
  ASSERT_EQ(bytes.size(), 65536u);
  // The file keeps the byte the decoding objects to, so the image is saved as it was read.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[3]), 0x0C);
}

// An image file that cannot be created is found before the reading (bad
// usage, no request sent); status 10 is left for a save that fails after it.
TEST_F(CliRead, AnImageFileThatCannotBeCreatedIsBadUsage) {
  ASSERT_TRUE(sim_.Start(dir_, PatternImage(0), {"--fast"}));
  const std::string output = dir_.File("no-such-folder/key.512");

  const ToolRun run = RunTool(dir_, {"read", "--device", sim_.Terminal(), "-o", output});

  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("cannot create"), std::string::npos) << run.err;
  EXPECT_FALSE(Exists(output));
  EXPECT_EQ(sim_.CountLog("request"), 0);
}

// A bad report option is bad usage, found before the key is read: no request
// goes to the reader unit and no file is written.
TEST_F(CliRead, BadReportOptionsAreRefusedBeforeTheReading) {
  ASSERT_TRUE(sim_.Start(dir_, PatternImage(0), {"--fast"}));
  const std::string output = dir_.File("never.512");
  for (const std::vector<std::string>& options : {
           // The loop deduces its element type from this first list, so it is spelled out; the
           // bare braces after it convert to the same type. Values are tried both as a separate
           // word and joined with "=".
           std::vector<std::string>{"--report", "3"},
           {"--report=n3"},
           {"--date", "2024-13-40"},
           {"--date=yesterday"},
       }) {
    // The command is complete without the extra options, so status 2 can only come from them.
    std::vector<std::string> args = {"read", "--device", sim_.Terminal(), "-o", output, "--decode"};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun run = RunTool(dir_, args);
    EXPECT_EQ(run.status, 2) << options[0] << "\n" << run.err;
    EXPECT_FALSE(Exists(output)) << options[0];
  }
  // One simulator serves all four runs, so this single count covers them together.
  EXPECT_EQ(sim_.CountLog("request"), 0);
}

// No simulator is started, as the arguments alone must decide. /dev/null exists, so that row is
// refused for naming both a port and a device, not for a missing one, which would be status 3.
TEST_F(CliRead, BadUsageIsStatusTwo) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"read"},
        {"read", "-o", "x.512"},
        {"read", "--port", "1"},
        {"read", "--port", "1", "--device", "/dev/null", "-o", "x.512"},
        {"read", "--port", "zero", "-o", "x"}}) {
    EXPECT_EQ(RunTool(dir_, args).status, 2) << args.size();
  }
  EXPECT_EQ(RunTool(dir_, {"read", "--help"}).status, 0);
}

}  // namespace
}  // namespace reading_test
