#include "serial/ThRead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>

namespace {

constexpr auto kReadySlice = std::chrono::milliseconds(200);
constexpr auto kFirstBackoff = std::chrono::milliseconds(10);
constexpr auto kLongestBackoff = std::chrono::milliseconds(500);
// After a pass that readiness started but that found nothing to move, the
// next pass waits this long for a read request before it looks again.
constexpr auto kIdleReadyPause = std::chrono::milliseconds(50);
// Bytes that keep coming without a quiet gap are still handed on this often
// (as often as the status worker's passes).
constexpr auto kLongestGathering = std::chrono::milliseconds(50);

// The quiet gap after which the bytes received are handed on: one and a half
// character times of the line (1.56 ms at 9600 baud 8N1), so that bytes that
// come one at a time at the line's pace are gathered, and the end of a reply
// is told one gap after its last byte.
std::chrono::microseconds QuietGap(const TCommPort& port) {
  const int rate = port.GetBaud();
  if (rate <= 0) return std::chrono::milliseconds(1);
  const double stop_bits = port.StopBits() == sb1_0 ? 1.0 : port.StopBits() == sb1_5 ? 1.5 : 2.0;
  const double bits = 1.0 + port.DataBits() + (port.Parity() == paNone ? 0.0 : 1.0) + stop_bits;
  const auto gap = std::chrono::microseconds(static_cast<long long>(1.5 * bits * 1e6 / rate));
  // Above that a reply of a few bytes would wait longer than its transfer.
  return std::min<std::chrono::microseconds>(gap, std::chrono::milliseconds(20));
}

}  // namespace

TReadThread::TReadThread(TCommPort& port, const PortLinks& links)
    : port_(port),
      links_(links),
      device_(links.device),
      paced_by_data_(port.MonitorEvents().Contains(evRxChar) ||
                     port.MonitorEvents().Contains(evRxEventChar)),
      quiet_gap_(QuietGap(port)) {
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
    bool stored = false;
    const bool moved = MoveQueuedBytes(stored);
    if (moved) {
      // Bytes that come closer together than the gap (one at a time, at the
      // line's pace) are gathered; bytes that come in larger pieces further
      // apart are handed on at once, which spares them the wait for a gap
      // that would pass anyway.
      const auto now = std::chrono::steady_clock::now();
      const bool streaming = now - last_moved_at_ < quiet_gap_;
      if (paced_by_data_ && streaming) GatherUntilQuiet(stored);
      last_moved_at_ = std::chrono::steady_clock::now();
    }
    // One hand-off for what the pass and the gathering stored.
    if (stored) links_.data_received.Set();
    idle_after_ready_ = by_readiness && !moved;
    if (Terminated()) return;
  }
}

bool TReadThread::MoveQueuedBytes(bool& stored) {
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
      if (links_.in_ring.Produced(ring, static_cast<uint32_t>(got))) stored = true;
      // Only now may the status worker report what these bytes brought.
      device_.CommitRead();
      moved = true;
      backoff = kFirstBackoff;
      // All that was queued is in: bytes that come meanwhile make the
      // device ready again, so no second look at the queue is needed.
      if (paced_by_data_ && got == queued && n < room.count) break;
      continue;
    }
    if (result == ECANCELED) continue;  // a flush aborted the read
    // A device that reports bytes but fails to deliver them: retry, slower
    // each time, and give up once the port is being closed.
    if (Terminated()) break;
    SleepUnlessTerminated(backoff);
    backoff = std::min(backoff * 2, kLongestBackoff);
  }
  return moved;
}

void TReadThread::GatherUntilQuiet(bool& stored) {
  // A driver that hands over each byte as it comes (a 16550 at a low FIFO
  // trigger) would otherwise make each byte a hand-off of its own to the
  // main thread; bytes that follow within the quiet gap join this one.
  const auto give_up_at = std::chrono::steady_clock::now() + kLongestGathering;
  while (!Terminated() && std::chrono::steady_clock::now() < give_up_at) {
    // A flush (ECANCELED) or a failing device ends the gathering too.
    if (device_.WaitReadable(quiet_gap_) != 0) return;
    // What has come is read at once, without asking the queue first.
    const ByteRing::Snapshot ring = links_.in_ring.Take();
    const ByteRing::Span room = ring.FreeRun();
    if (room.count == 0) return;  // the ring is full: hand on now
    std::size_t got = 0;
    if (device_.Read(links_.in_ring.At(room.position), room.count, got) != 0 || got == 0) return;
    if (links_.in_ring.Produced(ring, static_cast<uint32_t>(got))) stored = true;
    device_.CommitRead();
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
