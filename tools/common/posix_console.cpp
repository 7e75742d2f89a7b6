// The console side of the tools on POSIX systems: argv is UTF-8 already,
// streams are bytes, interrupts are signals.
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iterator>

#include "tools/common/console.h"

namespace tarnik::cli {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void PrepareStandardStreams() {}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

// Gives 0 when fd is no terminal or the terminal reports no width, so callers must treat 0 as
// unknown.
std::size_t TerminalWidth(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 0;
}

struct InterruptHandling::Saved {
  // Runs parallel to kInterrupts: previous[k] belongs to kInterrupts[k].
  struct sigaction previous[std::size(kInterrupts)];
};

InterruptHandling::InterruptHandling(Handler handler) : saved_(new Saved{}) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Blocks all three while the handler runs, so that none of them can interrupt it.
  for (const int signal_number : kInterrupts) sigaddset(&action.sa_mask, signal_number);
  for (std::size_t k = 0; k < std::size(kInterrupts); ++k) {
    // Only queries the old action; installing first would briefly replace an ignored signal's
    // setting.
    sigaction(kInterrupts[k], nullptr, &saved_->previous[k]);
    // A signal ignored by whoever started the program (nohup's SIGHUP, a
    // background job's SIGINT) stays ignored.
    if (saved_->previous[k].sa_handler != SIG_IGN) sigaction(kInterrupts[k], &action, nullptr);
  }
}

// Restores what the constructor found, so nested objects must end in reverse order.
InterruptHandling::~InterruptHandling() {
  for (std::size_t k = 0; k < std::size(kInterrupts); ++k) {
    sigaction(kInterrupts[k], &saved_->previous[k], nullptr);
  }
  delete saved_;
}

void EndAsInterrupted(int signal_number) {
  // With the default action back, raise ends the process by the signal itself, which the parent
  // can see. _Exit is reached only if raise returns, as when the signal is blocked; SIGINT then
  // gives 128 + 2 = 130.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);
}

struct BrokenPipeIgnored::Saved {
  struct sigaction previous;
};

BrokenPipeIgnored::BrokenPipeIgnored() : saved_(new Saved{}) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // The setting holds for the whole process; a write to a closed pipe then fails with EPIPE.
  sigaction(SIGPIPE, &ignore, &saved_->previous);
}

BrokenPipeIgnored::~BrokenPipeIgnored() {
  sigaction(SIGPIPE, &saved_->previous, nullptr);
  delete saved_;
}

void SetEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace tarnik::cli
