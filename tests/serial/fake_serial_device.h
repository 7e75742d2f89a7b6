/*
 * FakeSerialLine and FakeSerialDevice: a scriptable serial device for tests of
 * TCommPort and of the code that uses it. The line is the far end plus the
 * state of the wires: a test sends bytes to the port, reads what the port
 * wrote, sets CTS, DSR, DCD and the ring indicator, raises line events
 * (breaks, line errors), makes the device fail, and holds writes back.
 * Pseudo-terminals cannot show any of that.
 *
 * Devices made by Factory() share one line, so a test keeps the line while
 * TCommPort opens and closes devices on it. Transmission is instant: a write
 * that is taken counts as sent at once (and reports transmit-empty).
 * Hardware flow control is modelled: while the settings ask for CTS output
 * flow and CTS is off, writes take nothing.
 *
 * Threads: every member of both classes may be called from any thread.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "serial/serial_device.h"

class FakeSerialLine : public std::enable_shared_from_this<FakeSerialLine> {
 public:
  static std::shared_ptr<FakeSerialLine> Create();

  // A factory of devices on this line, for the TCommPort constructor.
  SerialDeviceFactory Factory();

  // --- Scripting --------------------------------------------------------
  // Open fails with error (0: opens). ENOENT stands for a missing port.
  void SetOpenError(int error);
  // SetSettings fails with error (0: accepted when valid).
  void SetSettingsError(int error);
  // The far end sends bytes; with report, a monitored received-character
  // (and event character) event is reported. Without, the bytes only wait in
  // the receive queue.
  void SendToPort(const std::string& bytes, bool report = true);
  void SetCts(bool on);
  void SetDsr(bool on);
  void SetDcd(bool on);
  void SetRing(bool on);
  // Reports these event bits (those in the event mask) in one wait.
  void RaiseEvents(uint32_t bits);
  // Every device call fails with error (0: the line works again); pending
  // waits end with it.
  void SetFailure(int error);
  // While held, writes take nothing (EAGAIN) and WaitWritable blocks.
  void HoldWrites(bool hold);
  // ModemStatus fails with error (0: works), as on a pseudo-terminal.
  void SetModemStatusError(int error);
  // While held, ModemStatus waits (for a test to order a look at the lines
  // against other calls).
  void HoldModemStatus(bool hold);
  // Calls of ModemStatus waiting while held.
  int ModemStatusWaiters() const;

  // --- Observation -----------------------------------------------------
  std::string Written() const;  // every byte the port wrote, in order
  std::string TakeWritten();    // the same, then forgets them
  // Waits until at least count bytes have been written.
  bool WaitWritten(std::size_t count, std::chrono::milliseconds timeout) const;
  std::size_t ReceiveQueued() const;  // bytes waiting in the receive queue
  bool IsOpen() const;
  std::string OpenedPath() const;
  int OpenCount() const;
  bool Dtr() const;
  bool Rts() const;
  bool BreakOn() const;
  uint32_t EventMask() const;
  // Whether the port last asked for the modem lines to be watched.
  bool ModemLineWatch() const;
  LineSettings Settings() const;
  uint32_t QueueSizeIn() const;
  uint32_t QueueSizeOut() const;
  // Number of event waits completed with bits.
  int EventWaits() const;
  // Waits until pred() holds (checked whenever the line changes).
  template <class Pred>
  bool WaitUntil(Pred pred, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pred(); });
  }

 private:
  friend class FakeSerialDevice;
  FakeSerialLine() = default;
  void RaiseLocked(uint32_t bits);
  // Ends a device call that changed the line under lock: bumps the version,
  // lets go of mutex_ and wakes every waiter.  Returns 0, the call's success.
  int FinishChange(std::unique_lock<std::mutex>& lock);
  uint32_t ModemBitsLocked() const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;

  int open_error_ = 0;
  int settings_error_ = 0;
  int failure_ = 0;
  int modem_error_ = 0;
  bool hold_writes_ = false;
  bool hold_modem_ = false;
  int modem_waiters_ = 0;

  bool open_ = false;
  int open_count_ = 0;
  std::string path_;
  LineSettings settings_;
  uint32_t queue_in_ = 0;
  uint32_t queue_out_ = 0;
  std::deque<uint8_t> receive_;
  std::string written_;
  bool dtr_ = false;
  bool rts_ = false;
  bool break_ = false;
  bool cts_ = false;
  bool dsr_ = false;
  bool dcd_ = false;
  bool ring_ = false;

  uint32_t event_mask_ = 0;
  bool modem_line_watch_ = false;
  uint32_t pending_events_ = 0;
  bool wait_cancel_ = false;
  int event_waits_ = 0;
  // A purge aborts the wait of its direction in progress, or else the next
  // one, as an eventfd would: a purge that lands between a transfer finding
  // nothing to move and its wait must still end that wait.
  bool rx_abort_pending_ = false;
  bool tx_abort_pending_ = false;
  uint64_t version_ = 0;  // bumped on every change, for WaitUntil users
};

class FakeSerialDevice final : public SerialDevice {
 public:
  explicit FakeSerialDevice(std::shared_ptr<FakeSerialLine> line);
  ~FakeSerialDevice() override;

  int Open(const std::string& path) override;
  void Close() override;
  bool IsOpen() const override;
  int SetupQueues(uint32_t in_size, uint32_t out_size) override;
  int GetSettings(LineSettings& settings) override;
  int SetSettings(const LineSettings& settings) override;
  int SetEventMask(uint32_t mask) override;
  void SetModemLineWatch(bool wanted) override;
  int StartEventWait(uint32_t& events) override;
  int FinishEventWait(uint32_t& events) override;
  int Read(uint8_t* buffer, std::size_t count, std::size_t& done) override;
  int Write(const uint8_t* data, std::size_t count, std::size_t& done) override;
  int WaitReadable(std::chrono::microseconds timeout) override;
  int WaitWritable(std::chrono::microseconds timeout) override;
  void WakeReader() override;
  // The fake reports received bytes when they are sent (SendToPort).
  void CommitRead() override {}
  int QueueState(uint32_t& in_queue, uint32_t& out_queue) override;
  int Purge(PurgeWhat what) override;
  int SetDtr(bool on) override;
  int SetRts(bool on) override;
  int SetBreak(bool on) override;
  int ModemStatus(uint32_t& bits) override;

 private:
  bool CanWriteLocked() const;

  std::shared_ptr<FakeSerialLine> line_;
  bool open_ = false;
};
