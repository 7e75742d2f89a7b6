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

// The percentage of the load in the selected rated capacity; nullopt when
// that capacity is 0, which would divide by zero.
std::optional<std::uint32_t> Percentage(const KeyImage& image, unsigned selector,
                                        std::uint32_t load) {
  const std::uint16_t capacity = image.ReadU16le(22 * (static_cast<std::size_t>(selector) + 1));
  if (capacity == 0) return std::nullopt;
  // The divisor is rounded to single precision on purpose: capacity 5 and
  // load 5 give 99, not 100.  The quotient itself is taken in double.
  const float divisor = static_cast<float>(static_cast<double>(capacity) * 0.01);
  const double quotient = static_cast<double>(load) / static_cast<double>(divisor);
  return static_cast<std::uint32_t>(quotient);  // truncates toward zero
}

void CheckBlockIndex(std::size_t i) {
  if (i >= KeyImage::kMaxBlocks) {
    throw std::out_of_range("event block " + std::to_string(i) + " lies outside the image");
  }
}

}  // namespace

std::size_t EventRowCount(const KeyImage& image) {
  // A stored count above 5030 names blocks that would end beyond the image;
  // the report lists the 5030 blocks that fit and reads nothing past 65535.
  return std::min<std::size_t>(image.BlockCount(), KeyImage::kMaxBlocks);
}

EventBlock DecodeEventBlock(const KeyImage& image, std::size_t i) {
  CheckBlockIndex(i);
  const std::size_t p = KeyImage::BlockOffset(i);
  const std::uint8_t flags = image.ReadU8(p + 12);
  EventBlock block;
  block.load_data = (flags & kFlagLoadData) != 0;
  block.selector = image.ReadU8(p + 11) & 0x03U;
  if (block.load_data) {
    block.percent = Percentage(image, block.selector, image.ReadU16le(p + 8));
  }
  block.sensor_fault = (flags & kFlagSensorFault) != 0;
  block.control = (flags & kFlagControl) != 0;
  block.blocking = (flags & kFlagBlocking) != 0;
  return block;
}

std::array<std::string, kReportTwoColumns> FormatEventBlock(const KeyImage& image, std::size_t i) {
  const EventBlock fields = DecodeEventBlock(image, i);
  const std::size_t p = KeyImage::BlockOffset(i);
  std::uint8_t b[KeyImage::kBlockSize];
  for (std::size_t k = 0; k < KeyImage::kBlockSize; ++k) b[k] = image.ReadU8(p + k);

  std::array<std::string, kReportTwoColumns> cells;
  cells[0] = PadNumber(static_cast<std::uint32_t>(i + 1), 4);
  cells[1] = Pad2(b[0]) + "-" + Pad2(b[1]);
  cells[2] = Pad2(b[2]) + ":" + Pad2(b[3]) + ":" + Pad2(b[4]);
  if (fields.load_data) {
    cells[3] = std::string(1, static_cast<char>('1' + fields.selector));
    // A rated capacity of 0 gives no percentage; the cell shows "---"
    // instead of a meaningless number.
    cells[4] = fields.percent ? PadNumber(*fields.percent, 3) : "---";
    cells[5] = Pad2(b[5]) + ":" + Pad2(b[6]) + ":" + Pad2(b[7]);
  } else {
    cells[3] = "-";
    cells[4] = "000";
    cells[5] = "00:00:00";
  }
  cells[6] = fields.sensor_fault ? "Ошибка" : "Норма ";
  cells[7] = fields.control ? "Было" : "Нет ";
  cells[8] = fields.blocking ? "Было" : "Нет ";
  cells[9] = Bits(b[10], 7, 0);
  cells[10] = Bits(b[11], 7, 4);
  return cells;
}

}  // namespace tarnik
