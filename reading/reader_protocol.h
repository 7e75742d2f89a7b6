/*
 * The reader unit protocol ("УСИ") on the serial line: the request bytes, the
 * reply sizes, the time-out of a wait step, the number of pages a reading
 * fetches, and the line time of bytes at a given bit rate.
 *
 * Pure constants and functions without state: any thread may call them. Used
 * by the key reading (reading/key_reading.h) and by the reader unit simulator.
 */
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "decoder/key_image.h"
#include "decoder/key_layout.h"

namespace tarnik::usi {

// Requests: bare bytes, no framing, no checksum.
inline constexpr std::uint8_t kPresenceQuery = 0x00;
inline constexpr std::array<std::uint8_t, 5> kFirstPageRequest = {0x01, 0x00, 0x00, 0x80, 0x00};
inline constexpr std::uint8_t kNextPageRequest = 0x02;

// Replies: one byte to the presence query (0x01: a key is inserted; the unit
// answers 0x00 without a key, and the reading takes any other byte as no key
// too), one page of 128 bytes to each page request.
inline constexpr std::uint8_t kKeyPresent = 0x01;
inline constexpr std::uint8_t kKeyAbsent = 0x00;
inline constexpr std::size_t kPresenceReplySize = 1;
inline constexpr std::size_t kPageSize = 128;
inline constexpr std::size_t kPageCount = 512;
inline constexpr std::size_t kKeySize = kPageSize * kPageCount;
static_assert(kPageSize == KeyImage::kPageSize && kKeySize == KeyImage::kSize,
              "a reading fetches the key image page by page");

// The line: 9600 baud, 8 data bits, no parity, 1 stop bit (10 bits a byte).
inline constexpr unsigned kBaud = 9600;
inline constexpr unsigned kBitsPerByte = 10;

// A wait step is armed with this many ticks of the 100 ms time-out timer and
// times out on the tick after they have run out (the eleventh).
inline constexpr std::uint32_t kTimeOutTicks = 10;
inline constexpr std::chrono::milliseconds kTickInterval{100};

// The block count at which a reading fetches the whole key, and the event
// block geometry: the key layout's.
inline constexpr unsigned kWholeKeyBlockCount = key_layout::kMaxBlocks;
inline constexpr unsigned kBlockSize = key_layout::kBlockSize;
inline constexpr unsigned kFirstBlockOffset = key_layout::kEventStart;

// Pages fetched after page 0 for a header block count n: the index of the page
// that holds image byte 135 + 13 n (the byte after the last event block), or
// 511 (the whole key) when n > 5029. Always 1 to 511.
constexpr unsigned FurtherPageCount(unsigned n) {
  if (n > kWholeKeyBlockCount - 1) return static_cast<unsigned>(kPageCount - 1);
  return (kFirstBlockOffset + kBlockSize * n) / static_cast<unsigned>(kPageSize);
}

// Ticks counted by TimeOutTick before a wait armed with kTimeOutTicks ends:
// the step times out on tick number TicksUntilTimeOut().
constexpr std::uint32_t TicksUntilTimeOut() { return kTimeOutTicks + 1; }

// One tick of the time-out timer on a running wait step: counts the ticks
// down and, once none are left, ends the step (running := false).
constexpr void TimeOutTick(bool& running, std::uint32_t& ticks) {
  if (!running) return;
  if (ticks > 0) {
    --ticks;
  } else {
    running = false;
  }
}

// Line time of count bytes at baud bits per second and bits_per_byte bits a
// byte (start, data, parity, stop bits), in microseconds, rounded down.
constexpr std::chrono::microseconds LineTime(std::uint64_t count, unsigned baud = kBaud,
                                             unsigned bits_per_byte = kBitsPerByte) {
  if (baud == 0) return std::chrono::microseconds{0};
  return std::chrono::microseconds{
      static_cast<std::chrono::microseconds::rep>(count * bits_per_byte * 1000000ULL / baud)};
}

}  // namespace tarnik::usi
