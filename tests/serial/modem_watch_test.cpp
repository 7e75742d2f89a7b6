// The modem-line watcher of the POSIX device on drivers that wait for the
// lines in TIOCMIWAIT: it runs only for an event that something handles, and
// a close ends it whatever the host did with signals: the wake-up signal
// blocked in the process (as a parent's mask is inherited across exec),
// ignored, or handled with SA_RESTART by a handler of the host's, set before
// the port opened or while it waits. Each case that could hang runs in a
// child process with a time limit.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/posix_syscalls.h"
#include "serial_test_support.h"
#include "tests/serial/driver_profiles.h"

namespace {

using namespace serial_test;
using Clock = std::chrono::steady_clock;

constexpr int kPortNumber = 8;
const DriverProfile& kUart = kDriverProfiles[0];

// Runs body in a child process, which fails when a check in it fails or when
// it has not ended within limit (it is then killed). "" when it passed, else
// what went wrong.
std::string RunInChild(const std::function<void()>& body, std::chrono::seconds limit) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    body();
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  const auto give_up_at = Clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return "waitpid failed";
    if (Clock::now() >= give_up_at) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return "hung: killed after " + std::to_string(limit.count()) + " s";
    }
    std::this_thread::sleep_for(10ms);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "a check failed (exit " + std::to_string(WEXITSTATUS(status)) + ")";
}

void NoteHostSignal(int) {}

struct sigaction Disposition(int number) {
  struct sigaction now {};
  ::sigaction(number, nullptr, &now);
  return now;
}

void SetDisposition(int number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(number, &action, nullptr);
}

bool SameDisposition(const struct sigaction& a, const struct sigaction& b) {
  return a.sa_handler == b.sa_handler &&
         (a.sa_flags & (SA_RESTART | SA_SIGINFO)) == (b.sa_flags & (SA_RESTART | SA_SIGINFO));
}

// What the host does to the signals, and when.
enum class When { kBeforeOpening, kWhileWaiting };
struct SignalCase {
  const char* name;
  When when;
  // Does it to the signals; before the opening the watcher's signal is not
  // known yet, so the first choice (SIGRTMIN + 4) or every candidate is hit.
  std::function<void(int watcher_signal)> apply;
  bool every_candidate = false;
};

void BlockEveryRealTimeSignal(int) {
  sigset_t set;
  sigemptyset(&set);
  for (int n = SIGRTMIN; n <= SIGRTMAX; ++n) sigaddset(&set, n);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

const SignalCase kSignalCases[] = {
    {"BlockedInTheProcess", When::kBeforeOpening, BlockEveryRealTimeSignal},
    {"IgnoredBeforeOpening", When::kBeforeOpening,
     [](int) { SetDisposition(SIGRTMIN + 4, SIG_IGN, 0); }},
    {"RestartingHandlerBeforeOpening", When::kBeforeOpening,
     [](int) { SetDisposition(SIGRTMIN + 4, &NoteHostSignal, SA_RESTART); }},
    {"EveryCandidateTaken", When::kBeforeOpening,
     [](int) {
       for (int n = SIGRTMIN + 4; n <= SIGRTMAX; ++n) {
         SetDisposition(n, n % 2 == 0 ? SIG_IGN : &NoteHostSignal, SA_RESTART);
       }
     },
     true},
    {"IgnoredWhileWaiting", When::kWhileWaiting,
     [](int signal) { SetDisposition(signal, SIG_IGN, 0); }},
    {"RestartingHandlerWhileWaiting", When::kWhileWaiting,
     [](int signal) { SetDisposition(signal, &NoteHostSignal, SA_RESTART); }},
};

// The close ends the modem-line wait: the signal's case applied, a port whose
// CTS event is handled opens, sees a change of CTS, and closes within the
// limit; the host's dispositions are as it left them; the port can be opened
// again at once.
void CloseEndsTheWatcher(const SignalCase& c) {
  PtyPair pty;
  pty.Attach(kPortNumber);
  auto line = std::make_unique<ProfiledLine>(kUart);
  if (c.when == When::kBeforeOpening) c.apply(0);
  std::vector<struct sigaction> host_set;
  for (int n = SIGRTMIN; n <= SIGRTMAX; ++n) host_set.push_back(Disposition(n));

  auto port = std::make_unique<TCommPort>(line->Factory());
  port->SetComNumber(kPortNumber);
  int cts_events = 0;
  port->OnCTSSignal = [&](TCommPort&) { ++cts_events; };
  port->SetOpen(true);
  ASSERT_TRUE(port->Open());
  if (!c.every_candidate) {
    ASSERT_TRUE(line->AwaitModemWaiter()) << c.name;
    EXPECT_NE(PosixModemWakeSignal(), 0) << c.name;
  }
  line->SetCts(true);
  EXPECT_TRUE(PumpUntil([&] { return cts_events > 0 && port->CTS(); })) << c.name;

  if (c.when == When::kWhileWaiting) {
    ASSERT_TRUE(line->AwaitModemWaiter()) << c.name;
    c.apply(PosixModemWakeSignal());
    for (int n = SIGRTMIN; n <= SIGRTMAX; ++n) host_set[n - SIGRTMIN] = Disposition(n);
  }
  const auto start = Clock::now();
  port->SetOpen(false);
  EXPECT_LT(Clock::now() - start, 3s) << c.name;
  EXPECT_FALSE(port->Open());

  for (int n = SIGRTMIN; n <= SIGRTMAX; ++n) {
    if (n == PosixModemWakeSignal() && c.when == When::kBeforeOpening) continue;
    EXPECT_TRUE(SameDisposition(Disposition(n), host_set[n - SIGRTMIN]))
        << c.name << ": the disposition of signal " << n << " was replaced";
  }
  if (c.every_candidate) {
    EXPECT_EQ(line->IoctlCount(TIOCMIWAIT), 0) << c.name << ": no signal was free";
  }

  // Nothing of the closed port holds the device: another port opens it.
  std::unique_ptr<SerialDevice> next = MakePosixSerialDevice();
  EXPECT_EQ(next->Open(pty.SlavePath()), 0) << c.name;
  next->Close();
  // A watcher that could not be woken may still use the line.
  if (c.when == When::kWhileWaiting) static_cast<void>(line.release());
}

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class ModemWatchSignalTest : public ::testing::TestWithParam<SignalCase> {};

// Regression: the close sent the wake-up signal until the watcher had gone,
// which it never did when the signal could not interrupt its TIOCMIWAIT, and
// each signal sent while it was blocked took a place in the user's queue of
// real-time signals.
TEST_P(ModemWatchSignalTest, TheCloseEndsTheModemWatcherWhateverTheHostDidWithSignals) {
  const SignalCase& c = GetParam();
  EXPECT_EQ(RunInChild([&] { CloseEndsTheWatcher(c); }, 8s), "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ModemWatchSignalTest, ::testing::ValuesIn(kSignalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.name);
                         });

// Regression: every open port watched its modem lines, by a thread waiting in
// TIOCMIWAIT or by a look every 100 ms, also for a host (the key reading)
// that monitors their events and handles none.
TEST(ModemWatch, TheLinesAreNotWatchedForEventsThatNothingHandles) {
  for (const DriverProfile& profile : kDriverProfiles) {
    PtyPair pty;
    pty.Attach(kPortNumber);
    ProfiledLine line(profile);
    TCommPort port(line.Factory());
    port.SetComNumber(kPortNumber);
    port.SetMonitorEvents(kAllEvents);
    int data_events = 0;
    port.OnDataReceived = [&](TCommPort&, uint32_t) { ++data_events; };
    port.SetOpen(true);
    ASSERT_TRUE(port.Open()) << profile.name;
    pty.Send("x");
    ASSERT_TRUE(PumpUntil([&] { return data_events > 0; })) << profile.name;
    // The status worker's one look at the lines when it starts is over by now.
    PumpFor(200ms);
    const int modem_looks = line.IoctlCount(TIOCMGET);
    PumpFor(600ms);
    EXPECT_EQ(line.IoctlCount(TIOCMIWAIT), 0) << profile.name;
    EXPECT_EQ(line.IoctlCount(TIOCMGET), modem_looks) << profile.name;
    port.SetOpen(false);
  }
}

}  // namespace
