/*
 * TWriteThread: the write worker of TCommPort. Woken by the write request
 * (PutBlock, the status worker when CTS comes back on under hardware flow
 * control, ClosePort to stop), it writes the waiting bytes of the output ring
 * to the device, the largest contiguous run at a time. Created by OpenPort on
 * the main thread, runs on its own thread, calls nothing back.
 * The port's rings, wake-up signals and latched events come through the
 * PortLinks (serial/port_links.h) handed to the constructor.
 */
#pragma once

#include "serial/CommPort.h"
#include "serial/port_links.h"
#include "serial/thread_base.h"

class TWriteThread final : public TThread {
 public:
  TWriteThread(TCommPort& port, const PortLinks& links);
  ~TWriteThread() override;

 protected:
  void Execute() override;

 private:
  // Writes up to count bytes; waits while the device takes none.
  int WriteRun(const uint8_t* from, uint32_t count, std::size_t& done);
  bool HeldByHandshake() const;
  // One pass: writes the waiting bytes unless the ring is empty or the
  // handshake holds them back.
  void SendPending();

  TCommPort& port_;
  const PortLinks links_;
  SerialDevice& device_;
};
