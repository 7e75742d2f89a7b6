#include "serial/EvStatus.h"

#include <cerrno>

TStatusEventThread::TStatusEventThread(TCommPort& port, const PortLinks& links)
    : port_(port), links_(links), hand_off_([this] {
        const HandOffScope scope(port_);
        RaiseLatched();
      }) {
  Start();
}

TStatusEventThread::~TStatusEventThread() = default;

void TStatusEventThread::RaiseLatched() {
  using namespace line_events;
  const uint32_t events = links_.latched_events.load();
  TCommPort& p = port_;
  if ((events & kCts) != 0 && p.OnCTSSignal) p.OnCTSSignal(p);
  if ((events & kRlsd) != 0 && p.OnDCDSignal) p.OnDCDSignal(p);
  if ((events & kDsr) != 0 && p.OnDSRSignal) p.OnDSRSignal(p);
  if ((events & kRing) != 0 && p.OnRingSignal) p.OnRingSignal(p);
  if ((events & kRxChar) != 0 && p.OnRxDSignal) p.OnRxDSignal(p);
  if ((events & kRxFlag) != 0 && p.OnRxEventSignal) p.OnRxEventSignal(p);
  if ((events & kTxEmpty) != 0 && p.OnTxDSignal) p.OnTxDSignal(p);
  if ((events & kBreak) != 0 && p.OnBreakSignal) p.OnBreakSignal(p);
  // The error code says nothing about the line error; it is the main
  // thread's last system error, as the handler's signature has always had.
  if ((events & kError) != 0 && p.OnErrorSignal) p.OnErrorSignal(p, errno);
}

void TStatusEventThread::Execute() {
  // As in the read-event worker, the stop request is tested after the
  // hand-off, so ClosePort's wake-up always leads to one last hand-off.
  for (;;) {
    links_.status_signal.Wait();
    Synchronize(hand_off_);
    if (Terminated()) return;
  }
}
