/*
 * The decoded values of Report N1: column 2 of rows 3 to 32, made from the key
 * header and a finished classification.
 *
 * Pure functions of their arguments; no thread rules.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "decoder/classification.h"
#include "decoder/key_image.h"

namespace tarnik {

inline constexpr std::size_t kFirstValueRow = 3;
inline constexpr std::size_t kLastValueRow = 32;
inline constexpr std::size_t kValueRowCount = kLastValueRow - kFirstValueRow + 1;

// Element k is the text of row kFirstValueRow + k.  separator is the decimal
// separator of rows 14, 15 and 25 (capacities always use a comma).
std::array<std::string, kValueRowCount> ReportOneValues(const KeyImage& image,
                                                        const Classification& classification,
                                                        std::string_view separator);

}  // namespace tarnik
