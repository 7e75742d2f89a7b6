#include "decoder/value_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace tarnik {

std::string PadNumber(std::uint32_t value, unsigned width) {
  std::string text(std::max(width, 10U), '\0');
  text.resize(static_cast<std::size_t>(WritePaddedNumber(text.data(), value, width) - text.data()));
  return text;
}

std::string FormatCapacityValue(std::uint16_t v, std::uint8_t d) {
  const std::string s = PadNumber(v, 4);
  // Decimal-places codes 1..4 put a comma d places from the right and show
  // tonnes; 0 and 5..255 show the whole number in kilograms.  Capacities of
  // 10000 and more keep all five digits and split d places from the right too
  // (12345 with d = 1 gives "1234,5 т"): nothing of the stored value is lost.
  if (d == 0 || d > 4) return s + " кГ";
  const std::size_t split = s.size() - d;
  std::string text = s.substr(0, split);
  text += ',';
  text.append(s, split, std::string::npos);
  text += " т";
  return text;
}

std::string FormatCapacity(const KeyImage& image, std::size_t offset, unsigned index) {
  const std::uint16_t v = image.ReadU16le(offset);
  const std::uint8_t d = image.ReadU8(key_layout::DecimalCodeOffset(std::size_t{index} + 1));
  return FormatCapacityValue(v, d);
}

std::string DecimalText(float value, std::string_view separator) {
  const double wide = static_cast<double>(value);  // exact widening
  if (std::isnan(wide)) return "nan";
  if (std::isinf(wide)) return wide < 0 ? "-inf" : "inf";
  if (wide == 0.0) return "0";

  // 15 significant digits, correctly rounded, in scientific form: "d.dddddddddddddde±x".
  // std::to_chars does not depend on the C locale's decimal point.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, wide, std::chars_format::scientific, 14);
  const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));

  std::string text;
  std::size_t pos = 0;
  if (sci[pos] == '-') {
    text += '-';
    ++pos;
  }
  std::string digits;
  const std::size_t e_pos = sci.find('e');
  for (std::size_t k = pos; k < e_pos; ++k) {
    if (sci[k] != '.') digits += sci[k];
  }
  int exponent = 0;
  const char* exp_begin = sci.data() + e_pos + 1;
  if (*exp_begin == '+') ++exp_begin;
  std::from_chars(exp_begin, sci.data() + sci.size(), exponent);

  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string integer_part;
  std::string fraction;
  if (exponent >= 0) {
    const auto int_digits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_digits) {
      integer_part = digits + std::string(int_digits - digits.size(), '0');
    } else {
      integer_part = digits.substr(0, int_digits);
      fraction = digits.substr(int_digits);
    }
  } else {
    integer_part = "0";
    fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  text += integer_part;
  if (!fraction.empty()) {
    text += separator;
    text += fraction;
  }
  return text;
}

std::string CutToCharacters(std::string_view text, std::size_t n) {
  std::size_t characters = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto byte = static_cast<unsigned char>(text[k]);
    // A UTF-8 continuation byte (10xxxxxx) belongs to the character before it.
    if ((byte & 0xC0U) != 0x80U) {
      if (characters == n) return std::string(text.substr(0, k));
      ++characters;
    }
  }
  return std::string(text);
}

std::string ShortDecimalText(float value, std::string_view separator) {
  return CutToCharacters(DecimalText(value, separator), 6);
}

}  // namespace tarnik
