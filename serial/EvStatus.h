/*
 * TStatusEventThread: the status-event worker of TCommPort. Each time the
 * status worker signals the status signal it hands a call to the main thread
 * that reads the latched event mask once and raises, for each set bit and in
 * this order, OnCTSSignal, OnDCDSignal, OnDSRSignal, OnRingSignal,
 * OnRxDSignal, OnRxEventSignal, OnTxDSignal, OnBreakSignal, OnErrorSignal
 * (each only when assigned), and waits until the call has run. Woken by
 * ClosePort, it hands off once more before it ends. Created by OpenPort.
 */
#pragma once

#include <functional>

#include "serial/CommPort.h"
#include "serial/thread_base.h"

class TStatusEventThread final : public TThread {
 public:
  explicit TStatusEventThread(TCommPort& port);
  ~TStatusEventThread() override;

 protected:
  void Execute() override;

 private:
  void RaiseLatched();

  TCommPort& port_;
  std::function<void()> hand_off_;
};
