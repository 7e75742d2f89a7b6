#include "serial/EvRead.h"

TReadEventThread::TReadEventThread(TCommPort& port, const PortLinks& links)
    : port_(port), links_(links), hand_off_([this] {
        const HandOffScope scope(port_);
        if (port_.OnDataReceived) port_.OnDataReceived(port_, port_.GetInBuffUsed());
      }) {
  Start();
}

TReadEventThread::~TReadEventThread() = default;

void TReadEventThread::Execute() {
  // The stop request is tested after each hand-off: ClosePort sets it and
  // then the signal, so the wake-up it gives always leads to one last
  // hand-off, also when it comes before this thread first waited.
  for (;;) {
    links_.data_received.Wait();
    Synchronize(hand_off_);
    if (Terminated()) return;
  }
}
