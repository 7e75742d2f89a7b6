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
#include <string>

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

// The eleven cells of row i, from block i and the rated capacities alone.
// std::out_of_range when block i does not lie wholly inside the image (i >= 5030).
std::array<std::string, kReportTwoColumns> FormatEventBlock(const KeyImage& image, std::size_t i);

// The rows Report N2 gets: the block count, limited to the 5030 blocks that fit.
std::size_t EventRowCount(const KeyImage& image);

}  // namespace tarnik
