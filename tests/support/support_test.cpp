// The shared test helpers: a temporary folder goes away with everything in it
// whatever its path holds, WriteAll delivers every byte through a
// pseudo-terminal whose queue is far smaller than what is sent, and a key built
// from percentages holds them where the decoder reads them.
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "decoder/key_layout.h"
#include "tests/support/percent_blocks.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_all.h"

namespace {

namespace fs = std::filesystem;
using tarnik::test_support::TempFolder;
using tarnik::test_support::WriteAll;

// Sets TMPDIR for the life of the object and puts the old value back.
class TmpdirOverride {
 public:
  explicit TmpdirOverride(const std::string& value) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", value.c_str(), 1);
  }
  ~TmpdirOverride() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(TempFolder, GoesAwayWithItsTreeUnderAnyBaseName) {
  TempFolder outer;
  // Names a shell would split or end a quoted word on.
  for (const std::string base : {"plain", "it's here", "a \"b\" $(c) ;d", "-dash"}) {
    const fs::path tmpdir = fs::path(outer.Path()) / base;
    fs::create_directory(tmpdir);
    TmpdirOverride set(tmpdir.string());
    std::string path;
    {
      TempFolder folder("tarnik-support-test");
      path = folder.Path();
      ASSERT_EQ(fs::path(path).parent_path(), tmpdir) << base;
      ASSERT_TRUE(fs::is_directory(path)) << base;
      fs::create_directories(fs::path(path) / "a" / "b");
      Touch(folder.File("top"));
      Touch(fs::path(path) / "a" / "b" / "deep");
      EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a", "top"})) << base;
    }
    EXPECT_FALSE(fs::exists(path)) << base;
    EXPECT_TRUE(fs::is_empty(tmpdir)) << base;
  }
}

TEST(TempFolder, TwoFoldersAreDistinct) {
  TempFolder a;
  TempFolder b;
  EXPECT_NE(a.Path(), b.Path());
}

TEST(TempFolder, ThrowsWhenTheFolderCannotBeMade) {
  TempFolder outer;
  TmpdirOverride set(outer.File("missing"));
  EXPECT_THROW(TempFolder{}, std::runtime_error);
}

TEST(WriteAll, DeliversMoreThanThePtyQueueHolds) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  char name[128] = {};
  ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  const int slave = ::open(name, O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);

  std::string sent(std::size_t{256} * 1024, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i)
    sent[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    while (received.size() < sent.size()) {
      pollfd p{slave, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return;  // nothing for 10 s: give up
      const ssize_t r = ::read(slave, buffer, sizeof buffer);
      if (r <= 0) return;
      received.append(buffer, static_cast<std::size_t>(r));
    }
  });
  WriteAll(master, sent);
  reader.join();
  ::close(slave);
  ::close(master);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

// Block i's load is percents[i] per cent of record 1's capacity, with the
// load data flag; a negative percentage leaves the block without load data.
TEST(BlocksWithPercentages, HoldsEachPercentageAsALoadOnRecordOne) {
  namespace kl = tarnik::key_layout;
  const std::vector<int> percents = {0, 37, -1, 100, 240};
  const tarnik::KeyImage image = tarnik::test_support::BlocksWithPercentages(percents).Build();
  EXPECT_TRUE(image.SignatureOk());
  EXPECT_EQ(image.BlockCount(), percents.size());
  const std::uint16_t capacity = image.ReadU16le(kl::CapacityOffset(1));
  EXPECT_EQ(capacity, 1000);
  for (std::size_t i = 0; i < percents.size(); ++i) {
    const std::size_t at = kl::BlockOffset(i);
    const bool load_data = (image.ReadU8(at + kl::kBlockFlags) & kl::kFlagLoadData) != 0;
    EXPECT_EQ(load_data, percents[i] >= 0) << i;
    EXPECT_EQ(image.ReadU8(at + kl::kBlockSelector) & kl::kSelectorMask, 0) << i;
    const unsigned load = image.ReadU16le(at + kl::kBlockLoad);
    EXPECT_EQ(load * 100U, percents[i] < 0 ? 0U : static_cast<unsigned>(percents[i]) * capacity)
        << i;
  }
}

}  // namespace

// A program that does not end within its limit is killed, and the test that
// ran it fails with its own name and the program's, instead of waiting for
// ever.
TEST(RunProgram, AProgramThatRunsOutOfTimeIsKilledAndNamed) {
  const tarnik::test_support::TempFolder capture;
  tarnik::test_support::ProgramRun run;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NONFATAL_FAILURE(
      run = tarnik::test_support::RunProgram("/bin/sleep", {"30"}, capture.Path(), environ, {},
                                             std::chrono::milliseconds(300)),
      "RunProgram.AProgramThatRunsOutOfTimeIsKilledAndNamed: /bin/sleep ran out of its");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.status, 128 + SIGKILL);
  const tarnik::test_support::ProgramRun quick =
      tarnik::test_support::RunProgram("/bin/sh", {"-c", "echo done; exit 3"}, capture.Path());
  EXPECT_FALSE(quick.timed_out);
  EXPECT_EQ(quick.status, 3);
  EXPECT_EQ(quick.out, "done\n");
}
