#include "serial/ThRead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

constexpr auto kReadySlice = std::chrono::milliseconds(200);
constexpr auto kFirstBackoff = std::chrono::milliseconds(10);
constexpr auto kLongestBackoff = std::chrono::milliseconds(500);

}  // namespace

TReadThread::TReadThread(TCommPort& port) : port_(port), device_(*port.device_) { Start(); }

TReadThread::~TReadThread() = default;

int TReadThread::ReadRun(uint8_t* into, uint32_t count, std::size_t& done) {
  int result = device_.Read(into, count, done);
  while (result == EAGAIN) {
    const int ready = device_.WaitReadable(kReadySlice);
    if (ready == ETIMEDOUT && !Terminated()) continue;
    if (ready != 0) return ready;
    result = device_.Read(into, count, done);
  }
  return result;
}

void TReadThread::Execute() {
  // The stop request is tested after each pass, so that the pass ClosePort's
  // wake-up starts always runs (it moves what the driver holds), also when
  // the wake-up came before this thread first waited.
  for (;;) {
    port_.read_request_.Wait();
    auto backoff = kFirstBackoff;
    for (;;) {
      uint32_t queued = 0;
      uint32_t out_queued = 0;
      if (device_.QueueState(queued, out_queued) != 0) queued = 0;

      const ByteRing::Snapshot ring = port_.in_ring_.Take();
      const ByteRing::Span room = ring.FreeRun();
      const uint32_t n = std::min(room.count, queued);
      if (n == 0) break;

      std::size_t got = 0;
      const int result = ReadRun(port_.in_ring_.At(room.position), n, got);
      if (result == 0 && got > 0) {
        // Bytes read across a flush belong to the discarded input.
        if (port_.in_ring_.Produced(ring, static_cast<uint32_t>(got))) port_.data_received_.Set();
        backoff = kFirstBackoff;
        continue;
      }
      if (result == ECANCELED) continue;  // a flush aborted the read
      // A device that reports bytes but fails to deliver them: retry, slower
      // each time, and give up once the port is being closed.
      if (Terminated()) break;
      SleepUnlessTerminated(backoff);
      backoff = std::min(backoff * 2, kLongestBackoff);
    }
    if (Terminated()) return;
  }
}
