/*
 * Moves text between UTF-8 and code points, putting U+FFFD in place of malformed input instead of
 * failing. One decoder advances a position through the text, and decoding, counting and sanitizing
 * each loop over it to the end, so the three agree on where a sequence stops.
 */
#include "export/utf8.h"

#include <cstdint>

namespace tarnik::export_detail {

namespace {

// Decodes one code point at text[pos]; advances pos past it (at least one byte).
char32_t DecodeOne(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<std::uint8_t>(text[pos]);
  ++pos;
  if (lead < 0x80) return lead;
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // C0 and C1 could only start overlong forms, F5 and above only values past U+10FFFF; like stray
  // continuation bytes they reach the last branch and use up one byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 1;
    value = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 2;
    value = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 3;
    value = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return kReplacementCharacter;
  }
  for (std::size_t k = 0; k < length; ++k) {
    if (pos >= text.size()) return kReplacementCharacter;
    const auto next = static_cast<std::uint8_t>(text[pos]);
    // Left for the next call, which reads it as a lead: E2 41 gives U+FFFD, then 'A'.
    if ((next & 0xC0u) != 0x80u) return kReplacementCharacter;  // not consumed
    value = (value << 6) | (next & 0x3Fu);
    ++pos;
  }
  // E0 80 80 decodes to 0, below its minimum of 0x800, so its three bytes give one U+FFFD.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return kReplacementCharacter;
  }
  return value;
}

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out += DecodeOne(text, pos);
  return out;
}

std::size_t CodePointCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) DecodeOne(text, pos);
  return count;
}

// Expects a valid code point, such as DecodeOne returns; U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string SanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t cp = DecodeOne(text, pos);
    // A U+FFFD already present in the text is copied as it is. Length alone cannot tell it from a
    // malformed sequence, since E0 80 80 also takes three bytes.
    if (cp == kReplacementCharacter &&
        !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
      AppendUtf8(out, cp);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace tarnik::export_detail
