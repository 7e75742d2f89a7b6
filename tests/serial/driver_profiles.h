/*
 * Driver profiles: PosixSyscalls tables that play how a Linux serial driver
 * answers the modem and counter ioctls, over a real pseudo-terminal that
 * carries the bytes. The real PosixSerialDevice runs on them, so its code
 * path for a 16550 UART, a cp210x or pl2303 USB adapter or a cdc-acm modem
 * is tested without the hardware.
 *
 * Each profile is one row of kDriverProfiles, taken from the kernel source
 * named in it. ProfiledLine holds the emulated wires (CTS, DSR, DCD, ring
 * indicator, DTR, RTS), the driver's counters and a count of every ioctl by
 * request, and gives TCommPort a factory of devices on it. Everything but
 * the emulated ioctls goes to the real calls.
 *
 * Threads: every member may be called from any thread; the table's entries
 * run on the device's threads.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "serial/posix_syscalls.h"
#include "serial/serial_device.h"

struct DriverProfile {
  const char* name;         // for test names
  const char* kernel_file;  // where the behaviour below is taken from
  // TIOCMGET works (else ENOTTY); cts_always_on: it reports CTS on whatever
  // the line does.
  bool modem_status;
  bool cts_always_on;
  bool modem_set;  // TIOCMBIS / TIOCMBIC work (else ENOTTY)
  // The TIOCM_* lines whose changes end a TIOCMIWAIT (0: it is refused with
  // ENOTTY).
  unsigned long modem_wait;
  bool counters;               // TIOCGICOUNT works (else ENOTTY)
  bool counts_rx;              // ... and counts received bytes (else rx stays 0)
  unsigned long counts_lines;  // ... the TIOCM_* lines whose changes it counts
  bool counts_errors;          // ... and counts breaks, framing, parity, overruns
  // The ring indicator's change is counted (and ends TIOCMIWAIT) only when it
  // goes off, as the 16550's TERI bit reports it; else on both edges.
  bool ring_trailing_edge_only;
};

// 16550 UART, cp210x, pl2303 (and ch341), cdc-acm, pseudo-terminal.
extern const DriverProfile kDriverProfiles[5];

class ProfiledLine {
 public:
  explicit ProfiledLine(const DriverProfile& profile);
  ~ProfiledLine();
  ProfiledLine(const ProfiledLine&) = delete;
  ProfiledLine& operator=(const ProfiledLine&) = delete;

  const DriverProfile& Profile() const { return profile_; }
  // Devices on this line, for the TCommPort constructor.
  SerialDeviceFactory Factory();

  // The wires and the line as the far end drives them.
  void SetCts(bool on);
  void SetDsr(bool on);
  void SetDcd(bool on);
  void SetRing(bool on);
  void RaiseBreak();
  void RaiseFramingError();
  bool Dtr() const;
  bool Rts() const;

  // Calls the device made: ioctls of one request, all ioctls.
  int IoctlCount(unsigned long request) const;
  int IoctlTotal() const;

  // Waits (up to `limit`) until the device's modem watcher sleeps in
  // TIOCMIWAIT, where the driver has it.  A driver's wait counts changes from
  // its entry on, so a change made while the watcher is between its look at
  // the lines and the wait is only seen at the next change, on real drivers
  // as here: a test that changes a line waits for this first.  True at once
  // where the driver refuses TIOCMIWAIT (the lines are polled there).
  bool AwaitModemWaiter(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  static int Ioctl(void* context, int fd, unsigned long request, void* argument);
  static int Open(void* context, const char* path, int flags);
  static ssize_t Read(void* context, int fd, void* buffer, std::size_t count);
  int EmulatedIoctl(int fd, unsigned long request, void* argument);
  int WaitModemChange(unsigned long lines);
  void ChangeLine(unsigned long line, bool on);
  void Wake();

  const DriverProfile& profile_;
  PosixSyscalls calls_;
  int wake_fd_ = -1;  // ends an emulated TIOCMIWAIT to look again
  std::atomic<int> tty_fd_{-1};
  std::atomic<int> modem_waiters_{0};  // threads inside an emulated TIOCMIWAIT

  mutable std::mutex mutex_;
  unsigned long lines_ = 0;  // TIOCM_CTS, TIOCM_DSR, TIOCM_CD, TIOCM_RI now
  bool dtr_ = false;
  bool rts_ = false;
  // Changes of each line, counted whatever the driver reports.
  std::map<unsigned long, uint32_t> changes_;
  uint32_t rx_ = 0;
  uint32_t brk_ = 0;
  uint32_t frame_ = 0;
  std::map<unsigned long, int> ioctls_;
};
