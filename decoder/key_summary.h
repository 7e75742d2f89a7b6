/*
 * KeySummary: the key at a glance.  The identity of the key, its load spectrum
 * from the header's own counters with the classification, and what the event
 * blocks say about loads and overloads, all from one KeyImage.
 *
 * Every figure comes from the rules the two reports use: the texts are Report
 * N1's (ReportOneValues), Kp, Km and the classes are Classify's, and the
 * percentage, the flags and the block limit are Report N2's (DecodeEventBlock,
 * FormatEventBlock, EventRowCount).  SummarizeKey does not test the
 * signature; the caller decides whether the image is accepted.
 *
 * A pure function of its arguments; no state, no thread rules.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decoder/classification.h"
#include "decoder/key_image.h"

namespace tarnik {

// The load bands of the event blocks, by whole percent: below 5, 5-24,
// 25-49, 50-74, 75-99, 100 and above.
enum class LoadBand { kBelow5, kQ1, kQ2, kQ3, kQ4, kQ5 };
inline constexpr std::size_t kLoadBandCount = 6;

// The band of a percentage.
constexpr LoadBand BandOfPercent(std::uint32_t percent) {
  if (percent < 5) return LoadBand::kBelow5;
  if (percent < 25) return LoadBand::kQ1;
  if (percent < 50) return LoadBand::kQ2;
  if (percent < 75) return LoadBand::kQ3;
  if (percent < 100) return LoadBand::kQ4;
  return LoadBand::kQ5;
}

// A block is an overload when its percentage is above this.
inline constexpr std::uint32_t kOverloadPercent = 100;

// One block with a percentage: block is counted from 0, as the rows of Report N2.
struct LoadPoint {
  std::size_t block = 0;
  std::uint32_t percent = 0;
};

// The first block with the highest percentage.
struct PeakLoad {
  std::uint32_t percent = 0;
  std::size_t block_number = 0;  // counted from 1, as the "Блок" column
  std::string date;              // the block's "Дата" text
  std::string time;              // the block's "Время" text
};

// A block above kOverloadPercent with the cells Report N2 shows for it.
struct OverloadBlock {
  std::size_t block_number = 0;  // counted from 1
  std::string block;             // the "Блок" text
  std::string date;              // "Дата"
  std::string time;              // "Время"
  std::string relay;             // "Реле"
  std::string percent;           // "%"
};

struct SummaryOptions {
  std::string crane;                    // crane name and number (Report N1 row 1)
  std::string decimal_separator = ",";  // of the Kp and Km texts
};

struct KeySummary {
  // Identity.
  std::string crane;
  std::uint16_t id = 0;           // identification number
  std::string id_text;            // as Report N1 row 6
  std::string read_date;          // as Report N1 row 4
  std::uint16_t block_count = 0;  // the stored count, as Report N1 row 7
  std::string fingerprint_hex;    // SHA-256 of the image, 64 hex digits

  // Load spectrum from the header's counters, classes Q1..Q5.
  std::array<std::uint16_t, 5> cycles{};
  std::array<std::uint32_t, 5> load_minutes{};  // 60 x hours + minutes byte
  std::array<std::string, 5> cycles_text;       // Report N1 rows 8..12
  std::array<std::string, 5> load_time_text;    // Report N1 rows 19..23
  std::string total_cycles_text;                // row 13
  std::string total_load_time_text;             // row 24
  std::string kp_text;                          // row 15
  std::string km_text;                          // row 25
  std::string crane_group_text;                 // row 18, e.g. "1K(--)"
  Classification classification;

  // The event blocks that Report N2 lists.
  std::size_t listed_blocks = 0;
  // Blocks with load data, those whose percentage is "---" included.
  std::uint32_t load_events = 0;
  std::array<std::uint32_t, kLoadBandCount> bands{};  // indexed by LoadBand
  // Blocks with load data whose percentage is "---" (rated capacity 0).
  std::uint32_t load_events_without_percent = 0;
  std::uint32_t overloads = 0;
  std::optional<PeakLoad> peak;  // none when no block has a percentage
  std::uint32_t sensor_faults = 0;
  std::uint32_t control_events = 0;
  std::uint32_t blocking_events = 0;
  // Every block with a percentage, in block order: the load curve.
  std::vector<LoadPoint> load_points;
  // Every overload block, in block order (overloads of them).
  std::vector<OverloadBlock> overload_blocks;
};

KeySummary SummarizeKey(const KeyImage& image, const SummaryOptions& options);

}  // namespace tarnik
