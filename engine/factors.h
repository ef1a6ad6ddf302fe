// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "engine/big_int.h"

namespace engine::detail {

// The factorisation of a product of small numbers, primes ascending.
struct PrimePower {
  std::uint32_t prime;
  std::uint32_t exponent;
};
using Factors = std::vector<PrimePower>;

// Smallest prime factor of every number up to a limit, for factoring the series' small factors.
class Sieve {
 public:
  explicit Sieve(std::uint32_t limit);
  // Adds the factorisation of n (1 <= n <= limit) times `times` to `out`, unsorted.
  void factor(std::uint32_t n, std::uint32_t times, Factors& out) const;

 private:
  std::vector<std::uint32_t> smallest_;
};

// Sorts and merges equal primes.
void normalize(Factors& f);
// a := a + b (exponents add).
Factors combine(const Factors& a, const Factors& b);
// Takes the common part g out of both factorisations and returns it as a number.
BigInt takeCommon(Factors& a, Factors& b);

}  // namespace engine::detail
