// SPDX-License-Identifier: MIT
#include "engine/bbp.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using engine::detail::bbpWindow;
using engine::detail::HexWindow;

// Distance between two fixed-point fractions on the circle of 2^64 units.
std::uint64_t circularDistance(std::uint64_t a, std::uint64_t b) {
  std::uint64_t d = a - b;
  return std::min(d, 0 - d);
}

// Bits 4*position+1 .. 4*position+64 of x's fraction, cut down.
std::uint64_t windowOf(const mpfr_t x, std::int64_t position) {
  static_assert(sizeof(unsigned long) == 8, "mpz_get_ui must hold the whole window");
  mpfr_t scaled;
  mpfr_init2(scaled, mpfr_get_prec(x));
  // Every step is exact: scaling by powers of two, and a fraction of no more bits than x.
  mpfr_mul_2si(scaled, x, 4 * position, MPFR_RNDN);
  mpfr_frac(scaled, scaled, MPFR_RNDN);
  mpfr_mul_2ui(scaled, scaled, 64, MPFR_RNDN);
  mpz_t bits;
  mpz_init(bits);
  mpfr_get_z(bits, scaled, MPFR_RNDD);
  std::uint64_t window = mpz_get_ui(bits);
  mpz_clear(bits);
  mpfr_clear(scaled);
  return window;
}

// The window of pi at `position` from MPFR's lower and upper bounds of pi, taken with 64 bits to
// spare so that the two differ by at most one unit.
struct TrueWindow {
  std::uint64_t low, high;
};

TrueWindow mpfrWindow(std::int64_t position) {
  mpfr_t low, high;
  auto bits = static_cast<mpfr_prec_t>(4 * position + 2 + 64 + 64);
  mpfr_init2(low, bits);
  mpfr_init2(high, bits);
  mpfr_const_pi(low, MPFR_RNDD);
  mpfr_const_pi(high, MPFR_RNDU);
  TrueWindow window{windowOf(low, position), windowOf(high, position)};
  mpfr_clear(low);
  mpfr_clear(high);
  return window;
}

// The true fraction lies in [low, high + 1) units, so a value within `error` of it is within
// error + 1 of both ends.
void expectWithinBound(const HexWindow& got, const TrueWindow& truth) {
  ASSERT_LE(circularDistance(truth.low, truth.high), 1u) << "MPFR's bounds too far apart";
  EXPECT_LE(circularDistance(got.value, truth.low), got.error + 1)
      << std::hex << "got " << got.value << " +- " << got.error << ", pi has " << truth.low;
  EXPECT_LE(circularDistance(got.value, truth.high), got.error + 1);
  // At least 40 bits of the 64 are certain.
  EXPECT_LT(got.error, std::uint64_t{1} << 24);
}

TEST(BbpWindow, MatchesMpfrAtEachPosition) {
  // Positions of one term (all in the single-term path), of a few, and of many; 4095 and 4096
  // end exactly on and just past the first block of terms.
  for (std::int64_t position : {0, 1, 2, 7, 8, 1000, 4095, 4096, 12345, 100000}) {
    SCOPED_TRACE(testing::Message() << "position " << position);
    expectWithinBound(bbpWindow(position, 1), mpfrWindow(position));
  }
}

TEST(BbpWindow, ThreadsSplitTheTermsWithoutChangingTheSum) {
  // The partial sums are exact mod 2^64, so any split gives the same value to the last bit, and
  // a term lost or counted twice at a block boundary shows against MPFR.
  const std::int64_t position = 100000;
  TrueWindow truth = mpfrWindow(position);
  HexWindow single = bbpWindow(position, 1);
  for (unsigned threads : {2u, 3u, 8u, 64u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    HexWindow split = bbpWindow(position, threads);
    expectWithinBound(split, truth);
    EXPECT_EQ(split.value, single.value);
    EXPECT_EQ(split.error, single.error);
  }
  // More threads than blocks, and than terms.
  expectWithinBound(bbpWindow(4096, 3), mpfrWindow(4096));
  expectWithinBound(bbpWindow(5, 8), mpfrWindow(5));
}

// A verified run's gauge moves on through the second formula: its share waits until the formula
// starts and is whole once the last block of terms is done, on one thread and on several, with
// fewer blocks than threads too, while the value stays the same.
TEST(BbpWindow, CountsItsBlocksOnTheGauge) {
  using engine::detail::WorkMeter;
  for (std::int64_t position : {std::int64_t{5}, std::int64_t{100000}}) {
    for (unsigned threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << "position " << position << ", " << threads << " threads");
      WorkMeter meter;
      meter.setWeights(1'000'000, threads, true);
      for (auto phase : {WorkMeter::Series, WorkMeter::Division, WorkMeter::Conversion}) {
        meter.setTotal(phase, 1);
        meter.add(phase, 1);
      }
      const int before = meter.percent();
      EXPECT_LT(before, 90);
      HexWindow counted = bbpWindow(position, threads, &meter);
      EXPECT_EQ(meter.percent(), 99);
      EXPECT_EQ(counted.value, bbpWindow(position, threads).value);
    }
  }
}

TEST(BbpWindow, MatchesThePublishedHexDigits) {
  // pi = 3.243F6A88 85A308D3 13198A2E 03707344 A4093822 299F31D0 082EFA98 EC4E6C89 ...
  const std::string hex = "243F6A8885A308D313198A2E03707344A4093822299F31D0082EFA98EC4E6C89";
  EXPECT_EQ(bbpWindow(0, 1).value >> 32, 0x243F6A88u);
  for (std::int64_t position : {0, 1, 9, 16, 31, 48}) {
    SCOPED_TRACE(testing::Message() << "position " << position);
    std::uint64_t published =
        std::stoull(hex.substr(static_cast<std::size_t>(position), 16), nullptr, 16);
    HexWindow got = bbpWindow(position, 1);
    EXPECT_LE(circularDistance(got.value, published), got.error + 1) << std::hex << got.value;
  }
}

TEST(BbpWindow, PositionsOutOfRangeAreRefused) {
  EXPECT_THROW(bbpWindow(-1, 1), std::invalid_argument);
  EXPECT_THROW(bbpWindow(engine::detail::kMaxBbpPosition + 1, 1), std::invalid_argument);
}

// 16^e mod m by plain square and multiply in 128 bits.
std::uint64_t referencePow16(std::uint64_t exponent, std::uint64_t m) {
  __extension__ typedef unsigned __int128 Wide;
  Wide result = 1 % m, base = 16 % m;
  for (; exponent > 0; exponent >>= 1) {
    if (exponent & 1) result = result * base % m;
    base = base * base % m;
  }
  return static_cast<std::uint64_t>(result);
}

TEST(BbpPow16Mod, MatchesPlainPowersUpToTheLargestModulus) {
  // Positions near 10^9 need moduli past 2^32, where a product of two residues no longer fits in
  // 64 bits; the largest position needs them past 2^43. Moduli of every size, even and odd, with
  // exponents of every length; 1 and powers of two where the residue ends at 0.
  const std::uint64_t top = std::uint64_t{1} << 45;
  std::array<std::array<std::uint64_t, 4>, 5> fixed = {{
      {1, 2, 3, 16},
      {17, 255, 1u << 20, (1u << 20) + 1},
      {(std::uint64_t{1} << 32) - 5, std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 15,
       8'000'000'006},
      {8'000'000'001, 8'000'000'004, 8'000'000'005, 8'000'000'006},
      {top - 1, top - 2, top - 3, (std::uint64_t{1} << 44) + 7},
  }};
  for (const auto& moduli : fixed) {
    for (std::uint64_t exponent : {0ull, 1ull, 2ull, 15ull, 999'999'999ull, (1ull << 40) - 3}) {
      auto got = engine::detail::pow16Mod(exponent, moduli);
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i], referencePow16(exponent, moduli[i]))
            << "16^" << exponent << " mod " << moduli[i];
      }
    }
  }
  // Random moduli of every bit length, where a quotient estimate at a rounding edge would show.
  std::mt19937_64 random(31415);
  for (int round = 0; round < 4000; ++round) {
    std::array<std::uint64_t, 4> moduli;
    for (auto& m : moduli) {
      int bits = 2 + static_cast<int>(random() % 44);
      m = (random() >> (64 - bits)) | (std::uint64_t{1} << (bits - 1));
    }
    std::uint64_t exponent = random() >> (random() % 64);
    auto got = engine::detail::pow16Mod(exponent, moduli);
    for (std::size_t i = 0; i < 4; ++i) {
      ASSERT_EQ(got[i], referencePow16(exponent, moduli[i]))
          << "16^" << exponent << " mod " << moduli[i];
    }
  }
}

}  // namespace
