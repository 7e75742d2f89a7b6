#include "decoder/event_report.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "decoder/key_header.h"
#include "decoder/value_format.h"

namespace tarnik {

namespace {

namespace kl = key_layout;
using Column = ReportTwoColumn;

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
  const std::uint16_t capacity = KeyHeader(image).CapacityRecord(selector + 1).RatedCapacity();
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
  const std::uint8_t flags = image.ReadU8(p + kl::kBlockFlags);
  EventBlock block;
  block.load_data = (flags & kl::kFlagLoadData) != 0;
  block.selector = image.ReadU8(p + kl::kBlockSelector) & kl::kSelectorMask;
  if (block.load_data) {
    block.percent = Percentage(image, block.selector, image.ReadU16le(p + kl::kBlockLoad));
  }
  block.sensor_fault = (flags & kl::kFlagSensorFault) != 0;
  block.control = (flags & kl::kFlagControl) != 0;
  block.blocking = (flags & kl::kFlagBlocking) != 0;
  return block;
}

std::array<std::string, kReportTwoColumns> FormatEventBlock(const KeyImage& image, std::size_t i) {
  const EventBlock fields = DecodeEventBlock(image, i);
  const std::size_t p = KeyImage::BlockOffset(i);
  std::uint8_t b[KeyImage::kBlockSize];
  for (std::size_t k = 0; k < KeyImage::kBlockSize; ++k) b[k] = image.ReadU8(p + k);

  std::array<std::string, kReportTwoColumns> cells;
  auto cell = [&cells](Column column) -> std::string& { return cells[ColumnIndex(column)]; };
  const std::uint8_t* date = b + kl::kBlockDate;
  const std::uint8_t* time = b + kl::kBlockTime;
  cell(Column::kBlock) =
      PadNumber(static_cast<std::uint32_t>(i + 1), FactsOf(Column::kBlock).number_digits);
  cell(Column::kDate) = Pad2(date[0]) + "-" + Pad2(date[1]);
  cell(Column::kTime) = Pad2(time[0]) + ":" + Pad2(time[1]) + ":" + Pad2(time[2]);
  if (fields.load_data) {
    const std::uint8_t* period = b + kl::kBlockPeriod;
    cell(Column::kCapacity) = std::string(1, static_cast<char>('1' + fields.selector));
    // A rated capacity of 0 gives no percentage; the cell shows "---"
    // instead of a meaningless number.
    cell(Column::kPercent) =
        fields.percent ? PadNumber(*fields.percent, FactsOf(Column::kPercent).number_digits)
                       : "---";
    cell(Column::kPeriod) = Pad2(period[0]) + ":" + Pad2(period[1]) + ":" + Pad2(period[2]);
  } else {
    cell(Column::kCapacity) = "-";
    cell(Column::kPercent) = "000";
    cell(Column::kPeriod) = "00:00:00";
  }
  cell(Column::kSensor) = fields.sensor_fault ? "Ошибка" : "Норма ";
  cell(Column::kControl) = fields.control ? "Было" : "Нет ";
  cell(Column::kBlocking) = fields.blocking ? "Было" : "Нет ";
  cell(Column::kInputs) = Bits(b[kl::kBlockInputs], 7, 0);
  cell(Column::kRelays) = Bits(b[kl::kBlockSelector], kl::kRelayHighBit, kl::kRelayLowBit);
  return cells;
}

}  // namespace tarnik
