// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/big_int.h"
#include "engine/fork_join.h"

namespace engine::detail {

// The factorisation of a product of small numbers, primes ascending.
struct PrimePower {
  std::uint32_t prime;
  std::uint32_t exponent;
};
using Factors = std::vector<PrimePower>;

// Smallest prime factor of every number up to a limit, for factoring the series' small factors.
// Only numbers prime to 6 are kept (twos and threes are divided out by hand), and a composite's
// smallest prime factor is at most sqrt(2^32) = 2^16, so an entry takes 16 bits: two bytes for
// every three numbers, a sixth of a plain table of 32-bit factors (at a billion places about
// 280 MB instead of 1.7 GB). The table is filled in segments on the budget's free threads.
class Sieve {
 public:
  Sieve(std::uint32_t limit, ThreadBudget& budget);
  // Adds the factorisation of n (1 <= n <= limit) times `times` to `out`, unsorted.
  void factor(std::uint32_t n, std::uint32_t times, Factors& out) const;

 private:
  void fillSegment(std::size_t segment);

  std::uint32_t limit_;
  // Entry i stands for 3i + 1 + (i & 1), the i-th number prime to 6 (1, 5, 7, 11, ...): its
  // smallest prime factor, or 0 where it is 1 or prime.
  // Left uninitialised here: each segment clears its own part, so that the pages are first
  // touched on the threads that fill them.
  std::size_t entries_;
  std::unique_ptr<std::uint16_t[]> smallest_;
  // The primes from 5 to sqrt(limit), which are all a composite entry can have as its smallest.
  std::vector<std::uint32_t> basePrimes_;
};

// Sorts and merges equal primes.
void normalize(Factors& f);
// a := a + b (exponents add).
Factors combine(const Factors& a, const Factors& b);
// Takes the common part g out of both factorisations and returns it as a number.
BigInt takeCommon(Factors& a, Factors& b);

}  // namespace engine::detail
