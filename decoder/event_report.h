/*
 * Report N2: the texts of one event block (FormatEventBlock) and how many
 * blocks the report lists (EventRowCount).  BuildEventReport itself, the stage
 * with progress and abort, is declared in decoder/update.h.
 *
 * Pure functions of the image; no thread rules.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "decoder/key_image.h"
#include "decoder/report_tables.h"

namespace tarnik {

// The eleven cells of row i, from block i and the rated capacities alone.
// std::out_of_range when block i does not lie wholly inside the image (i >= 5030).
std::array<std::string, kReportTwoColumns> FormatEventBlock(const KeyImage& image, std::size_t i);

// The rows Report N2 gets: the block count, limited to the 5030 blocks that fit.
std::size_t EventRowCount(const KeyImage& image);

}  // namespace tarnik
