#include "tests/serial/driver_profiles.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace {

constexpr unsigned long kCts = TIOCM_CTS;
constexpr unsigned long kDsr = TIOCM_DSR;
constexpr unsigned long kCd = TIOCM_CD;
constexpr unsigned long kRi = TIOCM_RI;
constexpr unsigned long kAllLines = kCts | kDsr | kCd | kRi;

// A handler installed for signal number with SA_RESTART: a call it
// interrupts is entered again. The interrupting signal is taken to be the
// modem watcher's, the only one the tests send to it.
bool SignalRestartsCalls(int number) {
  struct sigaction now {};
  if (number <= 0 || ::sigaction(number, nullptr, &now) != 0) return false;
  const bool handled =
      (now.sa_flags & SA_SIGINFO) != 0 || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN);
  return handled && (now.sa_flags & SA_RESTART) != 0;
}

}  // namespace

const DriverProfile kDriverProfiles[5] = {
    // serial_core: uart_tiocmget, uart_wait_modem_status (every line),
    // uart_get_icount (every counter; the 8250 driver counts each received
    // byte, line change, break and error; the ring indicator by TERI, when
    // it goes off).
    {"Uart16550", "drivers/tty/serial/serial_core.c, drivers/tty/serial/8250/8250_port.c", true,
     false, true, kAllLines, true, true, kAllLines, true, true},
    // cp210x: tiocmget (a USB control transfer each), tiocmset, get_icount =
    // usb_serial_generic_get_icount; no tiocmiwait, so usb-serial.c refuses
    // TIOCMIWAIT; the read path never counts rx, the event mode counts
    // breaks and line errors, modem changes are not counted.
    {"Cp210x", "drivers/usb/serial/cp210x.c, drivers/usb/serial/generic.c", true, false, true, 0,
     true, false, 0, true, false},
    // pl2303 (ch341 alike): tiocmget, tiocmset, tiocmiwait =
    // usb_serial_generic_tiocmiwait; no get_icount, so usb-serial.c's
    // serial_get_icount refuses TIOCGICOUNT.
    {"Pl2303", "drivers/usb/serial/pl2303.c, drivers/usb/serial/usb-serial.c", true, false, true,
     kAllLines, false, false, 0, false, false},
    // cdc-acm: acm_tty_tiocmget reports CTS always on; wait_serial_change
    // (TIOCMIWAIT) ends on DSR, DCD and RI changes only; acm_tty_get_icount
    // fills dsr, rng, dcd, frame, overrun, parity, brk (rx, tx, cts stay 0);
    // acm_ctrl_irq counts each edge of the lines.
    {"CdcAcm", "drivers/usb/class/cdc-acm.c", true, true, true, kDsr | kCd | kRi, true, false,
     kDsr | kCd | kRi, true, false},
    // A pseudo-terminal: pty.c has no tiocmget, tiocmset or get_icount, and
    // tty_io.c answers TIOCMGET, TIOCMSET/BIS/BIC, TIOCGICOUNT and
    // TIOCMIWAIT with ENOTTY.
    {"Pty", "drivers/tty/pty.c, drivers/tty/tty_io.c", false, false, false, 0, false, false, 0,
     false, false},
};

ProfiledLine::ProfiledLine(const DriverProfile& profile)
    : profile_(profile), calls_(RealPosixSyscalls()) {
  calls_.context = this;
  calls_.ioctl = &ProfiledLine::Ioctl;
  calls_.open = &ProfiledLine::Open;
  calls_.read = &ProfiledLine::Read;
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ProfiledLine::~ProfiledLine() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

SerialDeviceFactory ProfiledLine::Factory() {
  return [this] { return MakePosixSerialDevice(calls_); };
}

int ProfiledLine::Open(void* context, const char* path, int flags) {
  auto* self = static_cast<ProfiledLine*>(context);
  const int fd = ::open(path, flags);
  if (fd >= 0) self->tty_fd_.store(fd);
  return fd;
}

ssize_t ProfiledLine::Read(void* context, int fd, void* buffer, std::size_t count) {
  auto* self = static_cast<ProfiledLine*>(context);
  const ssize_t r = ::read(fd, buffer, count);
  if (r > 0 && fd == self->tty_fd_.load() && self->profile_.counts_rx) {
    std::lock_guard lock(self->mutex_);
    self->rx_ += static_cast<uint32_t>(r);
  }
  return r;
}

int ProfiledLine::Ioctl(void* context, int fd, unsigned long request, void* argument) {
  auto* self = static_cast<ProfiledLine*>(context);
  {
    std::lock_guard lock(self->mutex_);
    ++self->ioctls_[request];
  }
  return self->EmulatedIoctl(fd, request, argument);
}

int ProfiledLine::EmulatedIoctl(int fd, unsigned long request, void* argument) {
  const auto refuse = [] {
    errno = ENOTTY;
    return -1;
  };
  switch (request) {
    case TIOCMGET: {
      if (!profile_.modem_status) return refuse();
      std::lock_guard lock(mutex_);
      int bits = static_cast<int>(lines_);
      if (profile_.cts_always_on) bits |= TIOCM_CTS;
      if (dtr_) bits |= TIOCM_DTR;
      if (rts_) bits |= TIOCM_RTS;
      *static_cast<int*>(argument) = bits;
      return 0;
    }
    case TIOCMBIS:
    case TIOCMBIC: {
      if (!profile_.modem_set) return refuse();
      const int bits = *static_cast<int*>(argument);
      const bool on = request == TIOCMBIS;
      std::lock_guard lock(mutex_);
      if ((bits & TIOCM_DTR) != 0) dtr_ = on;
      if ((bits & TIOCM_RTS) != 0) rts_ = on;
      return 0;
    }
    case TIOCGICOUNT: {
      if (!profile_.counters) return refuse();
      serial_icounter_struct c{};
      std::lock_guard lock(mutex_);
      const auto counted = [&](unsigned long line) {
        return (profile_.counts_lines & line) != 0 ? static_cast<int>(changes_[line]) : 0;
      };
      c.cts = counted(TIOCM_CTS);
      c.dsr = counted(TIOCM_DSR);
      c.dcd = counted(TIOCM_CD);
      c.rng = counted(TIOCM_RI);
      c.rx = static_cast<int>(rx_);
      if (profile_.counts_errors) {
        c.brk = static_cast<int>(brk_);
        c.frame = static_cast<int>(frame_);
      }
      *static_cast<serial_icounter_struct*>(argument) = c;
      return 0;
    }
    case TIOCMIWAIT:
      if (profile_.modem_wait == 0) return refuse();
      return WaitModemChange(reinterpret_cast<unsigned long>(argument));
    default:
      return ::ioctl(fd, request, argument);
  }
}

int ProfiledLine::WaitModemChange(unsigned long lines) {
  // As the drivers do: the change counters at entry, then sleep until one of
  // the asked lines that the driver watches has changed. A signal that is
  // delivered ends the sleep with -ERESTARTSYS, which the kernel turns into
  // EINTR only for a handler without SA_RESTART; with SA_RESTART it enters the
  // call again (the counters taken anew). A blocked signal stays pending and
  // an ignored one is dropped: neither ends the sleep, as here, where poll
  // does not return for them.
  const unsigned long watched = lines & profile_.modem_wait;
  struct Inside {
    std::atomic<int>& count;
    explicit Inside(std::atomic<int>& c) : count(c) { ++count; }
    ~Inside() { --count; }
  } inside(modem_waiters_);
  for (;;) {
    std::map<unsigned long, uint32_t> at_entry;
    {
      std::lock_guard lock(mutex_);
      at_entry = changes_;
    }
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        for (const unsigned long line : {kCts, kDsr, kCd, kRi}) {
          if ((watched & line) != 0 && changes_[line] != at_entry[line]) return 0;
        }
      }
      pollfd p{wake_fd_, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0) {
        if (errno != EINTR) return -1;
        if (SignalRestartsCalls(PosixModemWakeSignal())) break;  // entered anew
        errno = EINTR;
        return -1;
      }
      uint64_t value = 0;
      [[maybe_unused]] const ssize_t r = ::read(wake_fd_, &value, sizeof value);
    }
  }
}

bool ProfiledLine::AwaitModemWaiter(std::chrono::milliseconds limit) const {
  if (profile_.modem_wait == 0) return true;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (modem_waiters_.load() == 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void ProfiledLine::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t r = ::write(wake_fd_, &one, sizeof one);
}

void ProfiledLine::ChangeLine(unsigned long line, bool on) {
  {
    std::lock_guard lock(mutex_);
    const bool was = (lines_ & line) != 0;
    if (was == on) return;
    lines_ = on ? (lines_ | line) : (lines_ & ~line);
    if (line != TIOCM_RI || !on || !profile_.ring_trailing_edge_only) ++changes_[line];
  }
  Wake();
}

void ProfiledLine::SetCts(bool on) { ChangeLine(TIOCM_CTS, on); }
void ProfiledLine::SetDsr(bool on) { ChangeLine(TIOCM_DSR, on); }
void ProfiledLine::SetDcd(bool on) { ChangeLine(TIOCM_CD, on); }
void ProfiledLine::SetRing(bool on) { ChangeLine(TIOCM_RI, on); }

void ProfiledLine::RaiseBreak() {
  std::lock_guard lock(mutex_);
  ++brk_;
}

void ProfiledLine::RaiseFramingError() {
  std::lock_guard lock(mutex_);
  ++frame_;
}

bool ProfiledLine::Dtr() const {
  std::lock_guard lock(mutex_);
  return dtr_;
}

bool ProfiledLine::Rts() const {
  std::lock_guard lock(mutex_);
  return rts_;
}

int ProfiledLine::IoctlCount(unsigned long request) const {
  std::lock_guard lock(mutex_);
  const auto it = ioctls_.find(request);
  return it == ioctls_.end() ? 0 : it->second;
}

int ProfiledLine::IoctlTotal() const {
  std::lock_guard lock(mutex_);
  int total = 0;
  for (const auto& [request, count] : ioctls_) total += count;
  return total;
}
