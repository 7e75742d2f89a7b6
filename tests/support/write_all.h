/*
 * WriteAll: writes every byte to a non-blocking descriptor (the far end of a
 * pseudo-terminal in the serial tests), waiting in poll for room whenever the
 * descriptor takes no more.
 *
 * Blocks the calling thread until all bytes are written; no state.
 */
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string_view>

namespace tarnik::test_support {

// room_wait bounds each wait for room, so that a descriptor that never reports
// room is tried again.
inline void WriteAll(int fd, std::string_view bytes,
                     std::chrono::milliseconds room_wait = std::chrono::milliseconds(100)) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
    } else {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(room_wait.count()));
    }
  }
}

}  // namespace tarnik::test_support
