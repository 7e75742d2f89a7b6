#include "reading/key_reading.h"

#include <exception>

#include "decoder/key_image.h"
#include "serial/CommPort.h"
#include "serial/thread_base.h"

namespace tarnik {

namespace {

constexpr BarItem kPortItems[] = {
    BarItem::dxBarCombo_Com,    BarItem::dxBarButton_FKey,       BarItem::dxBarLargeButton_FKey,
    BarItem::dxBarButton_FFile, BarItem::dxBarLargeButton_FFile,
};

// Resets the running mark at every end, and closes the port when an effect
// throws in the middle of a reading, so that the next reading can start.
class RunGuard {
 public:
  RunGuard(bool& running, TCommPort& port)
      : running_(running), port_(port), exceptions_(std::uncaught_exceptions()) {
    running_ = true;
  }
  ~RunGuard() {
    running_ = false;
    if (std::uncaught_exceptions() > exceptions_) {
      try {
        port_.SetOpen(false);
      } catch (...) {  // already unwinding: the first exception is the one to report
      }
    }
  }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  bool& running_;
  TCommPort& port_;
  int exceptions_;
};

}  // namespace

void ConfigureReaderPort(TCommPort& port) {
  port.SetIBuffSize(2048);
  port.SetOBuffSize(4096);
  port.SetBaud(static_cast<int>(usi::kBaud));
  port.SetComControl(ccNone);
  port.SetParity(paNone);
  port.SetDataBits(8);
  port.SetStopBits(sb1_0);
  port.SetMonitorEvents({evRxChar, evTxEmpty, evCTS, evDSR, evRlsd, evBreak, evError, evRing});
  port.SetXoffLim(1024);
  port.SetXonChar(0x11);
  port.SetXoffChar(0x13);
  port.SetDTR(false);
  port.SetRTS(false);
}

KeyReading::KeyReading(TCommPort& port, ReadingFlags flags, ReadingEffects& effects)
    : port_(port), flags_(flags), effects_(effects) {}

void KeyReading::PortOpened() {
  flags_.WaitOpen = false;
  SwitchPortItems(false);
}

void KeyReading::PortClosed() {
  flags_.WaitOpen = true;
  SwitchPortItems(true);
}

void KeyReading::DataReceived() {
  flags_.WaitReply = false;
  if (port_.GetInBuffUsed() == usi::kPageSize) flags_.WaitPage = false;
}

// The time-out counts the reader's silence only: once the awaited flag has
// been cleared the step is over and its ticks count nothing more. That matters
// when a modal window holds the wait loop in its own loop, which goes on
// delivering ticks after the reply came.
void KeyReading::TimerTick() {
  if (awaited_ == nullptr || !*awaited_) return;
  usi::TimeOutTick(flags_.TO_Running, flags_.TO_Ticks);
}

void KeyReading::AbortClicked() { effects_.SetEnabled(BarItem::dxBarButton_BrPrc, false); }

void KeyReading::AttachPortHandlers() {
  port_.OnOpen = [this](TCommPort&, int) { PortOpened(); };
  port_.OnClose = [this](TCommPort&) { PortClosed(); };
  port_.OnDataReceived = [this](TCommPort&, std::uint32_t) { DataReceived(); };
}

void KeyReading::SwitchPortItems(bool on) {
  for (BarItem item : kPortItems) effects_.SetEnabled(item, on);
}

bool KeyReading::WaitWhileArmed(const bool& awaited) {
  awaited_ = &awaited;
  while (flags_.TO_Running && awaited && !effects_.ReadingCancelled()) {
    effects_.WaitForNextEvent();
  }
  awaited_ = nullptr;
  // What was awaited has come: not a time-out, whatever the ticks did.
  return !flags_.TO_Running && awaited;
}

bool KeyReading::WaitStep(bool& awaited, std::span<const std::uint8_t> request,
                          std::size_t reply_size) {
  awaited = true;
  flags_.TO_Ticks = usi::kTimeOutTicks;
  flags_.TO_Running = true;
  // The port hands the reply on once it is whole rather than piece by piece:
  // the handler looks only at a whole reply (any byte for the presence, 128
  // waiting for a page), and each hand-off wakes three threads.
  port_.SetReceiveThreshold(static_cast<std::uint32_t>(reply_size));
  for (std::uint8_t byte : request) port_.PutChar(static_cast<char>(byte));
  effects_.SetTimeOutTimerActive(true);
  const bool timed_out = WaitWhileArmed(awaited);
  effects_.SetTimeOutTimerActive(false);
  return timed_out;
}

void KeyReading::TakePage(std::size_t page) {
  for (std::size_t i = 0; i < usi::kPageSize; ++i) {
    buffer_[page * usi::kPageSize + i] = static_cast<std::uint8_t>(port_.GetChar());
  }
}

ReadingOutcome KeyReading::FailOpen(ReadingOutcome outcome, const char* text) {
  effects_.ShowMessage(text, kCaptionError, MessageIcon::kError);
  return End(outcome);
}

ReadingOutcome KeyReading::End(ReadingOutcome outcome) {
  port_.SetOpen(false);
  port_.SetReceiveThreshold(0);
  effects_.SetEnabled(BarItem::dxBarButton_BrPrc, false);
  return outcome;
}

ReadingOutcome KeyReading::Run(int port_number) {
  if (running_) return ReadingOutcome::kCancelled;
  RunGuard guard(running_, port_);
  buffer_.fill(0xFF);
  further_pages_ = 0;

  effects_.SetProgressPosition(0);

  // Opening is a wait step whose request is the opening itself: a port that
  // opens raises OnOpen inside SetOpen, one that does not leaves WaitOpen set
  // until the step times out.
  flags_.WaitOpen = true;
  flags_.TO_Ticks = usi::kTimeOutTicks;
  flags_.TO_Running = true;
  port_.SetComNumber(port_number);
  port_.SetOpen(true);
  effects_.SetTimeOutTimerActive(true);
  const bool open_timed_out = WaitWhileArmed(flags_.WaitOpen);
  effects_.SetTimeOutTimerActive(false);
  const auto cancelled = [this] { return effects_.ReadingCancelled(); };
  if (cancelled()) return End(ReadingOutcome::kCancelled);
  if (open_timed_out) return FailOpen(ReadingOutcome::kPortNotOpened, kMsgCannotOpenPort);

  const std::uint8_t presence[] = {usi::kPresenceQuery};
  port_.FlushInBuffer();
  bool timed_out = WaitStep(flags_.WaitReply, presence, usi::kPresenceReplySize);
  if (cancelled()) return End(ReadingOutcome::kCancelled);
  if (timed_out) return FailOpen(ReadingOutcome::kNoReply, kMsgNoLink);

  if (static_cast<std::uint8_t>(port_.GetChar()) != usi::kKeyPresent) {
    return FailOpen(ReadingOutcome::kNoKey, kMsgNoKey);
  }

  port_.FlushInBuffer();
  timed_out = WaitStep(flags_.WaitPage, usi::kFirstPageRequest, usi::kPageSize);
  if (cancelled()) return End(ReadingOutcome::kCancelled);
  if (timed_out) return FailOpen(ReadingOutcome::kPageZeroTimedOut, kMsgLinkError);
  TakePage(0);

  KeyImage page_zero;
  page_zero.ReplaceAll(buffer_);
  if (!page_zero.SignatureBytesOk())
    return FailOpen(ReadingOutcome::kNotIdentified, kMsgNotIdentified);

  further_pages_ = usi::FurtherPageCount(page_zero.BlockCount());
  const int last = static_cast<int>(further_pages_);
  effects_.SetProgressRange(1, last);
  effects_.SetProgressPosition(1);
  effects_.SetProcessText(kProcessTextReading);
  effects_.SetEnabled(BarItem::dxBarButton_BrPrc, true);

  const std::uint8_t next_page[] = {usi::kNextPageRequest};
  for (unsigned k = 1;; ++k) {
    port_.FlushInBuffer();
    timed_out = WaitStep(flags_.WaitPage, next_page, usi::kPageSize);
    if (cancelled()) return End(ReadingOutcome::kCancelled);
    if (!timed_out) TakePage(k);
    effects_.SetProgressPosition(static_cast<int>(k) + 1);
    if (!(k < further_pages_ && !timed_out && !flags_.WaitPage &&
          effects_.IsEnabled(BarItem::dxBarButton_BrPrc))) {
      break;
    }
  }

  const bool aborted = !effects_.IsEnabled(BarItem::dxBarButton_BrPrc);
  End(ReadingOutcome::kSucceeded);  // the port is closed before the message
  if (timed_out) {
    effects_.ShowMessage(kMsgLinkError, kCaptionError, MessageIcon::kError);
    return ReadingOutcome::kPageTimedOut;
  }
  if (aborted) {
    effects_.ShowMessage(kMsgAborted, kCaptionNotice, MessageIcon::kInformation);
    return ReadingOutcome::kAborted;
  }

  for (BarItem item : kPortItems) effects_.SetEnabled(item, false);
  effects_.SetEnabled(BarItem::dxBarButton_VRpOne, false);
  effects_.SetEnabled(BarItem::dxBarButton_VRpTwo, false);
  effects_.SetEnabled(BarItem::dxBarButton_VSummary, false);
  effects_.SetEnabled(BarItem::dxBarButton_SaveFile, true);
  effects_.SetEnabled(BarItem::dxBarLargeButton_TFile, true);
  effects_.AcceptKeyImage(buffer_);
  return ReadingOutcome::kSucceeded;
}

void PolledTimeOutTimer::SetActive(bool active) {
  if (active && !active_) next_tick_ = std::chrono::steady_clock::now() + usi::kTickInterval;
  active_ = active;
}

void PolledTimeOutTimer::WaitForNextEvent() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  if (!active_) {
    ProcessSynchronized(usi::kTickInterval);
    return;
  }
  auto now = std::chrono::steady_clock::now();
  if (now < next_tick_) {
    // Rounded up, so that a wake-up before the deadline does not spin.
    const auto left = duration_cast<milliseconds>(next_tick_ - now) + milliseconds(1);
    if (ProcessSynchronized(left) > 0) return;
    now = std::chrono::steady_clock::now();
    if (now < next_tick_) return;
  }
  // A late tick does not bunch up the following ones.
  next_tick_ += usi::kTickInterval;
  if (next_tick_ < now) next_tick_ = now + usi::kTickInterval;
  if (on_tick_) on_tick_();
}

}  // namespace tarnik
