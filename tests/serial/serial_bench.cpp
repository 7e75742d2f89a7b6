// TCommPort through a pseudo-terminal pair whose far end echoes every byte:
//  - RoundTrip64K: 64 KB from PutBlock, back through GetBlock; throughput and
//    the component's CPU time per KB (the far end's own CPU time left out).
//  - ReplyDelay: the time from the far end's write of the last byte of a
//    reply to the OnDataReceived that reports it; median and maximum. The
//    read worker takes the bytes as they come.
//  - IdleIoctls/<driver>: the ioctl calls a second of an open, idle port
//    makes on each driver profile, with the key reading's line events
//    monitored: all of them, the modem-status calls (TIOCMGET) and the
//    counter calls (TIOCGICOUNT).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "serial/CommPort.h"
#include "tests/serial/driver_profiles.h"
#include "tests/support/write_all.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPortNumber = 8;

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The far end: a pseudo-terminal master that echoes what it reads (echo on)
// or sends what it is given (echo off), noting when it wrote its last byte.
class FarEnd {
 public:
  FarEnd() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master_);
    ::unlockpt(master_);
    char name[128] = {};
    ::ptsname_r(master_, name, sizeof name);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::setenv(("TARNIK_COM" + std::to_string(kPortNumber)).c_str(), name, 1);
  }
  ~FarEnd() {
    StopEcho();
    ::close(master_);
  }

  void StartEcho() {
    stop_ = false;
    echo_ = std::thread([this] { Echo(); });
  }
  void StopEcho() {
    stop_ = true;
    if (echo_.joinable()) echo_.join();
  }
  double EchoCpuSeconds() const { return echo_cpu_.load(); }

  // Writes bytes and returns the moment the last one was written.
  Clock::time_point Send(const std::string& bytes) {
    tarnik::test_support::WriteAll(master_, bytes, std::chrono::milliseconds(10));
    return Clock::now();
  }

 private:
  void Echo() {
    const double cpu_start = ThreadCpuSeconds();
    char buffer[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t r = ::read(master_, buffer, sizeof buffer);
      if (r > 0) Send(std::string(buffer, static_cast<std::size_t>(r)));
    }
    echo_cpu_ = ThreadCpuSeconds() - cpu_start;
  }

  int master_ = -1;
  std::thread echo_;
  std::atomic<bool> stop_{false};
  std::atomic<double> echo_cpu_{0};
};

void RoundTrip64K(benchmark::State& state) {
  constexpr std::size_t kTotal = 65536;
  FarEnd far_end;
  TCommPort port;
  port.SetComNumber(kPortNumber);
  std::string received;
  received.reserve(kTotal);
  port.OnDataReceived = [&](TCommPort& sender, uint32_t) {
    char buffer[4096];
    uint32_t n = 0;
    while ((n = sender.GetBlock(buffer, sizeof buffer)) > 0) received.append(buffer, n);
  };
  port.SetOpen(true);
  if (!port.Open()) {
    state.SkipWithError("cannot open the pseudo-terminal");
    return;
  }
  std::string data(kTotal, '\0');
  for (std::size_t i = 0; i < kTotal; ++i) data[i] = static_cast<char>(i * 13 + 7);

  double cpu_total = 0;
  double seconds_total = 0;
  for (auto _ : state) {
    received.clear();
    far_end.StartEcho();
    const double cpu_start = ProcessCpuSeconds();
    const auto start = Clock::now();
    std::size_t sent = 0;
    const auto deadline = start + std::chrono::seconds(60);
    while (received.size() < kTotal && Clock::now() < deadline) {
      if (sent < kTotal) {
        sent += port.PutBlock(data.data() + sent, static_cast<uint32_t>(kTotal - sent));
      }
      ProcessSynchronized(std::chrono::milliseconds(1));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    far_end.StopEcho();
    const double cpu = ProcessCpuSeconds() - cpu_start - far_end.EchoCpuSeconds();
    state.SetIterationTime(seconds);
    if (received != data) {
      state.SkipWithError("echoed bytes differ");
      break;
    }
    cpu_total += cpu;
    seconds_total += seconds;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["KB_per_s"] = 64.0 * iterations / seconds_total;
  state.counters["cpu_ms_per_KB"] = cpu_total * 1000.0 / (64.0 * iterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
  port.SetOpen(false);
}
BENCHMARK(RoundTrip64K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void ReplyDelay(benchmark::State& state) {
  constexpr int kSamples = 60;
  constexpr uint32_t kReply = 128;
  FarEnd far_end;
  TCommPort port;
  port.SetComNumber(kPortNumber);
  uint32_t want = 0;
  Clock::time_point reported{};
  port.OnDataReceived = [&](TCommPort&, uint32_t count) {
    if (count >= want && reported == Clock::time_point{}) reported = Clock::now();
  };
  port.SetOpen(true);
  if (!port.Open()) {
    state.SkipWithError("cannot open the pseudo-terminal");
    return;
  }
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> phase_ms(0, 60);
  std::vector<double> delays_ms;
  for (auto _ : state) {
    for (int i = 0; i < kSamples; ++i) {
      port.FlushInBuffer();
      // A random phase against the status worker's 50 ms pause.
      const auto settle = Clock::now() + std::chrono::milliseconds(phase_ms(random));
      while (Clock::now() < settle) ProcessSynchronized(std::chrono::milliseconds(1));
      want = kReply;
      reported = Clock::time_point{};
      const auto last_byte = far_end.Send(std::string(kReply, 'r'));
      const auto deadline = last_byte + std::chrono::seconds(5);
      while (reported == Clock::time_point{} && Clock::now() < deadline) {
        ProcessSynchronized(std::chrono::milliseconds(50));
      }
      delays_ms.push_back(std::chrono::duration<double, std::milli>(reported - last_byte).count());
    }
  }
  std::sort(delays_ms.begin(), delays_ms.end());
  state.counters["median_ms"] = delays_ms[delays_ms.size() / 2];
  state.counters["max_ms"] = delays_ms.back();
  state.counters["samples"] = static_cast<double>(delays_ms.size());
  port.SetOpen(false);
}
BENCHMARK(ReplyDelay)->Unit(benchmark::kMillisecond)->Iterations(1);

void IdleIoctls(benchmark::State& state) {
  const DriverProfile& profile = kDriverProfiles[state.range(0)];
  state.SetLabel(profile.name);
  FarEnd far_end;
  for (auto _ : state) {
    ProfiledLine line(profile);
    TCommPort port(line.Factory());
    port.SetComNumber(kPortNumber);
    port.SetOpen(true);
    if (!port.Open()) {
      state.SkipWithError("the port did not open");
      return;
    }
    // The opening's own calls are left out.
    const auto settle = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < settle) ProcessSynchronized(std::chrono::milliseconds(10));
    const int total = line.IoctlTotal();
    const int modem = line.IoctlCount(TIOCMGET);
    const int counters = line.IoctlCount(TIOCGICOUNT);
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(3);
    while (Clock::now() < end) ProcessSynchronized(std::chrono::milliseconds(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["ioctl_per_s"] = (line.IoctlTotal() - total) / seconds;
    state.counters["TIOCMGET_per_s"] = (line.IoctlCount(TIOCMGET) - modem) / seconds;
    state.counters["TIOCGICOUNT_per_s"] = (line.IoctlCount(TIOCGICOUNT) - counters) / seconds;
    port.SetOpen(false);
  }
}
BENCHMARK(IdleIoctls)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
