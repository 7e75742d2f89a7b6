#include "decoder/classification.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "decoder/key_image.h"

namespace tarnik {
namespace {

struct Time {
  std::uint16_t hours;
  std::uint8_t minutes;
};

KeyImage Counters(const std::array<std::uint16_t, 5>& cycles, const std::array<Time, 5>& times) {
  KeyImageBuilder b;
  b.Valid();
  for (std::size_t k = 0; k < 5; ++k) {
    b.U16(110 + 2 * k, cycles[k]);
    b.U16(120 + 3 * k, times[k].hours);
    b.U8(122 + 3 * k, times[k].minutes);
  }
  return b.Build();
}

constexpr std::array<Time, 5> kNoTime = {};

struct Case {
  const char* name;
  std::array<std::uint16_t, 5> cycles;
  std::array<Time, 5> times;
  std::optional<std::uint32_t> n;
  std::optional<float> s;
  std::optional<float> kp;
  const char* regime;  // nullptr: not checked
  const char* usage;
  const char* group_k;
  const char* group_a;
  std::optional<std::uint32_t> t;
  std::optional<float> st;
  std::optional<float> km;
  const char* m_regime;
  const char* m_usage;
  const char* m_group;
};

void ExpectText(const char* expected, const std::string& actual, const char* what,
                const char* name) {
  if (expected != nullptr) {
    EXPECT_EQ(actual, expected) << what << " in " << name;
  }
}

TEST(Classify, WorkedExamples) {
  // clang-format off
  const Case cases[] = {
      {"all zero", {0, 0, 0, 0, 0}, kNoTime, 0U, 0.0F, 0.0F, "Q0", "C0", "--", "--",
       0U, 0.0F, 0.0F, "L1", "T0", "--"},
      {"only Q1", {7, 0, 0, 0, 0}, kNoTime, 7U, {}, 0.015625F, "Q0", "C0", "--", "--",
       {}, {}, {}, nullptr, nullptr, nullptr},
      {"Kp 0.125", {0, 9, 0, 0, 0}, kNoTime, {}, {}, 0.125F, "Q2", "C0", "1K", "--",
       {}, {}, {}, nullptr, nullptr, nullptr},
      {"Kp 0.25", {0, 6, 0, 1, 0}, kNoTime, {}, 1.75F, 0.25F, "Q3", "C0", "1K", "A1",
       {}, {}, {}, nullptr, nullptr, nullptr},
      {"only Q5", {0, 0, 0, 0, 4}, kNoTime, {}, {}, 1.953125F, "Q4", "C0", "2K", "A2",
       {}, {}, {}, nullptr, nullptr, nullptr},
      {"N 15999", {15999, 0, 0, 0, 0}, kNoTime, {}, {}, {}, nullptr, "C0", nullptr, nullptr,
       {}, {}, {}, nullptr, nullptr, nullptr},
      {"N 16000", {16000, 0, 0, 0, 0}, kNoTime, {}, {}, {}, nullptr, "C1", nullptr, nullptr,
       {}, {}, {}, nullptr, nullptr, nullptr},
      {"report example", {100, 50, 20, 5, 1}, {{{10, 5}, {5, 0}, {2, 30}, {0, 45}, {0, 10}}},
       176U, 23.203125F, 0.1318359375F, "Q2", "C0", "1K", "--",
       1110U, 174.765625F, 0.157446503639221F, "L2", "T0", "--"},
      {"busy crane", {20000, 15000, 10000, 5000, 500},
       {{{2000, 10}, {1500, 20}, {1200, 30}, {600, 40}, {80, 50}}},
       50500U, 12382.8125F, 0.245204210281372F, "Q2", "C2", "2K", "A2",
       322950U, {}, {}, "L3", "T5", "M6"},
      {"T 11999", {0, 0, 0, 0, 0}, {{{199, 59}, {}, {}, {}, {}}}, {}, {}, {}, nullptr, nullptr,
       nullptr, nullptr, 11999U, {}, {}, nullptr, "T0", nullptr},
      {"T 12000", {0, 0, 0, 0, 0}, {{{200, 0}, {}, {}, {}, {}}}, {}, {}, {}, nullptr, nullptr,
       nullptr, nullptr, 12000U, {}, {}, nullptr, "T1", nullptr},
      {"minutes byte 75", {0, 0, 0, 0, 0}, {{{0, 75}, {}, {}, {}, {}}}, {}, {}, {}, nullptr,
       nullptr, nullptr, nullptr, 75U, {}, {}, nullptr, nullptr, nullptr},
      {"only Q3 time", {0, 0, 0, 0, 0}, {{{}, {}, {1, 0}, {}, {}}}, {}, {}, {}, nullptr, nullptr,
       nullptr, nullptr, {}, {}, 0.421875F, "L3", "T0", "M1"},
      {"60 above T8 limit", {0, 0, 0, 0, 0}, {{{}, {}, {}, {50001, 0}, {}}}, {}, {}, {}, nullptr,
       nullptr, nullptr, nullptr, 3000060U, {}, 1.0F, "L4", "T9", "--"},
      {"all full", {65535, 65535, 65535, 65535, 65535},
       {{{65535, 255}, {65535, 255}, {65535, 255}, {65535, 255}, {65535, 255}}},
       327675U, 230396.484375F, 0.703125F, "Q4", "C5", "7K", "A7",
       5U * (60U * 65535U + 255U), {}, {}, "L4", "T9", "--"},
      // Limit values between the two highest classes belong to the higher one.
      {"Kp 0.5", {3, 0, 0, 0, 1}, kNoTime, 4U, 2.0F, 0.5F, "Q4", "C0", "2K", "A2",
       {}, {}, {}, nullptr, nullptr, nullptr},
      {"Km 0.5", {0, 0, 0, 0, 0}, {{{0, 3}, {}, {}, {}, {0, 1}}}, {}, {}, {}, nullptr, nullptr,
       nullptr, nullptr, 4U, 2.0F, 0.5F, "L4", "T0", "M2"},
      {"T 3000000", {0, 0, 0, 0, 0}, {{{}, {}, {}, {50000, 0}, {}}}, {}, {}, {}, nullptr,
       nullptr, nullptr, nullptr, 3000000U, {}, 1.0F, "L4", "T9", "--"},
      // T above 2^24: the quotient is St / T in double, rounded once.  Dividing
      // by float(T) would give 0.743938624858856.
      {"T above 2^24",
       {0, 0, 0, 0, 0},
       {{{55220, 98}, {54717, 137}, {53727, 54}, {52291, 84}, {64505, 86}}},
       {}, {}, {}, nullptr, nullptr, nullptr, nullptr,
       16828059U, 12519044.0F, 0.743938684463501F, "L4", "T9", "--"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const Classification r = Classify(Counters(c.cycles, c.times));
    if (c.n) {
      EXPECT_EQ(r.total_cycles, *c.n) << c.name;
    }
    if (c.s) {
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
  for (std::size_t offset = 110; offset <= 134; ++offset) b.U8(offset, 0);
  const Classification r = Classify(b.Build());
  EXPECT_EQ(r.total_cycles, 0U);
  EXPECT_EQ(r.total_minutes, 0U);
  EXPECT_EQ(r.crane_usage_class, "C0");
  EXPECT_EQ(r.mechanism_group, "--");
}

}  // namespace
}  // namespace tarnik
