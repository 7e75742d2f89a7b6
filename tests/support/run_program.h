/*
 * RunProgram: the test programs' way to run a built command-line program to
 * its end and keep what it printed.  Standard output and standard error go to
 * two files in a folder the caller owns ("stdout" and "stderr"); they are read
 * back into the result and removed.
 *
 * Call from the test's own thread; while_running, when given, runs on that
 * thread right after the start, with the child's process id, before the wait.
 *
 * A program that has not ended within its limit (kProgramTimeLimit unless
 * told otherwise) is killed (SIGKILL, status 137, timed_out set) and the
 * running GoogleTest test fails with a line that names the test and the
 * program, so that a hung program costs a test its limit, never a CI run.
 */
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "file_text.h"

extern char** environ;

namespace tarnik::test_support {

struct ProgramRun {
  int status =
      -1;  // exit status; 128 + the signal when a signal ended it; -1 when it did not start
  std::string out;
  std::string err;
  bool timed_out = false;  // killed when its time ran out
};

// Longer than any program a test runs takes even under a sanitizer on a
// slow machine, shorter than the test's own CTest time-out.
inline constexpr std::chrono::seconds kProgramTimeLimit{100};

// Waits for pid until limit; true with its wait status when it ended.
inline bool WaitWithin(pid_t pid, std::chrono::steady_clock::duration limit, int& wstatus) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t got = waitpid(pid, &wstatus, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

// "Suite.Name" of the running GoogleTest test, or "(no test)".
inline std::string RunningTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info == nullptr ? std::string("(no test)")
                         : std::string(info->test_suite_name()) + "." + info->name();
}

// Runs program with args after it (argv[0] is program) in the environment envp
// (this process's environment by default).
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& capture_folder, char* const* envp = environ,
                             const std::function<void(pid_t)>& while_running = {},
                             std::chrono::steady_clock::duration limit = kProgramTimeLimit) {
  const std::string out_path = capture_folder + "/stdout";
  const std::string err_path = capture_folder + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ProgramRun run;
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp) == 0) {
    const auto started = std::chrono::steady_clock::now();
    if (while_running) while_running(pid);
    int wstatus = 0;
    if (!WaitWithin(pid, limit - (std::chrono::steady_clock::now() - started), wstatus)) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      run.timed_out = true;
      ADD_FAILURE() << RunningTestName() << ": " << program << " ran out of its "
                    << std::chrono::duration_cast<std::chrono::seconds>(limit).count()
                    << " s and was killed";
    }
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadWholeFile(out_path);
  run.err = ReadWholeFile(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return run;
}

}  // namespace tarnik::test_support
