/*
 * KeyReading: the read-key command. It opens the reader unit's serial port,
 * asks whether a key is inserted, fetches page 0, checks the key's signature,
 * fetches the further pages the header's block count calls for, closes the
 * port and hands the image over. The same class runs in the main window and
 * in `tarnik-key read`; each host supplies its own effects (ReadingEffects):
 * message boxes, bar items, progress, the 100 ms time-out timer, the wait for
 * the next event and what is done with the image.
 *
 * The wait flags (TO_Running, TO_Ticks, WaitOpen, WaitReply, WaitPage) belong
 * to the host (members of TForm_Main in the window, a ReadingFlagValues in
 * tarnik-key read); the reading holds references to them (ReadingFlags).
 * The host's event handlers change them through PortOpened, PortClosed,
 * DataReceived and TimerTick (or AttachPortHandlers assigns handlers that do).
 * A wait step's time-out counts only the reader's silence: a tick that comes
 * after the awaited flag was cleared counts nothing, and a step whose flag is
 * clear at its end has not timed out. So a wait held up by a modal window's
 * own loop (which goes on delivering hand-offs and ticks) takes the reply that
 * came meanwhile once the window closes.
 *
 * Threads: everything runs on the main thread. Run() returns only at the end
 * of the reading; while it waits it calls ReadingEffects::WaitForNextEvent,
 * inside which the host delivers the port's hand-offs (TCommPort events) and
 * the timer's ticks, which call back into this class. No locks are needed.
 */
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "decoder/decoder_view.h"
#include "reading/reader_protocol.h"

class TCommPort;

namespace tarnik {

// The reading's messages.
inline constexpr const char* kMsgCannotOpenPort = "Не могу открыть выбранный порт !";
inline constexpr const char* kMsgNoLink = "Нет связи с УСИ !";
inline constexpr const char* kMsgNoKey = "Ключ не вставлен в УСИ !";
inline constexpr const char* kMsgLinkError = "Ошибка связи с УСИ !";
inline constexpr const char* kMsgNotIdentified = "Ключ не идентифицирован !";
inline constexpr const char* kMsgAborted = "Считывание прервано !";
// The process text while the pages are read.
inline constexpr const char* kProcessTextReading = " Считывание ключа: ";

// How a reading ended.
enum class ReadingOutcome {
  kSucceeded,         // the image was handed over (AcceptKeyImage)
  kPortNotOpened,     // "Не могу открыть выбранный порт !"
  kNoReply,           // "Нет связи с УСИ !"
  kNoKey,             // "Ключ не вставлен в УСИ !"
  kPageZeroTimedOut,  // "Ошибка связи с УСИ !" on page 0
  kNotIdentified,     // "Ключ не идентифицирован !"
  kPageTimedOut,      // "Ошибка связи с УСИ !" on a later page
  kAborted,           // "Считывание прервано !"
  kCancelled,         // the host is closing: port closed, no message
};

// The wait flags of a reading, as references to the host's members.
struct ReadingFlags {
  bool& TO_Running;
  std::uint32_t& TO_Ticks;
  bool& WaitOpen;
  bool& WaitReply;
  bool& WaitPage;
};

// The same flags as plain values, for hosts without a window.
struct ReadingFlagValues {
  bool TO_Running = false;
  std::uint32_t TO_Ticks = 0;
  bool WaitOpen = false;
  bool WaitReply = false;
  bool WaitPage = false;
  ReadingFlags Refs() { return {TO_Running, TO_Ticks, WaitOpen, WaitReply, WaitPage}; }
};

// What a host does for a reading. The names and signatures of the first six
// equal DecoderView's, so the main window implements both with one set.
class ReadingEffects {
 public:
  virtual ~ReadingEffects() = default;

  // A modal box without an owner window and with an OK button; returns when closed.
  virtual void ShowMessage(const std::string& text, const std::string& caption,
                           MessageIcon icon) = 0;
  virtual void SetEnabled(BarItem item, bool enabled) = 0;
  virtual bool IsEnabled(BarItem item) const = 0;
  virtual void SetProcessText(const std::string& text) = 0;
  virtual void SetProgressRange(int minimum, int maximum) = 0;
  virtual void SetProgressPosition(int position) = 0;

  // Switches the 100 ms time-out timer (Timer_TO) on or off; each tick must
  // reach KeyReading::TimerTick.
  virtual void SetTimeOutTimerActive(bool active) = 0;
  // Handles pending events, sleeping until at least one has come (a port
  // hand-off, a timer tick, a click).
  virtual void WaitForNextEvent() = 0;
  // True once the host wants the reading to end at once (the window is
  // closing): the port is closed and no message is shown.
  virtual bool ReadingCancelled() const = 0;
  // The reading succeeded: copy the bytes into KeyImage and decode them.
  virtual void AcceptKeyImage(std::span<const std::uint8_t, usi::kKeySize> bytes) = 0;
};

// Sets the port's settings for the reader unit: 2048 / 4096-byte rings,
// 9600 baud 8N1 without flow control, every line event but the event
// character, XoffLim 1024, XON 0x11, XOFF 0x13, DTR and RTS off.
void ConfigureReaderPort(TCommPort& port);

class KeyReading {
 public:
  using Buffer = std::array<std::uint8_t, usi::kKeySize>;

  KeyReading(TCommPort& port, ReadingFlags flags, ReadingEffects& effects);
  KeyReading(const KeyReading&) = delete;
  KeyReading& operator=(const KeyReading&) = delete;

  // The read-key command for port port_number (1 to 4; 0 for a port choice
  // that names none). Returns at the end of the reading.
  ReadingOutcome Run(int port_number);
  bool Running() const { return running_; }

  // Bodies of the host's event handlers.
  void PortOpened();  // OnOpen: WaitOpen := false; port choice, read and open commands off
  void PortClosed();  // OnClose: WaitOpen := true; the same five items on
  void
  DataReceived();    // OnDataReceived: WaitReply := false; WaitPage := false at exactly 128 waiting
  void TimerTick();  // Timer_TO: counts the ticks of a wait step down while its flag is set
  void AbortClicked();  // dxBarButton_BrPrc: switches the abort button off

  // Assigns the port's OnOpen, OnClose and OnDataReceived to the bodies above
  // (for hosts whose handlers do nothing else).
  void AttachPortHandlers();

  // The reading buffer: 0xFF before each reading, then the pages fetched.
  const Buffer& ReadingBuffer() const { return buffer_; }
  // Further pages the current or last reading calls for (0 before page 0).
  unsigned FurtherPages() const { return further_pages_; }

 private:
  // One wait step on awaited: arm, send the request, wait with the timer on
  // for a reply of reply_size bytes. True when it timed out.
  bool WaitStep(bool& awaited, std::span<const std::uint8_t> request, std::size_t reply_size);
  // Waits while the step runs and awaited is set; true when it timed out
  // (the ticks ran out and awaited is still set).
  bool WaitWhileArmed(const bool& awaited);
  void TakePage(std::size_t page);
  // A failure of steps 3 to 8: message while the port is open, then close.
  ReadingOutcome FailOpen(ReadingOutcome outcome, const char* text);
  // Every end: close the port (OnClose) and switch the abort button off.
  ReadingOutcome End(ReadingOutcome outcome);
  void SwitchPortItems(bool on);

  TCommPort& port_;
  ReadingFlags flags_;
  ReadingEffects& effects_;
  Buffer buffer_{};
  unsigned further_pages_ = 0;
  bool running_ = false;
  // The flag the current wait is for (nullptr between waits): ticks count
  // only while it is set.
  const bool* awaited_ = nullptr;
};

}  // namespace tarnik

namespace tarnik {

// The time-out timer and the event wait of a host without a window (the
// command-line tool, the tests): a deadline stands for the 100 ms timer, and
// WaitForNextEvent runs the port's queued hand-offs (ProcessSynchronized)
// until one has run or the next tick is due, then delivers the tick.
// Main thread only, like the port.
class PolledTimeOutTimer {
 public:
  explicit PolledTimeOutTimer(std::function<void()> on_tick) : on_tick_(std::move(on_tick)) {}
  void SetActive(bool active);
  // At most one tick per call.
  void WaitForNextEvent();

 private:
  std::function<void()> on_tick_;
  bool active_ = false;
  std::chrono::steady_clock::time_point next_tick_{};
};

}  // namespace tarnik
