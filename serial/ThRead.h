/*
 * TReadThread: the read worker of TCommPort. Woken by the read request (the
 * status worker on a received character, GetBlock when it has made room,
 * ClosePort to stop), and, while received characters (or the event
 * character) are monitored and the input ring has room, also by bytes at the
 * device, it moves what the device's receive queue holds into the free room
 * of the input ring and signals the data-received signal. So the bytes of a
 * reply reach the caller as they come, not after the status worker's pause.
 * Bytes that follow each other within a quiet gap of one and a half
 * character times (taken from the line settings at OpenPort) are handed on
 * together, once the gap has passed without a byte (or after 50 ms of bytes
 * without one, or with the ring full), so that a driver handing over one
 * byte at a time does not cost a hand-off to the main thread per byte; the
 * first bytes after a silence, and pieces that come further apart than the
 * gap, are handed on at once. While the caller waits for a reply of a known
 * length (TCommPort::SetReceiveThreshold) and fewer bytes are in the ring,
 * the bytes are handed on once the reply is whole, or once the line has been
 * quiet for 50 ms. Once the pieces are seen to come at the line's pace, the
 * worker sleeps through the line time of the bytes still missing (woken
 * early only by the stop request) and then takes the last pieces as they
 * come; from a device much faster than its rate (a pseudo-terminal, a USB
 * device that ignores it) it takes each piece as it comes.
 * A pass that readiness started reads the device straight into the ring's
 * free room, without asking for the receive queue first: the reads do not
 * block, so each returns what the driver holds. A pass that a read request
 * started asks the queue first, and reads nothing while it is empty (see
 * MoveQueuedBytes for why), as does a failed read, to know whether to try
 * again.
 * Created by OpenPort on the main thread, runs on its own thread, calls
 * nothing back.
 * The port's rings, wake-up signals and latched events come through the
 * PortLinks (serial/port_links.h) handed to the constructor.
 */
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "serial/CommPort.h"
#include "serial/port_links.h"
#include "serial/thread_base.h"

class TReadThread final : public TThread {
 public:
  TReadThread(TCommPort& port, const PortLinks& links);
  ~TReadThread() override;

 protected:
  void Execute() override;

 private:
  // Waits for the next pass: the read request, or bytes at the device.
  // True when bytes at the device started it.
  bool WaitForWork();
  // Moves what the device's receive queue holds into the ring's free room;
  // true when it moved bytes; stored is set when bytes are in the ring for
  // the caller (not read across a flush). ready: the device has just shown
  // bytes waiting.
  bool MoveQueuedBytes(bool& stored, bool ready);
  // Goes on moving the bytes that come until the line has been quiet for the
  // gap.
  void GatherUntilQuiet(bool& stored);
  // Goes on moving the bytes that come until the ring holds the reply the
  // caller waits for, or the line has been quiet for long.
  void GatherReply(bool& stored);
  // The length of the reply the caller waits for (clamped to the ring),
  // while the ring holds less; else 0.
  uint32_t AwaitedReply() const;

  TCommPort& port_;
  const PortLinks links_;
  SerialDevice& device_;
  // Received characters (or the event character) are monitored: bytes at
  // the device start a pass.
  const bool paced_by_data_;
  // The quiet gap that ends the gathering of received bytes, and when a pass
  // last moved bytes.
  const std::chrono::microseconds quiet_gap_;
  // The line time of one byte, for the sleep through a reply's bytes.
  const std::chrono::microseconds byte_time_;
  std::chrono::steady_clock::time_point last_moved_at_{};
  // The last pass, started by bytes at the device, moved none.
  bool idle_after_ready_ = false;
};
