/*
 * Simulates a serial port in memory: one shared line object holds the wires, the byte queues and
 * the scripted errors, and device objects act on it as the port's driver would. A test's setters
 * and the device calls meet under the line's single mutex, and one condition variable wakes
 * blocked waits on both sides to check their conditions again. Bytes from the test queue up until
 * a device reads them, while bytes a device writes are kept for the test to inspect. Line events
 * collect in a masked pending set, which StartEventWait delivers at once or FinishEventWait blocks
 * for.
 */
#include "tests/serial/fake_serial_device.h"

#include <algorithm>
#include <cerrno>

std::shared_ptr<FakeSerialLine> FakeSerialLine::Create() {
  return std::shared_ptr<FakeSerialLine>(new FakeSerialLine());
}

SerialDeviceFactory FakeSerialLine::Factory() {
  // The lambda owns a reference, so the line outlives the test's own pointer while a factory copy
  // exists. shared_from_this needs a shared_ptr owner, which Create provides.
  std::shared_ptr<FakeSerialLine> self = shared_from_this();
  return [self]() -> std::unique_ptr<SerialDevice> {
    return std::make_unique<FakeSerialDevice>(self);
  };
}

// Callers hold mutex_ and notify changed_ afterwards.
void FakeSerialLine::RaiseLocked(uint32_t bits) {
  // Bits outside the mask at this moment are lost, not kept for a later mask: with only kCts
  // monitored, raising kCts and kRing leaves kCts pending.
  pending_events_ |= bits & event_mask_;
  ++version_;
}

// The caller's lock comes back released, so line state must not be touched after this call; device
// methods use it as their return expression.
int FakeSerialLine::FinishChange(std::unique_lock<std::mutex>& lock) {
  ++version_;
  lock.unlock();
  changed_.notify_all();
  return 0;
}

uint32_t FakeSerialLine::ModemBitsLocked() const {
  uint32_t bits = 0;
  if (cts_) bits |= modem_bits::kCtsOn;
  if (dsr_) bits |= modem_bits::kDsrOn;
  if (ring_) bits |= modem_bits::kRingOn;
  if (dcd_) bits |= modem_bits::kRlsdOn;
  return bits;
}

// The inner block frees mutex_ before the waiters are woken. The body runs with mutex_ held, so it
// must not call a member that locks it again. A comma outside parentheses in the body would split
// the macro argument, as braces do not protect it.
#define FAKE_LINE_CHANGE(body)    \
  {                               \
    std::lock_guard lock(mutex_); \
    body;                         \
    ++version_;                   \
  }                               \
  changed_.notify_all()

void FakeSerialLine::SetOpenError(int error) { FAKE_LINE_CHANGE(open_error_ = error); }
void FakeSerialLine::SetSettingsError(int error) { FAKE_LINE_CHANGE(settings_error_ = error); }
void FakeSerialLine::SetFailure(int error) { FAKE_LINE_CHANGE(failure_ = error); }
void FakeSerialLine::HoldWrites(bool hold) { FAKE_LINE_CHANGE(hold_writes_ = hold); }
void FakeSerialLine::SetModemStatusError(int error) { FAKE_LINE_CHANGE(modem_error_ = error); }
void FakeSerialLine::HoldModemStatus(bool hold) { FAKE_LINE_CHANGE(hold_modem_ = hold); }
void FakeSerialLine::RaiseEvents(uint32_t bits) { FAKE_LINE_CHANGE(RaiseLocked(bits)); }

void FakeSerialLine::SendToPort(const std::string& bytes, bool report) {
  FAKE_LINE_CHANGE({
    if (!bytes.empty()) {
      receive_.insert(receive_.end(), bytes.begin(), bytes.end());
      uint32_t bits = line_events::kRxChar;
      // One send makes one report however many bytes it holds: three bytes with the event
      // character among them raise kRxChar and kRxFlag together, once.
      if (bytes.find(static_cast<char>(settings_.event_char)) != std::string::npos) {
        bits |= line_events::kRxFlag;
      }
      // Unreported bytes still end WaitReadable, which looks at the queue and not at the events.
      if (report) RaiseLocked(bits);
    }
  });
}

void FakeSerialLine::SetCts(bool on) {
  // Setting the present state again raises no event. A real change can also free a writer in
  // WaitWritable, since CanWriteLocked reads cts_.
  FAKE_LINE_CHANGE(if (cts_ != on) {
    cts_ = on;
    RaiseLocked(line_events::kCts);
  });
}

void FakeSerialLine::SetDsr(bool on) {
  FAKE_LINE_CHANGE(if (dsr_ != on) {
    dsr_ = on;
    RaiseLocked(line_events::kDsr);
  });
}

void FakeSerialLine::SetDcd(bool on) {
  FAKE_LINE_CHANGE(if (dcd_ != on) {
    dcd_ = on;
    RaiseLocked(line_events::kRlsd);
  });
}

void FakeSerialLine::SetRing(bool on) {
  FAKE_LINE_CHANGE(if (ring_ != on) {
    ring_ = on;
    // Only the start of ringing is an event; its end changes just the status bit.
    if (on) RaiseLocked(line_events::kRing);
  });
}

#undef FAKE_LINE_CHANGE

std::string FakeSerialLine::Written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

std::string FakeSerialLine::TakeWritten() {
  std::lock_guard lock(mutex_);
  std::string out;
  // Taking and clearing under one lock means no byte written in between can be lost.
  out.swap(written_);
  return out;
}

bool FakeSerialLine::WaitWritten(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The count is measured against what is still kept, so after TakeWritten it starts again from
  // zero.
  return changed_.wait_for(lock, timeout, [&] { return written_.size() >= count; });
}

std::size_t FakeSerialLine::ReceiveQueued() const {
  std::lock_guard lock(mutex_);
  return receive_.size();
}

bool FakeSerialLine::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::string FakeSerialLine::OpenedPath() const {
  std::lock_guard lock(mutex_);
  return path_;
}

int FakeSerialLine::OpenCount() const {
  std::lock_guard lock(mutex_);
  return open_count_;
}

bool FakeSerialLine::Dtr() const {
  std::lock_guard lock(mutex_);
  return dtr_;
}

bool FakeSerialLine::Rts() const {
  std::lock_guard lock(mutex_);
  return rts_;
}

bool FakeSerialLine::BreakOn() const {
  std::lock_guard lock(mutex_);
  return break_;
}

uint32_t FakeSerialLine::EventMask() const {
  std::lock_guard lock(mutex_);
  return event_mask_;
}

bool FakeSerialLine::ModemLineWatch() const {
  std::lock_guard lock(mutex_);
  return modem_line_watch_;
}

LineSettings FakeSerialLine::Settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

uint32_t FakeSerialLine::QueueSizeIn() const {
  std::lock_guard lock(mutex_);
  return queue_in_;
}

uint32_t FakeSerialLine::QueueSizeOut() const {
  std::lock_guard lock(mutex_);
  return queue_out_;
}

int FakeSerialLine::ModemStatusWaiters() const {
  std::lock_guard lock(mutex_);
  return modem_waiters_;
}

int FakeSerialLine::EventWaits() const {
  std::lock_guard lock(mutex_);
  return event_waits_;
}

FakeSerialDevice::FakeSerialDevice(std::shared_ptr<FakeSerialLine> line) : line_(std::move(line)) {}

FakeSerialDevice::~FakeSerialDevice() { Close(); }

int FakeSerialDevice::Open(const std::string& path) {
  FakeSerialLine& l = *line_;
  {
    std::lock_guard lock(l.mutex_);
    // The checks come before any change, so a refused opening leaves the line and its open count
    // as they were.
    if (open_) return EBUSY;
    if (l.open_error_ != 0) return l.open_error_;
    if (l.open_) return EBUSY;  // not shared
    l.open_ = true;
    ++l.open_count_;
    l.path_ = path;
    // Events and aborts left from an earlier opening must not end the new device's waits. Received
    // bytes, settings and wire states are kept across openings.
    l.event_mask_ = 0;
    l.pending_events_ = 0;
    l.wait_cancel_ = false;
    l.rx_abort_pending_ = false;
    l.tx_abort_pending_ = false;
    ++l.version_;
  }
  open_ = true;
  l.changed_.notify_all();
  return 0;
}

void FakeSerialDevice::Close() {
  // Without this return, destroying a device that is already closed would mark the line free while
  // another device has it open.
  if (!open_) return;
  FakeSerialLine& l = *line_;
  {
    std::lock_guard lock(l.mutex_);
    l.open_ = false;
    l.break_ = false;
    // A zero mask also ends a pending FinishEventWait, which then returns 0 with no bits.
    l.event_mask_ = 0;
    ++l.version_;
  }
  open_ = false;
  l.changed_.notify_all();
}

bool FakeSerialDevice::IsOpen() const { return open_; }

// Declares l and lock in the calling method, so the mutex stays held for the rest of it. It can
// return early, so methods with output parameters clear them first.
#define FAKE_DEVICE_CHECK()        \
  if (!open_) return EBADF;        \
  FakeSerialLine& l = *line_;      \
  std::unique_lock lock(l.mutex_); \
  if (l.failure_ != 0) return l.failure_

int FakeSerialDevice::SetupQueues(uint32_t in_size, uint32_t out_size) {
  FAKE_DEVICE_CHECK();
  l.queue_in_ = in_size;
  l.queue_out_ = out_size;
  return 0;
}

int FakeSerialDevice::GetSettings(LineSettings& settings) {
  FAKE_DEVICE_CHECK();
  settings = l.settings_;
  return 0;
}

int FakeSerialDevice::SetSettings(const LineSettings& settings) {
  FAKE_DEVICE_CHECK();
  // The scripted error comes before validation, and either refusal leaves the old settings in
  // force.
  if (l.settings_error_ != 0) return l.settings_error_;
  if (const int invalid = ValidateLineSettings(settings); invalid != 0) return invalid;
  const uint32_t old_controls =
      l.settings_.flags & (line_flags::kDtrControlMask | line_flags::kRtsControlMask);
  const uint32_t controls =
      settings.flags & (line_flags::kDtrControlMask | line_flags::kRtsControlMask);
  // Applying settings with unchanged control bits keeps what SetDtr and SetRts last did. If either
  // control field changes, both lines are set again from the flags, and any nonzero mode turns its
  // line on.
  if (controls != old_controls) {
    l.dtr_ = (settings.flags & line_flags::kDtrControlMask) != 0;
    l.rts_ = (settings.flags & line_flags::kRtsControlMask) != 0;
  }
  l.settings_ = settings;
  return l.FinishChange(lock);
}

int FakeSerialDevice::SetEventMask(uint32_t mask) {
  FAKE_DEVICE_CHECK();
  l.event_mask_ = mask;
  l.pending_events_ &= mask;
  // Ends a wait already under way with no bits. If none is, the next StartEventWait clears the
  // flag.
  l.wait_cancel_ = true;
  return l.FinishChange(lock);
}

void FakeSerialDevice::SetModemLineWatch(bool wanted) {
  // Recorded only: the fake reports the lines' events whatever is asked.
  std::lock_guard lock(line_->mutex_);
  line_->modem_line_watch_ = wanted;
}

int FakeSerialDevice::StartEventWait(uint32_t& events) {
  events = 0;
  FAKE_DEVICE_CHECK();
  // Drops a cancel from before this wait; one that arrives between here and FinishEventWait still
  // counts.
  l.wait_cancel_ = false;
  if (l.event_mask_ == 0) return EINVAL;
  if ((l.pending_events_ & l.event_mask_) != 0) {
    events = l.pending_events_ & l.event_mask_;
    // One wait delivers all pending bits: with kCts and kRxChar pending, both come back together
    // and event_waits_ grows by one.
    l.pending_events_ = 0;
    ++l.event_waits_;
    return l.FinishChange(lock);
  }
  // Nothing is pending yet, so the caller goes on to FinishEventWait to block for the result.
  return EINPROGRESS;
}

int FakeSerialDevice::FinishEventWait(uint32_t& events) {
  events = 0;
  FAKE_DEVICE_CHECK();
  l.changed_.wait(lock, [&] {
    return l.wait_cancel_ || l.failure_ != 0 || l.event_mask_ == 0 ||
           (l.pending_events_ & l.event_mask_) != 0;
  });
  if (l.failure_ != 0) return l.failure_;
  // A cancel wins over pending events, which stay for the next wait: if kCts is pending and still
  // in the new mask, this returns no bits and the next StartEventWait reports kCts.
  if (l.wait_cancel_ || l.event_mask_ == 0) {
    l.wait_cancel_ = false;
    return 0;
  }
  events = l.pending_events_ & l.event_mask_;
  l.pending_events_ = 0;
  ++l.event_waits_;
  return l.FinishChange(lock);
}

int FakeSerialDevice::Read(uint8_t* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  FAKE_DEVICE_CHECK();
  if (count == 0) return 0;
  if (l.receive_.empty()) return EAGAIN;
  // A short read is normal: with 5 bytes queued and room for 3, done is 3 and 2 bytes remain for
  // the next call.
  const std::size_t n = std::min(count, l.receive_.size());
  std::copy_n(l.receive_.begin(), n, buffer);
  l.receive_.erase(l.receive_.begin(), l.receive_.begin() + static_cast<std::ptrdiff_t>(n));
  done = n;
  return l.FinishChange(lock);
}

bool FakeSerialDevice::CanWriteLocked() const {
  const FakeSerialLine& l = *line_;
  if (l.hold_writes_) return false;
  return (l.settings_.flags & line_flags::kOutxCtsFlow) == 0 || l.cts_;
}

int FakeSerialDevice::Write(const uint8_t* data, std::size_t count, std::size_t& done) {
  done = 0;
  FAKE_DEVICE_CHECK();
  if (count == 0) return 0;
  // A write is taken whole or not at all; done stays 0 on EAGAIN.
  if (!CanWriteLocked()) return EAGAIN;
  l.written_.append(reinterpret_cast<const char*>(data), count);
  done = count;
  // RaiseLocked already bumps the version, so the method unlocks and notifies itself instead of
  // using FinishChange.
  l.RaiseLocked(line_events::kTxEmpty);
  lock.unlock();
  l.changed_.notify_all();
  return 0;
}

int FakeSerialDevice::WaitReadable(std::chrono::microseconds timeout) {
  FAKE_DEVICE_CHECK();
  const auto ready = [&] { return !l.receive_.empty() || l.failure_ != 0 || l.rx_abort_pending_; };
  // A negative timeout waits without limit; zero only checks the present state.
  if (timeout < std::chrono::milliseconds::zero()) {
    l.changed_.wait(lock, ready);
  } else if (!l.changed_.wait_for(lock, timeout, ready)) {
    return ETIMEDOUT;
  }
  if (l.failure_ != 0) return l.failure_;
  // The abort is used up here and reported even if bytes are queued; the next wait then finds
  // them.
  if (l.rx_abort_pending_) {
    l.rx_abort_pending_ = false;
    return ECANCELED;
  }
  return 0;
}

int FakeSerialDevice::WaitWritable(std::chrono::microseconds timeout) {
  FAKE_DEVICE_CHECK();
  if (!l.changed_.wait_for(lock, timeout, [&] {
        return CanWriteLocked() || l.failure_ != 0 || l.tx_abort_pending_;
      })) {
    return ETIMEDOUT;
  }
  if (l.failure_ != 0) return l.failure_;
  if (l.tx_abort_pending_) {
    l.tx_abort_pending_ = false;
    return ECANCELED;
  }
  return 0;
}

void FakeSerialDevice::WakeReader() {
  // Works without the open and failure checks. With no reader waiting, the flag stays set and ends
  // the next WaitReadable, unless Open clears it first.
  FakeSerialLine& l = *line_;
  {
    std::lock_guard lock(l.mutex_);
    l.rx_abort_pending_ = true;
    ++l.version_;
  }
  l.changed_.notify_all();
}

int FakeSerialDevice::QueueState(uint32_t& in_queue, uint32_t& out_queue) {
  in_queue = 0;
  out_queue = 0;
  FAKE_DEVICE_CHECK();
  // out_queue stays 0 because accepted bytes go straight to written_.
  in_queue = static_cast<uint32_t>(l.receive_.size());
  return 0;
}

int FakeSerialDevice::Purge(PurgeWhat what) {
  FAKE_DEVICE_CHECK();
  if (what == PurgeWhat::kReceive) {
    l.receive_.clear();
    l.rx_abort_pending_ = true;
  } else {
    // Nothing is queued for sending, so this only aborts a write wait; bytes in written_ stay
    // visible to the test.
    l.tx_abort_pending_ = true;
  }
  return l.FinishChange(lock);
}

int FakeSerialDevice::SetDtr(bool on) {
  FAKE_DEVICE_CHECK();
  // Under handshake control the line is not the caller's to set, so the request is refused and
  // dtr_ keeps its value.
  if ((l.settings_.flags & line_flags::kDtrControlMask) == line_flags::kDtrControlHandshake)
    return EPERM;
  l.dtr_ = on;
  return l.FinishChange(lock);
}

int FakeSerialDevice::SetRts(bool on) {
  FAKE_DEVICE_CHECK();
  if ((l.settings_.flags & line_flags::kRtsControlMask) == line_flags::kRtsControlHandshake)
    return EPERM;
  l.rts_ = on;
  return l.FinishChange(lock);
}

int FakeSerialDevice::SetBreak(bool on) {
  FAKE_DEVICE_CHECK();
  l.break_ = on;
  return l.FinishChange(lock);
}

int FakeSerialDevice::ModemStatus(uint32_t& bits) {
  bits = 0;
  FAKE_DEVICE_CHECK();
  if (l.hold_modem_) {
    ++l.modem_waiters_;
    // Announces the new waiter so that a test watching modem_waiters_ can go on; the wait below
    // releases the mutex for it.
    ++l.version_;
    l.changed_.notify_all();
    l.changed_.wait(lock, [&] { return !l.hold_modem_; });
    --l.modem_waiters_;
  }
  // The mutex was free during a hold, so a failure set meanwhile is caught here, and the bits show
  // the wires as they are after the hold.
  if (l.failure_ != 0) return l.failure_;
  if (l.modem_error_ != 0) return l.modem_error_;
  bits = l.ModemBitsLocked();
  return 0;
}

#undef FAKE_DEVICE_CHECK
