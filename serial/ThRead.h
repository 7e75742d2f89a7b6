/*
 * TReadThread: the read worker of TCommPort. Woken by the read request (the
 * status worker on a received character, GetBlock when it has made room,
 * ClosePort to stop), it moves what the device's receive queue holds into the
 * free room of the input ring and signals the data-received signal. Created by
 * OpenPort on the main thread, runs on its own thread, calls nothing back.
 */
#pragma once

#include "serial/CommPort.h"
#include "serial/thread_base.h"

class TReadThread final : public TThread {
 public:
  explicit TReadThread(TCommPort& port);
  ~TReadThread() override;

 protected:
  void Execute() override;

 private:
  // Reads up to count bytes; waits while the device has none ready.
  int ReadRun(uint8_t* into, uint32_t count, std::size_t& done);

  TCommPort& port_;
  SerialDevice& device_;
};
