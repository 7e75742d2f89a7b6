#include "decoder/report_one.h"

#include <cstdint>

#include "decoder/value_format.h"

namespace tarnik {

namespace {

std::string HoursMinutes(std::uint32_t hours, std::uint32_t minutes) {
  return PadNumber(hours, 5) + ":" + PadNumber(minutes, 2);
}

}  // namespace

std::array<std::string, kValueRowCount> ReportOneValues(const KeyImage& image,
                                                        const Classification& c,
                                                        std::string_view separator) {
  std::array<std::string, kValueRowCount> v;
  auto row = [&v](std::size_t r) -> std::string& { return v[r - kFirstValueRow]; };

  const std::uint32_t installed = image.ReadU16le(10);
  row(3) = "20" + PadNumber(installed / 100, 2) + "-" + PadNumber(installed % 100, 2);
  row(4) = PadNumber(image.ReadU8(4), 2) + "-" + PadNumber(image.ReadU8(5), 2) + " " +
           PadNumber(image.ReadU8(6), 2) + ":" + PadNumber(image.ReadU8(7), 2);
  row(5) = PadNumber(image.ReadU8(3), 3);
  row(6) = PadNumber(image.ReadU16le(8), 5);
  // The stored count, also when it exceeds the 5030 blocks that fit.
  row(7) = PadNumber(image.BlockCount(), 4);
  for (std::size_t k = 0; k < 5; ++k) {
    row(8 + k) = PadNumber(image.ReadU16le(kCycleCounterOffset + 2 * k), 5);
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
  for (std::size_t k = 0; k < 5; ++k) {
    const std::uint32_t hours = image.ReadU16le(kLoadTimeOffset + 3 * k);
    const std::uint32_t minutes = image.ReadU8(kLoadTimeOffset + 3 * k + 2);
    row(19 + k) = HoursMinutes(hours, minutes);
    total_hours += hours;
    total_minutes += minutes;
  }
  total_hours += total_minutes / 60;
  total_minutes %= 60;
  row(24) = HoursMinutes(total_hours, total_minutes);
  row(25) = ShortDecimalText(c.km, separator);
  row(26) = c.mechanism_usage_class;
  row(27) = c.mechanism_load_regime;
  row(28) = c.mechanism_group;

  row(29) = std::to_string(image.ReadU8(26)) + " (Г1), " + std::to_string(image.ReadU8(48)) +
            " (Г2), " + std::to_string(image.ReadU8(70)) + " (Г3)";
  row(30) = FormatCapacity(image, 22, 0) + " (Г1), " + FormatCapacity(image, 44, 1) + " (Г2), " +
            FormatCapacity(image, 66, 2) + " (Г3)";
  row(31) = HoursMinutes(image.ReadU8(104), image.ReadU8(106));
  row(32) = HoursMinutes(image.ReadU8(107), image.ReadU8(109));
  return v;
}

}  // namespace tarnik
