#include "serial/ThWrite.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

constexpr auto kReadySlice = std::chrono::milliseconds(200);
// Once the port is being closed, a device that takes nothing for this long
// is given up on and the rest of the output is dropped.
constexpr auto kStopGrace = std::chrono::seconds(1);
constexpr auto kFirstBackoff = std::chrono::milliseconds(10);
constexpr auto kLongestBackoff = std::chrono::milliseconds(500);

}  // namespace

TWriteThread::TWriteThread(TCommPort& port, const PortLinks& links)
    : port_(port), links_(links), device_(links.device) {
  Start();
}

TWriteThread::~TWriteThread() = default;

bool TWriteThread::HeldByHandshake() const { return port_.Control() == ccHard && !port_.CTS(); }

int TWriteThread::WriteRun(const uint8_t* from, uint32_t count, std::size_t& done) {
  int result = device_.Write(from, count, done);
  auto stalled_since = std::chrono::steady_clock::now();
  bool stopping = false;
  while (result == EAGAIN) {
    const int ready = device_.WaitWritable(kReadySlice);
    if (ready == ETIMEDOUT) {
      if (!Terminated()) continue;
      if (!stopping) {
        stopping = true;
        stalled_since = std::chrono::steady_clock::now();
      }
      if (std::chrono::steady_clock::now() - stalled_since < kStopGrace) continue;
      return ETIMEDOUT;
    }
    if (ready != 0) return ready;
    result = device_.Write(from, count, done);
  }
  return result;
}

void TWriteThread::Execute() {
  // The stop request is tested after each pass, so that the pass ClosePort's
  // wake-up starts always runs (it writes out what the ring holds), also when
  // the wake-up came before this thread first waited.
  for (;;) {
    links_.write_request.Wait();
    SendPending();
    if (Terminated()) return;
  }
}

void TWriteThread::SendPending() {
  // The request is reset only when the ring is seen empty; a PutBlock that
  // lands between that test and the reset has set it again, so test again
  // after the reset rather than lose its bytes.
  if (port_.GetOutBuffUsed() == 0) {
    links_.write_request.Reset();
    if (port_.GetOutBuffUsed() == 0) return;
  }
  // Held back by the handshake: sleep on the request, which the status
  // worker sets when it sees CTS come on (and PutBlock and ClosePort set).
  // The same re-test after the reset keeps a CTS change from being missed.
  if (HeldByHandshake()) {
    links_.write_request.Reset();
    if (HeldByHandshake()) return;
  }
  uint32_t in_queued = 0;
  uint32_t out_queued = 0;
  device_.QueueState(in_queued, out_queued);

  auto backoff = kFirstBackoff;
  for (;;) {
    if (port_.GetOutBuffUsed() == 0) break;
    const ByteRing::Snapshot ring = links_.out_ring.TakeInFlight();
    const ByteRing::Span run = ring.WaitingRun();

    std::size_t wrote = 0;
    const int result =
        run.count > 0 ? WriteRun(links_.out_ring.At(run.position), run.count, wrote) : 0;
    // After a flush the count was cleared already.
    links_.out_ring.ConsumedInFlight(ring, static_cast<uint32_t>(wrote));
    if (wrote > 0) {
      backoff = kFirstBackoff;
      continue;
    }
    if (result == ECANCELED) continue;  // a flush aborted the write
    // A failing or stuck device: retry the same run, slower each time, and
    // give up once the port is being closed.
    if (Terminated()) break;
    SleepUnlessTerminated(backoff);
    backoff = std::min(backoff * 2, kLongestBackoff);
  }
}
