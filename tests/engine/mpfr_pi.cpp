// SPDX-License-Identifier: MIT
#include "mpfr_pi.h"

#include <mpfr.h>

#include <cmath>
#include <stdexcept>

namespace oracle {
namespace {

std::string cut(mpfr_t x, std::int64_t places) {
  // mpfr_get_str wants at least two digits; rounding toward zero cuts.
  auto wanted = static_cast<std::size_t>(places + 2);
  mpfr_exp_t exponent = 0;
  char* text = mpfr_get_str(nullptr, &exponent, 10, wanted, x, MPFR_RNDZ);
  std::string digits(text);
  mpfr_free_str(text);
  // MPFR reads its digits as a fraction 0.314..., so pi, 0.314... times 10^1, has exponent 1.
  if (exponent != 1) throw std::runtime_error("pi from MPFR has an unexpected exponent");
  // For places = 2, four digits "3141" were asked for and "314" stays.
  digits.resize(static_cast<std::size_t>(places) + 1);
  return digits;
}

}  // namespace

std::string mpfrPiDigits(std::int64_t places) {
  // The 30 spare decimals and 64 spare bits keep the two bounds from differing within the wanted
  // digits.
  auto bits =
      static_cast<mpfr_prec_t>(std::ceil(static_cast<double>(places + 30) * std::log2(10.0))) + 64;
  mpfr_t low, high;
  mpfr_init2(low, bits);
  mpfr_init2(high, bits);
  mpfr_const_pi(low, MPFR_RNDD);
  mpfr_const_pi(high, MPFR_RNDU);
  std::string lowDigits = cut(low, places);
  std::string highDigits = cut(high, places);
  mpfr_clear(low);
  mpfr_clear(high);
  mpfr_free_cache();
  // Pi lies between the bounds, so equal cuts are also the cut of pi itself.
  if (lowDigits != highDigits) throw std::runtime_error("MPFR's bounds of pi disagree");
  return lowDigits;
}

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (char c : text) {
    // Without the cast, a negative char would sign-extend and flip the hash's upper bits.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace oracle
