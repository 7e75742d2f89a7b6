/*
 * The command line's forms of a ReadingComparison: one JSON object (the
 * output of `tarnik-key diff --json`, and the "diff" value of every reading in
 * `tarnik-key archive history --json`) and the text lines of `tarnik-key diff`.
 *
 * The JSON keys, in this order: older_sha256, newer_sha256, id, cycles (5
 * changes), cycles_total, load_minutes (5), load_minutes_total,
 * motor_minutes, blocks, decreased (counter names), log ("continues" or
 * "rewritten"), new_blocks, new_overloads ({block, date, time, percent}),
 * new_sensor_faults, new_control_events, new_blocking_events, interval_kp,
 * interval_km.  Changes are newer minus older, negative for a counter that
 * went backwards; id is null for two identification numbers; the new_ keys
 * are null when the log was rewritten, interval_kp and interval_km when the
 * factor is not defined.  The manual page tarnik-key(1) documents them.
 *
 * Pure functions of their arguments; no thread rules.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "decoder/reading_comparison.h"
#include "tools/tarnik_key/json_writer.h"

namespace tarnik::cli {

nlohmann::ordered_json ComparisonJson(const ReadingComparison& comparison);

// The same object written straight into json's text, byte for byte what
// ComparisonJson's dump gives (archive history writes hundreds of them).
void WriteComparisonJson(JsonWriter& json, const ReadingComparison& comparison);

// The names shown for the two readings (file names, fingerprints) and the
// decimal separator of Kp and Km.  With a width (the columns the lines may
// take), what a decrease means goes on a line of its own under the counter's
// and a value too long for the width goes on under itself, broken between
// words; without one, each figure is one line.  fingerprints false leaves
// out the two SHA-256 lines (where the readings' fingerprints are shown
// around the comparison).  Each line starts with indent blanks (within the
// width).
struct ComparisonTextOptions {
  std::string older_name;
  std::string newer_name;
  std::string separator = ",";
  std::size_t width = 0;
  bool fingerprints = true;
  std::size_t indent = 0;
};

// The line for two readings that CompareReadings refused: "the readings are of
// two limiters, identification numbers 01234 and 04321 (--any-id compares them
// all the same)".
std::string DifferentLimitersText(const DifferentLimitersError& error);

// Label-and-value lines as `tarnik-key summary` prints them, each ending in '\n'.
std::string ComparisonText(const ReadingComparison& comparison,
                           const ComparisonTextOptions& options);

}  // namespace tarnik::cli
