// tarnik-usi-sim: the reader unit ("УСИ") on a serial line, serving a key image.
//
// It creates a pseudo-terminal and prints the path of its terminal side on the
// first line of standard output (or opens --device PATH and prints that path),
// then answers the requests of the key reading until SIGTERM or SIGINT. The
// master side stays open while clients open and close the terminal side.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "decoder/key_image.h"
#include "decoder/key_image_file.h"
#include "reading/reader_protocol.h"
#include "tools/common/option_parser.h"
#include "tools/common/shown_path.h"
#include "tools/usi_sim/reader_unit.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarnik::cli::ShownPath;
using tarnik::usi_sim::FaultModes;
using tarnik::usi_sim::ReaderUnit;
using tarnik::usi_sim::Reply;
using tarnik::usi_sim::Request;
using tarnik::usi_sim::RequestParser;

volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int) { g_stop = 1; }

constexpr const char* kUsage =
    "usage: tarnik-usi-sim --image FILE.512 [--device PATH] [options]\n"
    "\n"
    "Simulates the reader unit on a serial line. Without --device it creates a\n"
    "pseudo-terminal and prints the path of its terminal side on the first line\n"
    "of standard output. It answers the presence query 00 with 01, the first-page\n"
    "request 01 00 00 80 00 with page 0 and each next-page request 02 with the\n"
    "next page of the image, one log line per request on standard error, until\n"
    "SIGTERM or SIGINT.\n";

struct Options {
  std::string image_path;
  std::string device;
  bool fast = false;
  std::size_t chunk = 16;
  std::chrono::milliseconds reply_delay{0};
  std::chrono::milliseconds split_pause{20};
  FaultModes faults;
};

bool ParseNumber(const std::string& text, unsigned long& value) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  return r.ec == std::errc{} && r.ptr == end && !text.empty();
}

// A value option taking a whole number from minimum to maximum, stored by set.
template <typename Set>
tarnik::cli::OptionSpec NumberOption(std::string name, std::string help, unsigned long minimum,
                                     unsigned long maximum, Set set) {
  const std::string shown = "--" + name;
  return {std::move(name), 0, "N", std::move(help), [=](const std::string& text, std::string& why) {
            unsigned long n = 0;
            if (!ParseNumber(text, n) || n < minimum || n > maximum) {
              why = shown + " wants a whole number from " + std::to_string(minimum) + " to " +
                    std::to_string(maximum) + ", not '" + text + "'";
              return false;
            }
            set(n);
            return true;
          }};
}

// Nothing: parsed; otherwise the exit status (help or version printed, or bad usage).
std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
  using std::chrono::milliseconds;
  tarnik::cli::OptionParser parser("tarnik-usi-sim", kUsage);
  parser.Value("image", 0, "FILE.512", "the key image to serve (required)", o.image_path);
  parser.Value("device", 0, "PATH", "serve on this serial device instead of a pseudo-terminal",
               o.device);
  parser.Flag("fast", 0, "send replies at once instead of at 9600 baud 8N1 pace", o.fast);
  parser.Add(NumberOption("chunk", "bytes per write when paced (default 16, as a UART FIFO)", 1,
                          4096, [&o](unsigned long n) { o.chunk = n; }));
  parser.Add(NumberOption("reply-delay", "wait N milliseconds before every reply", 0, 600000,
                          [&o](unsigned long n) { o.reply_delay = milliseconds(n); }));
  parser.Flag("no-key", 0, "fault: answer the presence query with 00", o.faults.no_key);
  parser.Flag("silent", 0, "fault: answer nothing", o.faults.silent);
  parser.Add(NumberOption(
      "silent-after-pages", "fault: answer N page requests (page 0 counts), then none", 0,
      tarnik::usi::kPageCount,
      [&o](unsigned long n) { o.faults.silent_after_pages = static_cast<unsigned>(n); }));
  parser.Add({"split", 0, "A,B", "fault: send each page in two writes of A and B bytes (A+B=128)",
              [&o](const std::string& text, std::string& why) {
                o.faults.split = tarnik::usi_sim::ParseSplit(text);
                if (!o.faults.split) why = "--split wants A,B with A + B = 128";
                return o.faults.split.has_value();
              }});
  parser.Add(NumberOption("split-pause", "pause N milliseconds between the two writes (default 20)",
                          0, 600000, [&o](unsigned long n) { o.split_pause = milliseconds(n); }));
  parser.Add(NumberOption("extra-bytes", "fault: send N bytes 0xEE after every page", 0, 4096,
                          [&o](unsigned long n) { o.faults.extra_bytes = n; }));
  parser.Add(NumberOption(
      "short-page", "fault: send page N with 127 bytes only", 0, tarnik::usi::kPageCount - 1,
      [&o](unsigned long n) { o.faults.short_page = static_cast<unsigned>(n); }));
  parser.Flag("bad-signature", 0, "fault: send page 0 with bytes 1 and 2 cleared",
              o.faults.bad_signature);
  std::vector<std::string> operands;
  if (const auto status = parser.Parse({argv + 1, argv + argc}, operands)) return status;
  if (!operands.empty()) return parser.UsageError("unexpected argument '" + operands[0] + "'");
  if (o.image_path.empty()) return parser.UsageError("--image FILE.512 is required");
  return std::nullopt;
}

// False with errno set when fd is no terminal or its settings are refused.
bool MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Sleeps until deadline or a stop signal; false when stopped.
bool SleepUntil(Clock::time_point deadline) {
  while (!g_stop) {
    const auto now = Clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(50)));
  }
  return false;
}

// Writes all bytes; a full queue (EAGAIN) is waited out, a line without a
// client (EIO) drops the rest.
void WriteAll(int fd, const std::uint8_t* data, std::size_t count) {
  while (count > 0 && !g_stop) {
    const ssize_t n = write(fd, data, count);
    if (n > 0) {
      data += n;
      count -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 20);
      continue;
    }
    return;
  }
}

// Sends one write of a reply: at once, or in chunks that leave when their last
// byte would have been received at 9600 baud 8N1.
void SendPaced(int fd, const std::vector<std::uint8_t>& bytes, const Options& o) {
  if (o.fast) {
    WriteAll(fd, bytes.data(), bytes.size());
    return;
  }
  const auto start = Clock::now();
  for (std::size_t done = 0; done < bytes.size() && !g_stop;) {
    const std::size_t n = std::min(o.chunk, bytes.size() - done);
    if (!SleepUntil(start + tarnik::usi::LineTime(done + n))) return;
    WriteAll(fd, bytes.data() + done, n);
    done += n;
  }
}

void Serve(int fd, ReaderUnit& unit, const Options& o) {
  RequestParser parser;
  std::vector<Request> requests;
  auto last_byte = Clock::now();
  std::uint8_t buffer[256];
  while (!g_stop) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 100);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::perror("tarnik-usi-sim: poll");
      return;
    }
    if (parser.Partial() && Clock::now() - last_byte > std::chrono::milliseconds(500)) {
      if (auto dropped = parser.Reset()) requests.push_back(*dropped);
    }
    if (ready > 0 && (p.revents & POLLIN)) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        last_byte = Clock::now();
        for (ssize_t i = 0; i < n; ++i) parser.Feed(buffer[i], requests);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
        std::perror("tarnik-usi-sim: read");
        return;
      } else if (n <= 0) {
        // No client on the terminal side (EIO, end of file): wait for the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } else if (ready > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const Request& request : requests) {
      Reply reply = unit.Respond(request);
      std::fprintf(stderr, "%s\n", reply.log.c_str());
      if (reply.writes.empty()) continue;
      if (o.reply_delay.count() > 0 && !SleepUntil(Clock::now() + o.reply_delay)) return;
      for (std::size_t i = 0; i < reply.writes.size(); ++i) {
        if (i > 0 && !SleepUntil(Clock::now() + o.split_pause)) return;
        SendPaced(fd, reply.writes[i], o);
      }
    }
    requests.clear();
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto status = ParseOptions(argc, argv, options)) return *status;

  tarnik::KeyImage image;
  // The reason is the loader's own (a folder: "Is a directory"); errno after
  // the call may be anything.
  if (tarnik::FileError failure; !tarnik::LoadKeyImageFile(options.image_path, image, failure)) {
    failure.path = ShownPath(failure.path);
    std::fprintf(stderr, "tarnik-usi-sim: %s\n", tarnik::FileErrorText(failure).c_str());
    return 1;
  }

  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  int fd = -1;
  int held_terminal = -1;
  std::string path;
  if (options.device.empty()) {
    fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
      std::perror("tarnik-usi-sim: posix_openpt");
      return 1;
    }
    const char* name = ptsname(fd);
    if (name == nullptr) {
      std::perror("tarnik-usi-sim: ptsname");
      return 1;
    }
    path = name;
    // Holding the terminal side open keeps the line up between clients, so
    // the master does not see a hang-up each time a client closes it.
    held_terminal = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (held_terminal >= 0) MakeRaw(held_terminal);
  } else {
    path = options.device;
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      std::fprintf(stderr, "tarnik-usi-sim: cannot open %s: %s\n", ShownPath(path).c_str(),
                   std::strerror(errno));
      return 1;
    }
    // Only a terminal is a serial line.  A regular file (the key image given
    // as --device by mistake) would be read as requests and get the replies
    // written into it; a FIFO or /dev/null is no line either.
    if (isatty(fd) != 1) {
      std::fprintf(stderr, "tarnik-usi-sim: %s: not a terminal\n", ShownPath(path).c_str());
      close(fd);
      return 2;
    }
    if (!MakeRaw(fd)) {
      std::fprintf(stderr, "tarnik-usi-sim: cannot set up %s: %s\n", ShownPath(path).c_str(),
                   std::strerror(errno));
      close(fd);
      return 1;
    }
  }
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);

  ReaderUnit unit(image.AllBytes(), options.faults);
  Serve(fd, unit, options);

  if (held_terminal >= 0) close(held_terminal);
  close(fd);
  std::fprintf(stderr, "stopped after %u pages\n", unit.PagesSent());
  return 0;
}
