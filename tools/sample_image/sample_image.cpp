// tarnik-sample-image: writes a realistic, reproducible key image for tests
// and demonstrations.
//
// The image tells one consistent history.  Every logged lift (an event block
// with load data) is also counted in the cycle counter of its load class and
// its period in that class's load time counter; the counters also hold the
// lifts made before the oldest logged event (a seed-dependent baseline with
// the same load spectrum).  Events without load data (power on, sensor faults,
// control events) lie between the lifts, dates and times run forward, and the
// motor hours cover the load time.  The same arguments always give the same
// bytes: the random numbers come from a fixed SplitMix64 sequence.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/key_image.h"
#include "decoder/key_image_file.h"
#include "decoder/key_layout.h"
#include "tools/common/console.h"
#include "tools/common/option_parser.h"

namespace {

using tarnik::KeyImage;
using tarnik::KeyImageBuilder;
namespace kl = tarnik::key_layout;

// Bits that the limiter sets and the reports do not show.
constexpr std::uint8_t kFlagPowerOn = 0x04;       // in the event flags
constexpr std::uint8_t kSelectorSpareBit = 0x04;  // in the selector byte, beside the selector
// Relay states in the selector byte.
constexpr std::uint8_t kRelayOverload = 0x80;
constexpr std::uint8_t kRelayPreWarning = 0x40;
constexpr std::uint8_t kRelayHoist = 0x10;

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high].
  std::uint32_t Range(std::uint32_t low, std::uint32_t high) {
    return low + static_cast<std::uint32_t>(Next() % (static_cast<std::uint64_t>(high - low) + 1));
  }
  bool Chance(unsigned percent) { return Range(0, 99) < percent; }

 private:
  std::uint64_t state_;
};

struct CapacityRecord {
  std::uint16_t capacity;    // raw rated capacity
  std::uint8_t coefficient;  // load transfer coefficient
  std::uint8_t places;       // decimal-places code
};

struct Options {
  std::uint64_t seed = 1;
  unsigned blocks = 36;
  std::array<std::uint8_t, 3> places = {2, 1, 0};
  std::string output;
};

// Load class of a percentage: 0..4 for Q1..Q5, -1 below 5 %.
int LoadClass(double percent) {
  if (percent < 5.0) return -1;
  if (percent < 25.0) return 0;
  if (percent < 50.0) return 1;
  if (percent < 75.0) return 2;
  if (percent < 100.0) return 3;
  return 4;
}

// A percentage drawn from a typical load spectrum: light lifts are common,
// overloads rare.
double DrawPercent(Random& random) {
  const std::uint32_t roll = random.Range(0, 999);
  if (roll < 380) return random.Range(500, 2499) / 100.0;
  if (roll < 680) return random.Range(2500, 4999) / 100.0;
  if (roll < 870) return random.Range(5000, 7499) / 100.0;
  if (roll < 975) return random.Range(7500, 9999) / 100.0;
  return random.Range(10000, 11800) / 100.0;
}

struct DayClock {
  unsigned day = 1, month = 1, hour = 7, minute = 0, second = 0;
  static unsigned DaysIn(unsigned m) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return kDays[m - 1];
  }
  void Advance(unsigned seconds) {
    second += seconds;
    minute += second / 60;
    second %= 60;
    hour += minute / 60;
    minute %= 60;
    // Work shifts end at 18:00; the next event comes the next morning.
    while (hour >= 18) {
      hour = 7 + (hour - 18) % 2;
      if (++day > DaysIn(month)) {
        day = 1;
        month = month % 12 + 1;
      }
    }
  }
};

// What the generated history has added up so far: the counters it leaves in
// the header and the clock of its last event.
struct History {
  std::array<std::uint32_t, kl::kLoadClassCount> cycles{};
  std::array<std::uint32_t, kl::kLoadClassCount> load_seconds{};
  DayClock clock;
  std::uint32_t motor_seconds = 0;  // logged work and idling
  std::uint32_t logged_load_seconds = 0;
  std::uint32_t last_overload_seconds = 0;
};

// Four capacity records: the main hoist at three reach ranges and an
// auxiliary hoist.  The raw value is the capacity in units of 10^-d tonnes
// (kilograms for code 0); a capacity that the code cannot show in four
// digits is halved until it fits, as a lighter hoist would be rated.
std::array<CapacityRecord, kl::kCapacityRecordCount> PutCapacityRecords(KeyImageBuilder& b,
                                                                        Random& random,
                                                                        const Options& options) {
  static constexpr std::array<std::uint32_t, kl::kCapacityRecordCount> kKilograms = {12500, 8000,
                                                                                     5000, 3200};
  std::array<CapacityRecord, kl::kCapacityRecordCount> records{};
  for (std::size_t r = 0; r < kl::kCapacityRecordCount; ++r) {
    const std::uint8_t places = r < kl::kCapacityRecordsWithAllFields ? options.places[r] : 2;
    std::uint32_t kilograms = kKilograms[r] + random.Range(0, 3) * 250;
    auto raw_of = [places](std::uint32_t kg) -> std::uint32_t {
      if (places == 0 || places > 4) return kg;
      std::uint32_t raw = kg;
      for (unsigned k = 0; k < places; ++k) raw *= 10;
      return raw / 1000;
    };
    while (raw_of(kilograms) > 9999) kilograms /= 2;
    records[r] = {static_cast<std::uint16_t>(raw_of(kilograms)),
                  static_cast<std::uint8_t>(2 * (r + 1) + random.Range(0, 1)), places};
    const auto n = static_cast<unsigned>(r + 1);
    b.RatedCapacity(n, records[r].capacity);
    // Record 4 has no fields beyond its capacity.
    if (n <= kl::kCapacityRecordsWithAllFields) {
      b.TransferCoefficient(n, records[r].coefficient);
      b.DecimalCode(n, records[r].places);
    }
  }
  return records;
}

// One event block at the history's clock: a lift with its load, or an event
// without load data.
std::array<std::uint8_t, KeyImage::kBlockSize> MakeBlock(
    unsigned i, Random& random, const std::array<CapacityRecord, kl::kCapacityRecordCount>& records,
    std::uint8_t inputs_base, History& history) {
  std::array<std::uint8_t, KeyImage::kBlockSize> block{};
  DayClock& clock = history.clock;
  const unsigned gap = random.Range(60, 1500);
  clock.Advance(gap);
  history.motor_seconds += gap / 20;  // the engine idles a little between lifts
  block[kl::kBlockDate] = static_cast<std::uint8_t>(clock.day);
  block[kl::kBlockDate + 1] = static_cast<std::uint8_t>(clock.month);
  block[kl::kBlockTime] = static_cast<std::uint8_t>(clock.hour);
  block[kl::kBlockTime + 1] = static_cast<std::uint8_t>(clock.minute);
  block[kl::kBlockTime + 2] = static_cast<std::uint8_t>(clock.second);

  const bool lift = i > 0 && random.Chance(72);
  std::uint8_t flags = 0;
  std::uint8_t relays = 0;
  std::uint8_t selector = 0;
  if (lift) {
    selector = static_cast<std::uint8_t>(random.Chance(70) ? 0 : random.Range(1, 3));
    const double percent = DrawPercent(random);
    const int q = LoadClass(percent);
    const std::uint32_t capacity = records[selector].capacity;
    const auto load = static_cast<std::uint32_t>(capacity * percent / 100.0);
    const unsigned period = random.Range(25, 95) + static_cast<unsigned>(percent);
    ++history.cycles[static_cast<std::size_t>(q)];
    history.load_seconds[static_cast<std::size_t>(q)] += period;
    history.motor_seconds += period;
    history.logged_load_seconds += period;
    clock.Advance(period);
    block[kl::kBlockPeriod] = static_cast<std::uint8_t>(period / 3600);
    block[kl::kBlockPeriod + 1] = static_cast<std::uint8_t>(period / 60 % 60);
    block[kl::kBlockPeriod + 2] = static_cast<std::uint8_t>(period % 60);
    block[kl::kBlockLoad] = static_cast<std::uint8_t>(load & 0xFFU);
    block[kl::kBlockLoad + 1] = static_cast<std::uint8_t>(load >> 8);
    flags |= kl::kFlagLoadData;
    if (percent >= 100.0) {
      flags |= kl::kFlagBlocking;  // the limiter blocked the lift
      relays |= kRelayOverload;
      history.last_overload_seconds = history.motor_seconds;
    } else if (percent >= 90.0) {
      relays |= kRelayPreWarning;
    }
    if (random.Chance(4)) flags |= kl::kFlagControl;
    relays |= kRelayHoist;  // closed during a lift
  } else {
    // Power on, sensor check or a control event; the period and load bytes
    // may hold stale data.
    if (i == 0 || random.Chance(50)) flags |= kFlagPowerOn;
    if (random.Chance(8)) flags |= kl::kFlagSensorFault;
    if (random.Chance(15)) flags |= kl::kFlagControl;
    if (random.Chance(30)) {
      for (std::size_t k = kl::kBlockPeriod; k < kl::kBlockLoad + 2; ++k)
        block[k] = static_cast<std::uint8_t>(random.Range(0, 255));
    }
  }
  block[kl::kBlockInputs] = static_cast<std::uint8_t>(inputs_base | (lift ? 0x30U : 0x00U) |
                                                      (random.Chance(10) ? 0x80U : 0x00U));
  block[kl::kBlockSelector] = static_cast<std::uint8_t>(
      relays | selector | (random.Chance(20) ? kSelectorSpareBit : 0x00U));
  block[kl::kBlockFlags] = flags;
  return block;
}

// The header's counters from the history: cycles and load time per class,
// motor hours, the last overload, and the reading date after the last event.
void PutCounters(KeyImageBuilder& b, Random& random, const History& history) {
  std::uint32_t load_total = 0;
  for (std::size_t q = 0; q < kl::kLoadClassCount; ++q) {
    const auto number = static_cast<unsigned>(q + 1);
    b.CycleCounter(number,
                   static_cast<std::uint16_t>(std::min<std::uint32_t>(history.cycles[q], 65535)));
    const std::uint32_t minutes = history.load_seconds[q] / 60;
    b.LoadTimeCounter(number, static_cast<std::uint16_t>(minutes / 60),
                      static_cast<std::uint8_t>(minutes % 60));
    load_total += history.load_seconds[q];
  }
  // Motor hours: the logged work and idling plus the baseline's load time and
  // some idling of its own, so they always cover the total load time.
  const std::uint32_t motor_minutes =
      (history.motor_seconds + load_total - history.logged_load_seconds) / 60 +
      random.Range(30, 600);
  const std::uint32_t motor_hours = std::min<std::uint32_t>(motor_minutes / 60, 255);
  b.MotorHours(static_cast<std::uint8_t>(motor_hours),
               static_cast<std::uint8_t>(motor_minutes % 60));
  // The last overload happened at that point of the logged work, after the baseline.
  std::uint32_t baseline_seconds = 0;
  for (std::uint32_t seconds : history.load_seconds) baseline_seconds += seconds;
  baseline_seconds -= history.logged_load_seconds;
  const std::uint32_t overload_minutes =
      history.last_overload_seconds == 0 ? 0
                                         : (history.last_overload_seconds + baseline_seconds) / 60;
  const std::uint32_t overload_hours = std::min<std::uint32_t>(overload_minutes / 60, motor_hours);
  b.LastOverload(static_cast<std::uint8_t>(overload_hours),
                 static_cast<std::uint8_t>(overload_minutes % 60));

  // Reading date and time: day-month hour:minute, after the last event.
  const DayClock& clock = history.clock;
  b.ReadingDate({static_cast<std::uint8_t>(clock.day), static_cast<std::uint8_t>(clock.month),
                 static_cast<std::uint8_t>(std::min(clock.hour + 1, 23U)),
                 static_cast<std::uint8_t>(clock.minute)});
}

// The random numbers are drawn in one fixed order (records, identification,
// baseline, clock, blocks, counters): the same options give the same bytes.
KeyImage Generate(const Options& options) {
  Random random(options.seed);
  KeyImageBuilder b;
  // Erased key memory reads 0xFF; the header and the log overwrite it.
  b.Fill(0xFF);
  for (std::size_t k = 0; k < KeyImage::kHeaderSize; ++k) b.U8(k, 0x00);
  b.Valid();
  const auto records = PutCapacityRecords(b, random, options);

  // Identification, installation date (year within the century * 100 + month).
  const unsigned install_year = random.Range(19, 24);
  const unsigned install_month = random.Range(1, 12);
  b.IdentificationNumber(static_cast<std::uint16_t>(random.Range(1000, 60000)));
  b.InstallationDate(static_cast<std::uint16_t>(install_year * 100 + install_month));

  // The lifts before the log: baseline counts with the same spectrum.
  History history;
  const unsigned baseline =
      options.blocks >= 1000 ? random.Range(3000, 6000) : random.Range(0, 300);
  for (unsigned k = 0; k < baseline; ++k) {
    const int q = LoadClass(DrawPercent(random));
    ++history.cycles[static_cast<std::size_t>(q)];
    history.load_seconds[static_cast<std::size_t>(q)] += random.Range(20, 90);
  }

  history.clock.month = install_month;
  history.clock.day = random.Range(1, 28);
  const std::uint8_t inputs_base = static_cast<std::uint8_t>(random.Range(0, 255) & 0x0FU);
  for (unsigned i = 0; i < options.blocks; ++i) {
    b.Block(i, MakeBlock(i, random, records, inputs_base, history));
  }
  b.BlockCount(static_cast<std::uint16_t>(options.blocks));
  PutCounters(b, random, history);
  return b.Build();
}

constexpr const char* kUsage =
    "usage: tarnik-sample-image [--seed N] [--blocks N] [--places D1,D2,D3] -o FILE.512\n"
    "\n"
    "Writes a key image of format version 11 with a plausible history: N event\n"
    "blocks (0..5030, default 36), counters and load times that fit them, four\n"
    "capacity records, the decimal-places codes D1..D3 of records 1..3\n"
    "(default 2,1,0).  The same arguments always give the same bytes.\n";

bool ParseUnsigned(const std::string& text, unsigned long long max, unsigned long long& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return value <= max;
}

}  // namespace

int main(int argc, char** argv) {
  tarnik::cli::PrepareStandardStreams();
  std::vector<std::string> args = tarnik::cli::CommandLineArguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  Options options;
  tarnik::cli::OptionParser parser("tarnik-sample-image", kUsage);
  parser.Add({"seed", 0, "N", "the seed of the random numbers (default 1)",
              [&options](const std::string& value, std::string& why) {
                unsigned long long number = 0;
                if (!ParseUnsigned(value, ~0ULL, number)) {
                  why = "--seed wants a number, not '" + value + "'";
                  return false;
                }
                options.seed = number;
                return true;
              }});
  parser.Add({"blocks", 0, "N", "the number of event blocks, 0..5030 (default 36)",
              [&options](const std::string& value, std::string& why) {
                unsigned long long number = 0;
                if (!ParseUnsigned(value, KeyImage::kMaxBlocks, number)) {
                  why = "--blocks wants a number from 0 to 5030, not '" + value + "'";
                  return false;
                }
                options.blocks = static_cast<unsigned>(number);
                return true;
              }});
  parser.Add({"places", 0, "D1,D2,D3", "the decimal-places codes of records 1..3",
              [&options](const std::string& value, std::string& why) {
                unsigned d1 = 0, d2 = 0, d3 = 0;
                char tail = 0;
                if (std::sscanf(value.c_str(), "%u,%u,%u%c", &d1, &d2, &d3, &tail) != 3 ||
                    d1 > 255 || d2 > 255 || d3 > 255) {
                  why = "--places wants three codes D1,D2,D3 of 0..255, not '" + value + "'";
                  return false;
                }
                options.places = {static_cast<std::uint8_t>(d1), static_cast<std::uint8_t>(d2),
                                  static_cast<std::uint8_t>(d3)};
                return true;
              }});
  parser.Value("output", 'o', "FILE.512", "the image file to write", options.output);
  std::vector<std::string> operands;
  if (const auto status = parser.Parse(args, operands)) return *status;
  if (!operands.empty()) return parser.UsageError("unexpected argument '" + operands[0] + "'");
  if (options.output.empty()) return parser.UsageError("-o FILE.512 is required");
  if (tarnik::FileError error;
      !tarnik::SaveKeyImageFile(options.output, Generate(options), error)) {
    parser.Message(tarnik::FileErrorText(error));
    return 1;
  }
  return 0;
}
