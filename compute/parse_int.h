// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace compute {

// The run time's integer parsing of a field text: leading spaces (the space character only), then
// a decimal number with optional sign in the signed 32-bit range, or a hexadecimal one after "$",
// "x", "X", "0x" or "0X" (no sign, at most eight significant digits, read as a 32-bit pattern).
// Anything else, trailing blanks included, throws ConversionError with the text.
std::int32_t StrToInt(std::string_view text);

}  // namespace compute
