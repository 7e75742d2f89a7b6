/*
 * Turns the header fields of a key image and the figures of a finished classification into display
 * texts for Report N1. The header supplies dates, counters, times and capacities; the
 * classification supplies cycle totals, coefficients and class names, which are taken over as they
 * stand. Both meet in one array addressed by report row, and only the total load time is summed
 * here.
 */
#include "decoder/report_one.h"

#include <cstdint>

#include "decoder/key_header.h"
#include "decoder/value_format.h"

namespace tarnik {

namespace {

// Minutes are not carried into hours, so 75 would stay 75; a caller that adds times up must carry
// first.
std::string HoursMinutes(std::uint32_t hours, std::uint32_t minutes) {
  return PadNumber(hours, 5) + ":" + PadNumber(minutes, 2);
}

}  // namespace

std::array<std::string, kValueRowCount> ReportOneValues(const KeyImage& image,
                                                        const Classification& c,
                                                        std::string_view separator) {
  std::array<std::string, kValueRowCount> v;
  // Maps a report row to its element: row 3 is v[0], row 32 is v[29]. The index is unchecked, so r
  // must stay within 3 to 32.
  auto row = [&v](std::size_t r) -> std::string& { return v[r - kFirstValueRow]; };

  const KeyHeader header(image);
  const std::uint32_t installed = header.InstallationDate();
  // Year and month share one number: 2403 splits into 24 and 3, which reads as March 2024.
  row(3) = "20" + PadNumber(installed / 100, 2) + "-" + PadNumber(installed % 100, 2);
  const auto read = header.ReadingDate();
  row(4) = PadNumber(read[0], 2) + "-" + PadNumber(read[1], 2) + " " + PadNumber(read[2], 2) + ":" +
           PadNumber(read[3], 2);
  row(5) = PadNumber(header.Version(), 3);
  row(6) = PadNumber(header.IdentificationNumber(), 5);
  // The stored count, also when it exceeds the 5030 blocks that fit.
  row(7) = PadNumber(header.BlockCount(), 4);
  for (unsigned q = 1; q <= key_layout::kLoadClassCount; ++q) {
    // Classes 1 to 5 fill rows 8 to 12; a sixth would land on row 13, which is overwritten below.
    row(7 + q) = PadNumber(header.CycleCounter(q), 5);
  }
  row(13) = PadNumber(c.total_cycles, 5);
  row(14) = ShortDecimalText(c.cycle_sum, separator);
  row(15) = ShortDecimalText(c.kp, separator);
  row(16) = c.crane_usage_class;
  row(17) = c.crane_load_regime;
  row(18) = c.crane_group_k + "(" + c.crane_group_a + ")";

  // Row 24 sums the counters and carries whole hours out of the minutes.
  std::uint32_t total_hours = 0;
  std::uint32_t total_minutes = 0;
  for (unsigned q = 1; q <= key_layout::kLoadClassCount; ++q) {
    const LoadTime time = header.LoadTimeCounter(q);
    row(18 + q) = HoursMinutes(time.hours, time.minutes);
    total_hours += time.hours;
    total_minutes += time.minutes;
  }
  // The whole hours must be taken before the remainder replaces the minutes: 250 minutes add 4
  // hours and leave 10.
  total_hours += total_minutes / 60;
  total_minutes %= 60;
  row(24) = HoursMinutes(total_hours, total_minutes);
  row(25) = ShortDecimalText(c.km, separator);
  row(26) = c.mechanism_usage_class;
  row(27) = c.mechanism_load_regime;
  row(28) = c.mechanism_group;

  // Records 1 to 3; record 4 appears in Report N2 only.
  auto coefficient = [&header](unsigned n) {
    return std::to_string(header.CapacityRecord(n).TransferCoefficient());
  };
  auto capacity = [&header](unsigned n) {
    const CapacityRecordView record = header.CapacityRecord(n);
    return FormatCapacityValue(record.RatedCapacity(), record.DecimalCode());
  };
  row(29) = coefficient(1) + " (Г1), " + coefficient(2) + " (Г2), " + coefficient(3) + " (Г3)";
  row(30) = capacity(1) + " (Г1), " + capacity(2) + " (Г2), " + capacity(3) + " (Г3)";
  const MotorTime motor = header.MotorHours();
  const MotorTime overload = header.LastOverload();
  row(31) = HoursMinutes(motor.hours, motor.minutes);
  row(32) = HoursMinutes(overload.hours, overload.minutes);
  return v;
}

}  // namespace tarnik
