/*
 * Key images made from a list of load percentages, for the tests of what the
 * summary shows (its page, its window, its printout): capacity record 1 holds
 * kPercentCapacity and event block i carries percents[i] per cent of it, or
 * no load data where the percentage is negative.  Fields are written through
 * their names in decoder/key_layout.h.  Header-only; no state.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "decoder/key_image.h"
#include "decoder/key_layout.h"

namespace tarnik::test_support {

using BlockBytes = std::array<std::uint8_t, key_layout::kBlockSize>;

// The rated capacity of record 1: one per cent of it is 10 units of load.
inline constexpr std::uint16_t kPercentCapacity = 1000;

// One event block on capacity record 1 (selector 0), dated 1.2 at 3:04:05:
// with load data and a load of `percent` per cent of kPercentCapacity, or,
// for a negative percent, without load data and with a load of 0.
inline BlockBytes PercentBlock(int percent) {
  namespace kl = key_layout;
  BlockBytes block{};
  block[kl::kBlockDate] = 1;
  block[kl::kBlockDate + 1] = 2;
  block[kl::kBlockTime] = 3;
  block[kl::kBlockTime + 1] = 4;
  block[kl::kBlockTime + 2] = 5;
  const unsigned load = percent < 0 ? 0U : static_cast<unsigned>(percent) * kPercentCapacity / 100U;
  block[kl::kBlockLoad] = static_cast<std::uint8_t>(load & 0xFFU);
  block[kl::kBlockLoad + 1] = static_cast<std::uint8_t>(load >> 8);
  block[kl::kBlockFlags] = percent < 0 ? std::uint8_t{0} : kl::kFlagLoadData;
  return block;
}

// A valid image with capacity record 1 at kPercentCapacity, a block count of
// percents.size(), and block i as PercentBlock(percents[i]) makes it, changed
// by `adjust` (given i and the block) where a test needs more in it.  The
// builder is returned so that the caller may set header fields before Build().
inline KeyImageBuilder BlocksWithPercentages(
    const std::vector<int>& percents,
    const std::function<void(std::size_t, BlockBytes&)>& adjust = nullptr) {
  KeyImageBuilder builder;
  builder.Valid()
      .RatedCapacity(1, kPercentCapacity)
      .BlockCount(static_cast<std::uint16_t>(percents.size()));
  for (std::size_t i = 0; i < percents.size(); ++i) {
    BlockBytes block = PercentBlock(percents[i]);
    if (adjust) adjust(i, block);
    builder.Block(i, block);
  }
  return builder;
}

}  // namespace tarnik::test_support
