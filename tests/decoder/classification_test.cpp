/*
 * Checks Classify and the lookup functions for regimes and usage classes against figures worked
 * out by hand. Counters turns five cycle counts and five load times into a key image, Classify
 * turns the image into totals, weighted sums, quotients and class names, and a loop compares the
 * results that a case has filled in. The limit tests call the lookups directly, so a wrong
 * threshold shows up apart from wrong arithmetic. The last test surrounds zeroed counters with
 * other bytes, so a read outside them would disturb the expected zeros.
 */
#include "decoder/classification.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "decoder/key_image.h"

namespace tarnik {
namespace {

// Minutes fill a whole byte and may exceed 59: 0 hours and 75 minutes must total 75, with no cap.
struct Time {
  std::uint16_t hours;
  std::uint8_t minutes;
};

KeyImage Counters(const std::array<std::uint16_t, 5>& cycles, const std::array<Time, 5>& times) {
  KeyImageBuilder b;
  b.Valid();
  // Counters are numbered 1 to 5 in the builder but 0 to 4 in the arrays, hence q - 1.
  for (unsigned q = 1; q <= 5; ++q) {
    b.CycleCounter(q, cycles[q - 1]);
    b.LoadTimeCounter(q, times[q - 1].hours, times[q - 1].minutes);
  }
  return b.Build();
}

// A field left out of a case is not checked (an empty optional, a null text);
// counters left out are zero.
struct Case {
  const char* name = nullptr;
  std::array<std::uint16_t, 5> cycles{};
  std::array<Time, 5> times{};
  // Expected total_cycles, the plain sum of the five counters: 100 + 50 + 20 + 5 + 1 = 176 in the
  // report example.
  std::optional<std::uint32_t> n{};
  std::optional<float> s{};
  std::optional<float> kp{};
  const char* regime = nullptr;
  const char* usage = nullptr;
  const char* group_k = nullptr;
  const char* group_a = nullptr;
  std::optional<std::uint32_t> t{};
  std::optional<float> st{};
  std::optional<float> km{};
  const char* m_regime = nullptr;
  const char* m_usage = nullptr;
  const char* m_group = nullptr;
};

void ExpectText(const char* expected, const std::string& actual, const char* what,
                const char* name) {
  // A null text skips the check. Otherwise the comparison is by content, since actual is a
  // std::string.
  if (expected != nullptr) {
    EXPECT_EQ(actual, expected) << what << " in " << name;
  }
}

// The counters weigh 0.25, 0.5, 0.75, 1 and 1.25 cubed, that is 0.015625, 0.125, 0.421875, 1 and
// 1.953125. In the report example the cycles give 1.5625 + 6.25 + 8.4375 + 5 + 1.953125 =
// 23.203125, and dividing by 176 gives 0.1318359375, regime Q2. Load times are weighted alike, in
// minutes: 605, 300, 150, 45 and 10 total 1110 and weigh 174.765625. With all counters zero both
// quotients must be 0, not the NaN of 0 / 0.
TEST(Classify, WorkedExamples) {
  // clang-format off
  const Case cases[] = {
      {.name = "all zero", .cycles = {0, 0, 0, 0, 0}, .n = 0U, .s = 0.0F, .kp = 0.0F,
       .regime = "Q0", .usage = "C0", .group_k = "--", .group_a = "--",
       .t = 0U, .st = 0.0F, .km = 0.0F, .m_regime = "L1", .m_usage = "T0", .m_group = "--"},
      {.name = "only Q1", .cycles = {7, 0, 0, 0, 0}, .n = 7U, .kp = 0.015625F,
       .regime = "Q0", .usage = "C0", .group_k = "--", .group_a = "--"},
      {.name = "Kp 0.125", .cycles = {0, 9, 0, 0, 0}, .kp = 0.125F,
       .regime = "Q2", .usage = "C0", .group_k = "1K", .group_a = "--"},
      {.name = "Kp 0.25", .cycles = {0, 6, 0, 1, 0}, .s = 1.75F, .kp = 0.25F,
       .regime = "Q3", .usage = "C0", .group_k = "1K", .group_a = "A1"},
      {.name = "only Q5", .cycles = {0, 0, 0, 0, 4}, .kp = 1.953125F,
       .regime = "Q4", .usage = "C0", .group_k = "2K", .group_a = "A2"},
      {.name = "N 15999", .cycles = {15999, 0, 0, 0, 0},
       .usage = "C0"},
      {.name = "N 16000", .cycles = {16000, 0, 0, 0, 0},
       .usage = "C1"},
      {.name = "report example", .cycles = {100, 50, 20, 5, 1},
       .times = {{{10, 5}, {5, 0}, {2, 30}, {0, 45}, {0, 10}}},
       .n = 176U, .s = 23.203125F, .kp = 0.1318359375F,
       .regime = "Q2", .usage = "C0", .group_k = "1K", .group_a = "--",
       .t = 1110U, .st = 174.765625F, .km = 0.157446503639221F,
       .m_regime = "L2", .m_usage = "T0", .m_group = "--"},
      {.name = "busy crane", .cycles = {20000, 15000, 10000, 5000, 500},
       .times = {{{2000, 10}, {1500, 20}, {1200, 30}, {600, 40}, {80, 50}}},
       .n = 50500U, .s = 12382.8125F, .kp = 0.245204210281372F,
       .regime = "Q2", .usage = "C2", .group_k = "2K", .group_a = "A2",
       .t = 322950U, .m_regime = "L3", .m_usage = "T5", .m_group = "M6"},
      {.name = "T 11999", .cycles = {0, 0, 0, 0, 0}, .times = {{{199, 59}, {}, {}, {}, {}}},
       .t = 11999U, .m_usage = "T0"},
      {.name = "T 12000", .cycles = {0, 0, 0, 0, 0}, .times = {{{200, 0}, {}, {}, {}, {}}},
       .t = 12000U, .m_usage = "T1"},
      {.name = "minutes byte 75", .cycles = {0, 0, 0, 0, 0}, .times = {{{0, 75}, {}, {}, {}, {}}},
       .t = 75U},
      {.name = "only Q3 time", .cycles = {0, 0, 0, 0, 0}, .times = {{{}, {}, {1, 0}, {}, {}}},
       .km = 0.421875F, .m_regime = "L3", .m_usage = "T0", .m_group = "M1"},
      {.name = "60 above T8 limit", .cycles = {0, 0, 0, 0, 0},
       .times = {{{}, {}, {}, {50001, 0}, {}}},
       .t = 3000060U, .km = 1.0F, .m_regime = "L4", .m_usage = "T9", .m_group = "--"},
      {.name = "all full", .cycles = {65535, 65535, 65535, 65535, 65535},
       .times = {{{65535, 255}, {65535, 255}, {65535, 255}, {65535, 255}, {65535, 255}}},
       .n = 327675U, .s = 230396.484375F, .kp = 0.703125F,
       .regime = "Q4", .usage = "C5", .group_k = "7K", .group_a = "A7",
       .t = 5U * (60U * 65535U + 255U), .m_regime = "L4", .m_usage = "T9", .m_group = "--"},
      // Limit values between the two highest classes belong to the higher one.
      {.name = "Kp 0.5", .cycles = {3, 0, 0, 0, 1}, .n = 4U, .s = 2.0F, .kp = 0.5F,
       .regime = "Q4", .usage = "C0", .group_k = "2K", .group_a = "A2"},
      {.name = "Km 0.5", .cycles = {0, 0, 0, 0, 0}, .times = {{{0, 3}, {}, {}, {}, {0, 1}}},
       .t = 4U, .st = 2.0F, .km = 0.5F, .m_regime = "L4", .m_usage = "T0", .m_group = "M2"},
      {.name = "T 3000000", .cycles = {0, 0, 0, 0, 0}, .times = {{{}, {}, {}, {50000, 0}, {}}},
       .t = 3000000U, .km = 1.0F, .m_regime = "L4", .m_usage = "T9", .m_group = "--"},
      // T above 2^24: the quotient is St / T in double, rounded once.  Dividing
      // by float(T) would give 0.743938624858856.
      {.name = "T above 2^24", .cycles = {0, 0, 0, 0, 0},
       .times = {{{55220, 98}, {54717, 137}, {53727, 54}, {52291, 84}, {64505, 86}}},
       .t = 16828059U, .st = 12519044.0F, .km = 0.743938684463501F,
       .m_regime = "L4", .m_usage = "T9", .m_group = "--"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const Classification r = Classify(Counters(c.cycles, c.times));
    // This asks whether a value is present, not whether it is nonzero, so an expected 0 is checked
    // too.
    if (c.n) {
      EXPECT_EQ(r.total_cycles, *c.n) << c.name;
    }
    if (c.s) {
      // Floats are compared exactly, without a tolerance. The weights are whole multiples of 1/64,
      // so the sum in the report example has no rounding error.
      EXPECT_EQ(r.cycle_sum, *c.s) << c.name;
    }
    if (c.kp) {
      EXPECT_EQ(r.kp, *c.kp) << c.name;
    }
    ExpectText(c.regime, r.crane_load_regime, "crane regime", c.name);
    ExpectText(c.usage, r.crane_usage_class, "crane class", c.name);
    ExpectText(c.group_k, r.crane_group_k, "group K", c.name);
    ExpectText(c.group_a, r.crane_group_a, "group A", c.name);
    if (c.t) {
      // Hours count as 60 minutes each: 199 h 59 min is 11999, still T0, and 200 h is 12000, the
      // start of T1.
      EXPECT_EQ(r.total_minutes, *c.t) << c.name;
    }
    if (c.st) {
      EXPECT_EQ(r.time_sum, *c.st) << c.name;
    }
    if (c.km) {
      EXPECT_EQ(r.km, *c.km) << c.name;
    }
    ExpectText(c.m_regime, r.mechanism_load_regime, "mechanism regime", c.name);
    ExpectText(c.m_usage, r.mechanism_usage_class, "mechanism class", c.name);
    ExpectText(c.m_group, r.mechanism_group, "mechanism group", c.name);
  }
}

// A limit belongs to the class above it: 0.1249 is Q1 while 0.125 is already Q2.
TEST(Classify, CraneLoadRegimeLimits) {
  const struct {
    float kp;
    const char* text;
  } cases[] = {
      {0.0F, "Q0"},    {0.0625F, "Q0"}, {0.063F, "Q1"},  // 0.063f lies just above 0.063
      {0.1249F, "Q1"}, {0.125F, "Q2"},  {0.2499F, "Q2"}, {0.25F, "Q3"},
      {0.4999F, "Q3"}, {0.5F, "Q4"},    {0.5001F, "Q4"}, {1.953125F, "Q4"},
  };
  for (const auto& c : cases) EXPECT_EQ(CraneLoadRegime(c.kp), c.text) << c.kp;
  // The largest float below the double 0.063 is still Q0.
  EXPECT_EQ(CraneLoadRegime(0.06299999F), "Q0");
}

// This scale has no step at 0.063: 0.1249 is still L1, where the crane scale has left Q0 for Q1.
// The limits 0.125 and 0.5 start a new class on both scales.
TEST(Classify, MechanismLoadRegimeLimits) {
  const struct {
    float km;
    const char* text;
  } cases[] = {
      {0.0F, "L1"},    {0.1249F, "L1"}, {0.125F, "L2"}, {0.25F, "L3"},
      {0.4999F, "L3"}, {0.5F, "L4"},    {1.0F, "L4"},
  };
  for (const auto& c : cases) EXPECT_EQ(MechanismLoadRegime(c.km), c.text) << c.km;
}

// Each value goes through both scales, as a number of cycles for the crane and of minutes for the
// mechanism. The limits cannot be computed by doubling: C2 starts at 32000, but C3 at 63000, not
// 64000.
TEST(Classify, UsageClassLimits) {
  const struct {
    std::uint32_t value;
    const char* crane;
    const char* mechanism;
  } cases[] = {
      {0, "C0", "T0"},       {11999, "C0", "T0"},   {12000, "C0", "T1"},   {15999, "C0", "T1"},
      {16000, "C1", "T1"},   {23999, "C1", "T1"},   {24000, "C1", "T2"},   {31999, "C1", "T2"},
      {32000, "C2", "T2"},   {47999, "C2", "T2"},   {48000, "C2", "T3"},   {62999, "C2", "T3"},
      {63000, "C3", "T3"},   {96000, "C3", "T4"},   {124999, "C3", "T4"},  {125000, "C4", "T4"},
      {192000, "C4", "T5"},  {250000, "C5", "T5"},  {378000, "C5", "T6"},  {500000, "C6", "T6"},
      {750000, "C6", "T7"},  {1000000, "C7", "T7"}, {1500000, "C7", "T8"}, {2000000, "C8", "T8"},
      {2999999, "C8", "T8"}, {3000000, "C8", "T9"}, {3999999, "C8", "T9"}, {4000000, "C9", "T9"},
      {4000001, "C9", "T9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CraneUsageClass(c.value), c.crane) << c.value;
    EXPECT_EQ(MechanismUsageClass(c.value), c.mechanism) << c.value;
  }
}

// Only offsets 110..134 matter: everything else in the header may hold anything.
TEST(Classify, ReadsOnlyTheCounters) {
  KeyImageBuilder b;
  b.Fill(0xEE);
  // Fill must come first, or it would overwrite these zeros. The 25 bytes are five 2-byte cycle
  // counters and five 3-byte load times.
  for (std::size_t offset = 110; offset <= 134; ++offset) b.U8(offset, 0);
  const Classification r = Classify(b.Build());
  EXPECT_EQ(r.total_cycles, 0U);
  EXPECT_EQ(r.total_minutes, 0U);
  EXPECT_EQ(r.crane_usage_class, "C0");
  EXPECT_EQ(r.mechanism_group, "--");
}

}  // namespace
}  // namespace tarnik
