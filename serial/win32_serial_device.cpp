// Win32SerialDevice: SerialDevice over a Windows communications device
// (\\.\COMn), opened for overlapped I/O.  Every Win32 serial call of the
// serial layer lives in this file.
//
// The line settings record is the device control block's own subset, so it
// goes to SetCommState as it is.  Line events come from WaitCommEvent, which
// the driver completes for every event of the mask (received characters, the
// event character, modem lines, break and errors, transmit empty); the modem
// events are left out of the mask while nobody watches them.
//
// Reads are non-blocking: the time-outs make ReadFile return at once with
// what the driver holds (MAXDWORD interval, no total).  WaitReadable waits by
// a read of one byte with the time-outs that wait for the first byte; that
// byte is kept here and handed out by the next Read.  A write is handed to
// the driver whole (an overlapped WriteFile from a copy kept here), so Write
// takes everything at once or, while the last write is still on its way,
// nothing (EAGAIN); WaitWritable waits for that write.
//
// Two ways Wine differs from Windows are handled where they show:
//  - an overlapped operation whose event is set while OVERLAPPED.Internal is
//    still STATUS_PENDING for a moment (seen on about 1 in 400 event waits):
//    the status is waited for briefly instead of taken as "not done";
//  - a read whose total time-out runs out fails with ERROR_TIMEOUT, where
//    Windows returns success with the bytes read so far (none): taken as
//    success with the count.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/serial_device.h"
#include "serial/win32_text.h"

namespace {

using std::chrono::microseconds;

constexpr DWORD kModemEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING;
// NTSTATUS of an operation still under way (OVERLAPPED.Internal).
constexpr ULONG_PTR kStatusPending = 0x103;

int ErrnoOf(DWORD code) { return serial_win32::ErrnoFromWin32(code); }

// An event for one direction's overlapped operations (manual reset, as
// GetOverlappedResult wants it).
HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

DWORD Milliseconds(microseconds timeout) {
  if (timeout < microseconds(0)) return INFINITE;
  const auto ms = (timeout.count() + 999) / 1000;
  return static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
}

// Wine sets an operation's event a moment before it writes the final status
// into OVERLAPPED.Internal; on Windows the status is always there first.
// Waits (yielding) until the status is final; false if it never comes.
bool AwaitFinalStatus(const OVERLAPPED& overlapped) {
  for (int look = 0; look < 2000; ++look) {
    if (static_cast<volatile const ULONG_PTR&>(overlapped.Internal) != kStatusPending) return true;
    if (look < 100) {
      std::this_thread::yield();
    } else {
      Sleep(1);
    }
  }
  return false;
}

// The result of an overlapped operation whose event is set: 0 with the
// bytes transferred, or the errno value.  ERROR_TIMEOUT is Wine's answer to a
// read whose total time-out ran out, which Windows completes with success:
// the count transferred stands.
int Completed(HANDLE handle, OVERLAPPED& overlapped, DWORD& transferred) {
  transferred = 0;
  if (!AwaitFinalStatus(overlapped)) return EIO;
  if (GetOverlappedResult(handle, &overlapped, &transferred, FALSE)) return 0;
  const DWORD code = GetLastError();
  if (code == ERROR_TIMEOUT) return 0;
  return ErrnoOf(code);
}

class Win32SerialDevice final : public SerialDevice {
 public:
  Win32SerialDevice() = default;
  ~Win32SerialDevice() override { Close(); }

  int Open(const std::string& path) override {
    if (handle_ != INVALID_HANDLE_VALUE) return EBUSY;
    // No sharing: the port is this program's alone.  (Windows' serial drivers
    // refuse a second open; Wine does not, so that is not tested under Wine.)
    HANDLE handle = CreateFileW(serial_win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      // A port that another program holds answers "access denied".
      if (code == ERROR_ACCESS_DENIED) return EBUSY;
      return ErrnoOf(code);
    }
    if (GetFileType(handle) != FILE_TYPE_CHAR) {
      CloseHandle(handle);
      return ENOTTY;
    }
    // Reads return at once with what the driver holds.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!SetCommTimeouts(handle, &timeouts) || !GetCommState(handle, &dcb)) {
      const int error = ErrnoOf(GetLastError());
      CloseHandle(handle);
      return error == EIO ? ENOTTY : error;
    }
    events_[0] = NewEvent();
    events_[1] = NewEvent();
    events_[2] = NewEvent();
    rx_abort_ = NewEvent();
    tx_abort_ = NewEvent();
    wait_.hEvent = events_[0];
    read_.hEvent = events_[1];
    write_.hEvent = events_[2];
    handle_ = handle;
    mask_ = 0;
    watch_modem_ = false;
    wait_pending_ = false;
    write_pending_ = false;
    stash_size_ = 0;
    settings_ = FromDcb(dcb);
    return 0;
  }

  void Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    // Every operation of this handle ends; the workers are stopped already.
    CancelIoEx(handle_, nullptr);
    DWORD ignored = 0;
    if (wait_pending_) GetOverlappedResult(handle_, &wait_, &ignored, TRUE);
    if (write_pending_) GetOverlappedResult(handle_, &write_, &ignored, TRUE);
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    for (HANDLE& event : {std::ref(events_[0]), std::ref(events_[1]), std::ref(events_[2]),
                          std::ref(rx_abort_), std::ref(tx_abort_)}) {
      if (event != nullptr) CloseHandle(event);
      event = nullptr;
    }
  }

  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

  int SetupQueues(uint32_t in_size, uint32_t out_size) override {
    if (!IsOpen()) return EBADF;
    return SetupComm(handle_, in_size, out_size) ? 0 : ErrnoOf(GetLastError());
  }

  int GetSettings(LineSettings& settings) override {
    if (!IsOpen()) return EBADF;
    std::lock_guard lock(mutex_);
    settings = settings_;
    return 0;
  }

  int SetSettings(const LineSettings& settings) override {
    if (!IsOpen()) return EBADF;
    if (const int invalid = ValidateLineSettings(settings); invalid != 0) return invalid;
    std::lock_guard lock(mutex_);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return ErrnoOf(GetLastError());
    ToDcb(settings, dcb);
    if (!SetCommState(handle_, &dcb)) return ErrnoOf(GetLastError());
    settings_ = settings;
    return 0;
  }

  int SetEventMask(uint32_t mask) override {
    if (!IsOpen()) return EBADF;
    std::lock_guard lock(mutex_);
    mask_ = mask;
    return ApplyMask();
  }

  void SetModemLineWatch(bool wanted) override {
    if (!IsOpen()) return;
    std::lock_guard lock(mutex_);
    if (watch_modem_ == wanted) return;
    watch_modem_ = wanted;
    ApplyMask();
  }

  int StartEventWait(uint32_t& events) override {
    events = 0;
    if (!IsOpen()) return EBADF;
    {
      std::lock_guard lock(mutex_);
      if (DriverMask() == 0) return EINVAL;
    }
    ResetEvent(wait_.hEvent);
    wait_.Internal = 0;
    wait_.InternalHigh = 0;
    wait_mask_ = 0;
    if (WaitCommEvent(handle_, &wait_mask_, &wait_)) {
      events = wait_mask_;
      return 0;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) return ErrnoOf(code);
    wait_pending_ = true;
    return EINPROGRESS;
  }

  int FinishEventWait(uint32_t& events) override {
    events = 0;
    if (!IsOpen() || !wait_pending_) return EINVAL;
    WaitForSingleObject(wait_.hEvent, INFINITE);
    DWORD ignored = 0;
    const int result = Completed(handle_, wait_, ignored);
    wait_pending_ = false;
    if (result != 0) return result;
    // A wait ended by a new mask completes with no bits.
    events = wait_mask_;
    return 0;
  }

  int Read(uint8_t* buffer, std::size_t count, std::size_t& done) override {
    done = 0;
    if (!IsOpen()) return EBADF;
    if (count == 0) return 0;
    {
      std::lock_guard lock(rx_mutex_);
      if (stash_size_ > 0) {
        buffer[0] = stash_;
        stash_size_ = 0;
        done = 1;
        ++buffer;
        --count;
      }
    }
    if (count > 0) {
      DWORD errors = 0;
      COMSTAT status{};
      if (!ClearCommError(handle_, &errors, &status)) return done > 0 ? 0 : LastError();
      if (status.cbInQue > 0) {
        DWORD got = 0;
        const int result = Transfer(
            read_, buffer, static_cast<DWORD>(std::min<std::size_t>(count, status.cbInQue)), got,
            INFINITE);
        if (result != 0 && done == 0) return result;
        done += got;
      }
    }
    return done > 0 ? 0 : EAGAIN;
  }

  int WaitReadable(microseconds timeout) override {
    if (!IsOpen()) return EBADF;
    {
      std::lock_guard lock(rx_mutex_);
      if (stash_size_ > 0) return 0;
    }
    if (WaitForSingleObject(rx_abort_, 0) == WAIT_OBJECT_0) {
      ResetEvent(rx_abort_);
      return ECANCELED;
    }
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) return LastError();
    if (status.cbInQue > 0) return 0;
    // One byte with the time-outs that wait for the first byte: the read
    // ends as soon as a byte comes.  It is kept for the next Read.
    COMMTIMEOUTS waiting{};
    waiting.ReadIntervalTimeout = MAXDWORD;
    waiting.ReadTotalTimeoutMultiplier = MAXDWORD;
    waiting.ReadTotalTimeoutConstant = std::min<DWORD>(Milliseconds(timeout), MAXDWORD - 1);
    if (!SetCommTimeouts(handle_, &waiting)) return LastError();
    uint8_t byte = 0;
    DWORD got = 0;
    const int result = Transfer(read_, &byte, 1, got, Milliseconds(timeout), rx_abort_);
    COMMTIMEOUTS immediate{};
    immediate.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(handle_, &immediate);
    if (got == 1) {
      std::lock_guard lock(rx_mutex_);
      stash_ = byte;
      stash_size_ = 1;
      return 0;
    }
    if (result == ECANCELED) ResetEvent(rx_abort_);
    return result != 0 ? result : ETIMEDOUT;
  }

  int Write(const uint8_t* data, std::size_t count, std::size_t& done) override {
    done = 0;
    if (!IsOpen()) return EBADF;
    if (count == 0) return 0;
    if (write_pending_) {
      if (WaitForSingleObject(write_.hEvent, 0) != WAIT_OBJECT_0) return EAGAIN;
      DWORD ignored = 0;
      const int result = Completed(handle_, write_, ignored);
      write_pending_ = false;
      if (result != 0 && result != ECANCELED) return result;
    }
    out_.assign(data, data + count);
    ResetEvent(write_.hEvent);
    write_.Internal = 0;
    write_.InternalHigh = 0;
    write_.Offset = 0;
    write_.OffsetHigh = 0;
    DWORD put = 0;
    if (!WriteFile(handle_, out_.data(), static_cast<DWORD>(out_.size()), &put, &write_)) {
      const DWORD code = GetLastError();
      if (code != ERROR_IO_PENDING) return ErrnoOf(code);
      write_pending_ = true;
    }
    done = count;
    return 0;
  }

  int WaitWritable(microseconds timeout) override {
    if (!IsOpen()) return EBADF;
    if (!write_pending_) return 0;
    HANDLE waits[2] = {write_.hEvent, tx_abort_};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, Milliseconds(timeout));
    if (woke == WAIT_OBJECT_0 + 1) {
      ResetEvent(tx_abort_);
      return ECANCELED;
    }
    if (woke == WAIT_TIMEOUT) return ETIMEDOUT;
    DWORD ignored = 0;
    const int result = Completed(handle_, write_, ignored);
    write_pending_ = false;
    return result == ECANCELED ? 0 : result;
  }

  // The received characters come through WaitCommEvent from the driver itself.
  void CommitRead() override {}

  void WakeReader() override {
    if (rx_abort_ != nullptr) SetEvent(rx_abort_);
  }

  int QueueState(uint32_t& in_queue, uint32_t& out_queue) override {
    in_queue = 0;
    out_queue = 0;
    if (!IsOpen()) return EBADF;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) return LastError();
    std::lock_guard lock(rx_mutex_);
    in_queue = status.cbInQue + stash_size_;
    out_queue = status.cbOutQue;
    return 0;
  }

  int Purge(PurgeWhat what) override {
    if (!IsOpen()) return EBADF;
    const bool rx = what == PurgeWhat::kReceive;
    const DWORD flags = rx ? PURGE_RXCLEAR | PURGE_RXABORT : PURGE_TXCLEAR | PURGE_TXABORT;
    const int error = PurgeComm(handle_, flags) ? 0 : LastError();
    if (rx) {
      std::lock_guard lock(rx_mutex_);
      stash_size_ = 0;
    }
    SetEvent(rx ? rx_abort_ : tx_abort_);
    return error;
  }

  int SetDtr(bool on) override {
    if (!IsOpen()) return EBADF;
    std::lock_guard lock(mutex_);
    if ((settings_.flags & line_flags::kDtrControlMask) == line_flags::kDtrControlHandshake)
      return EPERM;
    return EscapeCommFunction(handle_, on ? SETDTR : CLRDTR) ? 0 : LastError();
  }

  int SetRts(bool on) override {
    if (!IsOpen()) return EBADF;
    std::lock_guard lock(mutex_);
    if ((settings_.flags & line_flags::kRtsControlMask) == line_flags::kRtsControlHandshake)
      return EPERM;
    return EscapeCommFunction(handle_, on ? SETRTS : CLRRTS) ? 0 : LastError();
  }

  int SetBreak(bool on) override {
    if (!IsOpen()) return EBADF;
    return (on ? SetCommBreak(handle_) : ClearCommBreak(handle_)) ? 0 : LastError();
  }

  int ModemStatus(uint32_t& bits) override {
    bits = 0;
    if (!IsOpen()) return EBADF;
    DWORD status = 0;
    if (!GetCommModemStatus(handle_, &status)) return LastError();
    bits = status & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
    return 0;
  }

 private:
  static int LastError() { return ErrnoOf(GetLastError()); }

  // The mask the driver gets: the modem events only while they are watched.
  DWORD DriverMask() const { return watch_modem_ ? mask_ : mask_ & ~kModemEvents; }

  int ApplyMask() {
    // A pending WaitCommEvent completes with no bits, as the interface says.
    return SetCommMask(handle_, DriverMask()) ? 0 : LastError();
  }

  // One overlapped transfer into buffer (a read) through overlapped; waits up
  // to wait ms, or until abort is set (then the transfer is cancelled).  0
  // with got, ETIMEDOUT, ECANCELED or the errno value.
  int Transfer(OVERLAPPED& overlapped, uint8_t* buffer, DWORD count, DWORD& got, DWORD wait,
               HANDLE abort = nullptr) {
    got = 0;
    ResetEvent(overlapped.hEvent);
    overlapped.Internal = 0;
    overlapped.InternalHigh = 0;
    overlapped.Offset = 0;
    overlapped.OffsetHigh = 0;
    if (ReadFile(handle_, buffer, count, &got, &overlapped)) return 0;
    DWORD code = GetLastError();
    if (code == ERROR_TIMEOUT) return 0;  // Wine: an elapsed total time-out
    if (code != ERROR_IO_PENDING) return ErrnoOf(code);
    HANDLE waits[2] = {overlapped.hEvent, abort};
    const DWORD woke = WaitForMultipleObjects(abort != nullptr ? 2 : 1, waits, FALSE, wait);
    int outcome = 0;
    if (woke != WAIT_OBJECT_0) {
      // Ended here: the read is cancelled, and what it took still counts.
      CancelIoEx(handle_, &overlapped);
      outcome = woke == WAIT_TIMEOUT ? ETIMEDOUT : ECANCELED;
      WaitForSingleObject(overlapped.hEvent, INFINITE);
    }
    const int result = Completed(handle_, overlapped, got);
    if (got > 0) return 0;
    return outcome != 0 ? outcome : result;
  }

  static LineSettings FromDcb(const DCB& dcb) {
    LineSettings settings;
    settings.baud_rate = dcb.BaudRate;
    settings.flags = 0;
    settings.flags |= dcb.fBinary ? line_flags::kBinary : 0;
    settings.flags |= dcb.fParity ? line_flags::kParityCheck : 0;
    settings.flags |= dcb.fOutxCtsFlow ? line_flags::kOutxCtsFlow : 0;
    settings.flags |= dcb.fOutxDsrFlow ? line_flags::kOutxDsrFlow : 0;
    settings.flags |= static_cast<uint32_t>(dcb.fDtrControl) << 4;
    settings.flags |= dcb.fDsrSensitivity ? line_flags::kDsrSensitivity : 0;
    settings.flags |= dcb.fTXContinueOnXoff ? line_flags::kTxContinueOnXoff : 0;
    settings.flags |= dcb.fOutX ? line_flags::kOutX : 0;
    settings.flags |= dcb.fInX ? line_flags::kInX : 0;
    settings.flags |= static_cast<uint32_t>(dcb.fRtsControl) << 12;
    settings.xon_lim = dcb.XonLim;
    settings.xoff_lim = dcb.XoffLim;
    settings.byte_size = dcb.ByteSize;
    settings.parity = dcb.Parity;
    settings.stop_bits = dcb.StopBits;
    settings.xon_char = static_cast<uint8_t>(dcb.XonChar);
    settings.xoff_char = static_cast<uint8_t>(dcb.XoffChar);
    settings.event_char = static_cast<uint8_t>(dcb.EvtChar);
    return settings;
  }

  static void ToDcb(const LineSettings& settings, DCB& dcb) {
    const uint32_t f = settings.flags;
    dcb.BaudRate = settings.baud_rate;
    dcb.fBinary = (f & line_flags::kBinary) != 0;
    dcb.fParity = (f & line_flags::kParityCheck) != 0;
    dcb.fOutxCtsFlow = (f & line_flags::kOutxCtsFlow) != 0;
    dcb.fOutxDsrFlow = (f & line_flags::kOutxDsrFlow) != 0;
    dcb.fDtrControl = (f & line_flags::kDtrControlMask) >> 4;
    dcb.fDsrSensitivity = (f & line_flags::kDsrSensitivity) != 0;
    dcb.fTXContinueOnXoff = (f & line_flags::kTxContinueOnXoff) != 0;
    dcb.fOutX = (f & line_flags::kOutX) != 0;
    dcb.fInX = (f & line_flags::kInX) != 0;
    dcb.fRtsControl = (f & line_flags::kRtsControlMask) >> 12;
    dcb.fAbortOnError = FALSE;
    dcb.XonLim = settings.xon_lim;
    dcb.XoffLim = settings.xoff_lim;
    dcb.ByteSize = settings.byte_size;
    dcb.Parity = settings.parity;
    dcb.StopBits = settings.stop_bits;
    dcb.XonChar = static_cast<char>(settings.xon_char);
    dcb.XoffChar = static_cast<char>(settings.xoff_char);
    dcb.EvtChar = static_cast<char>(settings.event_char);
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE events_[3] = {nullptr, nullptr, nullptr};
  HANDLE rx_abort_ = nullptr;  // set by WakeReader and a receive purge
  HANDLE tx_abort_ = nullptr;  // set by a transmit purge
  OVERLAPPED wait_{};          // the status worker's WaitCommEvent
  OVERLAPPED read_{};          // the read worker's reads
  OVERLAPPED write_{};         // the write worker's write
  DWORD wait_mask_ = 0;        // WaitCommEvent's bits
  bool wait_pending_ = false;
  bool write_pending_ = false;
  std::vector<uint8_t> out_;  // the bytes of the write on its way

  std::mutex mutex_;  // settings_, mask_, watch_modem_
  LineSettings settings_;
  DWORD mask_ = 0;
  bool watch_modem_ = false;

  std::mutex rx_mutex_;  // the stash: the byte WaitReadable took
  uint8_t stash_ = 0;
  uint32_t stash_size_ = 0;
};

}  // namespace

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() {
  return std::make_unique<Win32SerialDevice>();
}
