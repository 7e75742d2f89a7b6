/*
 * TCommPort: one serial port, opened by number, with its line settings, flow
 * control and modem lines held in properties, an input ring that the read
 * worker fills from the device and an output ring that the write worker drains
 * to it. Five workers (serial/ThStatus, ThRead, ThWrite, EvRead, EvStatus) run
 * while the port is open; each is handed the rings, the wake-up signals and
 * the latched events as a PortLinks (serial/port_links.h) and otherwise uses
 * only the public interface, two calls of which are for the workers only.
 *
 * Port n opens the device that the port's resolver names for n. Without one
 * it is the device in the environment variable TARNIK_COMn, or /dev/ttyS(n-1)
 * when that is not set (ComPortDevicePath); the window and tarnik-key give
 * the system's rules (SystemComPort in serial/com_ports.h).
 *
 * Threads:
 *  - Every member function, setter and OpenPort / ClosePort is called from one
 *    thread, the main thread (see serial/thread_base.h), except the two calls
 *    for the workers, which say their threads; they are not guarded
 *    against concurrent callers. None waits for the device, except SendBreak
 *    (for the break's length) and ClosePort (until the workers have ended).
 *  - OnOpen and OnClose run synchronously inside OpenPort / ClosePort, on the
 *    calling thread, after the state has changed.
 *  - OnDataReceived and the nine line-status events are handed to the main
 *    thread by the workers (TThread::Synchronize) and run there, one at a
 *    time, while the handing worker waits. The host runs them by running the
 *    hand-off queue: the Qt shell's wake hook posts an event whose handler
 *    calls RunPendingSynchronized(); tests and tools call
 *    ProcessSynchronized(). ClosePort and the destructor run queued hand-offs
 *    while they wait, so these events can arrive inside ClosePort, before
 *    OnClose.
 *  - A handler must not destroy the component. A close that a handler asks
 *    for (SetOpen(false), SetComNumber, a buffer size) cannot run inside the
 *    handler, since closing waits for the very worker that waits for the
 *    handler: it runs once the hand-off has returned (RunAfterHandOff), so
 *    the port is still open when the handler returns. A close asked for by a
 *    handler that ClosePort itself runs is ignored, and a buffer size such a
 *    handler sets takes effect once the port is closed. An exception thrown
 *    by a handler that ClosePort runs is rethrown by ClosePort once the port
 *    is closed and OnClose has run; the destructor swallows it.
 *  - FlushOutBuffer waits, briefly, for a write to the device that is in
 *    flight to let go of the ring; the write is aborted first.
 *  - Events are called only when assigned; Sender is always the component.
 *
 * Messages ("Can't open COM port", the bits warnings) go through the message
 * box hook (SetCommMessageHook) on the calling thread; without a hook they are
 * written to standard error.
 *
 * Device errors: no member throws for one, and only a failed opening shows a
 * message. The setters below say what each does when the device refuses; a
 * code noted on the way (NoteResult) is reported only as OnOpen's Error, when
 * the refusal happens inside OpenPort.
 *
 * Process-wide resources (one of each per process, shared by every port):
 *  - the main-thread hand-off queue and its wake hook (serial/thread_base.h);
 *  - the message box hook (SetCommMessageHook);
 *  - one real-time signal, which the POSIX device under the port takes while
 *    modem-line events are watched on a driver that waits for them
 *    (serial/serial_device.h says which and how); that is why they are
 *    watched only when handled (MonitorEvents).
 * The window installs both hooks in its constructor and removes them in its
 * destructor (app/Unit_Main.h); tarnik-key read installs the message hook for
 * the reading and removes it after.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "serial/byte_ring.h"
#include "serial/port_links.h"
#include "serial/serial_device.h"
#include "serial/thread_base.h"

enum TBaudRate : uint8_t {
  cbr110,
  cbr300,
  cbr600,
  cbr1200,
  cbr2400,
  cbr4800,
  cbr9600,
  cbr14400,
  cbr19200,
  cbr38400,
  cbr56000,
  cbr57600,
  cbr115200,
  cbr128000,
  cbr256000
};

enum TComControl : uint8_t { ccNone, ccSoft, ccHard };

enum TParity : uint8_t { paNone, paOdd, paEven, paMark, paSpace };

enum TStopBits : uint8_t { sb1_0, sb1_5, sb2_0 };

enum TEventState : uint8_t {
  evRxChar,
  evRxEventChar,
  evTxEmpty,
  evCTS,
  evDSR,
  evRlsd,
  evBreak,
  evError,
  evRing
};

// A set of TEventState held in 16 bits: bit i stands for the member of ordinal i.
class TEventSet {
 public:
  constexpr TEventSet() = default;
  constexpr TEventSet(std::initializer_list<TEventState> members) {
    for (TEventState m : members) Include(m);
  }
  constexpr bool Contains(TEventState m) const { return (bits_ >> m) & 1u; }
  constexpr void Include(TEventState m) { bits_ = static_cast<uint16_t>(bits_ | (1u << m)); }
  constexpr void Exclude(TEventState m) { bits_ = static_cast<uint16_t>(bits_ & ~(1u << m)); }
  constexpr void Clear() { bits_ = 0; }
  constexpr uint16_t Bits() const { return bits_; }
  friend constexpr bool operator==(TEventSet, TEventSet) = default;

 private:
  uint16_t bits_ = 0;
};

// The bit rate of r in bits per second; 0 outside the enumeration.
int BaudRateValue(TBaudRate r);

// The device path of port n: $TARNIK_COMn, else /dev/ttyS(n-1).
std::string ComPortDevicePath(int n);

// The message box hook: modal, OK button, on the calling thread.
enum class CommMessageIcon { kError, kWarning };
using CommMessageHook =
    std::function<void(const std::string& text, const std::string& caption, CommMessageIcon icon)>;
// Installs (or, with an empty function, removes) the hook. Any thread.
void SetCommMessageHook(CommMessageHook hook);

class TStatusThread;
class TReadThread;
class TWriteThread;
class TReadEventThread;
class TStatusEventThread;

class TCommPort {
 public:
  using TNotifyEvent = std::function<void(TCommPort& sender)>;
  using TErrorEvent = std::function<void(TCommPort& sender, int error)>;
  using TDataEvent = std::function<void(TCommPort& sender, uint32_t count)>;

  // factory makes the device (empty: the system's, MakeSystemSerialDevice). The port is not
  // opened.
  explicit TCommPort(const SerialDeviceFactory& factory = {});
  // Closes the port (raising OnClose when it was open).
  ~TCommPort();
  TCommPort(const TCommPort&) = delete;
  TCommPort& operator=(const TCommPort&) = delete;

  // --- Properties -------------------------------------------------------
  int ComNumber() const { return com_number_; }
  // Closes the port, then stores n; the device is opened by the next SetOpen.
  void SetComNumber(int n);

  bool Open() const { return open_; }
  // true: OpenPort. A device that does not open (missing, taken, refused)
  // shows "Can't open COM port" / "COM port error", raises no event and
  // leaves Open false and OpenError set, so that a later call tries again.
  // false: ClosePort, which cannot fail at the device.
  void SetOpen(bool value);
  // The system's error code (errno) of the last failed opening, 0 after a
  // successful one; the hosts give the reason with the failure's message.
  // ENODEV when the number had no device (DevicePath() is then "").
  int OpenError() const { return open_error_; }
  // The device the last opening used or tried ("" when the number had none).
  const std::string& DevicePath() const { return device_path_; }
  // Names the device of a port number when the port opens ("" for none);
  // empty: ComPortDevicePath. Takes effect at the next opening.
  using DeviceResolver = std::function<std::string(int com_number)>;
  void SetDeviceResolver(DeviceResolver resolver) { resolver_ = std::move(resolver); }

  // Open: the line is set at the device and the property stored only when the
  // device accepted it (under ccHard the driver owns both lines and refuses),
  // so a refusal leaves the old value. Closed: only stored; OpenPort applies it.
  bool DTR() const { return dtr_; }
  void SetDTR(bool value);
  bool RTS() const { return rts_; }
  void SetRTS(bool value);

  // Line states as the status worker last saw them: at the opening, and at
  // each change while a modem-line event is watched (see MonitorEvents).
  bool CTS() const { return cts_.load(std::memory_order_relaxed); }
  bool DSR() const { return dsr_.load(std::memory_order_relaxed); }
  bool DCD() const { return dcd_.load(std::memory_order_relaxed); }
  bool Ring() const { return ring_.load(std::memory_order_relaxed); }

  // An open port is closed, the size stored and the port opened again; when
  // that opening fails (as SetOpen says) the port stays closed with the new
  // size. A closed port only stores the size.
  uint32_t InSize() const { return in_size_; }
  void SetIBuffSize(uint32_t size);
  uint32_t OutSize() const { return out_size_; }
  void SetOBuffSize(uint32_t size);

  uint32_t GetInBuffFree();
  uint32_t GetInBuffUsed() const { return in_ring_.Used(); }
  uint32_t GetOutBuffFree();
  uint32_t GetOutBuffUsed() const { return out_ring_.Used(); }
  int GetOutQueCount();

  // The line settings. Each setter stores its value first, open or not. While
  // the port is enabled it then reads the device's settings, changes its one
  // field and writes them back. A refused read (the write is then skipped) or
  // a refused write is not reported: no message, the property keeps the new
  // value, and the device keeps what it had. SetStopBits and SetDataBits then
  // show the bits warning for an invalid pair, whatever the device said.
  int GetBaud() const { return BaudRateValue(baud_rate_); }
  void SetBaud(int rate);  // ignored unless one of the fifteen rates
  TBaudRate BaudRate() const { return baud_rate_; }
  void SetBaudRate(TBaudRate rate);

  TComControl Control() const { return control_.load(std::memory_order_relaxed); }
  void SetComControl(TComControl control);
  TParity Parity() const { return parity_; }
  void SetParity(TParity parity);
  TStopBits StopBits() const { return stop_bits_; }
  void SetStopBits(TStopBits stop_bits);
  uint16_t DataBits() const { return data_bits_; }
  void SetDataBits(uint16_t bits);  // 8 when outside 5..8

  // No device call: takes effect at the next OpenPort. The modem-line events (evCTS, evDSR,
  // evRlsd, evRing) are watched only when, at OpenPort, one of them is
  // monitored and its handler is assigned (or, for evCTS, the control is
  // ccHard, or becomes so while open): watching costs a thread that waits in
  // the driver, or a look at the lines every 100 ms, and on a real port the
  // process-wide signal named in serial/serial_device.h.
  TEventSet MonitorEvents() const { return monitor_events_; }
  void SetMonitorEvents(TEventSet events) { monitor_events_ = events; }

  uint16_t XonLim() const { return xon_lim_; }
  void SetXonLim(uint16_t value);
  uint16_t XoffLim() const { return xoff_lim_; }
  void SetXoffLim(uint16_t value);  // clamped to InSize (and 65535)
  uint8_t XonChar() const { return xon_char_; }
  void SetXonChar(uint8_t c);
  uint8_t XoffChar() const { return xoff_char_; }
  void SetXoffChar(uint8_t c);
  uint8_t EventChar() const { return event_char_; }
  void SetEventChar(uint8_t c);

  // --- Opening and closing ------------------------------------------------
  bool IsEnabled() const { return enabled_.load(std::memory_order_acquire); }
  void OpenPort();
  void ClosePort();

  // --- Data (none waits for the device) ------------------------------------
  uint32_t PutBlock(const char* data, uint32_t count);
  uint32_t PutChar(char c);
  uint32_t PutString(const char* text);
  uint32_t GetBlock(char* buffer, uint32_t count);
  char GetChar();
  bool CharReady() const { return GetInBuffUsed() > 0; }
  void FlushInBuffer();
  void FlushOutBuffer();
  // The reply the caller waits for, in bytes (0: none said, the default).
  // While fewer than that many bytes wait in the input ring, the read worker
  // hands received bytes on to OnDataReceived only once that many are there,
  // or once the line has been quiet for 50 ms, or when the port closes; so a
  // reply that comes a byte or a few at a time costs one hand-off, not one a
  // piece, and its end is told as soon as its last byte is in, with no quiet
  // gap to wait out. Meanwhile, once the pieces are seen to come at the
  // line's pace, the worker sleeps through the line time of the bytes still
  // missing instead of waking for each piece. A reply that stops short is
  // handed on at most that line time and 50 ms after its last byte. With 0
  // or 1, and for bytes beyond the count, the bytes are handed on as they
  // come (those that follow each other within a quiet gap of 1.5 character
  // times together), in several calls with growing Count. Clamped to InSize;
  // read by the read worker at each pass. Any time, open or not.
  uint32_t ReceiveThreshold() const { return receive_threshold_.load(std::memory_order_relaxed); }
  void SetReceiveThreshold(uint32_t count) {
    receive_threshold_.store(count, std::memory_order_relaxed);
  }

  // --- Modem lines and break ------------------------------------------------
  // DTR, then RTS, set (PowerOn) or cleared (PowerOff) at the device; both
  // properties are stored whatever the device answered. On a closed port the
  // device calls fail unseen and the values take effect at the next opening.
  void PowerOn();
  void PowerOff();
  // Whether the device accepted the break state; false on a closed port.
  bool SetBreak(bool on);
  // Blocks ticks x 55 ms, also on a closed port; a refused break is not reported.
  void SendBreak(uint16_t ticks);
  // Live state: 1 CTS, 2 DSR, 3 ring indicator, 4 DCD; false for other lines.
  bool GetModemState(int line);

  // --- Events ------------------------------------------------------------
  TNotifyEvent OnCTSSignal;
  TNotifyEvent OnDCDSignal;
  TNotifyEvent OnDSRSignal;
  TNotifyEvent OnRxDSignal;
  TNotifyEvent OnTxDSignal;
  TNotifyEvent OnRingSignal;
  TNotifyEvent OnBreakSignal;
  TNotifyEvent OnRxEventSignal;
  TErrorEvent OnErrorSignal;
  TDataEvent OnDataReceived;
  TErrorEvent OnOpen;
  TNotifyEvent OnClose;

  // --- For the workers only ------------------------------------------------
  // The workers get the rings, the wake-up signals and the latched events
  // through PortLinks (serial/port_links.h); these two calls are the rest of
  // what they need beyond the public interface above. Hosts do not call them.
  //
  // Keeps error as the code OnOpen reports, unless it is 0. Main thread only:
  // OpenPort and the status worker's constructor, which OpenPort runs.
  void NoteResult(int error);
  // Stores CTS, DSR, DCD and Ring from the device's modem status bits. The
  // status worker's thread; the states are atomics read by any thread.
  void SetModemLineStates(uint32_t bits);

 private:
  // Counts the hand-offs now running (handing_off_), which only the
  // component and this guard touch.
  friend class HandOffScope;

  void BitsWarning();
  // A modem-line event of the events opened with is monitored and handled:
  // its handler is assigned, or, for CTS, hardware flow control holds the
  // output on it.
  bool ModemLinesWanted() const;
  // Reads the settings, lets change alter one field, writes them back.
  void ApplySetting(const std::function<void(LineSettings&)>& change);

  // Property fields.
  int com_number_ = 2;
  bool open_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  std::atomic<bool> cts_{false};
  std::atomic<bool> dsr_{false};
  std::atomic<bool> dcd_{false};
  std::atomic<bool> ring_{false};
  uint32_t in_size_ = 2048;
  uint32_t out_size_ = 4096;
  TBaudRate baud_rate_ = cbr9600;
  std::atomic<TComControl> control_{ccNone};
  TParity parity_ = paNone;
  TStopBits stop_bits_ = sb1_0;
  uint16_t data_bits_ = 8;
  TEventSet monitor_events_;
  // The events the open port monitors (MonitorEvents at OpenPort).
  TEventSet opened_events_;
  uint16_t xon_lim_ = 0;
  uint16_t xoff_lim_ = 1024;
  uint8_t xon_char_ = 0x11;
  uint8_t xoff_char_ = 0x13;
  uint8_t event_char_ = 0;
  std::atomic<uint32_t> receive_threshold_{0};

  // The device; enabled_ is true exactly while it is open.
  std::unique_ptr<SerialDevice> device_;
  std::atomic<bool> enabled_{false};
  // Error code of the last failed device call on the main thread (OnOpen).
  int last_error_ = 0;
  int open_error_ = 0;
  std::string device_path_;
  DeviceResolver resolver_;
  // True while ClosePort runs, so that a handler run meanwhile cannot start
  // a second close.
  bool closing_ = false;
  // Depth of the workers' hand-offs now running (main thread), and a close
  // that a handler asked for, which runs once its hand-off has returned.
  int handing_off_ = 0;
  bool close_deferred_ = false;
  // Buffer sizes set by such a handler; ClosePort stores them once the rings
  // are released.
  std::optional<uint32_t> pending_in_size_;
  std::optional<uint32_t> pending_out_size_;

  // Workers, null while closed.
  std::unique_ptr<TStatusThread> status_thread_;
  std::unique_ptr<TReadThread> read_thread_;
  std::unique_ptr<TWriteThread> write_thread_;
  std::unique_ptr<TReadEventThread> read_event_thread_;
  std::unique_ptr<TStatusEventThread> status_event_thread_;

  // Line events received by the status worker's last wait.
  std::atomic<uint32_t> latched_events_{0};

  // Wake-up signals.
  WakeSignal read_request_{WakeSignal::Mode::kAutoReset};
  WakeSignal write_request_{WakeSignal::Mode::kManualReset};
  WakeSignal data_received_{WakeSignal::Mode::kAutoReset};
  WakeSignal status_signal_{WakeSignal::Mode::kAutoReset};

  // The rings: the read worker fills the input ring and GetBlock empties it;
  // PutBlock fills the output ring and the write worker empties it.
  ByteRing in_ring_;
  ByteRing out_ring_;

  // What each worker is handed at its construction: references to the device
  // and to the members above, all of which outlive the workers.
  const PortLinks links_{*device_,       in_ring_,       out_ring_,      read_request_,
                         write_request_, data_received_, status_signal_, latched_events_};
};

// Marks a worker's hand-off as running on the main thread, for as long as it
// lives (the read-event and status-event workers' hand-offs).
class HandOffScope {
 public:
  explicit HandOffScope(TCommPort& port) : port_(port) { ++port_.handing_off_; }
  ~HandOffScope() { --port_.handing_off_; }
  HandOffScope(const HandOffScope&) = delete;
  HandOffScope& operator=(const HandOffScope&) = delete;

 private:
  TCommPort& port_;
};
