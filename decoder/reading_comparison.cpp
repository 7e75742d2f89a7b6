#include "decoder/reading_comparison.h"

#include <algorithm>

#include "decoder/classification.h"
#include "decoder/event_report.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_header.h"
#include "decoder/key_summary.h"

namespace tarnik {

namespace {

constexpr std::size_t kClasses = key_layout::kLoadClassCount;

// The range of each counter, the amount a single wrap takes off it.
constexpr std::uint32_t kCycleRange = 65536U;       // 16-bit counts
constexpr std::uint32_t kLoadRange = 65536U * 60U;  // 16-bit hours, in minutes
constexpr std::uint32_t kMotorRange = 256U * 60U;   // one-byte hours, in minutes
constexpr std::uint32_t kBlockCountRange = 65536U;  // 16-bit count

std::uint32_t Minutes(const LoadTime& time) { return 60U * time.hours + time.minutes; }
std::uint32_t Minutes(const MotorTime& time) { return 60U * time.hours + time.minutes; }

CounterChange Total(const std::array<CounterChange, kClasses>& changes) {
  CounterChange total;
  for (const CounterChange& c : changes) {
    total.older += c.older;
    total.newer += c.newer;
  }
  return total;
}

bool LogContinues(const KeyImage& older, const KeyImage& newer, std::size_t older_listed,
                  std::size_t newer_listed) {
  if (newer_listed < older_listed) return false;
  const auto& a = older.AllBytes();
  const auto& b = newer.AllBytes();
  const auto begin = static_cast<std::ptrdiff_t>(KeyImage::BlockOffset(0));
  const auto end = static_cast<std::ptrdiff_t>(KeyImage::BlockOffset(older_listed));
  return std::equal(a.begin() + begin, a.begin() + end, b.begin() + begin);
}

// The blocks first..last-1 of image, counted as SummarizeKey counts them.
NewBlocks Examine(const KeyImage& image, std::size_t first, std::size_t last) {
  NewBlocks added;
  added.count = last - first;
  for (std::size_t i = first; i < last; ++i) {
    const EventBlock block = DecodeEventBlock(image, i);
    if (block.sensor_fault) ++added.sensor_faults;
    if (block.control) ++added.control_events;
    if (block.blocking) ++added.blocking_events;
    if (block.load_data && block.percent && *block.percent > kOverloadPercent) {
      const auto cells = FormatEventBlock(image, i);
      added.overloads.push_back({i + 1, cells[1], cells[2], *block.percent});
    }
  }
  return added;
}

// The interval's factor of the per-class changes, or none when a class went
// backwards or nothing was counted.
std::optional<float> IntervalFactor(const std::array<CounterChange, kClasses>& changes) {
  std::array<std::uint32_t, kClasses> counts{};
  for (std::size_t k = 0; k < kClasses; ++k) {
    if (changes[k].Decreased()) return std::nullopt;
    counts[k] = changes[k].newer - changes[k].older;
  }
  const WeightedSpectrum spectrum = Spectrum(counts);
  if (spectrum.total == 0) return std::nullopt;
  return spectrum.factor;
}

}  // namespace

std::string_view CounterName(Counter counter) {
  static constexpr std::string_view kNames[kCounterCount] = {
      "cycles_q1", "cycles_q2", "cycles_q3", "cycles_q4", "cycles_q5",   "load_q1",
      "load_q2",   "load_q3",   "load_q4",   "load_q5",   "motor_hours", "blocks"};
  return kNames[static_cast<std::size_t>(counter)];
}

bool ReadingComparison::Decreased(Counter counter) const {
  return std::any_of(decreased.begin(), decreased.end(),
                     [counter](const DecreasedCounter& d) { return d.counter == counter; });
}

DifferentLimitersError::DifferentLimitersError(std::uint16_t older_id, std::uint16_t newer_id)
    : std::invalid_argument("the readings are of two limiters: identification numbers " +
                            std::to_string(older_id) + " and " + std::to_string(newer_id)),
      older_id_(older_id),
      newer_id_(newer_id) {}

ReadingComparison CompareReadings(const KeyImage& older, const KeyImage& newer,
                                  const CompareOptions& options) {
  return CompareReadings(older, newer, std::string(), std::string(), options);
}

ReadingComparison CompareReadings(const KeyImage& older, const KeyImage& newer,
                                  const std::string& older_sha256, const std::string& newer_sha256,
                                  const CompareOptions& options) {
  const KeyHeader a(older);
  const KeyHeader b(newer);
  ReadingComparison r;
  r.older_id = a.IdentificationNumber();
  r.newer_id = b.IdentificationNumber();
  if (!r.SameId() && !options.allow_other_id) {
    throw DifferentLimitersError(r.older_id, r.newer_id);
  }
  // Empty: not known, hashed here.
  r.older_sha256 = older_sha256.empty() ? KeyFingerprintHex(older) : older_sha256;
  r.newer_sha256 = newer_sha256.empty() ? KeyFingerprintHex(newer) : newer_sha256;

  for (std::size_t k = 0; k < kClasses; ++k) {
    const auto q = static_cast<unsigned>(k + 1);
    r.cycles[k] = {a.CycleCounter(q), b.CycleCounter(q)};
    r.load_minutes[k] = {Minutes(a.LoadTimeCounter(q)), Minutes(b.LoadTimeCounter(q))};
  }
  r.cycles_total = Total(r.cycles);
  r.load_minutes_total = Total(r.load_minutes);
  r.motor_minutes = {Minutes(a.MotorHours()), Minutes(b.MotorHours())};
  r.blocks = {a.BlockCount(), b.BlockCount()};

  r.older_listed_blocks = EventRowCount(older);
  r.newer_listed_blocks = EventRowCount(newer);
  r.log = LogContinues(older, newer, r.older_listed_blocks, r.newer_listed_blocks)
              ? LogContinuity::kContinues
              : LogContinuity::kRewritten;
  if (r.log == LogContinuity::kContinues) {
    r.new_blocks = Examine(newer, r.older_listed_blocks, r.newer_listed_blocks);
  } else {
    // An emptied log is a prefix of every log; it tells nothing of the order.
    r.order_reversed = r.newer_listed_blocks > 0 &&
                       LogContinues(newer, older, r.newer_listed_blocks, r.older_listed_blocks);
  }

  // A surviving log rules out a cleared key; a changed one, with the same
  // limiter, leaves the reset as the explanation, unless the older log
  // continues the newer one.
  const DecreaseCause cause = !r.SameId()                          ? DecreaseCause::kAnotherKey
                              : r.log == LogContinuity::kContinues ? DecreaseCause::kRollOver
                              : r.order_reversed                   ? DecreaseCause::kReversedOrder
                                                                   : DecreaseCause::kReset;
  auto note = [&r](Counter counter, const CounterChange& change, std::uint32_t range,
                   DecreaseCause why) {
    if (!change.Decreased()) return;
    r.decreased.push_back({counter, why, change.newer + range - change.older});
  };
  for (std::size_t k = 0; k < kClasses; ++k) {
    note(static_cast<Counter>(static_cast<std::size_t>(Counter::kCyclesQ1) + k), r.cycles[k],
         kCycleRange, cause);
  }
  for (std::size_t k = 0; k < kClasses; ++k) {
    note(static_cast<Counter>(static_cast<std::size_t>(Counter::kLoadQ1) + k), r.load_minutes[k],
         kLoadRange, cause);
  }
  note(Counter::kMotorHours, r.motor_minutes, kMotorRange, cause);
  // The log holds 5030 blocks at most, so its 16-bit count never wraps: a
  // smaller count of the same limiter is a cleared log even where the blocks
  // that fit the image agree (both counts beyond 5030).
  note(Counter::kBlocks, r.blocks, kBlockCountRange,
       cause == DecreaseCause::kRollOver ? DecreaseCause::kReset : cause);

  r.interval_kp = IntervalFactor(r.cycles);
  r.interval_km = IntervalFactor(r.load_minutes);
  return r;
}

}  // namespace tarnik
