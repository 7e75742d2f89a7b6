/*
 * Number-to-text helpers of both reports: PadNumber (zero-padded decimals),
 * FormatCapacity (a rated capacity with its decimal comma and unit), and the
 * decimal text of a single-precision value with a chosen decimal separator.
 *
 * Pure functions; no state, no thread rules.  Texts are UTF-8.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "decoder/key_image.h"

namespace tarnik {

// The decimal digits of value, left-padded with "0" to at least width digits
// (width 0 counts as 1).  Never cuts: 12345 with width 4 gives "12345".
std::string PadNumber(std::uint32_t value, unsigned width);

// The text of PadNumber written at out, which has room for the larger of
// width and 10 characters; returns the end of what it wrote.  For callers
// that fill a buffer of their own instead of making a string per number;
// inline, as a full Report N2 writes ten numbers a row.
inline char* WritePaddedNumber(char* out, std::uint32_t value, unsigned width) {
  // Most numbers of the reports are a byte shown in two digits.
  if (value < 100 && width == 2) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
  }
  // Otherwise the digits are made from the right first: their count says how
  // many zeros go in front.
  char digits[10];
  char* first = digits + sizeof digits;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const auto length = static_cast<unsigned>(digits + sizeof digits - first);
  for (; width > length; --width) *out++ = '0';
  for (; first != digits + sizeof digits; ++first) *out++ = *first;
  return out;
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
