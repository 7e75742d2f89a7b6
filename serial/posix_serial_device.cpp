// PosixSerialDevice: SerialDevice over a POSIX terminal device (Linux).
// Every termios and ioctl call of the serial layer lives in this file.
//
// The line settings record is kept here as the component wrote it and is
// translated to termios (raw mode, bit rate through termios2/BOTHER, data
// bits, parity with CMSPAR for mark and space, CSTOPB, CRTSCTS, IXON/IXOFF
// with VSTART/VSTOP). What the driver has no control for (the XON/XOFF
// limits, DSR flow, the DTR handshake, queue sizes) is stored and reported.
//
// Line events without an overlapped wait: the status worker's wait polls the
// descriptor for input (a received character ends it at once) together with
// an eventfd that ends it when the event mask changes, and, while modem, break,
// error or transmit-empty events are wanted, looks at TIOCMGET, TIOCGICOUNT
// and TIOCOUTQ every few milliseconds.

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "serial/kernel_termios.h"
#include "serial/serial_device.h"

namespace {

// BOTHER: the rates are taken from c_ispeed / c_ospeed.
const tcflag_t kBother = KernelTermiosOtherRate();
// The input rate field of c_cflag (CIBAUD); 0 there means "as the output".
constexpr tcflag_t kInputBaudField = CIBAUD;

// How often the status wait looks at the modem lines and counters.
constexpr int kLinePollMs = 10;

int LastErrno() { return errno != 0 ? errno : EIO; }

void Kick(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(fd, &one, sizeof one);
}

void Drain(int fd) {
  uint64_t value = 0;
  while (::read(fd, &value, sizeof value) > 0) {
  }
}

bool LineIsUnsupported(int error) { return error == ENOTTY || error == EINVAL; }

uint32_t ErrorCount(const serial_icounter_struct& c) {
  return static_cast<uint32_t>(c.frame) + static_cast<uint32_t>(c.overrun) +
         static_cast<uint32_t>(c.parity) + static_cast<uint32_t>(c.buf_overrun);
}

class PosixSerialDevice final : public SerialDevice {
 public:
  PosixSerialDevice()
      : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        rx_abort_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        tx_abort_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

  ~PosixSerialDevice() override {
    Close();
    for (int fd : {wake_fd_, rx_abort_fd_, tx_abort_fd_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  int Open(const std::string& path) override {
    if (fd_ >= 0) return EBUSY;
    if (wake_fd_ < 0 || rx_abort_fd_ < 0 || tx_abort_fd_ < 0) return EMFILE;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return LastErrno();
    int error = 0;
    if (!::isatty(fd)) {
      error = ENOTTY;
    } else if (::ioctl(fd, TIOCEXCL) != 0) {
      error = LastErrno();
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // TIOCEXCL does not stop a privileged process; the lock does, between
      // programs that take it.
      error = errno == EWOULDBLOCK ? EBUSY : LastErrno();
    }
    KernelTermios tio{};
    if (error == 0 && GetKernelTermios(fd, tio) != 0) error = LastErrno();
    if (error == 0) {
      MakeRaw(tio);
      if (SetKernelTermios(fd, tio) != 0) error = LastErrno();
    }
    if (error != 0) {
      ::close(fd);
      return error;
    }
    fd_ = fd;
    {
      std::lock_guard lock(mutex_);
      settings_ = SettingsFromTermios(tio);
      lines_applied_ = false;
    }
    Drain(wake_fd_);
    Drain(rx_abort_fd_);
    Drain(tx_abort_fd_);
    event_mask_.store(0);
    pending_events_.store(0);
    tx_pending_.store(false);
    rx_quiet_ = false;
    rx_reported_ = RxSnapshot{};
    modem_ok_ = ReadModem(last_modem_) == 0;
    icount_ok_ = ::ioctl(fd_, TIOCGICOUNT, &last_icount_) == 0;
    return 0;
  }

  void Close() override {
    if (fd_ < 0) return;
    // The exclusive flag can outlive this descriptor (a pseudo-terminal's
    // slave lives on while its master is open); clear it for the next user.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also releases the lock
    fd_ = -1;
  }

  bool IsOpen() const override { return fd_ >= 0; }

  int SetupQueues(uint32_t, uint32_t) override {
    // The tty layer sizes its own queues; the sizes are kept by the component.
    return fd_ >= 0 ? 0 : EBADF;
  }

  int GetSettings(LineSettings& settings) override {
    if (fd_ < 0) return EBADF;
    std::lock_guard lock(mutex_);
    settings = settings_;
    return 0;
  }

  int SetSettings(const LineSettings& s) override {
    if (fd_ < 0) return EBADF;
    if (const int invalid = ValidateLineSettings(s); invalid != 0) return invalid;
    std::lock_guard lock(mutex_);
    KernelTermios old_tio{};
    if (GetKernelTermios(fd_, old_tio) != 0) return LastErrno();
    KernelTermios tio = old_tio;
    MakeRaw(tio);
    // The input rate field goes too: left set by another program, it would
    // keep the receiver at a rate of its own.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS |
                                          CBAUD | kInputBaudField);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[s.byte_size - 5];
    // One and a half stop bits: a UART gives them for 5 data bits with CSTOPB.
    if (s.stop_bits != 0) tio.c_cflag |= CSTOPB;
    switch (s.parity) {
      case 1:
        tio.c_cflag |= PARENB | PARODD;
        break;
      case 2:
        tio.c_cflag |= PARENB;
        break;
      case 3:
        tio.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
      case 4:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
      default:
        break;
    }
    if ((s.flags & line_flags::kOutxCtsFlow) != 0 ||
        (s.flags & line_flags::kRtsControlMask) == line_flags::kRtsControlHandshake) {
      tio.c_cflag |= CRTSCTS;
    }
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if ((s.flags & line_flags::kOutX) != 0) tio.c_iflag |= IXON;
    if ((s.flags & line_flags::kInX) != 0) tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = s.xon_char;
    tio.c_cc[VSTOP] = s.xoff_char;
    tio.c_cflag |= kBother;
    tio.c_ispeed = s.baud_rate;
    tio.c_ospeed = s.baud_rate;
    if (SetKernelTermios(fd_, tio) != 0) return LastErrno();
    // A driver that cannot make the rate picks another; that is a refusal.
    KernelTermios got{};
    if (GetKernelTermios(fd_, got) == 0) {
      const speed_t tolerance = s.baud_rate / 50;
      const speed_t diff =
          got.c_ospeed > s.baud_rate ? got.c_ospeed - s.baud_rate : s.baud_rate - got.c_ospeed;
      if (diff > tolerance) {
        SetKernelTermios(fd_, old_tio);
        return EINVAL;
      }
    }
    // DTR and RTS follow their control fields when these change (disable
    // lowers the line, enable and handshake raise it); a write that leaves
    // them as they were does not touch the lines the component has set.
    const uint32_t controls = s.flags & (line_flags::kDtrControlMask | line_flags::kRtsControlMask);
    if (!lines_applied_ || controls != applied_controls_) {
      SetLine(TIOCM_DTR, (s.flags & line_flags::kDtrControlMask) != 0);
      SetLine(TIOCM_RTS, (s.flags & line_flags::kRtsControlMask) != 0);
      lines_applied_ = true;
      applied_controls_ = controls;
    }
    settings_ = s;
    return 0;
  }

  int SetEventMask(uint32_t mask) override {
    if (fd_ < 0) return EBADF;
    event_mask_.store(mask);
    wait_cancel_.store(true);
    Kick(wake_fd_);
    return 0;
  }

  int StartEventWait(uint32_t& events) override {
    events = 0;
    if (fd_ < 0) return EBADF;
    wait_cancel_.store(false);
    if (event_mask_.load() == 0) return EINVAL;
    // Completion is always reported by FinishEventWait, so that the status
    // worker's pause after arming comes before every report.
    return EINPROGRESS;
  }

  int FinishEventWait(uint32_t& events) override {
    events = 0;
    if (fd_ < 0) return EBADF;
    using namespace line_events;
    for (;;) {
      if (wait_cancel_.exchange(false)) return 0;
      const uint32_t mask = event_mask_.load();
      if (mask == 0) return 0;
      uint32_t got = pending_events_.exchange(0) & mask;
      bool periodic = false;
      if (modem_ok_ && (mask & (kCts | kDsr | kRlsd | kRing)) != 0) {
        periodic = true;
        uint32_t modem = 0;
        const int error = ReadModem(modem);
        if (error == 0) {
          const uint32_t changed = modem ^ last_modem_;
          if ((changed & modem_bits::kCtsOn) != 0) got |= mask & kCts;
          if ((changed & modem_bits::kDsrOn) != 0) got |= mask & kDsr;
          if ((changed & modem_bits::kRlsdOn) != 0) got |= mask & kRlsd;
          if ((changed & modem & modem_bits::kRingOn) != 0) got |= mask & kRing;
          last_modem_ = modem;
        } else if (LineIsUnsupported(error)) {
          modem_ok_ = false;
        } else {
          return error;
        }
      }
      const bool rx_by_count = icount_ok_ && (mask & kRxChar) != 0;
      if (icount_ok_ && (mask & (kBreak | kError | kRxChar)) != 0) {
        periodic = true;
        serial_icounter_struct now{};
        if (::ioctl(fd_, TIOCGICOUNT, &now) == 0) {
          if (now.brk != last_icount_.brk) got |= mask & kBreak;
          if (ErrorCount(now) != ErrorCount(last_icount_)) got |= mask & kError;
          if (now.rx != last_icount_.rx) got |= mask & kRxChar;
          last_icount_ = now;
        } else {
          icount_ok_ = false;
        }
      }
      if ((mask & kTxEmpty) != 0 && tx_pending_.load()) {
        periodic = true;
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) {
          tx_pending_.store(false);  // no queue count: no transmit-empty events
        } else if (queued == 0) {
          tx_pending_.store(false);
          got |= kTxEmpty;
        }
      }
      // Without input counters the descriptor's readiness is the received-
      // character event. Readiness lasts while bytes wait in the driver (the
      // input ring full), so once those bytes have been reported the wait
      // looks every few milliseconds for a change instead.
      const bool rx_by_ready = (mask & kRxChar) != 0 && !rx_by_count;
      if (rx_by_ready && rx_quiet_) {
        if (TakeRxSnapshot() != rx_reported_) {
          rx_quiet_ = false;
        } else {
          periodic = true;
        }
      }
      pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {fd_, 0, 0}};
      // POLLHUP and POLLERR are reported whatever is asked.
      if (rx_by_ready && !rx_quiet_) fds[1].events = POLLIN;
      const int timeout = got != 0 ? 0 : (periodic ? kLinePollMs : -1);
      const int rc = ::poll(fds, 2, timeout);
      if (rc < 0) {
        if (errno == EINTR) continue;
        return LastErrno();
      }
      if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return EIO;
      if ((fds[1].revents & POLLIN) != 0) {
        const RxSnapshot now = TakeRxSnapshot();
        if (now.queued > 0 && now == rx_reported_) {
          rx_quiet_ = true;  // the same bytes as last time: nothing arrived
        } else {
          got |= kRxChar;
          rx_reported_ = now;
        }
      }
      if ((fds[0].revents & POLLIN) != 0) Drain(wake_fd_);
      if (wait_cancel_.exchange(false)) return 0;
      if (got != 0) {
        events = got;
        return 0;
      }
    }
  }

  int Read(uint8_t* buffer, std::size_t count, std::size_t& done) override {
    done = 0;
    if (fd_ < 0) return EBADF;
    for (;;) {
      const ssize_t r = ::read(fd_, buffer, count);
      if (r > 0) {
        done = static_cast<std::size_t>(r);
        rx_taken_.fetch_add(1);
        const uint32_t mask = event_mask_.load();
        if ((mask & line_events::kRxFlag) != 0 &&
            std::memchr(buffer, EventCharNow(), done) != nullptr) {
          pending_events_.fetch_or(line_events::kRxFlag);
          Kick(wake_fd_);
        }
        return 0;
      }
      if (r == 0) return count == 0 ? 0 : EIO;  // end of file: the line hung up
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? EAGAIN : LastErrno();
    }
  }

  int Write(const uint8_t* data, std::size_t count, std::size_t& done) override {
    done = 0;
    if (fd_ < 0) return EBADF;
    for (;;) {
      const ssize_t r = ::write(fd_, data, count);
      if (r >= 0) {
        done = static_cast<std::size_t>(r);
        if (done > 0 && !tx_pending_.exchange(true) &&
            (event_mask_.load() & line_events::kTxEmpty) != 0) {
          Kick(wake_fd_);
        }
        return done > 0 || count == 0 ? 0 : EAGAIN;
      }
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? EAGAIN : LastErrno();
    }
  }

  int WaitReadable(std::chrono::milliseconds timeout) override {
    return WaitReady(POLLIN, rx_abort_fd_, timeout);
  }

  int WaitWritable(std::chrono::milliseconds timeout) override {
    return WaitReady(POLLOUT, tx_abort_fd_, timeout);
  }

  int QueueState(uint32_t& in_queue, uint32_t& out_queue) override {
    in_queue = 0;
    out_queue = 0;
    if (fd_ < 0) return EBADF;
    int in = 0;
    int out = 0;
    if (::ioctl(fd_, FIONREAD, &in) != 0) return LastErrno();
    if (::ioctl(fd_, TIOCOUTQ, &out) != 0) out = 0;
    in_queue = in > 0 ? static_cast<uint32_t>(in) : 0;
    out_queue = out > 0 ? static_cast<uint32_t>(out) : 0;
    return 0;
  }

  int Purge(PurgeWhat what) override {
    if (fd_ < 0) return EBADF;
    const bool rx = what == PurgeWhat::kReceive;
    const int rc = ::tcflush(fd_, rx ? TCIFLUSH : TCOFLUSH);
    const int error = rc == 0 ? 0 : LastErrno();
    if (rx) rx_taken_.fetch_add(1);
    Kick(rx ? rx_abort_fd_ : tx_abort_fd_);
    return error;
  }

  int SetDtr(bool on) override {
    if (fd_ < 0) return EBADF;
    std::lock_guard lock(mutex_);
    if ((settings_.flags & line_flags::kDtrControlMask) == line_flags::kDtrControlHandshake)
      return EPERM;
    return SetLine(TIOCM_DTR, on);
  }

  int SetRts(bool on) override {
    if (fd_ < 0) return EBADF;
    std::lock_guard lock(mutex_);
    if ((settings_.flags & line_flags::kRtsControlMask) == line_flags::kRtsControlHandshake)
      return EPERM;
    return SetLine(TIOCM_RTS, on);
  }

  int SetBreak(bool on) override {
    if (fd_ < 0) return EBADF;
    return ::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0 ? 0 : LastErrno();
  }

  int ModemStatus(uint32_t& bits) override {
    bits = 0;
    if (fd_ < 0) return EBADF;
    return ReadModem(bits);
  }

 private:
  static void MakeRaw(KernelTermios& tio) {
    tio.c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK |
                                          IUCLC | IMAXBEL);
    // A received break is reported as an event, not delivered as a byte.
    tio.c_iflag |= IGNBRK;
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
  }

  static LineSettings SettingsFromTermios(const KernelTermios& tio) {
    LineSettings s;
    s.baud_rate = tio.c_ospeed != 0 ? tio.c_ospeed : 9600;
    switch (tio.c_cflag & CSIZE) {
      case CS5:
        s.byte_size = 5;
        break;
      case CS6:
        s.byte_size = 6;
        break;
      case CS7:
        s.byte_size = 7;
        break;
      default:
        s.byte_size = 8;
        break;
    }
    s.stop_bits = (tio.c_cflag & CSTOPB) != 0 ? (s.byte_size == 5 ? 1 : 2) : 0;
    if ((tio.c_cflag & PARENB) == 0) {
      s.parity = 0;
    } else if ((tio.c_cflag & CMSPAR) != 0) {
      s.parity = (tio.c_cflag & PARODD) != 0 ? 3 : 4;
    } else {
      s.parity = (tio.c_cflag & PARODD) != 0 ? 1 : 2;
    }
    s.flags = line_flags::kBinary;
    if ((tio.c_cflag & CRTSCTS) != 0) {
      s.flags |= line_flags::kOutxCtsFlow | line_flags::kRtsControlHandshake;
    }
    if ((tio.c_iflag & IXON) != 0) s.flags |= line_flags::kOutX;
    if ((tio.c_iflag & IXOFF) != 0) s.flags |= line_flags::kInX;
    s.xon_char = tio.c_cc[VSTART];
    s.xoff_char = tio.c_cc[VSTOP];
    return s;
  }

  int SetLine(int line, bool on) {
    return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0 ? 0 : LastErrno();
  }

  int ReadModem(uint32_t& bits) {
    bits = 0;
    int status = 0;
    if (::ioctl(fd_, TIOCMGET, &status) != 0) return LastErrno();
    if ((status & TIOCM_CTS) != 0) bits |= modem_bits::kCtsOn;
    if ((status & TIOCM_DSR) != 0) bits |= modem_bits::kDsrOn;
    if ((status & TIOCM_RNG) != 0) bits |= modem_bits::kRingOn;
    if ((status & TIOCM_CAR) != 0) bits |= modem_bits::kRlsdOn;
    return 0;
  }

  // What the receive queue looked like: the bytes in it, and how often bytes
  // were taken out of it (reads and purges). While the count of takes stays
  // the same, the queue only grows when bytes arrive.
  struct RxSnapshot {
    int queued = -1;  // -1: unknown
    uint64_t takes = 0;
    friend bool operator==(const RxSnapshot&, const RxSnapshot&) = default;
  };

  RxSnapshot TakeRxSnapshot() {
    RxSnapshot snapshot;
    snapshot.takes = rx_taken_.load();
    int queued = 0;
    if (::ioctl(fd_, FIONREAD, &queued) == 0) snapshot.queued = queued;
    return snapshot;
  }

  int EventCharNow() {
    std::lock_guard lock(mutex_);
    return settings_.event_char;
  }

  int WaitReady(short what, int abort_fd, std::chrono::milliseconds timeout) {
    if (fd_ < 0) return EBADF;
    pollfd fds[2] = {{fd_, what, 0}, {abort_fd, POLLIN, 0}};
    for (;;) {
      const int rc = ::poll(fds, 2, static_cast<int>(timeout.count()));
      if (rc < 0) {
        if (errno == EINTR) continue;
        return LastErrno();
      }
      if (rc == 0) return ETIMEDOUT;
      if ((fds[1].revents & POLLIN) != 0) {
        Drain(abort_fd);
        return ECANCELED;
      }
      if ((fds[0].revents & what) != 0) return 0;
      return EIO;  // POLLHUP, POLLERR or POLLNVAL
    }
  }

  int fd_ = -1;
  const int wake_fd_;
  const int rx_abort_fd_;
  const int tx_abort_fd_;

  std::mutex mutex_;  // guards settings_ and the line-control bookkeeping
  LineSettings settings_;
  bool lines_applied_ = false;
  uint32_t applied_controls_ = 0;

  std::atomic<uint32_t> event_mask_{0};
  std::atomic<bool> wait_cancel_{false};
  std::atomic<uint32_t> pending_events_{0};
  std::atomic<bool> tx_pending_{false};
  std::atomic<uint64_t> rx_taken_{0};

  // Baselines of the status wait (status worker only, and Open).
  uint32_t last_modem_ = 0;
  bool modem_ok_ = false;
  serial_icounter_struct last_icount_{};
  bool icount_ok_ = false;
  // The receive queue when a received character was last reported, and
  // whether those bytes are all that waits (no readiness poll meanwhile).
  RxSnapshot rx_reported_;
  bool rx_quiet_ = false;
};

}  // namespace

std::unique_ptr<SerialDevice> MakePosixSerialDevice() {
  return std::make_unique<PosixSerialDevice>();
}
