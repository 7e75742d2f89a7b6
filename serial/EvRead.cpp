#include "serial/EvRead.h"

TReadEventThread::TReadEventThread(TCommPort& port)
    : port_(port), hand_off_([this] {
        if (port_.OnDataReceived) port_.OnDataReceived(port_, port_.GetInBuffUsed());
      }) {
  Start();
}

TReadEventThread::~TReadEventThread() = default;

void TReadEventThread::Execute() {
  for (;;) {
    if (Terminated()) return;
    port_.data_received_.Wait();
    Synchronize(hand_off_);
  }
}
