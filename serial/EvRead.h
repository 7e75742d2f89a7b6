/*
 * TReadEventThread: the read-event worker of TCommPort. Each time the read
 * worker signals the data-received signal it hands a call to the main thread
 * (TThread::Synchronize) that raises OnDataReceived, when assigned, with the
 * count waiting in the input ring, and waits until the call has run. Woken by
 * ClosePort, it hands off once more before it ends. Created by OpenPort.
 * The port's rings, wake-up signals and latched events come through the
 * PortLinks (serial/port_links.h) handed to the constructor.
 */
#pragma once

#include <functional>

#include "serial/CommPort.h"
#include "serial/port_links.h"
#include "serial/thread_base.h"

class TReadEventThread final : public TThread {
 public:
  TReadEventThread(TCommPort& port, const PortLinks& links);
  ~TReadEventThread() override;

 protected:
  void Execute() override;

 private:
  TCommPort& port_;
  const PortLinks links_;
  std::function<void()> hand_off_;  // built once: nothing is allocated per pass
};
