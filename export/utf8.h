/*
 * UTF-8 helpers of the report writers: decoding a cell text into code points
 * (a malformed byte becomes U+FFFD, so a writer never emits broken text) and
 * encoding code points back.  Pure functions; no thread rules.
 */
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnik::export_detail {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code points of text; every malformed or truncated sequence, overlong
// form, surrogate or value above U+10FFFF gives one U+FFFD.
std::u32string DecodeUtf8(std::string_view text);

// Number of code points DecodeUtf8 would return.
std::size_t CodePointCount(std::string_view text);

void AppendUtf8(std::string& out, char32_t code_point);

// text with every malformed sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view text);

}  // namespace tarnik::export_detail
