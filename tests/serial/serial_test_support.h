// Helpers of the serial tests: running the main-thread hand-off queue until a
// condition holds, recording the component's message boxes, events and
// line-status events, and
// pseudo-terminal pairs whose slave a port number opens through TARNIK_COMn.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serial/CommPort.h"
#include "tests/serial/fake_serial_device.h"
#include "tests/support/write_all.h"

namespace serial_test {

using namespace std::chrono_literals;

// Generous: the tests must hold on a loaded machine.
inline constexpr auto kDeadline = 10s;

// Runs the hand-off queue until pred() holds or the deadline passes.
template <class Pred>
bool PumpUntil(Pred pred, std::chrono::milliseconds timeout = kDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    ProcessSynchronized(5ms);
  }
  return true;
}

// Runs the hand-off queue for a while (for checks that something does not
// happen).
inline void PumpFor(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) ProcessSynchronized(5ms);
}

// CPU time used so far by the whole process, in seconds.
inline double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Message {
  std::string text;
  std::string caption;
  CommMessageIcon icon;
  friend bool operator==(const Message&, const Message&) = default;
};

// Records the component's message boxes while it lives.
class MessageRecorder {
 public:
  MessageRecorder() {
    SetCommMessageHook(
        [this](const std::string& text, const std::string& caption, CommMessageIcon icon) {
          messages.push_back({text, caption, icon});
        });
  }
  ~MessageRecorder() { SetCommMessageHook({}); }
  std::vector<Message> messages;
};

inline const Message kOneAndHalfWarning{
    "Invalid combination (6,7 or 8 data bits with 1.5 stop bits)", "COM port warning",
    CommMessageIcon::kWarning};
inline const Message kTwoStopWarning{"Invalid combination (5 data bits with 2 stop bits)",
                                     "COM port warning", CommMessageIcon::kWarning};
inline const Message kOpenError{"Can't open COM port", "COM port error", CommMessageIcon::kError};

// Records the component's events as text, in the order raised.
struct EventLog {
  void Attach(TCommPort& port) {
    port.OnOpen = [this](TCommPort&, int error) {
      entries.push_back("open");
      open_errors.push_back(error);
    };
    port.OnClose = [this](TCommPort&) { entries.push_back("close"); };
    port.OnDataReceived = [this](TCommPort&, uint32_t count) {
      entries.push_back("data:" + std::to_string(count));
      counts.push_back(count);
    };
  }
  int Count(const std::string& entry) const {
    int n = 0;
    for (const auto& e : entries) n += e == entry ? 1 : 0;
    return n;
  }
  std::vector<std::string> entries;
  std::vector<int> open_errors;
  std::vector<uint32_t> counts;
};

// Every event the component monitors.
inline const TEventSet kAllEvents{evRxChar, evRxEventChar, evTxEmpty, evCTS, evDSR,
                                  evRlsd,   evBreak,       evError,   evRing};

// Records the nine line-status events of port by name in names, in the order raised.
inline void AttachLineEventNames(TCommPort& port, std::vector<std::string>& names) {
  auto note = [&names](const char* name) {
    return [&names, name](TCommPort&) { names.push_back(name); };
  };
  port.OnCTSSignal = note("CTS");
  port.OnDCDSignal = note("DCD");
  port.OnDSRSignal = note("DSR");
  port.OnRingSignal = note("Ring");
  port.OnRxDSignal = note("RxD");
  port.OnRxEventSignal = note("RxEvent");
  port.OnTxDSignal = note("TxD");
  port.OnBreakSignal = note("Break");
  port.OnErrorSignal = [&names](TCommPort&, int) { names.push_back("Error"); };
}

// A pseudo-terminal pair; the master is the far end, the slave is opened by
// the port number given to Attach through TARNIK_COMn.
class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) ADD_FAILURE() << "ptsname";
    slave_path_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Points TARNIK_COMn at the slave.
  void Attach(int n) const {
    ::setenv(("TARNIK_COM" + std::to_string(n)).c_str(), slave_path_.c_str(), 1);
  }

  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // Writes all bytes to the far end's side.
  void Send(const std::string& bytes) const { tarnik::test_support::WriteAll(master_, bytes); }

  // Reads until count bytes have come or the deadline passes.
  std::string Receive(std::size_t count, std::chrono::milliseconds timeout = kDeadline) const {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
      char buffer[4096];
      const ssize_t r = ::read(master_, buffer, sizeof buffer);
      if (r > 0) {
        out.append(buffer, static_cast<std::size_t>(r));
      } else {
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, 20);
      }
    }
    return out;
  }

  const std::string& SlavePath() const { return slave_path_; }
  int Master() const { return master_; }

 private:
  int master_ = -1;
  std::string slave_path_;
};

// A byte pattern that shows order and loss.
inline std::string Pattern(std::size_t count, unsigned seed = 0) {
  std::string s(count, '\0');
  for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return s;
}

}  // namespace serial_test
