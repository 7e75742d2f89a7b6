#include "decoder/event_report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "decoder/key_header.h"
#include "decoder/value_format.h"

namespace tarnik {

namespace {

namespace kl = key_layout;
using Column = ReportTwoColumn;

// A byte as PadNumber(value, 2) shows it ("07", "255").
char* WritePad2(char* out, std::uint8_t value) { return WritePaddedNumber(out, value, 2); }

// Three bytes as "hh:mm:ss", each PadNumber(value, 2).
char* WriteClock(char* out, const std::uint8_t* parts) {
  out = WritePad2(out, parts[0]);
  *out++ = ':';
  out = WritePad2(out, parts[1]);
  *out++ = ':';
  return WritePad2(out, parts[2]);
}

// The eight bits of every byte as characters, from bit 7 down to bit 0.
constexpr std::array<std::array<char, 8>, 256> kBitTexts = [] {
  std::array<std::array<char, 8>, 256> texts{};
  for (unsigned value = 0; value < texts.size(); ++value) {
    for (unsigned bit = 0; bit < 8; ++bit)
      texts[value][7 - bit] = ((value >> bit) & 1U) != 0 ? '1' : '0';
  }
  return texts;
}();

// One character per bit, from bit `high` down to bit `low`.
char* WriteBits(char* out, std::uint8_t value, unsigned high, unsigned low) {
  const std::size_t count = high - low + 1;
  std::memcpy(out, kBitTexts[value].data() + (7 - high), count);
  return out + count;
}

char* WriteText(char* out, std::string_view text) {
  return std::copy(text.begin(), text.end(), out);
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

void FormatEventBlock(const KeyImage& image, std::size_t i, EventRowTexts& texts) {
  const EventBlock fields = DecodeEventBlock(image, i);
  const std::size_t p = KeyImage::BlockOffset(i);
  std::array<std::uint8_t, KeyImage::kBlockSize> b;
  image.ReadBytes(p, b);

  // The cells are written one after the other, in column order: each ends
  // where the next begins.
  char* const start = texts.text_.data();
  char* end = start;
  auto cell = [&texts, start, &end](Column column, auto write) {
    end = write(end);
    texts.ends_[ColumnIndex(column)] = static_cast<std::uint32_t>(end - start);
  };
  cell(Column::kBlock, [i](char* out) {
    return WritePaddedNumber(out, static_cast<std::uint32_t>(i + 1),
                             FactsOf(Column::kBlock).number_digits);
  });
  cell(Column::kDate, [&b](char* out) {
    out = WritePad2(out, b[kl::kBlockDate]);
    *out++ = '-';
    return WritePad2(out, b[kl::kBlockDate + 1]);
  });
  cell(Column::kTime, [&b](char* out) { return WriteClock(out, &b[kl::kBlockTime]); });
  if (fields.load_data) {
    cell(Column::kCapacity, [&fields](char* out) {
      *out++ = static_cast<char>('1' + fields.selector);
      return out;
    });
    // A rated capacity of 0 gives no percentage; the cell shows "---"
    // instead of a meaningless number.
    cell(Column::kPercent, [&fields](char* out) {
      return fields.percent
                 ? WritePaddedNumber(out, *fields.percent, FactsOf(Column::kPercent).number_digits)
                 : WriteText(out, "---");
    });
    cell(Column::kPeriod, [&b](char* out) { return WriteClock(out, &b[kl::kBlockPeriod]); });
  } else {
    cell(Column::kCapacity, [](char* out) { return WriteText(out, "-"); });
    cell(Column::kPercent, [](char* out) { return WriteText(out, "000"); });
    cell(Column::kPeriod, [](char* out) { return WriteText(out, "00:00:00"); });
  }
  cell(Column::kSensor,
       [&fields](char* out) { return WriteText(out, fields.sensor_fault ? "Ошибка" : "Норма "); });
  cell(Column::kControl,
       [&fields](char* out) { return WriteText(out, fields.control ? "Было" : "Нет "); });
  cell(Column::kBlocking,
       [&fields](char* out) { return WriteText(out, fields.blocking ? "Было" : "Нет "); });
  cell(Column::kInputs, [&b](char* out) { return WriteBits(out, b[kl::kBlockInputs], 7, 0); });
  cell(Column::kRelays, [&b](char* out) {
    return WriteBits(out, b[kl::kBlockSelector], kl::kRelayHighBit, kl::kRelayLowBit);
  });
}

std::array<std::string, kReportTwoColumns> FormatEventBlock(const KeyImage& image, std::size_t i) {
  EventRowTexts texts;
  FormatEventBlock(image, i, texts);
  std::array<std::string, kReportTwoColumns> cells;
  for (std::size_t k = 0; k < cells.size(); ++k) cells[k] = std::string(texts[k]);
  return cells;
}

}  // namespace tarnik
