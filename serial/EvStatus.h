/*
 * TStatusEventThread: the status-event worker of TCommPort. Each time the
 * status worker signals the status signal it hands a call to the main thread
 * that reads the latched event mask once and raises, for each set bit and in
 * this order, OnCTSSignal, OnDCDSignal, OnDSRSignal, OnRingSignal,
 * OnRxDSignal, OnRxEventSignal, OnTxDSignal, OnBreakSignal, OnErrorSignal
 * (each only when assigned), and waits until the call has run. Woken by
 * ClosePort, it hands off once more before it ends. Created by OpenPort.
 * The port's rings, wake-up signals and latched events come through the
 * PortLinks (serial/port_links.h) handed to the constructor.
 */
#pragma once

#include <functional>

#include "serial/CommPort.h"
#include "serial/port_links.h"
#include "serial/thread_base.h"

class TStatusEventThread final : public TThread {
 public:
  TStatusEventThread(TCommPort& port, const PortLinks& links);
  ~TStatusEventThread() override;

 protected:
  void Execute() override;

 private:
  void RaiseLatched();

  TCommPort& port_;
  const PortLinks links_;
  std::function<void()> hand_off_;
};
