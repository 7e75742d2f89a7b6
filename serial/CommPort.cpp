/*
 * Drives one serial port by name and number, with a ring of bytes in each direction and worker
 * threads that move data between the rings and the device and pass events on to handlers. Setters
 * store their value and write it to the device only while that is enabled; opening allocates the
 * rings, replays the stored settings, creates the workers and calls OnOpen last. PutBlock and
 * GetBlock touch only the rings and wake the worker concerned. Closing stops the workers before it
 * closes the device and releases the rings they use, then calls OnClose. A close asked for inside
 * a handler is put off until that handler has returned.
 */
#include "serial/CommPort.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "serial/EvRead.h"
#include "serial/EvStatus.h"
#include "serial/ThRead.h"
#include "serial/ThStatus.h"
#include "serial/ThWrite.h"

namespace {

// Indexed by TBaudRate, so the order must match the enum: index 6 gives 9600. The assertion below
// checks the number of entries, not their order.
constexpr int kBaudRates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                              19200, 38400, 56000, 57600, 115200, 128000, 256000};
constexpr int kBaudRateCount = static_cast<int>(sizeof kBaudRates / sizeof kBaudRates[0]);
static_assert(kBaudRateCount == cbr256000 + 1, "one rate per TBaudRate member");

// The flags word of the line settings for each TComControl.
constexpr uint32_t kControlFlags[] = {0x0001, 0x1311, 0x202D};

// A local static is built on first use, so the hook can be set or called even while other static
// objects are being initialised.
std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

CommMessageHook& Hook() {
  static CommMessageHook hook;
  return hook;
}

void ShowMessage(const std::string& text, const std::string& caption, CommMessageIcon icon) {
  CommMessageHook hook;
  {
    // The hook is copied under the lock and called after its release, so a hook that itself calls
    // SetCommMessageHook does not deadlock.
    std::lock_guard lock(HookMutex());
    hook = Hook();
  }
  if (hook) {
    hook(text, caption, icon);
  } else {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
}

}  // namespace

int BaudRateValue(TBaudRate r) {
  const int i = static_cast<int>(r);
  return i >= 0 && i < kBaudRateCount ? kBaudRates[i] : 0;
}

// A non-empty environment variable wins: with n = 2, TARNIK_COM2 is tried first, then /dev/ttyS1,
// since the system's names count from 0.
std::string ComPortDevicePath(int n) {
  const std::string variable = "TARNIK_COM" + std::to_string(n);
  if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
    return path;
  }
  return "/dev/ttyS" + std::to_string(n - 1);
}

// An empty hook sends messages to stderr again.
void SetCommMessageHook(CommMessageHook hook) {
  std::lock_guard lock(HookMutex());
  Hook() = std::move(hook);
}

TCommPort::TCommPort(const SerialDeviceFactory& factory)
    : device_(factory ? factory() : MakeSystemSerialDevice()) {
  monitor_events_.Clear();
  for (TEventState e : {evRxChar, evTxEmpty, evCTS, evDSR, evRlsd, evBreak, evError, evRing}) {
    monitor_events_.Include(e);
  }
}

TCommPort::~TCommPort() {
  try {
    ClosePort();
  } catch (...) {
    // A handler's exception cannot leave a destructor; the port is closed.
  }
}

// Keeps the latest failure: a later success does not clear it, but OpenPort resets it to 0.
void TCommPort::NoteResult(int error) {
  if (error != 0) last_error_ = error;
}

// Leaves the port closed: the new number takes effect at the next SetOpen(true).
void TCommPort::SetComNumber(int n) {
  SetOpen(false);
  com_number_ = n;
}

// Returns no result. After SetOpen(true) the port may still be closed because the device failed,
// and after SetOpen(false) inside a handler it may still be open because the close was put off.
void TCommPort::SetOpen(bool value) {
  if (value == open_) return;
  if (value) {
    OpenPort();
  } else {
    ClosePort();
  }
}

void TCommPort::SetIBuffSize(uint32_t size) {
  // The rings get their size only in OpenPort, so an open port is closed and opened again, which
  // also runs OnClose and OnOpen.
  const bool was_open = open_;
  SetOpen(false);
  if (open_) {
    // A handler run by ClosePort: the rings are still in use, so the size
    // waits until ClosePort has released them.
    pending_in_size_ = size;
    return;
  }
  in_size_ = size;
  SetOpen(was_open);
}

void TCommPort::SetOBuffSize(uint32_t size) {
  const bool was_open = open_;
  SetOpen(false);
  if (open_) {
    pending_out_size_ = size;
    return;
  }
  out_size_ = size;
  SetOpen(was_open);
}

// --- Line settings ---------------------------------------------------------

void TCommPort::ApplySetting(const std::function<void(LineSettings&)>& change) {
  // While the device is disabled nothing is lost: the setters have stored their values and
  // OpenPort replays them. Otherwise the settings are read, changed and written back, so that one
  // setter leaves the other fields alone; if the read fails, nothing is written.
  if (!IsEnabled()) return;
  LineSettings settings;
  const int error = device_->GetSettings(settings);
  NoteResult(error);
  if (error != 0) return;
  change(settings);
  NoteResult(device_->SetSettings(settings));
}

// During OpenPort open_ is still false, so the line watch at the end is skipped here; OpenPort
// sets it itself once opened_events_ has been taken.
void TCommPort::SetComControl(TComControl control) {
  control_.store(control, std::memory_order_relaxed);
  const uint32_t flags = control <= ccHard ? kControlFlags[control] : kControlFlags[ccNone];
  ApplySetting([flags](LineSettings& s) { s.flags = flags; });
  // The write worker sleeps while hardware flow control holds the output
  // back; without it now, the waiting bytes may go.
  if (IsEnabled() && GetOutBuffUsed() > 0) write_request_.Set();
  // With it, CTS is wanted as it changes.
  if (IsEnabled() && open_) device_->SetModemLineWatch(ModemLinesWanted());
}

// CTS counts under ccHard even without a handler, because its change is what lets held output go
// on. The events are those monitored at opening, while the handlers are looked at when this is
// called.
bool TCommPort::ModemLinesWanted() const {
  const TEventSet events = opened_events_;
  return (events.Contains(evCTS) && (OnCTSSignal || Control() == ccHard)) ||
         (events.Contains(evDSR) && OnDSRSignal) || (events.Contains(evRlsd) && OnDCDSignal) ||
         (events.Contains(evRing) && OnRingSignal);
}

void TCommPort::SetBaudRate(TBaudRate rate) {
  baud_rate_ = rate;
  const auto value = static_cast<uint32_t>(BaudRateValue(rate));
  ApplySetting([value](LineSettings& s) { s.baud_rate = value; });
}

// A rate missing from the table is ignored and the previous one stays.
void TCommPort::SetBaud(int rate) {
  for (int i = 0; i < kBaudRateCount; ++i) {
    if (kBaudRates[i] == rate) {
      SetBaudRate(static_cast<TBaudRate>(i));
      return;
    }
  }
}

void TCommPort::SetParity(TParity parity) {
  parity_ = parity;
  ApplySetting([parity](LineSettings& s) { s.parity = static_cast<uint8_t>(parity); });
}

void TCommPort::SetStopBits(TStopBits stop_bits) {
  stop_bits_ = stop_bits;
  ApplySetting([stop_bits](LineSettings& s) { s.stop_bits = static_cast<uint8_t>(stop_bits); });
  BitsWarning();
}

// Anything outside 5 to 8 becomes 8, so both 4 and 9 give 8.
void TCommPort::SetDataBits(uint16_t bits) {
  data_bits_ = bits < 5 || bits > 8 ? uint16_t{8} : bits;
  const auto value = static_cast<uint8_t>(data_bits_);
  ApplySetting([value](LineSettings& s) { s.byte_size = value; });
  BitsWarning();
}

void TCommPort::SetXonLim(uint16_t value) {
  xon_lim_ = value;
  ApplySetting([value](LineSettings& s) { s.xon_lim = value; });
}

void TCommPort::SetXoffLim(uint16_t value) {
  // The limit may not exceed the input ring or 16 bits, so the ring size should be set first: 1024
  // fits a ring of 2048, but a ring of 512 would cut it to 512. OpenPort applies the cap again,
  // and the lowered value replaces the stored one.
  const uint32_t limit = in_size_ > 65535u ? 65535u : in_size_;
  xoff_lim_ = static_cast<uint16_t>(value < limit ? value : limit);
  const uint16_t stored = xoff_lim_;
  ApplySetting([stored](LineSettings& s) { s.xoff_lim = stored; });
}

void TCommPort::SetXonChar(uint8_t c) {
  xon_char_ = c;
  ApplySetting([c](LineSettings& s) { s.xon_char = c; });
}

void TCommPort::SetXoffChar(uint8_t c) {
  xoff_char_ = c;
  ApplySetting([c](LineSettings& s) { s.xoff_char = c; });
}

void TCommPort::SetEventChar(uint8_t c) {
  event_char_ = c;
  ApplySetting([c](LineSettings& s) { s.event_char = c; });
}

// Only warns; the setting is kept and sent regardless. Each setter checks the pair as it stands,
// so going from 5 data and 1.5 stop bits to 8 and 1 warns in between if the data bits change
// first.
void TCommPort::BitsWarning() {
  if (data_bits_ == 5 && stop_bits_ == sb2_0) {
    ShowMessage("Invalid combination (5 data bits with 2 stop bits)", "COM port warning",
                CommMessageIcon::kWarning);
  }
  if (data_bits_ != 5 && stop_bits_ == sb1_5) {
    ShowMessage("Invalid combination (6,7 or 8 data bits with 1.5 stop bits)", "COM port warning",
                CommMessageIcon::kWarning);
  }
}

// --- Opening and closing -----------------------------------------------------

void TCommPort::OpenPort() {
  if (open_) return;
  // The read positions stay from the last opening (kept inside a ring that
  // has shrunk since); the used counts start at 0.
  out_ring_.Allocate(out_size_);
  in_ring_.Allocate(in_size_);
  last_error_ = 0;

  device_path_ = resolver_ ? resolver_(com_number_) : ComPortDevicePath(com_number_);
  // A number with no device behind it fails without touching any device.
  const int error = device_path_.empty() ? ENODEV : device_->Open(device_path_);
  // A failed opening is recorded here while last_error_ stays 0. OnOpen is not called, which is
  // how KeyReading's WaitOpen stays set until its time-out.
  open_error_ = error;
  if (error != 0) {
    in_ring_.Release();
    out_ring_.Release();
    ShowMessage("Can't open COM port", "COM port error", CommMessageIcon::kError);
    return;
  }
  // Must precede the setters below, since ApplySetting does nothing while the device is disabled.
  enabled_.store(true, std::memory_order_release);

  NoteResult(device_->SetupQueues(in_size_, out_size_));
  SetComControl(Control());
  SetBaudRate(baud_rate_);
  SetParity(parity_);
  SetStopBits(stop_bits_);
  SetDataBits(data_bits_);
  SetXonLim(xon_lim_);
  SetXoffLim(xoff_lim_);
  SetXonChar(xon_char_);
  SetXoffChar(xoff_char_);
  SetEventChar(event_char_);

  // The modem lines are watched (on a real port, a thread waiting in the
  // driver) only for a monitored event that something handles.
  opened_events_ = monitor_events_;
  device_->SetModemLineWatch(ModemLinesWanted());
  status_thread_ = std::make_unique<TStatusThread>(*this, links_, monitor_events_);
  // ClosePort signals these events to wake the workers, so each is reset before its worker is
  // created; otherwise a leftover signal would wake the new one for nothing.
  read_request_.Reset();
  read_thread_ = std::make_unique<TReadThread>(*this, links_);
  write_request_.Reset();
  write_thread_ = std::make_unique<TWriteThread>(*this, links_);
  data_received_.Reset();
  read_event_thread_ = std::make_unique<TReadEventThread>(*this, links_);
  status_signal_.Reset();
  status_event_thread_ = std::make_unique<TStatusEventThread>(*this, links_);

  // Must come before SetDTR and SetRTS, which merely store the value while open_ is false.
  open_ = true;
  SetDTR(dtr_);
  SetRTS(rts_);
  if (OnOpen) OnOpen(*this, last_error_);
}

void TCommPort::ClosePort() {
  // closing_ stops a handler that runs while a worker is awaited from starting a second close.
  if (!open_ || closing_) return;
  if (handing_off_ > 0) {
    // Asked for by a handler: its worker waits for it to return, and the
    // close would wait for that worker.
    if (!close_deferred_) {
      close_deferred_ = true;
      RunAfterHandOff([this] {
        close_deferred_ = false;
        ClosePort();
      });
    }
    return;
  }
  closing_ = true;
  cts_.store(false);
  dsr_.store(false);
  dcd_.store(false);
  ring_.store(false);

  // A handler run while waiting may throw; the close goes on and the first
  // exception is passed on at the end.
  std::exception_ptr first_error;
  // Terminate comes before the wake-up, so that the woken worker finds the request to end instead
  // of going back to sleep. The object is destroyed only after the wait.
  auto stop = [&first_error](auto& worker, auto&& wake) {
    if (!worker) return;
    worker->Terminate();
    wake();
    try {
      worker->WaitFor();
    } catch (...) {
      if (!first_error) first_error = std::current_exception();
    }
    worker.reset();
  };
  stop(status_thread_, [this] { device_->SetEventMask(0); });
  // The status worker may have updated the lines after they were cleared.
  cts_.store(false);
  dsr_.store(false);
  dcd_.store(false);
  ring_.store(false);
  stop(read_thread_, [this] {
    read_request_.Set();
    device_->WakeReader();  // it may wait for bytes at the device
  });
  stop(write_thread_, [this] { write_request_.Set(); });
  stop(read_event_thread_, [this] { data_received_.Set(); });
  stop(status_event_thread_, [this] { status_signal_.Set(); });

  // The device and the rings go only now that no worker is left to use them.
  device_->Close();
  enabled_.store(false, std::memory_order_release);
  in_ring_.Release();
  out_ring_.Release();
  if (pending_in_size_) in_size_ = *std::exchange(pending_in_size_, std::nullopt);
  if (pending_out_size_) out_size_ = *std::exchange(pending_out_size_, std::nullopt);
  // Cleared before OnClose, so that the handler sees a closed port and may open it again.
  open_ = false;
  closing_ = false;
  if (OnClose) OnClose(*this);
  if (first_error) std::rethrow_exception(first_error);
}

// --- Data ------------------------------------------------------------------

uint32_t TCommPort::PutBlock(const char* data, uint32_t count) {
  if (!IsEnabled() || data == nullptr) return 0;
  // Free room may wrap round the ring's end, hence two spans: 10 bytes with 4 places before the
  // end are copied as 4 and then 6 at the start. Produced comes after the copying, so the count
  // never covers places not yet filled. The result may be less than count.
  const ByteRing::Snapshot ring = out_ring_.Take();
  const ByteRing::Spans spans = ring.PutSpans(count);
  if (spans.first.count > 0)
    std::memcpy(out_ring_.At(spans.first.position), data, spans.first.count);
  if (spans.second.count > 0) {
    std::memcpy(out_ring_.At(spans.second.position), data + spans.first.count, spans.second.count);
  }
  const uint32_t n = spans.Total();
  out_ring_.Produced(ring, n);
  if (n > 0) write_request_.Set();
  return n;
}

uint32_t TCommPort::PutChar(char c) { return PutBlock(&c, 1); }

uint32_t TCommPort::PutString(const char* text) {
  // The text ends at its first zero byte, which is not sent; a zero byte has to go through PutChar
  // or PutBlock.
  if (text == nullptr || *text == '\0') return 0;
  return PutBlock(text, static_cast<uint32_t>(std::strlen(text)));
}

uint32_t TCommPort::GetBlock(char* buffer, uint32_t count) {
  if (!IsEnabled() || GetInBuffUsed() == 0) return 0;
  const ByteRing::Snapshot ring = in_ring_.Take();
  ByteRing::Spans spans = ring.GetSpans(count);
  // Without a buffer nothing is consumed and the result is 0.
  if (buffer == nullptr) spans = {};
  if (spans.first.count > 0)
    std::memcpy(buffer, in_ring_.At(spans.first.position), spans.first.count);
  if (spans.second.count > 0) {
    std::memcpy(buffer + spans.first.count, in_ring_.At(spans.second.position), spans.second.count);
  }
  const uint32_t n = spans.Total();
  in_ring_.Consumed(ring, n);
  // Consumed has made room in the ring, so the read worker is told it can go on.
  read_request_.Set();
  return n;
}

// Returns 0 for an empty ring as well as for a received zero byte; GetInBuffUsed tells them apart
// beforehand.
char TCommPort::GetChar() {
  if (GetInBuffUsed() == 0) return 0;
  char c = 0;
  GetBlock(&c, 1);
  return c;
}

uint32_t TCommPort::GetInBuffFree() { return ByteRing::FreeSpace(in_size_, in_ring_.LockedUsed()); }

uint32_t TCommPort::GetOutBuffFree() {
  return ByteRing::FreeSpace(out_size_, out_ring_.LockedUsed());
}

// Counts the device's queue, not the bytes still in out_ring_, and returns 0 on failure too, so 0
// does not prove that everything has been sent.
int TCommPort::GetOutQueCount() {
  if (!IsEnabled()) return 0;
  uint32_t in_queue = 0;
  uint32_t out_queue = 0;
  if (device_->QueueState(in_queue, out_queue) != 0) return 0;
  return static_cast<int>(out_queue);
}

// KeyReading calls this before each request: its page wait ends at exactly 128 waiting bytes, and
// one stale byte could make that 129.
void TCommPort::FlushInBuffer() {
  if (IsEnabled()) device_->Purge(PurgeWhat::kReceive);
  in_ring_.Flush();
}

void TCommPort::FlushOutBuffer() {
  // The count is cleared before the purge so that the write worker, once its
  // transfer is aborted, finds nothing left to send; then the flush waits for
  // that transfer to let go of the ring, since the room it was sending from
  // is free for PutBlock again once this returns.
  write_request_.Reset();
  out_ring_.Flush();
  if (IsEnabled()) device_->Purge(PurgeWhat::kTransmit);
  out_ring_.WaitNotInFlight();
}

// --- Modem lines and break ---------------------------------------------------

void TCommPort::SetDTR(bool value) {
  // While closed the value is only remembered, and OpenPort applies it. While open, dtr_ changes
  // only if the device accepted the change.
  if (!open_) {
    dtr_ = value;
    return;
  }
  const int error = device_->SetDtr(value);
  NoteResult(error);
  if (error == 0) dtr_ = value;
}

void TCommPort::SetRTS(bool value) {
  if (!open_) {
    rts_ = value;
    return;
  }
  const int error = device_->SetRts(value);
  NoteResult(error);
  if (error == 0) rts_ = value;
}

// Unlike SetDTR and SetRTS, this stores both values whatever the device answers, so the next
// opening raises both lines.
void TCommPort::PowerOn() {
  NoteResult(device_->SetDtr(true));
  NoteResult(device_->SetRts(true));
  dtr_ = true;
  rts_ = true;
}

void TCommPort::PowerOff() {
  NoteResult(device_->SetDtr(false));
  NoteResult(device_->SetRts(false));
  dtr_ = false;
  rts_ = false;
}

bool TCommPort::SetBreak(bool on) {
  if (!open_) return false;
  const int error = device_->SetBreak(on);
  NoteResult(error);
  return error == 0;
}

void TCommPort::SendBreak(uint16_t ticks) {
  if (IsEnabled()) NoteResult(device_->SetBreak(true));
  // Blocks the calling thread for 55 ms a tick: 2 ticks take 110 ms, and 65535 about an hour. The
  // port may have been closed meanwhile, so IsEnabled is asked again.
  std::this_thread::sleep_for(std::chrono::milliseconds(55) * ticks);
  if (IsEnabled()) NoteResult(device_->SetBreak(false));
}

// Asks the device afresh instead of using the stored line states. False can also mean a disabled
// port, a failed query or a line number outside 1 to 4.
bool TCommPort::GetModemState(int line) {
  if (!IsEnabled()) return false;
  uint32_t bits = 0;
  if (device_->ModemStatus(bits) != 0) return false;
  switch (line) {
    case 1:
      return (bits & modem_bits::kCtsOn) != 0;
    case 2:
      return (bits & modem_bits::kDsrOn) != 0;
    case 3:
      return (bits & modem_bits::kRingOn) != 0;
    case 4:
      return (bits & modem_bits::kRlsdOn) != 0;
    default:
      return false;
  }
}

// The four states are stored one by one, so another thread may briefly see a mixture of old and
// new ones.
void TCommPort::SetModemLineStates(uint32_t bits) {
  cts_.store((bits & modem_bits::kCtsOn) != 0);
  dsr_.store((bits & modem_bits::kDsrOn) != 0);
  dcd_.store((bits & modem_bits::kRlsdOn) != 0);
  ring_.store((bits & modem_bits::kRingOn) != 0);
}
