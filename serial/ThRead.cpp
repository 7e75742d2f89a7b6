#include "serial/ThRead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFirstBackoff = std::chrono::milliseconds(10);
constexpr auto kLongestBackoff = std::chrono::milliseconds(500);
// After a pass that readiness started but that found nothing to move, the
// next pass waits this long for a read request before it looks again.
constexpr auto kIdleReadyPause = std::chrono::milliseconds(50);
// Bytes that keep coming without a quiet gap are still handed on this often
// (as often as the status worker's passes).
constexpr auto kLongestGathering = std::chrono::milliseconds(50);
// A reply of a known length that stops short is handed on once the line has
// been quiet this long: longer than any pause between the pieces of a reply
// (a UART's FIFO time-out, a USB adapter's latency timer of 16 ms), and the
// status worker's pause.
constexpr auto kReplyQuiet = std::chrono::milliseconds(50);

// The sleep through a reply's line time ends this many byte times before
// the reply could be whole (6 ms at 9600 baud): room for the worker having
// been woken late when it looked at the reply's first pieces.
constexpr unsigned kWakeMarginBytes = 6;

// The line time of one character: start bit, data bits, parity, stop bits.
std::chrono::microseconds ByteTime(const TCommPort& port) {
  const int rate = port.GetBaud();
  if (rate <= 0) return std::chrono::microseconds(0);
  const double stop_bits = port.StopBits() == sb1_0 ? 1.0 : port.StopBits() == sb1_5 ? 1.5 : 2.0;
  const double bits = 1.0 + port.DataBits() + (port.Parity() == paNone ? 0.0 : 1.0) + stop_bits;
  return std::chrono::microseconds(static_cast<long long>(bits * 1e6 / rate));
}

// The quiet gap after which the bytes received are handed on: one and a half
// character times of the line (1.56 ms at 9600 baud 8N1), so that bytes that
// come one at a time at the line's pace are gathered, and the end of a reply
// is told one gap after its last byte.
std::chrono::microseconds QuietGap(const TCommPort& port) {
  const auto byte_time = ByteTime(port);
  if (byte_time.count() == 0) return std::chrono::milliseconds(1);
  // Above that a reply of a few bytes would wait longer than its transfer.
  return std::min<std::chrono::microseconds>(byte_time * 3 / 2, std::chrono::milliseconds(20));
}

}  // namespace

TReadThread::TReadThread(TCommPort& port, const PortLinks& links)
    : port_(port),
      links_(links),
      device_(links.device),
      paced_by_data_(port.MonitorEvents().Contains(evRxChar) ||
                     port.MonitorEvents().Contains(evRxEventChar)),
      quiet_gap_(QuietGap(port)),
      byte_time_(ByteTime(port)) {
  Start();
}

TReadThread::~TReadThread() = default;

void TReadThread::Execute() {
  // The stop request is tested after each pass, so that the pass ClosePort's
  // wake-up starts always runs (it moves what the driver holds), also when
  // the wake-up came before this thread first waited.
  for (;;) {
    const bool by_readiness = WaitForWork();
    // Whether the caller waits for a reply of which the ring holds less.
    const bool reply_awaited = AwaitedReply() > 0;
    bool stored = false;
    const bool moved = MoveQueuedBytes(stored, by_readiness);
    if (moved && paced_by_data_) {
      if (AwaitedReply() > 0) {
        // Only a part of the reply is in: the rest joins it before the
        // hand-off.
        GatherReply(stored);
      } else if (!reply_awaited && Clock::now() - last_moved_at_ < quiet_gap_) {
        // Bytes that come closer together than the gap (one at a time, at
        // the line's pace) are gathered; bytes that come in larger pieces
        // further apart are handed on at once, which spares them the wait
        // for a gap that would pass anyway. So is a reply made whole.
        GatherUntilQuiet(stored);
      }
    }
    if (moved) last_moved_at_ = Clock::now();
    // One hand-off for what the pass and the gathering stored.
    if (stored) links_.data_received.Set();
    idle_after_ready_ = by_readiness && !moved;
    if (Terminated()) return;
  }
}

uint32_t TReadThread::AwaitedReply() const {
  const uint32_t wanted = std::min(port_.ReceiveThreshold(), links_.in_ring.Size());
  return wanted > 1 && port_.GetInBuffUsed() < wanted ? wanted : 0;
}

bool TReadThread::MoveQueuedBytes(bool& stored, bool ready) {
  // The reads do not block: each takes what the driver holds, up to the
  // room. Right after readiness the queue is not asked first, since bytes
  // are there. Otherwise (a read request started the pass, or a sleep ended)
  // it is, and nothing is read while it is empty: a read from a snapshot
  // taken before FlushInBuffer counts nothing (its bytes belong to the
  // discarded input), so a read that starts while the caller is flushing
  // must not be one that could take the bytes of the next reply, which come
  // only after the flush and its request.
  bool moved = false;
  auto backoff = kFirstBackoff;
  for (;;) {
    uint32_t limit = UINT32_MAX;
    if (!ready) {
      uint32_t queued = 0;
      uint32_t out_queued = 0;
      if (device_.QueueState(queued, out_queued) != 0 || queued == 0) break;
      limit = queued;
    }
    const ByteRing::Snapshot ring = links_.in_ring.Take();
    const ByteRing::Span room = ring.FreeRun();
    const uint32_t n = std::min(room.count, limit);
    if (n == 0) break;

    std::size_t got = 0;
    const int result = device_.Read(links_.in_ring.At(room.position), n, got);
    if (result == 0 && got > 0) {
      // Bytes read across a flush belong to the discarded input.
      if (links_.in_ring.Produced(ring, static_cast<uint32_t>(got))) stored = true;
      // Only now may the status worker report what these bytes brought.
      device_.CommitRead();
      moved = true;
      backoff = kFirstBackoff;
      // Fewer than asked for, or all that was queued: the driver's queue is
      // empty now, and bytes that come meanwhile make the device ready
      // again. A full run is followed by the rest of the room (past the
      // ring's wrap), with the queue asked first.
      if (got < n || got == limit) break;
      ready = false;
      continue;
    }
    if (result == EAGAIN || result == 0) break;  // nothing waits
    // A failed read: a device that reports bytes but fails to deliver them
    // is retried, slower each time, until the port is being closed.
    uint32_t queued = 0;
    uint32_t out_queued = 0;
    if (device_.QueueState(queued, out_queued) != 0 || queued == 0) break;
    if (Terminated()) break;
    SleepUnlessTerminated(backoff);
    backoff = std::min(backoff * 2, kLongestBackoff);
    ready = false;
  }
  return moved;
}

void TReadThread::GatherUntilQuiet(bool& stored) {
  // A driver that hands over each byte as it comes (a 16550 at a low FIFO
  // trigger) would otherwise make each byte a hand-off of its own to the
  // main thread; bytes that follow within the quiet gap join this one.
  const auto give_up_at = Clock::now() + kLongestGathering;
  while (!Terminated() && Clock::now() < give_up_at) {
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

void TReadThread::GatherReply(bool& stored) {
  // The next pieces are waited for as they come. Once they are seen to come
  // no faster than the line carries bytes (a real line, not a
  // pseudo-terminal or a USB device that ignores the rate), the reply cannot
  // be whole before the line time of the bytes still missing at a look,
  // counted from that look: the worker sleeps until a few byte times before
  // the earliest such moment, woken neither by each byte nor by each piece
  // (only by the stop request), and then waits for the last pieces as they
  // come. The few byte times allow for this thread having been woken late
  // for the look, which would otherwise make the end of the reply late too.
  const auto first_at = Clock::now();
  const uint32_t first_count = port_.GetInBuffUsed();
  auto last_byte_at = first_at;
  bool sleep_decided = byte_time_.count() == 0;
  Clock::time_point sleep_until = first_at;
  // The earliest moment the reply could be whole, by the looks so far.
  const auto whole_at_earliest = [this](Clock::time_point look, uint32_t count, uint32_t wanted) {
    return look + byte_time_ * (wanted > count + 1 ? wanted - count - 1 : 0);
  };
  Clock::time_point whole_at = Clock::time_point::max();
  for (;;) {
    if (Terminated()) return;
    // The caller may have taken bytes, flushed, or changed what it waits for.
    const uint32_t wanted = AwaitedReply();
    if (wanted == 0) return;
    if (!sleep_decided) {
      whole_at = std::min(whole_at, whole_at_earliest(first_at, first_count, wanted));
    }
    const auto now = Clock::now();
    const bool sleeping = now < sleep_until;
    if (sleeping) {
      SleepUnlessTerminated(sleep_until);
    } else {
      const auto quiet_left = last_byte_at + kReplyQuiet - now;
      // The reply stopped short: hand on what came.
      if (quiet_left <= Clock::duration::zero()) return;
      // Quiet (ETIMEDOUT), a flush (ECANCELED) or a failing device end it.
      if (device_.WaitReadable(std::chrono::ceil<std::chrono::microseconds>(quiet_left)) != 0) {
        return;
      }
    }
    bool stored_now = false;
    const bool moved = MoveQueuedBytes(stored_now, !sleeping);
    if (stored_now) stored = true;
    // Ready but nothing to read (a driver whose readiness and queue
    // disagree): hand on rather than spin.
    if (!moved && !sleeping) return;
    if (!moved) continue;
    last_byte_at = Clock::now();
    if (sleep_decided) continue;
    // The bytes since the first piece, against what the line could carry
    // meanwhile, with room for a sender's late thread or a driver's latency
    // (a few bytes in a burst) but not for a device many times faster.
    const uint32_t count = port_.GetInBuffUsed();
    whole_at = std::min(whole_at, whole_at_earliest(last_byte_at, count, wanted));
    const uint32_t arrived = count > first_count ? count - first_count : 0;
    const auto carried = (last_byte_at - first_at) / byte_time_;
    if (arrived <= carried * 3 / 2 + 4) {
      sleep_decided = true;
      sleep_until = whole_at - byte_time_ * kWakeMarginBytes;
    }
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
