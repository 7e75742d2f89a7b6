#include "serial/ThRead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

constexpr auto kReadySlice = std::chrono::milliseconds(200);
constexpr auto kFirstBackoff = std::chrono::milliseconds(10);
constexpr auto kLongestBackoff = std::chrono::milliseconds(500);
// After a pass that readiness started but that found nothing to move, the
// next pass waits this long for a read request before it looks again.
constexpr auto kIdleReadyPause = std::chrono::milliseconds(50);

}  // namespace

TReadThread::TReadThread(TCommPort& port, const PortLinks& links)
    : port_(port),
      links_(links),
      device_(links.device),
      paced_by_data_(port.MonitorEvents().Contains(evRxChar) ||
                     port.MonitorEvents().Contains(evRxEventChar)) {
  Start();
}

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
    const bool by_readiness = WaitForWork();
    bool moved = false;
    auto backoff = kFirstBackoff;
    for (;;) {
      uint32_t queued = 0;
      uint32_t out_queued = 0;
      if (device_.QueueState(queued, out_queued) != 0) queued = 0;

      const ByteRing::Snapshot ring = links_.in_ring.Take();
      const ByteRing::Span room = ring.FreeRun();
      const uint32_t n = std::min(room.count, queued);
      if (n == 0) break;

      std::size_t got = 0;
      const int result = ReadRun(links_.in_ring.At(room.position), n, got);
      if (result == 0 && got > 0) {
        // Bytes read across a flush belong to the discarded input.
        if (links_.in_ring.Produced(ring, static_cast<uint32_t>(got))) links_.data_received.Set();
        // Only now may the status worker report what these bytes brought.
        device_.CommitRead();
        moved = true;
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
    idle_after_ready_ = by_readiness && !moved;
    if (Terminated()) return;
  }
}

bool TReadThread::WaitForWork() {
  // Without monitored received characters, or with the ring full, only a
  // read request starts a pass: the bytes stay in the driver meanwhile.
  if (!paced_by_data_ || port_.GetInBuffUsed() >= links_.in_ring.Size()) {
    links_.read_request.Wait();
    return false;
  }
  if (links_.read_request.WaitFor(std::chrono::milliseconds(0))) return false;
  if (idle_after_ready_) {
    // The device said ready but gave nothing (a flush came between, or a
    // driver whose readiness and queue count disagree): no busy loop.
    if (links_.read_request.WaitFor(kIdleReadyPause)) return false;
  }
  const int ready = device_.WaitReadable(kWaitForever);
  // A request that came meanwhile is served by the same pass.
  const bool requested = links_.read_request.WaitFor(std::chrono::milliseconds(0));
  if (ready == 0) return !requested;
  if (ready != ECANCELED) {
    // A failing device (a hung-up line) is "ready" at once, every time:
    // wait for a request instead.
    links_.read_request.Wait();
  }
  return false;
}
