/*
 * The crane classification: work cycle and load time statistics from the key
 * header's counters, and the usage classes, load regimes and groups of the
 * crane and of its mechanism.
 *
 * Classify is a pure function of the header's cycle and load time counters
 * (offsets 110..134); it never fails.
 * S, Kp, St and Km are single-precision values because the report shows their
 * single-precision decimal expansions.  No thread rules.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "decoder/key_image.h"

namespace tarnik {

// Weights of the load classes Q1..Q5: the cubes of 0.25, 0.5, 0.75, 1, 1.25.
inline constexpr std::array<double, key_layout::kLoadClassCount> kClassWeights = {
    0.015625, 0.125, 0.421875, 1.0, 1.953125};

struct Classification {
  std::uint32_t total_cycles = 0;  // N
  float cycle_sum = 0.0F;          // S, the characteristic number
  float kp = 0.0F;                 // Kp = S / N, 0 when N = 0
  std::string crane_usage_class;   // "C0".."C9"
  std::string crane_load_regime;   // "Q0".."Q4"
  std::string crane_group_k;       // "1K".."8K" or "--"
  std::string crane_group_a;       // "A1".."A8" or "--"

  std::uint32_t total_minutes = 0;    // T
  float time_sum = 0.0F;              // St
  float km = 0.0F;                    // Km = St / T, 0 when T = 0
  std::string mechanism_usage_class;  // "T0".."T9"
  std::string mechanism_load_regime;  // "L1".."L4"
  std::string mechanism_group;        // "M1".."M8" or "--"
};

Classification Classify(const KeyImage& image);

// The weighted sum and the load spectrum factor of counts per load class Q1..Q5
// (cycles, or minutes of load time), by the rules Classify applies to the
// header's counters: the weighted sum exact and rounded once to single
// precision, the factor that sum divided by the exact total, 0 when the total
// is 0.  The comparison of two readings uses it on the counters' changes.
struct WeightedSpectrum {
  std::uint32_t total = 0;  // N or T
  float sum = 0.0F;         // S or St
  float factor = 0.0F;      // Kp or Km
};
WeightedSpectrum Spectrum(const std::array<std::uint32_t, key_layout::kLoadClassCount>& counts);

// The single rules, for tests and reuse.
std::string CraneLoadRegime(float kp);
std::string CraneUsageClass(std::uint32_t n);
std::string MechanismLoadRegime(float km);
std::string MechanismUsageClass(std::uint32_t t);

}  // namespace tarnik
