// Key images shared by the decoder tests, built in a few lines each.
#pragma once

#include <array>
#include <cstdint>

#include "decoder/key_image.h"

namespace tarnik::test {

// The header of the worked Report N1 example: installed 2023-07, read 15-03
// 09:05, identification 1234, 37 blocks, cycles 100/50/20/5/1, load times
// 10:05 5:00 2:30 0:45 0:10, coefficients 2/4/6, capacities 1250 (code 2),
// 500 (code 1), 3200 (code 0), motor hours 200:30, last overload 150:05.
inline KeyImageBuilder ExampleHeader() {
  KeyImageBuilder b;
  b.Valid()
      .U16(10, 2307)
      .U8(4, 15)
      .U8(5, 3)
      .U8(6, 9)
      .U8(7, 5)
      .U16(8, 1234)
      .U16(102, 37)
      .U16(110, 100)
      .U16(112, 50)
      .U16(114, 20)
      .U16(116, 5)
      .U16(118, 1)
      .U16(120, 10)
      .U8(122, 5)
      .U16(123, 5)
      .U8(125, 0)
      .U16(126, 2)
      .U8(128, 30)
      .U16(129, 0)
      .U8(131, 45)
      .U16(132, 0)
      .U8(134, 10)
      .U8(26, 2)
      .U8(48, 4)
      .U8(70, 6)
      .U16(22, 1250)
      .U8(28, 2)
      .U16(44, 500)
      .U8(50, 1)
      .U16(66, 3200)
      .U8(72, 0)
      .U8(104, 200)
      .U8(106, 30)
      .U8(107, 150)
      .U8(109, 5);
  return b;
}

// A valid image with `count` blocks, each with load data on record 1 and its
// index in the date bytes, so rows can be told apart.
inline KeyImage ImageWithBlocks(std::uint16_t count) {
  KeyImageBuilder b = ExampleHeader();
  b.U16(102, count);
  const std::size_t fit = count < KeyImage::kMaxBlocks ? count : KeyImage::kMaxBlocks;
  for (std::size_t i = 0; i < fit; ++i) {
    b.Block(i, {static_cast<std::uint8_t>(i % 31 + 1), static_cast<std::uint8_t>(i / 31 % 12 + 1),
                8, 30, 15, 0, 2, 10, 0xE2, 0x04, 0x0F, 0x10, 0x40});
  }
  return b.Build();
}

}  // namespace tarnik::test
