// SPDX-License-Identifier: MIT
// The sieve of the series' small factors against trial division. Its table is split into
// segments filled on different threads, so the limits and the numbers tried sit at the segments'
// edges (from kSieveSegment) and the tables are built on several thread counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/factors.h"
#include "engine/tuning.h"

namespace engine::detail {

// Found by the comparisons of whole factor lists below.
bool operator==(const PrimePower& a, const PrimePower& b) {
  return a.prime == b.prime && a.exponent == b.exponent;
}

namespace {

using tuning::kSieveSegment;

Factors byTrialDivision(std::uint32_t n, std::uint32_t times) {
  Factors f;
  for (std::uint64_t p = 2; p * p <= n; ++p) {
    std::uint32_t e = 0;
    while (n % p == 0) {
      n /= static_cast<std::uint32_t>(p);
      ++e;
    }
    if (e > 0) f.push_back({static_cast<std::uint32_t>(p), e * times});
  }
  if (n > 1) f.push_back({n, times});
  return f;
}

Factors bySieve(const Sieve& sieve, std::uint32_t n, std::uint32_t times) {
  Factors f;
  sieve.factor(n, times, f);
  normalize(f);
  return f;
}

// The number that entry i of the table stands for: the i-th number prime to 6.
std::uint32_t numberOfEntry(std::uint64_t i) {
  return static_cast<std::uint32_t>(3 * i + 1 + (i & 1));
}

class SieveOnThreads : public ::testing::TestWithParam<unsigned> {};

TEST_P(SieveOnThreads, EveryNumberFactorsAsByTrialDivision) {
  // Three whole segments and a part of a fourth, ending on a prime square.
  std::uint32_t limit = numberOfEntry(3 * kSieveSegment + 100);
  ThreadBudget budget(GetParam() - 1);
  Sieve sieve(limit, budget);
  for (std::uint32_t n = 1; n <= limit; ++n) {
    ASSERT_EQ(bySieve(sieve, n, 3), byTrialDivision(n, 3)) << n;
  }
}

TEST_P(SieveOnThreads, LimitsAtTheSegmentsEdges) {
  ThreadBudget budget(GetParam() - 1);
  for (std::uint64_t entries : {kSieveSegment - 1, kSieveSegment, kSieveSegment + 1,
                                2 * kSieveSegment, 2 * kSieveSegment + 1}) {
    std::uint32_t limit = numberOfEntry(entries - 1);
    Sieve sieve(limit, budget);
    for (std::uint32_t n = limit > 5000 ? limit - 5000 : 1; n <= limit; ++n) {
      ASSERT_EQ(bySieve(sieve, n, 1), byTrialDivision(n, 1)) << n << " of " << limit;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, SieveOnThreads, ::testing::Values(1u, 2u, 3u, 4u, 7u, 15u));

TEST(Sieve, LargeNumbersAndPrimeSquares) {
  // A limit that is the square of a prime: the last base prime marks only the last number. Then
  // random numbers of a table of many segments, and the squares and prime products near the top.
  constexpr std::uint32_t kPrime = 2003;
  ThreadBudget budget(7);
  Sieve exact(kPrime * kPrime, budget);
  EXPECT_EQ(bySieve(exact, kPrime * kPrime, 1), (Factors{{kPrime, 2}}));
  EXPECT_EQ(bySieve(exact, kPrime * kPrime - 2, 1), byTrialDivision(kPrime * kPrime - 2, 1));

  std::uint32_t limit = 61'000'000;
  Sieve sieve(limit, budget);
  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint32_t> pick(1, limit);
  for (int i = 0; i < 20000; ++i) {
    std::uint32_t n = pick(random);
    ASSERT_EQ(bySieve(sieve, n, 2), byTrialDivision(n, 2)) << n;
  }
  for (std::uint32_t n : {7741u * 7741u, 7741u * 7753u, 7753u * 7753u, limit, limit - 1}) {
    ASSERT_EQ(bySieve(sieve, n, 1), byTrialDivision(n, 1)) << n;
  }
}

TEST(Sieve, NumbersBeyondItsLimitAreRefused) {
  ThreadBudget budget(0);
  Sieve sieve(1000, budget);
  Factors f;
  EXPECT_THROW(sieve.factor(1001, 1, f), std::out_of_range);
  EXPECT_THROW(sieve.factor(0, 1, f), std::out_of_range);
}

}  // namespace
}  // namespace engine::detail
