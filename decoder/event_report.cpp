#include "decoder/event_report.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "decoder/value_format.h"

namespace tarnik {

namespace {

constexpr std::uint8_t kFlagSensorFault = 0x01;
constexpr std::uint8_t kFlagControl = 0x02;
constexpr std::uint8_t kFlagBlocking = 0x08;
constexpr std::uint8_t kFlagLoadData = 0x40;

std::string Pad2(std::uint8_t value) { return PadNumber(value, 2); }

// One character per bit, from bit `high` down to bit `low`.
std::string Bits(std::uint8_t value, unsigned high, unsigned low) {
  std::string text;
  for (unsigned bit = high + 1; bit-- > low;) {
    text += ((static_cast<unsigned>(value) >> bit) & 1U) != 0 ? '1' : '0';
  }
  return text;
}

std::string Percentage(const KeyImage& image, unsigned selector, std::uint32_t load) {
  const std::uint16_t capacity = image.ReadU16le(22 * (static_cast<std::size_t>(selector) + 1));
  // A rated capacity of 0 would divide by zero; the cell then shows "---"
  // instead of a meaningless number.
  if (capacity == 0) return "---";
  // The divisor is rounded to single precision on purpose: capacity 5 and
  // load 5 give 99, not 100.  The quotient itself is taken in double.
  const float divisor = static_cast<float>(static_cast<double>(capacity) * 0.01);
  const double quotient = static_cast<double>(load) / static_cast<double>(divisor);
  return PadNumber(static_cast<std::uint32_t>(quotient), 3);  // truncates toward zero
}

}  // namespace

std::size_t EventRowCount(const KeyImage& image) {
  // A stored count above 5030 names blocks that would end beyond the image;
  // the report lists the 5030 blocks that fit and reads nothing past 65535.
  return std::min<std::size_t>(image.BlockCount(), KeyImage::kMaxBlocks);
}

std::array<std::string, kReportTwoColumns> FormatEventBlock(const KeyImage& image, std::size_t i) {
  if (i >= KeyImage::kMaxBlocks) {
    throw std::out_of_range("event block " + std::to_string(i) + " lies outside the image");
  }
  const std::size_t p = KeyImage::BlockOffset(i);
  std::uint8_t b[KeyImage::kBlockSize];
  for (std::size_t k = 0; k < KeyImage::kBlockSize; ++k) b[k] = image.ReadU8(p + k);

  const bool load_data = (b[12] & kFlagLoadData) != 0;
  const unsigned selector = b[11] & 0x03U;

  std::array<std::string, kReportTwoColumns> cells;
  cells[0] = PadNumber(static_cast<std::uint32_t>(i + 1), 4);
  cells[1] = Pad2(b[0]) + "-" + Pad2(b[1]);
  cells[2] = Pad2(b[2]) + ":" + Pad2(b[3]) + ":" + Pad2(b[4]);
  if (load_data) {
    cells[3] = std::string(1, static_cast<char>('1' + selector));
    cells[4] = Percentage(image, selector, b[8] + 256U * b[9]);
    cells[5] = Pad2(b[5]) + ":" + Pad2(b[6]) + ":" + Pad2(b[7]);
  } else {
    cells[3] = "-";
    cells[4] = "000";
    cells[5] = "00:00:00";
  }
  cells[6] = (b[12] & kFlagSensorFault) != 0 ? "Ошибка" : "Норма ";
  cells[7] = (b[12] & kFlagControl) != 0 ? "Было" : "Нет ";
  cells[8] = (b[12] & kFlagBlocking) != 0 ? "Было" : "Нет ";
  cells[9] = Bits(b[10], 7, 0);
  cells[10] = Bits(b[11], 7, 4);
  return cells;
}

}  // namespace tarnik
