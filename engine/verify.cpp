// SPDX-License-Identifier: MIT
#include "engine/verify.h"

#include <cstdio>
#include <stdexcept>

#include "engine/bbp.h"
#include "engine/pi_engine.h"

namespace engine::detail {

std::string verifyWindow(const BinaryWindow& window, unsigned threads, WorkMeter* meter) {
  // Every run keeps a window (its guard bits alone give 64 bits past the point); one without
  // would be a fault of the caller's, not a disagreement of the formulas.
  if (window.position < 0) throw std::invalid_argument("no bits of the value to verify");
  HexWindow second = bbpWindow(window.position, threads, meter);
  // Everything relative to the low end of the run's interval [0, length): the formula's
  // interval [value - error, value + error] meets it exactly when its upper end, shifted by that
  // low end, lies below length + 2 error. Both lengths are far below 2^63, so no wrap misleads.
  std::uint64_t length = window.high - window.low + 1;
  std::uint64_t upper = second.value + second.error - window.low;
  if (upper >= length + 2 * second.error) throw VerificationError(window.position);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(window.low));
  return std::string(hex, 8);
}

}  // namespace engine::detail
