/*
 * SerialDevice: the serial device interface under TCommPort. It stands for the
 * operating system's serial calls; PosixSerialDevice (termios) is the real one
 * on Linux, Win32SerialDevice (serial/win32_serial_device.cpp) on Windows,
 * FakeSerialDevice (tests/serial/fake_serial_device.h, in the test-only
 * target serial_testing) a scriptable one for tests.
 *
 * Errors are errno-style codes: 0 is success, anything else a failure.
 * EINPROGRESS from StartEventWait means "wait pending"; EAGAIN from Read and
 * Write means "not ready, wait with WaitReadable / WaitWritable".
 *
 * Threads: Open and Close run on the thread that opens and closes the port,
 * while no worker uses the device. While open, the calls are made from the
 * component's thread and its workers at the same time; an implementation makes
 * every call safe against every other, except that StartEventWait /
 * FinishEventWait have one caller (the status worker), Read / WaitReadable /
 * CommitRead one (the read worker) and Write / WaitWritable one (the write
 * worker). Nothing is called back. An implementation may run threads of its
 * own while open (PosixSerialDevice waits for modem-line changes on one);
 * Close ends them.
 *
 * What PosixSerialDevice takes of the whole process: while the modem lines
 * are watched on a driver that can wait for their changes (TIOCMIWAIT), one
 * real-time signal, to end that wait at Close. It is the first from
 * SIGRTMIN + 4 to SIGRTMAX whose disposition is the default; it gets a
 * handler that does nothing (without SA_RESTART) and keeps it for the life of
 * the process, and is sent only to the device's own watcher thread, which
 * unblocks it for itself. A handler or SIG_IGN set by anyone else is never
 * replaced: with no signal free the lines are looked at every 100 ms
 * instead. A host that replaces the handler later keeps Close from waking a
 * watcher: Close then gives up after a second and leaves the thread to end at
 * the line's next change, the terminal open (but unlocked) until then.
 * PosixModemWakeSignal() (serial/posix_syscalls.h) tells which signal.
 */
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The line settings record: the fields of the Win32 device control block that
// the component uses. flags is the DCB flags word (bit values below).
struct LineSettings {
  uint32_t baud_rate = 9600;
  uint32_t flags = 0x0001;
  uint16_t xon_lim = 0;
  uint16_t xoff_lim = 0;
  uint8_t byte_size = 8;  // data bits, 5 to 8
  uint8_t parity = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t stop_bits = 0;  // 0 one, 1 one and a half, 2 two
  uint8_t xon_char = 0x11;
  uint8_t xoff_char = 0x13;
  uint8_t event_char = 0;

  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// Bits of LineSettings::flags.
namespace line_flags {
inline constexpr uint32_t kBinary = 0x0001;
inline constexpr uint32_t kParityCheck = 0x0002;
inline constexpr uint32_t kOutxCtsFlow = 0x0004;
inline constexpr uint32_t kOutxDsrFlow = 0x0008;
inline constexpr uint32_t kDtrControlMask = 0x0030;
inline constexpr uint32_t kDtrControlEnable = 0x0010;
inline constexpr uint32_t kDtrControlHandshake = 0x0020;
inline constexpr uint32_t kDsrSensitivity = 0x0040;
inline constexpr uint32_t kTxContinueOnXoff = 0x0080;
inline constexpr uint32_t kOutX = 0x0100;
inline constexpr uint32_t kInX = 0x0200;
inline constexpr uint32_t kRtsControlMask = 0x3000;
inline constexpr uint32_t kRtsControlEnable = 0x1000;
inline constexpr uint32_t kRtsControlHandshake = 0x2000;
}  // namespace line_flags

// Line event bits (as in the event mask and the latched event mask).
namespace line_events {
inline constexpr uint32_t kRxChar = 0x0001;
inline constexpr uint32_t kRxFlag = 0x0002;
inline constexpr uint32_t kTxEmpty = 0x0004;
inline constexpr uint32_t kCts = 0x0008;
inline constexpr uint32_t kDsr = 0x0010;
inline constexpr uint32_t kRlsd = 0x0020;
inline constexpr uint32_t kBreak = 0x0040;
inline constexpr uint32_t kError = 0x0080;
inline constexpr uint32_t kRing = 0x0100;
}  // namespace line_events

// Modem status bits.
namespace modem_bits {
inline constexpr uint32_t kCtsOn = 0x10;
inline constexpr uint32_t kDsrOn = 0x20;
inline constexpr uint32_t kRingOn = 0x40;
inline constexpr uint32_t kRlsdOn = 0x80;
}  // namespace modem_bits

enum class PurgeWhat { kReceive, kTransmit };

// The time-out of a wait that has none.
inline constexpr std::chrono::milliseconds kWaitForever{-1};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Opens path for reading and writing, exclusively. 0 or an error code.
  virtual int Open(const std::string& path) = 0;
  // Closes the device (no effect when closed).
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Requests the driver's queue sizes.
  virtual int SetupQueues(uint32_t in_size, uint32_t out_size) = 0;
  virtual int GetSettings(LineSettings& settings) = 0;
  virtual int SetSettings(const LineSettings& settings) = 0;

  // Sets the line events to report; any pending wait ends with no bits.
  virtual int SetEventMask(uint32_t mask) = 0;
  // Whether the modem-line events of the mask (CTS, DSR, DCD, ring) are
  // wanted as they come: only then are the lines watched (a thread waiting
  // for their changes, or a look every 100 ms); else these events are not
  // reported. Off at Open. Main thread.
  virtual void SetModemLineWatch(bool wanted) = 0;
  // Arms a wait for line events: 0 with events set when it completed at
  // once, EINPROGRESS when pending (finish it with FinishEventWait), or an
  // error (an event mask of 0 is an error).
  virtual int StartEventWait(uint32_t& events) = 0;
  // Blocks until the pending wait completes: 0 with the received bits (none
  // when the event mask was changed meanwhile), or an error.
  virtual int FinishEventWait(uint32_t& events) = 0;

  // Non-blocking transfers: 0 with done set (may be fewer than count),
  // EAGAIN when nothing could move now, or an error.
  virtual int Read(uint8_t* buffer, std::size_t count, std::size_t& done) = 0;
  virtual int Write(const uint8_t* data, std::size_t count, std::size_t& done) = 0;
  // Wait until a transfer can move bytes (kWaitForever: no time-out): 0,
  // ETIMEDOUT, ECANCELED (a purge or WakeReader aborted it) or an error (EIO
  // for a hung-up line).
  virtual int WaitReadable(std::chrono::microseconds timeout) = 0;
  virtual int WaitWritable(std::chrono::microseconds timeout) = 0;
  // The bytes of the Reads so far are stored where the caller sees them (the
  // input ring): the line events they bring (a received character, the
  // event character) may be reported now. Read worker only.
  virtual void CommitRead() = 0;
  // Aborts the WaitReadable in progress, or else the next one (ECANCELED),
  // without touching the receive queue. Any thread.
  virtual void WakeReader() = 0;

  // Bytes in the driver's receive and transmit queues; clears the driver's
  // pending error state.
  virtual int QueueState(uint32_t& in_queue, uint32_t& out_queue) = 0;
  // Empties a driver queue and aborts the wait of that direction in progress,
  // or, when none is, the next one (WaitReadable / WaitWritable return
  // ECANCELED), so that a purge is not lost between a transfer that moved
  // nothing and its wait.
  virtual int Purge(PurgeWhat what) = 0;

  // Modem lines (refused, EPERM, while the settings give the line to the
  // driver's handshake), break, and modem status (modem_bits).
  virtual int SetDtr(bool on) = 0;
  virtual int SetRts(bool on) = 0;
  virtual int SetBreak(bool on) = 0;
  virtual int ModemStatus(uint32_t& bits) = 0;
};

// EINVAL for a record no device accepts (data bits outside 5..8, parity or
// stop bits out of range, rate 0, 5 data bits with 2 stop bits, 6 to 8 data
// bits with 1.5 stop bits), else 0.
int ValidateLineSettings(const LineSettings& settings);

using SerialDeviceFactory = std::function<std::unique_ptr<SerialDevice>()>;

// The POSIX device (Linux builds only).
std::unique_ptr<SerialDevice> MakePosixSerialDevice();
// The default device of the system: PosixSerialDevice on Linux,
// Win32SerialDevice (serial/win32_serial_device.cpp) on Windows.
std::unique_ptr<SerialDevice> MakeSystemSerialDevice();
