/*
 * CompareReadings: what changed on one limiter between two readings of its
 * key.  Every header counter's change (cycles and load time per class and in
 * total, motor hours, the block count), the counters that went backwards with
 * the cause the two images can tell, whether the newer event log continues
 * the older one and, when it does, what its new blocks hold (overloads,
 * sensor faults, control and blocking events, counted as SummarizeKey counts
 * them), and Kp and Km of the interval by Classify's rules (Spectrum).
 *
 * A pure function of two KeyImages and its options; it does not test the
 * signatures (the caller decides whether an image is accepted) and holds no
 * state.  No thread rules.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/key_image.h"
#include "decoder/key_layout.h"

namespace tarnik {

// The counters whose decrease the comparison reports, in the order it lists them.
enum class Counter {
  kCyclesQ1,
  kCyclesQ2,
  kCyclesQ3,
  kCyclesQ4,
  kCyclesQ5,
  kLoadQ1,
  kLoadQ2,
  kLoadQ3,
  kLoadQ4,
  kLoadQ5,
  kMotorHours,
  kBlocks,
};
inline constexpr std::size_t kCounterCount = 12;
static_assert(static_cast<std::size_t>(Counter::kBlocks) + 1 == kCounterCount);

// The counter's name in machine-readable output: "cycles_q1" .. "cycles_q5",
// "load_q1" .. "load_q5", "motor_hours", "blocks".
std::string_view CounterName(Counter counter);

// Why a counter can be smaller in the newer reading, as far as the two images tell.
enum class DecreaseCause {
  // The identification numbers differ: the readings are of two limiters (or
  // the key was moved to another one), so their counters do not follow each other.
  kAnotherKey,
  // Same limiter and the newer event log does not continue the older one: the
  // key was cleared, and its counters started again.
  kReset,
  // Same limiter and the older log continues the newer one (order_reversed):
  // the newer reading is in truth the earlier one.
  kReversedOrder,
  // Same limiter and the newer log continues the older one, so the key was not
  // cleared: the counter wrapped past its top (the cycle counters and the load
  // hours are 16-bit, the motor hours one byte, rolling over at 256 h).
  kRollOver,
};

// One counter in both readings.  Cycles are counts, times are minutes
// (60 x hours + minutes byte, the minutes byte taken as stored).
struct CounterChange {
  std::uint32_t older = 0;
  std::uint32_t newer = 0;
  std::int64_t Change() const {
    return static_cast<std::int64_t>(newer) - static_cast<std::int64_t>(older);
  }
  bool Decreased() const { return newer < older; }
};

struct DecreasedCounter {
  Counter counter = Counter::kCyclesQ1;
  DecreaseCause cause = DecreaseCause::kReset;
  // The change had the counter wrapped exactly once: newer + its range - older.
  // It is the interval's figure only when cause is kRollOver and the interval
  // was shorter than one range (65536 cycles, 65536 load hours, 256 motor hours).
  std::uint32_t change_if_rolled_over = 0;
};

// A new block whose percentage is above kOverloadPercent.
struct NewOverload {
  std::size_t block_number = 0;  // counted from 1, as the "Блок" column
  std::string date;              // the block's "Дата" text
  std::string time;              // the block's "Время" text
  std::uint32_t percent = 0;
};

enum class LogContinuity {
  // The newer log's first blocks, as many as the older log lists, are the
  // older log's blocks byte for byte.
  kContinues,
  // Anything else: fewer blocks, or one of the older blocks changed.
  kRewritten,
};

// What the blocks that the newer log adds to the older one hold.
struct NewBlocks {
  std::size_t count = 0;  // the newer log's listed blocks beyond the older's
  std::vector<NewOverload> overloads;
  std::uint32_t sensor_faults = 0;
  std::uint32_t control_events = 0;
  std::uint32_t blocking_events = 0;
};

struct ReadingComparison {
  std::string older_sha256;  // 64 hex digits, as KeyFingerprintHex
  std::string newer_sha256;
  std::uint16_t older_id = 0;  // identification numbers
  std::uint16_t newer_id = 0;

  std::array<CounterChange, key_layout::kLoadClassCount> cycles{};
  CounterChange cycles_total;  // N of each reading
  std::array<CounterChange, key_layout::kLoadClassCount> load_minutes{};
  CounterChange load_minutes_total;  // T of each reading
  CounterChange motor_minutes;       // 60 x motor hours + minutes
  CounterChange blocks;              // the stored block counts

  // Every counter that is smaller in the newer reading, in Counter order.
  std::vector<DecreasedCounter> decreased;

  LogContinuity log = LogContinuity::kRewritten;
  std::size_t older_listed_blocks = 0;  // as EventRowCount: 5030 at most
  std::size_t newer_listed_blocks = 0;
  // Only when the log continues.
  std::optional<NewBlocks> new_blocks;
  // A rewritten log whose blocks (one or more) are the older log's first
  // blocks: the older reading continues the newer one, so the two were most
  // likely given in the wrong order rather than the key reset.
  bool order_reversed = false;

  // Kp of the cycle changes and Km of the load time changes.  None when the
  // interval has no cycles (no load time), and none when one of the counters
  // summed went backwards, since the interval's count of that class is then
  // unknown.
  std::optional<float> interval_kp;
  std::optional<float> interval_km;

  bool SameId() const { return older_id == newer_id; }
  bool Decreased(Counter counter) const;
};

struct CompareOptions {
  // Compare readings with different identification numbers instead of refusing them.
  bool allow_other_id = false;
};

// Thrown by CompareReadings for two identification numbers when that was not allowed.
class DifferentLimitersError : public std::invalid_argument {
 public:
  DifferentLimitersError(std::uint16_t older_id, std::uint16_t newer_id);
  std::uint16_t OlderId() const { return older_id_; }
  std::uint16_t NewerId() const { return newer_id_; }

 private:
  std::uint16_t older_id_;
  std::uint16_t newer_id_;
};

// older is the earlier reading.  Throws DifferentLimitersError when the
// identification numbers differ and options do not allow it.
ReadingComparison CompareReadings(const KeyImage& older, const KeyImage& newer,
                                  const CompareOptions& options = {});

// The same for two images whose fingerprints the caller has already (the
// archive checks every image it reads back against its own), so that they
// are not hashed again.
ReadingComparison CompareReadings(const KeyImage& older, const KeyImage& newer,
                                  const std::string& older_sha256, const std::string& newer_sha256,
                                  const CompareOptions& options = {});

}  // namespace tarnik
