/*
 * Number-to-text helpers of both reports: PadNumber (zero-padded decimals),
 * FormatCapacity (a rated capacity with its decimal comma and unit), and the
 * decimal text of a single-precision value with a chosen decimal separator.
 *
 * Pure functions; no state, no thread rules.  Texts are UTF-8.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "decoder/key_image.h"

namespace tarnik {

// The decimal digits of value, left-padded with "0" to at least width digits
// (width 0 counts as 1).  Never cuts: 12345 with width 4 gives "12345".
std::string PadNumber(std::uint32_t value, unsigned width);

namespace value_format_detail {

// "00", "01" ... "99" end to end: the digits of a number two at a time.
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t k = 0; k < 100; ++k) {
    pairs[2 * k] = static_cast<char>('0' + k / 10);
    pairs[2 * k + 1] = static_cast<char>('0' + k % 10);
  }
  return pairs;
}();

inline void WriteDigitPair(char* out, std::uint32_t value) {  // value < 100
  std::memcpy(out, &kDigitPairs[2 * value], 2);
}

}  // namespace value_format_detail

// The text of PadNumber written at out, which has room for the larger of
// width and 10 characters; returns the end of what it wrote.  For callers
// that fill a buffer of their own instead of making a string per number;
// inline, as a full Report N2 writes ten numbers a row.
inline char* WritePaddedNumber(char* out, std::uint32_t value, unsigned width) {
  using value_format_detail::WriteDigitPair;
  // Most numbers of the reports are a byte shown in two digits.
  if (value < 100 && width == 2) {
    WriteDigitPair(out, value);
    return out + 2;
  }
  // Otherwise the digit count says how many zeros go in front, and the
  // digits are written from the right, two at a time.
  unsigned length = 1;
  for (std::uint32_t rest = value; rest >= 10; rest /= 10) ++length;
  for (; width > length; --width) *out++ = '0';
  char* const end = out + length;
  char* p = end;
  for (; value >= 100; value /= 100) {
    p -= 2;
    WriteDigitPair(p, value % 100);
  }
  if (value >= 10) {
    WriteDigitPair(p - 2, value);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return end;
}

// The rated capacity at image offset `offset` (16-bit) with the decimal-places
// code of capacity record index + 1 (key_layout::DecimalCodeOffset), e.g. "12,50 т"
// or "3200 кГ".  index is 0, 1 or 2 in Report N1; any index whose code byte
// lies inside the image is accepted (std::out_of_range otherwise).
std::string FormatCapacity(const KeyImage& image, std::size_t offset, unsigned index);

// The same from the raw fields: capacity v and decimal-places code d.
std::string FormatCapacityValue(std::uint16_t v, std::uint8_t d);

// The value widened exactly to double, written with at most 15 significant
// digits rounded to nearest, positional (never an exponent), trailing zeros of
// the fraction removed and no separator when no digit follows it.  0 gives "0".
std::string DecimalText(float value, std::string_view separator);

// The first n characters (UTF-8 code points, not bytes) of text.
std::string CutToCharacters(std::string_view text, std::size_t n);

// Report N1's form of a fractional value: DecimalText cut to 6 characters.
std::string ShortDecimalText(float value, std::string_view separator);

}  // namespace tarnik
