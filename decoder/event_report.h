/*
 * Report N2: the fields of one event block (DecodeEventBlock), its texts
 * (FormatEventBlock, made from those fields) and how many blocks the report
 * lists (EventRowCount).  The summary figures count the same fields, so the
 * percentage and the flags have one definition.  BuildEventReport itself, the stage
 * with progress and abort, is declared in decoder/update.h.
 *
 * Pure functions of the image; no thread rules.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decoder/key_image.h"
#include "decoder/report_tables.h"

namespace tarnik {

// What block i says, before it is turned into texts.
struct EventBlock {
  bool load_data = false;  // flag bit 6: the load, period and selector are valid
  unsigned selector = 0;   // capacity record 0..3 (record 1..4)
  // The load in whole percent of the selected rated capacity, when there is
  // load data and that capacity is not 0; the "%" cell shows "---" for a
  // block with load data and no percentage.
  std::optional<std::uint32_t> percent;
  bool sensor_fault = false;  // "Ошибка" in "Датчик"
  bool control = false;       // "Было" in "Упр"
  bool blocking = false;      // "Было" in "Блкр"
};

// The fields of block i.  std::out_of_range when block i does not lie wholly
// inside the image (i >= 5030).
EventBlock DecodeEventBlock(const KeyImage& image, std::size_t i);

// The eleven cell texts of one row, laid end to end in one buffer that the
// caller keeps from row to row, so that listing a block makes no string and a
// table takes the row in one copy (ReportTable::SetRow).  The longest text is
// 12 bytes ("Ошибка"; a time of three 255 bytes is "255:255:255", a
// percentage at most 10 digits), so a row needs far less than the buffer.
class EventRowTexts {
 public:
  static constexpr std::size_t kCellCapacity = 16;

  std::string_view operator[](std::size_t column) const {
    const std::uint32_t begin = column == 0 ? 0 : ends_[column - 1];
    return {text_.data() + begin, ends_[column] - begin};
  }
  std::string_view operator[](ReportTwoColumn column) const { return (*this)[ColumnIndex(column)]; }

  // The whole row, and where each cell's text ends in it.
  std::string_view Texts() const { return {text_.data(), ends_.back()}; }
  std::span<const std::uint32_t, kReportTwoColumns> Ends() const { return ends_; }

 private:
  friend void FormatEventBlock(const KeyImage& image, std::size_t i, EventRowTexts& texts);

  std::array<char, kReportTwoColumns * kCellCapacity> text_{};
  std::array<std::uint32_t, kReportTwoColumns> ends_{};
};

// The eleven cells of row i, from block i and the rated capacities alone.
// std::out_of_range when block i does not lie wholly inside the image (i >= 5030).
void FormatEventBlock(const KeyImage& image, std::size_t i, EventRowTexts& texts);
// The same as strings.
std::array<std::string, kReportTwoColumns> FormatEventBlock(const KeyImage& image, std::size_t i);

// The rows Report N2 gets: the block count, limited to the 5030 blocks that fit.
std::size_t EventRowCount(const KeyImage& image);

}  // namespace tarnik
