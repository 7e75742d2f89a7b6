// The reader unit on the master side of a pseudo-terminal, served by a thread
// of the test itself (for tests whose device node is a stand-in for the
// terminal, where tarnik-usi-sim cannot be pointed at it), and a small key.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "decoder/key_image.h"
#include "tools/usi_sim/reader_unit.h"

namespace reading_test {

// The reader unit on the master side of a pseudo-terminal.
class ReaderOnTerminal {
 public:
  ReaderOnTerminal(int master, const tarnik::KeyImage& image,
                   tarnik::usi_sim::FaultModes faults = {})
      : master_(master), unit_(Bytes(image), faults), thread_([this] { Serve(); }) {}
  ~ReaderOnTerminal() {
    stop_.store(true);
    thread_.join();
  }
  unsigned PagesSent() const { return pages_.load(); }

 private:
  static tarnik::usi_sim::ReaderUnit::Image Bytes(const tarnik::KeyImage& image) {
    tarnik::usi_sim::ReaderUnit::Image bytes{};
    std::copy(image.AllBytes().begin(), image.AllBytes().end(), bytes.begin());
    return bytes;
  }
  void Serve() {
    tarnik::usi_sim::RequestParser parser;
    while (!stop_.load()) {
      pollfd fd{master_, POLLIN, 0};
      if (::poll(&fd, 1, 20) <= 0 || (fd.revents & POLLIN) == 0) continue;
      std::uint8_t buffer[256];
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) continue;
      std::vector<tarnik::usi_sim::Request> requests;
      for (ssize_t i = 0; i < got; ++i) parser.Feed(buffer[i], requests);
      for (const auto& request : requests) {
        for (const auto& write : unit_.Respond(request).writes) {
          std::size_t done = 0;
          while (done < write.size()) {
            const ssize_t put = ::write(master_, write.data() + done, write.size() - done);
            if (put <= 0) break;
            done += static_cast<std::size_t>(put);
          }
        }
        pages_.store(unit_.PagesSent());
      }
    }
  }

  int master_;
  tarnik::usi_sim::ReaderUnit unit_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned> pages_{0};
  std::thread thread_;
};

// A key whose header calls for one further page.
inline tarnik::KeyImage SmallKey() {
  tarnik::KeyImageBuilder builder;
  builder.Valid().BlockCount(0);
  for (std::size_t i = 135; i < 256; ++i) builder.U8(i, static_cast<std::uint8_t>(i));
  return builder.Build();
}

}  // namespace reading_test
