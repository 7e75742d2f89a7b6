/*
 * TStatusThread: the status worker of TCommPort. It waits for line events
 * from the device, keeps the port's CTS, DSR, DCD and Ring current, stores the
 * received bits in the latched event mask and wakes the read worker, the write
 * worker (CTS back on under hardware flow control) and the status-event
 * worker. Created by TCommPort::OpenPort on the main thread; runs on its own
 * thread; stopped by ClosePort (stop request, then the event mask set to 0).
 * It calls nothing back itself.
 * The port's rings, wake-up signals and latched events come through the
 * PortLinks (serial/port_links.h) handed to the constructor.
 */
#pragma once

#include "serial/CommPort.h"
#include "serial/port_links.h"
#include "serial/thread_base.h"

class TStatusThread final : public TThread {
 public:
  // Sets the device's event mask from events, then starts the thread.
  TStatusThread(TCommPort& port, const PortLinks& links, TEventSet events);
  ~TStatusThread() override;

  // The device event bits of a set of TEventState.
  static uint32_t EventMaskOf(TEventSet events);

 protected:
  void Execute() override;

 private:
  // Stores the line states and, under hardware flow control with CTS on and
  // output waiting, wakes the write worker.
  void TakeLineStates(uint32_t modem);

  TCommPort& port_;
  const PortLinks links_;
  SerialDevice& device_;
};
