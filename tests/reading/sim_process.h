// Starts tarnik-usi-sim as a child process on a pseudo-terminal, reads the
// terminal's path from its first line, keeps its log, and stops it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/key_image.h"
#include "decoder/key_image_file.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace reading_test {

using TempFolder = tarnik::test_support::TempFolder;

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess() { Stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Starts the simulator serving image with the extra options; false when it
  // did not print a terminal path.
  bool Start(const TempFolder& dir, const tarnik::KeyImage& image,
             const std::vector<std::string>& options) {
    const std::string image_path = dir.File("key" + std::to_string(++starts_) + ".512");
    if (!tarnik::SaveKeyImageFile(image_path, image)) return false;
    log_path_ = dir.File("sim" + std::to_string(starts_) + ".log");

    std::vector<std::string> args = {TARNIK_USI_SIM, "--image", image_path};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      pid_ = -1;
      return false;
    }
    // The first line is the terminal's path.
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    terminal_ = line;
    return !terminal_.empty();
  }

  const std::string& Terminal() const { return terminal_; }

  // Ends the simulator (SIGTERM) and waits for it; its exit status.
  int Stop() {
    if (pid_ <= 0) return exit_status_;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_status_;
  }

  // The log lines written so far.
  std::vector<std::string> Log() const {
    std::ifstream in(log_path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Log lines that begin with prefix.
  int CountLog(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : Log()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

 private:
  pid_t pid_ = -1;
  int starts_ = 0;
  int exit_status_ = -1;
  std::string terminal_;
  std::string log_path_;
};

// A valid image with block count n whose page p (p >= 1) holds the byte
// value p + 1 in all its bytes (except the header on page 0 and page 1).
inline tarnik::KeyImage PatternImage(unsigned n, std::uint8_t version = 0x0B) {
  tarnik::KeyImageBuilder builder;
  for (std::size_t i = tarnik::KeyImage::kHeaderSize; i < tarnik::KeyImage::kSize; ++i) {
    builder.U8(i, static_cast<std::uint8_t>(i / tarnik::KeyImage::kPageSize + 1));
  }
  builder.Valid()
      .U8(3, version)
      .U16(tarnik::KeyImage::kBlockCountOffset, static_cast<std::uint16_t>(n));
  return builder.Build();
}

}  // namespace reading_test
