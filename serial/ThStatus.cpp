#include "serial/ThStatus.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// The device event bit of each TEventState, by ordinal.
constexpr uint32_t kEventBits[] = {
    line_events::kRxChar, line_events::kRxFlag, line_events::kTxEmpty,
    line_events::kCts,    line_events::kDsr,    line_events::kRlsd,
    line_events::kBreak,  line_events::kError,  line_events::kRing};

// Line-state changes that call for a new look at the modem status.
constexpr uint32_t kLineChangeBits = line_events::kCts | line_events::kDsr | line_events::kRlsd |
                                     line_events::kError | line_events::kRing;
static_assert(kLineChangeBits == 0x01B8);

// The pause after arming a wait: it batches received bytes and bounds the
// worker to about twenty passes a second, also on a failing device.
constexpr auto kPause = std::chrono::milliseconds(50);

}  // namespace

uint32_t TStatusThread::EventMaskOf(TEventSet events) {
  uint32_t mask = 0;
  for (int i = 0; i <= evRing; ++i) {
    if (events.Contains(static_cast<TEventState>(i))) mask |= kEventBits[i];
  }
  return mask;
}

TStatusThread::TStatusThread(TCommPort& port, const PortLinks& links, TEventSet events)
    : port_(port), links_(links), device_(links.device) {
  port_.NoteResult(device_.SetEventMask(EventMaskOf(events)));
  Start();
}

TStatusThread::~TStatusThread() = default;

void TStatusThread::TakeLineStates(uint32_t modem) {
  port_.SetModemLineStates(modem);
  if (port_.Control() == ccHard && port_.CTS() && port_.GetOutBuffUsed() > 0) {
    links_.write_request.Set();
  }
}

void TStatusThread::Execute() {
  uint32_t modem = 0;
  // Output queued before this first look may have been held back by CTS
  // still reading off; TakeLineStates lets it go when CTS is on.
  if (port_.IsEnabled() && device_.ModemStatus(modem) == 0) TakeLineStates(modem);
  links_.latched_events.store(0);

  for (;;) {
    if (Terminated()) return;
    if (!port_.IsEnabled()) {
      SleepUnlessTerminated(kPause);
      continue;
    }
    uint32_t events = 0;
    int result = device_.StartEventWait(events);
    bool paused = false;
    if (result == EINPROGRESS) {
      std::this_thread::sleep_for(kPause);
      paused = true;
      result = device_.FinishEventWait(events);
    }
    if (result != 0) {
      if (!paused) std::this_thread::sleep_for(kPause);
      continue;
    }
    links_.latched_events.store(events);
    if ((events & kLineChangeBits) != 0 && device_.ModemStatus(modem) == 0) {
      TakeLineStates(modem);
    }
    if ((events & line_events::kRxChar) != 0) links_.read_request.Set();
    links_.status_signal.Set();
  }
}
