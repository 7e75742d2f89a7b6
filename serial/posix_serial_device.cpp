// PosixSerialDevice: SerialDevice over a POSIX terminal device (Linux).
// Every termios and ioctl call of the serial layer lives in this file, and
// each goes through a PosixSyscalls table (the real calls unless a test gives
// it another).
//
// The line settings record is kept here as the component wrote it and is
// translated to termios (raw mode, bit rate through termios2/BOTHER, data
// bits, parity with CMSPAR for mark and space, CSTOPB, CRTSCTS, IXON/IXOFF
// with VSTART/VSTOP). What the driver has no control for (the XON/XOFF
// limits, DSR flow, the DTR handshake, queue sizes) is stored and reported.
//
// Line events without an overlapped wait. Drivers differ in what they tell
// (the kernel's serial_core fills every input counter and waits for modem
// lines in TIOCMIWAIT; USB adapters and cdc-acm leave the receive counter at
// 0, some refuse TIOCMIWAIT or the counters; a pseudo-terminal refuses the
// modem and counter ioctls), so each event comes from what every driver has,
// and the rest only where the driver has it:
//  - a received character: bytes taken by Read, and bytes the descriptor's
//    readiness and FIONREAD show waiting that nobody takes (the input ring
//    full); never the receive counter;
//  - the event character: seen in the bytes Read takes, reported with them;
//  - CTS, DSR, DCD, ring: a thread of this device waits in TIOCMIWAIT and
//    looks at TIOCMGET after each wake-up (a signal ends its wait at Close);
//    where the driver refuses TIOCMIWAIT, TIOCMGET is looked at every
//    kModemPollMs, and only while these events are monitored;
//  - break and line errors: the TIOCGICOUNT counters where the driver has
//    them, after received data and every kCounterPollMs while monitored;
//  - transmit empty: TIOCOUTQ every few milliseconds while output waits.
// An idle open port thus makes no modem-status call at all on a driver with
// TIOCMIWAIT.

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "serial/kernel_termios.h"
#include "serial/posix_syscalls.h"
#include "serial/serial_device.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// BOTHER: the rates are taken from c_ispeed / c_ospeed.
const tcflag_t kBother = KernelTermiosOtherRate();
// The input rate field of c_cflag (CIBAUD); 0 there means "as the output".
constexpr tcflag_t kInputBaudField = CIBAUD;

// How often the status wait looks at the transmit queue while output waits.
constexpr milliseconds kTxPoll{10};
// How often it looks at the break and error counters while they are monitored.
constexpr milliseconds kCounterPoll{250};
// How often it looks at the modem lines of a driver without TIOCMIWAIT (or
// when no signal is free to end that wait with).
constexpr milliseconds kModemPoll{100};
// How long Close tries to wake the modem watcher before it lets it go.
constexpr milliseconds kWatcherStopLimit{1000};
// Bytes that stay this long at the descriptor, untaken, are reported as
// received from the readiness (the read worker takes the others at once and
// Read reports them, with the event character they carry).
constexpr milliseconds kRxGrace{100};
// How often it looks for new bytes while reported ones wait untaken.
constexpr milliseconds kRxQuietPoll{50};

constexpr uint32_t kModemEvents =
    line_events::kCts | line_events::kDsr | line_events::kRlsd | line_events::kRing;
constexpr unsigned long kModemWaitMask = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG;

int LastErrno() { return errno != 0 ? errno : EIO; }

bool Unsupported(int error) { return error == ENOTTY || error == EINVAL; }

uint32_t ErrorCount(const serial_icounter_struct& c) {
  return static_cast<uint32_t>(c.frame) + static_cast<uint32_t>(c.overrun) +
         static_cast<uint32_t>(c.parity) + static_cast<uint32_t>(c.buf_overrun);
}

// The signal that ends the modem watcher's TIOCMIWAIT at Close. The drivers
// end that wait with -ERESTARTSYS when a signal is delivered, which the
// kernel turns into EINTR only for a handler installed without SA_RESTART; a
// blocked signal stays pending and an ignored one is dropped, and neither
// ends the wait. So the signal is one whose handler is this layer's own (does
// nothing, no SA_RESTART), and the watcher thread unblocks it for itself.
void OnModemWakeSignal(int) {}

bool IsOurHandler(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == &OnModemWakeSignal;
}

std::mutex& WakeSignalMutex() {
  static std::mutex mutex;
  return mutex;
}

int& ClaimedWakeSignal() {
  static int number = 0;
  return number;
}

// The handler of number is still this layer's.
bool StillOurWakeSignal(int number) {
  struct sigaction now {};
  return number > 0 && ::sigaction(number, nullptr, &now) == 0 && IsOurHandler(now);
}

// The wake-up signal for a new watcher: the one taken before while its handler
// is still ours, else the first real-time signal from SIGRTMIN + 4 on (the
// first few are left to libraries that take them by habit) whose disposition
// is the default, which gets our handler. A handler or SIG_IGN that someone
// else set is never replaced. 0 when none is free: the lines are then polled.
int ClaimWakeSignal() {
  std::lock_guard lock(WakeSignalMutex());
  int& claimed = ClaimedWakeSignal();
  if (StillOurWakeSignal(claimed)) return claimed;
  claimed = 0;
  for (int n = SIGRTMIN + 4; n <= SIGRTMAX; ++n) {
    struct sigaction now {};
    if (::sigaction(n, nullptr, &now) != 0) continue;
    if (IsOurHandler(now)) {
      claimed = n;
      break;
    }
    if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = &OnModemWakeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (::sigaction(n, &action, nullptr) == 0) {
      claimed = n;
      break;
    }
  }
  return claimed;
}

// What a modem watcher thread shares with its device. The thread touches the
// device only while it holds mutex and stop is false; a stop that cannot wake
// it (the signal's handler replaced by another program part meanwhile) sets
// stop and lets the thread go, which then ends at its next wake-up without
// touching the device again. So its descriptor is a duplicate of its own.
struct ModemWatcherState {
  ModemWatcherState(int descriptor, int wake_signal) : fd(descriptor), signal(wake_signal) {}
  ~ModemWatcherState() {
    if (fd >= 0) ::close(fd);
  }
  ModemWatcherState(const ModemWatcherState&) = delete;
  ModemWatcherState& operator=(const ModemWatcherState&) = delete;

  const int fd;
  const int signal;
  std::mutex mutex;
  bool stop = false;  // guarded by mutex
  std::atomic<bool> running{true};
};

class PosixSerialDevice final : public SerialDevice {
 public:
  explicit PosixSerialDevice(const PosixSyscalls& sys)
      : sys_(sys), wake_fd_(Eventfd()), rx_abort_fd_(Eventfd()), tx_abort_fd_(Eventfd()) {}

  ~PosixSerialDevice() override {
    Close();
    for (int fd : {wake_fd_, rx_abort_fd_, tx_abort_fd_}) {
      if (fd >= 0) sys_.close(sys_.context, fd);
    }
  }

  int Open(const std::string& path) override {
    if (fd_ >= 0) return EBUSY;
    if (wake_fd_ < 0 || rx_abort_fd_ < 0 || tx_abort_fd_ < 0) return EMFILE;
    const int fd =
        sys_.open(sys_.context, path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return LastErrno();
    int error = 0;
    bool exclusive = false;
    if (!sys_.isatty(sys_.context, fd)) {
      error = ENOTTY;
    } else if (sys_.flock(sys_.context, fd, LOCK_EX | LOCK_NB) != 0) {
      // TIOCEXCL does not stop a privileged process; the lock does, between
      // programs that take it. It is taken first: the exclusive flag belongs
      // to the terminal, not to this descriptor, so setting it before finding
      // the port taken would shut out the program that holds it.
      error = errno == EWOULDBLOCK ? EBUSY : LastErrno();
    } else if (sys_.ioctl(sys_.context, fd, TIOCEXCL, nullptr) != 0) {
      error = LastErrno();
    } else {
      exclusive = true;
    }
    KernelTermios tio{};
    if (error == 0 && sys_.get_termios(sys_.context, fd, tio) != 0) error = LastErrno();
    if (error == 0) {
      MakeRaw(tio);
      if (sys_.set_termios(sys_.context, fd, tio) != 0) error = LastErrno();
    }
    if (error != 0) {
      // Every failure after the flag was set clears it again, as Close does.
      if (exclusive) sys_.ioctl(sys_.context, fd, TIOCNXCL, nullptr);
      sys_.close(sys_.context, fd);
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
    counters_due_.store(false);
    read_events_ = 0;
    {
      std::lock_guard lock(rx_mutex_);
      rx_announced_ = 0;
    }
    rx_watch_ = RxWatch::kArmed;
    {
      std::lock_guard lock(modem_mutex_);
      modem_ok_ = ReadModem(last_modem_) == 0;
      icount_ok_ = Ioctl(TIOCGICOUNT, &last_icount_) == 0;
      last_modem_icount_ = last_icount_;
    }
    modem_mode_.store(ModemMode::kNotStarted);
    modem_watch_.store(false);
    const auto now = Clock::now();
    next_counter_look_ = now + kCounterPoll;
    next_modem_look_ = now + kModemPoll;
    return 0;
  }

  void Close() override {
    if (fd_ < 0) return;
    StopModemWatcher();
    // The exclusive flag can outlive this descriptor (a pseudo-terminal's
    // slave lives on while its master is open); clear it for the next user.
    Ioctl(TIOCNXCL, nullptr);
    sys_.close(sys_.context, fd_);  // also releases the lock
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
    if (sys_.get_termios(sys_.context, fd_, old_tio) != 0) return LastErrno();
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
    if (sys_.set_termios(sys_.context, fd_, tio) != 0) return LastErrno();
    // A driver that cannot make the rate picks another; that is a refusal.
    KernelTermios got{};
    if (sys_.get_termios(sys_.context, fd_, got) == 0) {
      const speed_t tolerance = s.baud_rate / 50;
      const speed_t diff =
          got.c_ospeed > s.baud_rate ? got.c_ospeed - s.baud_rate : s.baud_rate - got.c_ospeed;
      if (diff > tolerance) {
        sys_.set_termios(sys_.context, fd_, old_tio);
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
    if (ModemLinesWatched(mask) && modem_mode_.load() == ModemMode::kNotStarted) {
      StartModemWatcher();
    }
    wait_cancel_.store(true);
    Kick(wake_fd_);
    return 0;
  }

  void SetModemLineWatch(bool wanted) override {
    modem_watch_.store(wanted);
    if (fd_ >= 0 && ModemLinesWatched(event_mask_.load()) &&
        modem_mode_.load() == ModemMode::kNotStarted) {
      StartModemWatcher();
      Kick(wake_fd_);
    }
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
      const auto now = Clock::now();
      Clock::time_point due = Clock::time_point::max();
      uint32_t got = pending_events_.exchange(0) & mask;

      if (ModemLinesWatched(mask)) {
        const ModemMode mode = modem_mode_.load();
        if (mode == ModemMode::kNotStarted) {
          StartModemWatcher();
        } else if (mode == ModemMode::kPolling) {
          if (now >= next_modem_look_) {
            uint32_t changed = 0;
            const int error = LookAtModemLines(changed);
            if (error == 0) {
              got |= changed & mask;
            } else if (Unsupported(error)) {
              modem_ok_ = false;
            } else {
              return error;
            }
            next_modem_look_ = now + kModemPoll;
          }
          due = std::min(due, next_modem_look_);
        }
      }

      if ((mask & (kBreak | kError)) != 0 && icount_ok_) {
        if (counters_due_.exchange(false) || now >= next_counter_look_) {
          got |= LookAtCounters() & mask;
          next_counter_look_ = now + kCounterPoll;
        }
        due = std::min(due, next_counter_look_);
      }

      if ((mask & kTxEmpty) != 0 && tx_pending_.load()) {
        int queued = 0;
        if (Ioctl(TIOCOUTQ, &queued) != 0) {
          tx_pending_.store(false);  // no queue count: no transmit-empty events
        } else if (queued == 0) {
          tx_pending_.store(false);
          got |= kTxEmpty;
        } else {
          due = std::min(due, now + kTxPoll);
        }
      }

      const bool rx_watched = (mask & kRxChar) != 0;
      if (rx_watched && rx_watch_ != RxWatch::kArmed) {
        if (now >= rx_look_at_) {
          got |= LookAtUntakenBytes(now);
        }
        if (rx_watch_ != RxWatch::kArmed) due = std::min(due, rx_look_at_);
      }

      pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {fd_, 0, 0}};
      // POLLHUP and POLLERR are reported whatever is asked.
      if (rx_watched && rx_watch_ == RxWatch::kArmed) fds[1].events = POLLIN;
      int timeout = -1;
      if (got != 0) {
        timeout = 0;
      } else if (due != Clock::time_point::max()) {
        const auto wait = std::chrono::ceil<milliseconds>(due - Clock::now());
        timeout = static_cast<int>(std::max<milliseconds::rep>(0, wait.count()));
      }
      const int rc = sys_.poll(sys_.context, fds, 2, timeout);
      if (rc < 0) {
        if (errno == EINTR) continue;
        return LastErrno();
      }
      if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return EIO;
      if ((fds[1].revents & POLLIN) != 0) {
        // Bytes wait at the descriptor. Those the read worker takes within
        // the grace are reported by Read; the rest then from here.
        const uint32_t queued = InQueue();
        std::lock_guard lock(rx_mutex_);
        rx_watch_ = queued > rx_announced_ ? RxWatch::kGrace : RxWatch::kQuiet;
        rx_look_at_ = Clock::now() + (queued > rx_announced_ ? kRxGrace : kRxQuietPoll);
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
      const ssize_t r = sys_.read(sys_.context, fd_, buffer, count);
      if (r > 0) {
        done = static_cast<std::size_t>(r);
        NoteTaken(buffer, done);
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
      const ssize_t r = sys_.write(sys_.context, fd_, data, count);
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

  int WaitReadable(std::chrono::microseconds timeout) override {
    return WaitReady(POLLIN, rx_abort_fd_, timeout);
  }

  int WaitWritable(std::chrono::microseconds timeout) override {
    return WaitReady(POLLOUT, tx_abort_fd_, timeout);
  }

  void CommitRead() override {
    using namespace line_events;
    const uint32_t events = std::exchange(read_events_, 0);
    if (events == 0) return;
    if ((events & kError) != 0) counters_due_.store(true);
    // Bytes that come one at a time would otherwise cost a wake-up each.
    const uint32_t adding = events & (kRxChar | kRxFlag);
    const uint32_t before = pending_events_.fetch_or(adding);
    if ((events & kError) != 0 || (before & adding) != adding) Kick(wake_fd_);
  }

  void WakeReader() override {
    if (rx_abort_fd_ >= 0) Kick(rx_abort_fd_);
  }

  int QueueState(uint32_t& in_queue, uint32_t& out_queue) override {
    in_queue = 0;
    out_queue = 0;
    if (fd_ < 0) return EBADF;
    int in = 0;
    int out = 0;
    if (Ioctl(FIONREAD, &in) != 0) return LastErrno();
    if (Ioctl(TIOCOUTQ, &out) != 0) out = 0;
    in_queue = in > 0 ? static_cast<uint32_t>(in) : 0;
    out_queue = out > 0 ? static_cast<uint32_t>(out) : 0;
    return 0;
  }

  int Purge(PurgeWhat what) override {
    if (fd_ < 0) return EBADF;
    const bool rx = what == PurgeWhat::kReceive;
    const int rc = sys_.tcflush(sys_.context, fd_, rx ? TCIFLUSH : TCOFLUSH);
    const int error = rc == 0 ? 0 : LastErrno();
    if (rx) {
      std::lock_guard lock(rx_mutex_);
      rx_announced_ = 0;
    }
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
    return Ioctl(on ? TIOCSBRK : TIOCCBRK, nullptr) == 0 ? 0 : LastErrno();
  }

  int ModemStatus(uint32_t& bits) override {
    bits = 0;
    if (fd_ < 0) return EBADF;
    return ReadModem(bits);
  }

 private:
  // How the modem lines are watched: not yet, by the watcher thread in
  // TIOCMIWAIT, or (the driver refuses TIOCMIWAIT) by the status wait's look.
  enum class ModemMode { kNotStarted, kWaiting, kPolling };
  // The status wait's view of the receive queue: armed (asleep on
  // readiness), in the grace after bytes came, or quiet (reported bytes wait
  // untaken: looked at now and then instead of waking on readiness).
  enum class RxWatch { kArmed, kGrace, kQuiet };

  int Eventfd() { return sys_.eventfd(sys_.context, 0, EFD_NONBLOCK | EFD_CLOEXEC); }

  void Kick(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t r = sys_.write(sys_.context, fd, &one, sizeof one);
  }

  void Drain(int fd) {
    uint64_t value = 0;
    while (sys_.read(sys_.context, fd, &value, sizeof value) > 0) {
    }
  }

  int Ioctl(unsigned long request, void* argument) {
    return sys_.ioctl(sys_.context, fd_, request, argument);
  }

  uint32_t InQueue() {
    int queued = 0;
    if (Ioctl(FIONREAD, &queued) != 0) return 0;
    return queued > 0 ? static_cast<uint32_t>(queued) : 0;
  }

  // Read took count bytes: the ones not reported from the readiness yet are
  // received characters, reported with the event character among them once
  // the caller has stored them (CommitRead).
  void NoteTaken(const uint8_t* bytes, std::size_t count) {
    using namespace line_events;
    const uint32_t mask = event_mask_.load();
    uint32_t add = 0;
    {
      std::lock_guard lock(rx_mutex_);
      if (count <= rx_announced_) {
        rx_announced_ -= static_cast<uint32_t>(count);
      } else {
        rx_announced_ = 0;
        add |= kRxChar;
      }
    }
    if ((mask & kRxFlag) != 0 && std::memchr(bytes, EventCharNow(), count) != nullptr) {
      add |= kRxFlag;
    }
    // Line errors come with received bytes: the counters are looked at then.
    if ((mask & kError) != 0 && icount_ok_) add |= kError;
    read_events_ |= add & mask;
  }

  // The receive queue after a grace or a quiet spell: bytes beyond those
  // reported are received characters.
  uint32_t LookAtUntakenBytes(Clock::time_point now) {
    const uint32_t queued = InQueue();
    std::lock_guard lock(rx_mutex_);
    uint32_t got = 0;
    if (queued > rx_announced_) {
      got = line_events::kRxChar;
      rx_announced_ = queued;
    }
    if (queued == 0) {
      rx_watch_ = RxWatch::kArmed;
    } else {
      rx_watch_ = RxWatch::kQuiet;
      rx_look_at_ = now + kRxQuietPoll;
    }
    return got;
  }

  // The break and error counters against the last look: their events.
  uint32_t LookAtCounters() {
    serial_icounter_struct now{};
    if (Ioctl(TIOCGICOUNT, &now) != 0) {
      icount_ok_ = false;
      return 0;
    }
    uint32_t got = 0;
    if (now.brk != last_icount_.brk) got |= line_events::kBreak;
    if (ErrorCount(now) != ErrorCount(last_icount_)) got |= line_events::kError;
    last_icount_ = now;
    return got;
  }

  // The modem lines against the last look: the events of the lines that
  // changed (the ring indicator only when it came on), also of a line that
  // changed and changed back, where the driver counts the changes.
  int LookAtModemLines(uint32_t& events) {
    using namespace line_events;
    events = 0;
    uint32_t modem = 0;
    if (const int error = ReadModem(modem); error != 0) return error;
    std::lock_guard lock(modem_mutex_);
    const uint32_t changed = modem ^ last_modem_;
    if ((changed & modem_bits::kCtsOn) != 0) events |= kCts;
    if ((changed & modem_bits::kDsrOn) != 0) events |= kDsr;
    if ((changed & modem_bits::kRlsdOn) != 0) events |= kRlsd;
    if ((changed & modem & modem_bits::kRingOn) != 0) events |= kRing;
    last_modem_ = modem;
    serial_icounter_struct counts{};
    if (icount_ok_ && Ioctl(TIOCGICOUNT, &counts) == 0) {
      if (counts.cts != last_modem_icount_.cts) events |= kCts;
      if (counts.dsr != last_modem_icount_.dsr) events |= kDsr;
      if (counts.dcd != last_modem_icount_.dcd) events |= kRlsd;
      if (counts.rng != last_modem_icount_.rng) events |= kRing;
      last_modem_icount_ = counts;
    }
    return 0;
  }

  // The modem lines are looked at: their events are monitored, the component
  // wants them (SetModemLineWatch) and the driver tells them.
  bool ModemLinesWatched(uint32_t mask) const {
    return (mask & kModemEvents) != 0 && modem_watch_.load() && modem_ok_.load();
  }

  void StartModemWatcher() {
    std::lock_guard lock(watcher_mutex_);
    if (watcher_.joinable() || modem_mode_.load() != ModemMode::kNotStarted) return;
    const int wake_signal = ClaimWakeSignal();
    const int fd = wake_signal == 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      // No signal to end a wait with (or no descriptor): look every kModemPoll.
      modem_mode_.store(ModemMode::kPolling);
      return;
    }
    auto state = std::make_shared<ModemWatcherState>(fd, wake_signal);
    modem_mode_.store(ModemMode::kWaiting);
    watcher_state_ = state;
    watcher_ = std::thread([this, state] { WatchModemLines(*state); });
  }

  // The watcher thread: TIOCMIWAIT, then a look at the lines, until Close.
  void WatchModemLines(ModemWatcherState& state) {
    // The thread starts with its creator's signal mask, in which a host (or
    // the parent process, across exec) may have blocked the signal.
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, state.signal);
    ::pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
    unsigned long lines = kModemWaitMask;
    bool refused = false;
    for (;;) {
      {
        std::lock_guard lock(state.mutex);
        if (state.stop) break;
        if (refused) {
          // Refused (or the line failed): the status wait looks instead.
          modem_mode_.store(ModemMode::kPolling);
          Kick(wake_fd_);
          break;
        }
        // A look before each wait: TIOCMIWAIT sleeps until a change after its
        // start, so changes since the last look (or since Open) are seen here.
        uint32_t events = 0;
        if (LookAtModemLines(events) == 0 && events != 0) {
          pending_events_.fetch_or(events);
          Kick(wake_fd_);
        }
      }
      // The mask travels as the argument's value, as the kernel reads it.
      if (sys_.ioctl(sys_.context, state.fd, TIOCMIWAIT, reinterpret_cast<void*>(lines)) != 0) {
        const int error = errno;
        if (error == EINTR) continue;  // Close's signal, or another one
        if (error == EINVAL && (lines & TIOCM_CTS) != 0) {
          // A driver that watches only some lines: without CTS.
          lines &= ~static_cast<unsigned long>(TIOCM_CTS);
          continue;
        }
        refused = true;
      }
    }
    state.running.store(false);
  }

  void StopModemWatcher() {
    std::lock_guard lock(watcher_mutex_);
    if (!watcher_.joinable()) return;
    const std::shared_ptr<ModemWatcherState> state = std::move(watcher_state_);
    {
      std::lock_guard stop_lock(state->mutex);
      state->stop = true;
    }
    // The signal may come just before the thread enters its wait, so it is
    // sent again, less and less often, until the thread has gone. It is sent
    // only while its handler is still ours: after someone else's with
    // SA_RESTART it would not end the wait, SIG_IGN drops it, and the default
    // action of a real-time signal ends the process.
    const auto give_up_at = Clock::now() + kWatcherStopLimit;
    auto pause = milliseconds(1);
    while (state->running.load() && Clock::now() < give_up_at) {
      if (StillOurWakeSignal(state->signal)) {
        ::pthread_kill(watcher_.native_handle(), state->signal);
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, milliseconds(50));
    }
    if (!state->running.load()) {
      watcher_.join();
      return;
    }
    // It cannot be woken. It ends at the line's next modem change or hang-up
    // without touching this device again; its duplicate descriptor keeps the
    // terminal open until then, so the lock is let go of here, for the next
    // user of the port, rather than with the last descriptor.
    watcher_.detach();
    sys_.flock(sys_.context, fd_, LOCK_UN);
  }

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
    return Ioctl(on ? TIOCMBIS : TIOCMBIC, &line) == 0 ? 0 : LastErrno();
  }

  int ReadModem(uint32_t& bits) {
    bits = 0;
    int status = 0;
    if (Ioctl(TIOCMGET, &status) != 0) return LastErrno();
    if ((status & TIOCM_CTS) != 0) bits |= modem_bits::kCtsOn;
    if ((status & TIOCM_DSR) != 0) bits |= modem_bits::kDsrOn;
    if ((status & TIOCM_RNG) != 0) bits |= modem_bits::kRingOn;
    if ((status & TIOCM_CAR) != 0) bits |= modem_bits::kRlsdOn;
    return 0;
  }

  int EventCharNow() {
    std::lock_guard lock(mutex_);
    return settings_.event_char;
  }

  int WaitReady(short what, int abort_fd, std::chrono::microseconds timeout) {
    if (fd_ < 0) return EBADF;
    pollfd fds[2] = {{fd_, what, 0}, {abort_fd, POLLIN, 0}};
    timespec limit{};
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000000);
    limit.tv_nsec = static_cast<long>(timeout.count() % 1000000) * 1000;
    const timespec* limit_or_none = timeout.count() < 0 ? nullptr : &limit;
    for (;;) {
      // An interrupted wait starts again with the whole time-out: a signal
      // here is rare, and a wait a little longer than asked is harmless.
      const int rc = sys_.ppoll(sys_.context, fds, 2, limit_or_none);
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

  const PosixSyscalls& sys_;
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
  std::atomic<bool> counters_due_{false};
  // Events of the bytes Read took, until CommitRead (read worker only).
  uint32_t read_events_ = 0;

  // Received bytes still in the driver's queue that were reported already
  // (from the readiness); Read and Purge take them off.
  std::mutex rx_mutex_;
  uint32_t rx_announced_ = 0;
  // The status wait's own state (status worker only, and Open).
  RxWatch rx_watch_ = RxWatch::kArmed;
  Clock::time_point rx_look_at_{};
  serial_icounter_struct last_icount_{};
  std::atomic<bool> icount_ok_{false};
  std::atomic<bool> modem_ok_{false};
  Clock::time_point next_counter_look_{};
  Clock::time_point next_modem_look_{};

  // The modem lines at the last look (the watcher's, or the status wait's
  // while polling), with the driver's change counters.
  std::mutex modem_mutex_;
  uint32_t last_modem_ = 0;
  serial_icounter_struct last_modem_icount_{};

  // The component wants the modem lines watched (SetModemLineWatch).
  std::atomic<bool> modem_watch_{false};
  std::mutex watcher_mutex_;
  std::thread watcher_;
  std::shared_ptr<ModemWatcherState> watcher_state_;
  std::atomic<ModemMode> modem_mode_{ModemMode::kNotStarted};
};

}  // namespace

int PosixModemWakeSignal() {
  std::lock_guard lock(WakeSignalMutex());
  return ClaimedWakeSignal();
}

std::unique_ptr<SerialDevice> MakePosixSerialDevice() {
  return std::make_unique<PosixSerialDevice>(RealPosixSyscalls());
}

std::unique_ptr<SerialDevice> MakePosixSerialDevice(const PosixSyscalls& calls) {
  return std::make_unique<PosixSerialDevice>(calls);
}

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() { return MakePosixSerialDevice(); }
