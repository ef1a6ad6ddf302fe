// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace compute {

// The field adjustments of the grouping commands "5 Ziffern gruppieren" and "3 Ziffern gruppieren".
// They come in two calls because the window must show the new digits per line before the places
// are adjusted: when that second step fails, the digits per line field has already changed and
// the places field has not.

// The digits per line field's text moved to the nearest multiple of groupSize, as decimal text.
// Throws ConversionError when the text is no integer.
std::string perLineForGroup(std::string_view perLineText, std::int32_t groupSize);

// The places field's text moved to the nearest multiple of the digits per line, as decimal text.
// Both texts are parsed here, the digits per line first, so new digits per line outside the 32-bit
// range (a multiple of 3 rounded away from -2147483648) fail with ConversionError. Digits per line
// of 0 throw FloatError, as the division by zero would.
std::string placesForPerLine(std::string_view perLineText, std::string_view placesText);

}  // namespace compute
