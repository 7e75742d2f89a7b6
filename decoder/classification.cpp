#include "decoder/classification.h"

#include <cstddef>

#include "decoder/key_header.h"

namespace tarnik {

namespace {

// Crane group by load regime Q0..Q4 (row) and usage class C0..C9 (column).
struct GroupPair {
  const char* k;
  const char* a;
};
// clang-format off
constexpr GroupPair kCraneGroups[5][10] = {
    {{"--", "--"}, {"--", "--"}, {"1K", "--"}, {"1K", "--"}, {"2K", "--"},
     {"3K", "--"}, {"4K", "--"}, {"5K", "--"}, {"6K", "--"}, {"7K", "--"}},
    {{"--", "--"}, {"1K", "--"}, {"1K", "A1"}, {"2K", "A2"}, {"3K", "A3"},
     {"4K", "A4"}, {"5K", "A5"}, {"6K", "A6"}, {"7K", "A7"}, {"8K", "A8"}},
    {{"1K", "--"}, {"1K", "A1"}, {"2K", "A2"}, {"3K", "A3"}, {"4K", "A4"},
     {"5K", "A5"}, {"6K", "A6"}, {"7K", "A7"}, {"8K", "A8"}, {"8K", "--"}},
    {{"1K", "A1"}, {"2K", "A2"}, {"3K", "A3"}, {"4K", "A4"}, {"5K", "A5"},
     {"6K", "A6"}, {"7K", "A7"}, {"8K", "A8"}, {"8K", "--"}, {"--", "--"}},
    {{"2K", "A2"}, {"3K", "A3"}, {"4K", "A4"}, {"5K", "A5"}, {"6K", "A6"},
     {"7K", "A7"}, {"8K", "A8"}, {"8K", "--"}, {"--", "--"}, {"--", "--"}},
};

// Mechanism group by load regime L1..L4 (row 0..3) and usage class T0..T9.
constexpr const char* kMechanismGroups[4][10] = {
    {"--", "--", "M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8"},
    {"--", "M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8", "--"},
    {"M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8", "--", "--"},
    {"M2", "M3", "M4", "M5", "M6", "M7", "M8", "--", "--", "--"},
};
// clang-format on

// The number a class or regime text carries in its second character.
std::size_t TextNumber(const std::string& text) {
  return static_cast<std::size_t>(text.at(1) - '0');
}

// Divides the single-precision sum by the exact integer count in double and
// rounds the quotient once to single precision.  Converting the count to float
// first would round counts above 2^24 (T can reach 19.7 million minutes).
float SpectrumFactor(float sum, std::uint32_t count) {
  if (count == 0) return 0.0F;
  return static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
}

}  // namespace

// Each later rule that holds replaces the text of an earlier one.  The value
// exactly at the top limit (0.5 here) would match no rule at all; like every
// other limit value it belongs to the higher class, so the first rule is >=.
std::string CraneLoadRegime(float kp) {
  const double v = static_cast<double>(kp);
  std::string text;
  if (v >= 0.5) text = "Q4";
  if (v < 0.5) text = "Q3";
  if (v < 0.25) text = "Q2";
  if (v < 0.125) text = "Q1";
  if (v < 0.063) text = "Q0";  // the double nearest 0.063, compared in double
  return text;
}

// The top limit (4000000) belongs to the higher class, as every other limit.
std::string CraneUsageClass(std::uint32_t n) {
  std::string text;
  if (n >= 4000000U) text = "C9";
  if (n < 4000000U) text = "C8";
  if (n < 2000000U) text = "C7";
  if (n < 1000000U) text = "C6";
  if (n < 500000U) text = "C5";
  if (n < 250000U) text = "C4";
  if (n < 125000U) text = "C3";
  if (n < 63000U) text = "C2";
  if (n < 32000U) text = "C1";
  if (n < 16000U) text = "C0";
  return text;
}

// Km = 0.5 belongs to the higher regime L4 (see CraneLoadRegime).
std::string MechanismLoadRegime(float km) {
  const double v = static_cast<double>(km);
  std::string text;
  if (v >= 0.5) text = "L4";
  if (v < 0.5) text = "L3";
  if (v < 0.25) text = "L2";
  if (v < 0.125) text = "L1";
  return text;
}

// T = 3000000 minutes belongs to the higher class T9.
std::string MechanismUsageClass(std::uint32_t t) {
  std::string text;
  if (t >= 3000000U) text = "T9";
  if (t < 3000000U) text = "T8";
  if (t < 1500000U) text = "T7";
  if (t < 750000U) text = "T6";
  if (t < 378000U) text = "T5";
  if (t < 192000U) text = "T4";
  if (t < 96000U) text = "T3";
  if (t < 48000U) text = "T2";
  if (t < 24000U) text = "T1";
  if (t < 12000U) text = "T0";
  return text;
}

WeightedSpectrum Spectrum(const std::array<std::uint32_t, key_layout::kLoadClassCount>& counts) {
  // The weights are multiples of 1/64 and the products stay far below 2^53, so
  // the double sum is exact; it is rounded once to single precision.
  WeightedSpectrum spectrum;
  double sum = 0.0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    spectrum.total += counts[k];
    sum += kClassWeights[k] * static_cast<double>(counts[k]);
  }
  spectrum.sum = static_cast<float>(sum);
  spectrum.factor = SpectrumFactor(spectrum.sum, spectrum.total);
  return spectrum;
}

Classification Classify(const KeyImage& image) {
  Classification c;
  std::array<std::uint32_t, key_layout::kLoadClassCount> cycles{};
  std::array<std::uint32_t, key_layout::kLoadClassCount> minutes{};
  const KeyHeader header(image);
  for (unsigned q = 1; q <= key_layout::kLoadClassCount; ++q) {
    cycles[q - 1] = header.CycleCounter(q);
    const LoadTime time = header.LoadTimeCounter(q);
    minutes[q - 1] = 60U * time.hours + time.minutes;  // minutes may exceed 59
  }
  const WeightedSpectrum cycle_spectrum = Spectrum(cycles);
  const WeightedSpectrum time_spectrum = Spectrum(minutes);
  c.total_cycles = cycle_spectrum.total;
  c.cycle_sum = cycle_spectrum.sum;
  c.kp = cycle_spectrum.factor;
  c.total_minutes = time_spectrum.total;
  c.time_sum = time_spectrum.sum;
  c.km = time_spectrum.factor;

  c.crane_load_regime = CraneLoadRegime(c.kp);
  c.crane_usage_class = CraneUsageClass(c.total_cycles);
  const GroupPair& crane =
      kCraneGroups[TextNumber(c.crane_load_regime)][TextNumber(c.crane_usage_class)];
  c.crane_group_k = crane.k;
  c.crane_group_a = crane.a;

  c.mechanism_load_regime = MechanismLoadRegime(c.km);
  c.mechanism_usage_class = MechanismUsageClass(c.total_minutes);
  c.mechanism_group = kMechanismGroups[TextNumber(c.mechanism_load_regime) - 1]
                                      [TextNumber(c.mechanism_usage_class)];
  return c;
}

}  // namespace tarnik
