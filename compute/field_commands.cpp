// SPDX-License-Identifier: MIT
#include "compute/field_commands.h"

#include <cmath>
#include <string>

#include "compute/errors.h"
#include "compute/parse_int.h"
#include "output/texts.h"

namespace compute {

namespace {

// The multiple of divisor nearest to value. The quotient is formed in extended precision and
// rounded in the current rounding mode, which the program never leaves: to nearest, halves to
// even, so 125 / 50 = 2.5 gives 2 and 175 / 50 = 3.5 gives 4. Both operands are 32-bit, so the
// product fits in 64 bits even when it leaves the 32-bit range (2147483647 → 2147483650).
std::int64_t nearestMultiple(std::int32_t value, std::int32_t divisor) {
  if (divisor == 0) {
    // The errors of the floating-point unit's division, raised here without touching its state.
    throw FloatError(std::string(value == 0 ? output::kInvalidFloatOperationText
                                            : output::kFloatDivisionByZeroText));
  }
  const long double quotient = static_cast<long double>(value) / divisor;
  return static_cast<std::int64_t>(std::nearbyint(quotient)) * divisor;
}

}  // namespace

std::string perLineForGroup(std::string_view perLineText, std::int32_t groupSize) {
  return std::to_string(nearestMultiple(StrToInt(perLineText), groupSize));
}

std::string placesForPerLine(std::string_view perLineText, std::string_view placesText) {
  const std::int32_t perLine = StrToInt(perLineText);
  const std::int32_t places = StrToInt(placesText);
  return std::to_string(nearestMultiple(places, perLine));
}

}  // namespace compute
