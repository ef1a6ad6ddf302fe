// SPDX-License-Identifier: MIT
#include "engine/newton.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/big_int.h"
#include "engine/tuning.h"

namespace {

using engine::detail::BigInt;
using engine::detail::ThreadBudget;
namespace tuning = engine::detail::tuning;

constexpr unsigned kThreadCounts[] = {1, 2, 4, 8, 15};

class Random {
 public:
  Random() {
    gmp_randinit_mt(state_);
    gmp_randseed_ui(state_, 31415);
  }
  ~Random() { gmp_randclear(state_); }
  Random(const Random&) = delete;
  Random& operator=(const Random&) = delete;
  // A number of exactly `bits` bits, its top bit set.
  void exact(BigInt& x, mp_bitcnt_t bits) {
    mpz_urandomb(x, state_, bits - 1);
    mpz_setbit(x, bits - 1);
  }
  // Long runs of ones and zeros, which carries and borrows trip over.
  void runs(BigInt& x, mp_bitcnt_t bits) {
    mpz_rrandomb(x, state_, bits);
    mpz_setbit(x, bits - 1);
  }
  unsigned long below(unsigned long n) { return gmp_urandomm_ui(state_, n); }

 private:
  gmp_randstate_t state_;
};

void onesOf(BigInt& x, mp_bitcnt_t bits) {
  mpz_set_ui(x, 1);
  mpz_mul_2exp(x, x, bits);
  mpz_sub_ui(x, x, 1);
}

void powerOf2(BigInt& x, mp_bitcnt_t bits) {
  mpz_set_ui(x, 1);
  mpz_mul_2exp(x, x, bits);
}

// Checks against GMP's own, and that every thread taken was given back.
using DivideFn = std::function<void(BigInt&, BigInt&, const BigInt&, const BigInt&, ThreadBudget&)>;
void expectDivision(const DivideFn& divide, const BigInt& n, const BigInt& d, unsigned threads) {
  BigInt q, r, expectedQ, expectedR;
  mpz_tdiv_qr(expectedQ, expectedR, n, d);
  ThreadBudget budget(threads - 1);
  divide(q, r, n, d, budget);
  EXPECT_EQ(mpz_cmp(q, expectedQ), 0) << "quotient";
  EXPECT_EQ(mpz_cmp(r, expectedR), 0) << "remainder";
  EXPECT_EQ(budget.available(), static_cast<int>(threads) - 1) << "threads not given back";
}

using RootFn = std::function<void(BigInt&, BigInt&, const BigInt&, ThreadBudget&)>;
void expectRoot(const RootFn& root, const BigInt& n, unsigned threads) {
  BigInt s, rem, expectedS, expectedRem;
  mpz_sqrtrem(expectedS, expectedRem, n);
  ThreadBudget budget(threads - 1);
  root(s, rem, n, budget);
  EXPECT_EQ(mpz_cmp(s, expectedS), 0) << "root";
  EXPECT_EQ(mpz_cmp(rem, expectedRem), 0) << "remainder";
  EXPECT_EQ(budget.available(), static_cast<int>(threads) - 1) << "threads not given back";
}

// One thread below the threshold (when there is such a count), at it, and all of this machine's.
std::vector<unsigned> aroundThreads(int threshold) {
  std::vector<unsigned> counts;
  if (threshold > 1) counts.push_back(static_cast<unsigned>(threshold) - 1);
  counts.push_back(static_cast<unsigned>(threshold));
  counts.push_back(15);
  return counts;
}

// Bits of the quotient (root): a small one, and one whose last steps' products are large enough
// for parallelMul to cut them into grids on several threads.
constexpr mp_bitcnt_t kHardSizes[] = {6'001, 2 * tuning::kGridLimbs * 64 + 4'097};

// A small base makes the reciprocal take many doubling steps on operands that GMP divides in
// microseconds, so odd and even precisions at every level are passed through.
constexpr mp_bitcnt_t kSmallBase = 64;

DivideFn newtonFrom(mp_bitcnt_t base) {
  return [base](BigInt& q, BigInt& r, const BigInt& n, const BigInt& d, ThreadBudget& budget) {
    engine::detail::newtonDivRem(q, r, n, d, budget, base);
  };
}

RootFn newtonRootFrom(mp_bitcnt_t base) {
  return [base](BigInt& s, BigInt& rem, const BigInt& n, ThreadBudget& budget) {
    engine::detail::newtonSqrtRem(s, rem, n, budget, base);
  };
}

// The operands where the last step lands on a boundary: remainders of zero and of d - 1, a
// divisor that is a power of two or all ones, quotients of one limb or none, and divisors far
// shorter or far longer than the quotient.
struct DivisionCase {
  const char* name;
  std::function<void(Random&, BigInt& n, BigInt& d)> make;
};

std::vector<DivisionCase> divisionCases(mp_bitcnt_t bits) {
  return {
      {"random 2:1",
       [bits](Random& random, BigInt& n, BigInt& d) {
         random.exact(n, 2 * bits);
         random.exact(d, bits);
       }},
      {"runs of ones and zeros",
       [bits](Random& random, BigInt& n, BigInt& d) {
         random.runs(n, 2 * bits + 17);
         random.runs(d, bits);
       }},
      {"divisor 2^k",
       [bits](Random& random, BigInt& n, BigInt& d) {
         random.exact(n, 2 * bits + 5);
         powerOf2(d, bits);
       }},
      {"2^2k - 1 by 2^k - 1",
       [bits](Random&, BigInt& n, BigInt& d) {
         onesOf(n, 2 * bits);
         onesOf(d, bits);
       }},
      {"all-ones limbs divide random",
       [bits](Random& random, BigInt& n, BigInt& d) {
         random.exact(n, 2 * bits);
         onesOf(d, bits / 64 * 64);
       }},
      {"remainder zero",
       [bits](Random& random, BigInt& n, BigInt& d) {
         BigInt q;
         random.exact(q, bits);
         random.exact(d, bits + 3);
         mpz_mul(n, q, d);
       }},
      {"remainder d - 1",
       [bits](Random& random, BigInt& n, BigInt& d) {
         BigInt q;
         random.exact(q, bits);
         random.exact(d, bits - 7);
         mpz_mul(n, q, d);
         mpz_add(n, n, d);
         mpz_sub_ui(n, n, 1);
       }},
      {"quotient of one limb",
       [bits](Random& random, BigInt& n, BigInt& d) {
         random.exact(d, bits);
         mpz_mul_ui(n, d, ~0UL);
         mpz_add_ui(n, n, random.below(1000));
       }},
      {"n < d",
       [bits](Random& random, BigInt& n, BigInt& d) {
         random.exact(d, bits);
         mpz_sub_ui(n, d, 1);
       }},
      {"divisor far longer",
       [bits](Random& random, BigInt& n, BigInt& d) {
         random.exact(d, 3 * bits);
         random.exact(n, 3 * bits + bits / 3);
       }},
      {"divisor far shorter",
       [bits](Random& random, BigInt& n, BigInt& d) {
         random.exact(d, bits / 4);
         random.exact(n, 2 * bits);
       }},
  };
}

TEST(NewtonDivision, MatchesGmpOnHardOperandsOnEveryThreadCount) {
  for (mp_bitcnt_t bits : kHardSizes) {
    for (const DivisionCase& c : divisionCases(bits)) {
      Random random;
      BigInt n, d;
      c.make(random, n, d);
      for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", " << bits << " bits, " << threads << " threads");
        expectDivision(newtonFrom(kSmallBase), n, d, threads);
      }
    }
  }
}

// Many random shapes: a bound that is off by a bit shows as a third adjustment (thrown) or a
// wrong result only now and then.
TEST(NewtonDivision, MatchesGmpOnManyRandomShapes) {
  Random random;
  for (int i = 0; i < 400; ++i) {
    BigInt n, d;
    mp_bitcnt_t dBits = 1 + random.below(20'000);
    mp_bitcnt_t nBits = dBits + random.below(20'000);
    (i % 2 == 0 ? random.exact(n, nBits) : random.runs(n, nBits));
    (i % 3 == 0 ? random.runs(d, dBits) : random.exact(d, dBits));
    SCOPED_TRACE(testing::Message() << nBits << " by " << dBits << " bits");
    expectDivision(newtonFrom(kSmallBase + random.below(2000)), n, d, 1);
  }
}

// The result may be either operand, as in GMP.
TEST(NewtonDivision, ResultsInPlaceOfTheOperands) {
  Random random;
  BigInt n, d, expectedQ, expectedR, r;
  random.exact(n, 40'000);
  random.exact(d, 19'000);
  mpz_tdiv_qr(expectedQ, expectedR, n, d);
  ThreadBudget budget(3);
  engine::detail::newtonDivRem(n, r, n, d, budget, kSmallBase);
  EXPECT_EQ(mpz_cmp(n, expectedQ), 0);
  EXPECT_EQ(mpz_cmp(r, expectedR), 0);
  mpz_mul(n, expectedQ, d);
  mpz_add(n, n, expectedR);
  engine::detail::newtonDivRem(r, d, n, d, budget, kSmallBase);
  EXPECT_EQ(mpz_cmp(r, expectedQ), 0);
  EXPECT_EQ(mpz_cmp(d, expectedR), 0);
}

// The shares a division tells its gauge, step by step.
struct StepsTold final : engine::detail::StepProgress {
  void done(double share) override { shares.push_back(share); }
  std::vector<double> shares;
};

// The engine's entry on either side of its size threshold and of its thread threshold: the
// quotient (and the divisor) one limb below, at and above. On GMP's path and on Newton's the
// steps it tells add up to the whole division, each a share of its own: a step left out would
// leave the gauge short of the division's part.
TEST(NewtonDivision, EntryMatchesGmpAroundItsThresholds) {
  Random random;
  const std::size_t at = tuning::kNewtonDivisionLimbs;
  for (std::size_t limbs : {at - 1, at, at + 1}) {
    BigInt n, d;
    random.exact(d, limbs * 64 - 3);
    random.exact(n, (2 * limbs - 1) * 64 - 1);
    for (unsigned threads : aroundThreads(tuning::kNewtonDivisionThreads)) {
      SCOPED_TRACE(testing::Message() << limbs << " limbs, " << threads << " threads");
      StepsTold told;
      expectDivision(
          [&](BigInt& q, BigInt& r, const BigInt& a, const BigInt& b, ThreadBudget& budget) {
            engine::detail::divRem(q, r, a, b, budget, &told);
          },
          n, d, threads);
      ASSERT_FALSE(told.shares.empty());
      double sum = 0;
      for (double share : told.shares) {
        EXPECT_GT(share, 0.0);
        sum += share;
      }
      EXPECT_NEAR(sum, 1.0, 1e-12);
    }
  }
}

// A dividend c 2^shift given as c and the shift, never written out (the engine's Q raised by the
// quotient's bits): quotient and remainder as GMP's of the number written out. c as long as the
// divisor and 40 or 104 bits more (the engine's) or twice as long, and zero; shifts below a limb
// (where the first remainder is formed in full), at a limb's edge and on both sides, the
// engine's (the divisor's bits less 32, above the first part's shift, so that the first
// remainder is formed from c alone) and twice the divisor's. On the Newton path from a small
// base and through the entry on either side of its thresholds, where the steps told must add up
// to the whole. The divisors random and 2^k - 1, whose reciprocal is the longest to settle.
TEST(NewtonDivision, ShiftedDividendMatchesGmp) {
  Random random;
  constexpr mp_bitcnt_t kDivisorBits = 6'001;
  std::vector<BigInt> divisors(2);
  random.exact(divisors[0], kDivisorBits);
  mpz_set_ui(divisors[1], 1);
  mpz_mul_2exp(divisors[1], divisors[1], kDivisorBits);
  mpz_sub_ui(divisors[1], divisors[1], 1);
  for (const BigInt& d : divisors) {
    for (mp_bitcnt_t cBits :
         {mp_bitcnt_t{0}, kDivisorBits + 40, kDivisorBits + 104, 2 * kDivisorBits}) {
      BigInt c;
      if (cBits > 0) random.exact(c, cBits);
      for (mp_bitcnt_t shift : {mp_bitcnt_t{0}, mp_bitcnt_t{2}, mp_bitcnt_t{63}, mp_bitcnt_t{64},
                                mp_bitcnt_t{65}, mp_bitcnt_t{6'015}, mp_bitcnt_t{6'016},
                                mp_bitcnt_t{6'017}, kDivisorBits - 32, 2 * kDivisorBits}) {
        BigInt n, expectedQ, expectedR;
        mpz_mul_2exp(n, c, shift);
        mpz_tdiv_qr(expectedQ, expectedR, n, d);
        for (unsigned threads : {1U, 4U}) {
          SCOPED_TRACE(testing::Message()
                       << mpz_sizeinbase(d, 2) << "-bit divisor, " << cBits << "-bit c, shift "
                       << shift << ", " << threads << " threads");
          ThreadBudget budget(threads - 1);
          BigInt q, r;
          engine::detail::newtonDivRem(q, r, engine::detail::ShiftedNumber{c, shift}, d, budget,
                                       kSmallBase);
          EXPECT_EQ(mpz_cmp(q, expectedQ), 0) << "quotient";
          EXPECT_EQ(mpz_cmp(r, expectedR), 0) << "remainder";
          EXPECT_EQ(budget.available(), static_cast<int>(threads) - 1);
        }
      }
    }
  }
  const std::size_t at = tuning::kNewtonDivisionLimbs;
  for (std::size_t limbs : {at - 1, at, at + 1}) {
    BigInt c, d;
    random.exact(d, limbs * 64 - 3);
    random.exact(c, limbs * 64 + 40);
    const mp_bitcnt_t shift = (limbs - 1) * 64 - 44;
    BigInt n, expectedQ, expectedR;
    mpz_mul_2exp(n, c, shift);
    mpz_tdiv_qr(expectedQ, expectedR, n, d);
    for (unsigned threads : aroundThreads(tuning::kNewtonDivisionThreads)) {
      SCOPED_TRACE(testing::Message() << "entry, " << limbs << " limbs, " << threads << " threads");
      ThreadBudget budget(threads - 1);
      StepsTold told;
      BigInt q, r, spent;
      // The dividend's c given to be let go: a read of it after it went would change the
      // results; on the Newton path (more than one step told) it must be gone, on GMP's kept.
      mpz_set(spent, c);
      engine::detail::divRemShifted(q, r, engine::detail::ShiftedNumber{spent, shift}, d, budget,
                                    &told, &spent);
      EXPECT_EQ(mpz_cmp(q, expectedQ), 0) << "quotient";
      EXPECT_EQ(mpz_cmp(r, expectedR), 0) << "remainder";
      EXPECT_EQ(mpz_sgn(spent.get()) == 0, told.shares.size() > 1) << "dividend let go";
      double sum = 0;
      for (double share : told.shares) sum += share;
      EXPECT_NEAR(sum, 1.0, 1e-12);
    }
  }
}

struct RootCase {
  const char* name;
  std::function<void(Random&, BigInt& n)> make;
};

// Perfect squares and their neighbours s^2 - 1 and s^2 + 2s, where the root's last unit flips,
// powers of two on either side of an even exponent, and radicands of either parity of length.
std::vector<RootCase> rootCases(mp_bitcnt_t bits) {
  auto square = [bits](Random& random, BigInt& n, long plus, bool twice) {
    BigInt s;
    random.exact(s, bits);
    mpz_mul(n, s, s);
    if (twice) mpz_addmul_ui(n, s, 2);
    if (plus < 0) mpz_sub_ui(n, n, static_cast<unsigned long>(-plus));
    if (plus > 0) mpz_add_ui(n, n, static_cast<unsigned long>(plus));
  };
  return {
      {"random, even length", [bits](Random& random, BigInt& n) { random.exact(n, 2 * bits); }},
      {"random, odd length", [bits](Random& random, BigInt& n) { random.exact(n, 2 * bits + 1); }},
      {"runs of ones and zeros", [bits](Random& random, BigInt& n) { random.runs(n, 2 * bits); }},
      {"perfect square", [square](Random& random, BigInt& n) { square(random, n, 0, false); }},
      {"s^2 - 1", [square](Random& random, BigInt& n) { square(random, n, -1, false); }},
      {"s^2 + 2s", [square](Random& random, BigInt& n) { square(random, n, 0, true); }},
      {"2^2k", [bits](Random&, BigInt& n) { powerOf2(n, 2 * bits); }},
      {"2^2k - 1", [bits](Random&, BigInt& n) { onesOf(n, 2 * bits); }},
      {"2^(2k+1)", [bits](Random&, BigInt& n) { powerOf2(n, 2 * bits + 1); }},
  };
}

TEST(NewtonRoot, MatchesGmpOnHardOperandsOnEveryThreadCount) {
  for (mp_bitcnt_t bits : kHardSizes) {
    for (const RootCase& c : rootCases(bits)) {
      Random random;
      BigInt n;
      c.make(random, n);
      for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", " << bits << " bits, " << threads << " threads");
        expectRoot(newtonRootFrom(kSmallBase), n, threads);
      }
    }
  }
}

TEST(NewtonRoot, MatchesGmpOnManyRandomSizes) {
  Random random;
  for (int i = 0; i < 400; ++i) {
    BigInt n;
    mp_bitcnt_t bits = 1 + random.below(40'000);
    (i % 2 == 0 ? random.exact(n, bits) : random.runs(n, bits));
    SCOPED_TRACE(testing::Message() << bits << " bits");
    expectRoot(newtonRootFrom(kSmallBase + random.below(2000)), n, 1);
  }
  BigInt zero;
  expectRoot(newtonRootFrom(kSmallBase), zero, 1);
}

TEST(NewtonRoot, ResultInPlaceOfTheRadicand) {
  Random random;
  BigInt n, expectedS, expectedRem, rem;
  random.exact(n, 60'001);
  mpz_sqrtrem(expectedS, expectedRem, n);
  ThreadBudget budget(3);
  engine::detail::newtonSqrtRem(n, rem, n, budget, kSmallBase);
  EXPECT_EQ(mpz_cmp(n, expectedS), 0);
  EXPECT_EQ(mpz_cmp(rem, expectedRem), 0);
}

// A radicand c 2^shift given as c and the shift, never written out: its root and remainder as
// GMP's of the number written out. Short c of one limb (10005, the engine's, and 2, 3) and two and
// five limbs, shifts on both sides of a limb's edge (where the remainder's high part starts), on
// the Newton path from a small base (many steps, remainders of either sign at each) and through
// the entry at the engine's threshold, on one thread and several. The remainder forms n - x from
// the limbs of x at and above the shift; a shift below a limb is formed in full.
TEST(NewtonRoot, ShiftedNumberMatchesGmp) {
  Random random;
  std::vector<BigInt> shorts(5);
  mpz_set_ui(shorts[0], 10005);
  mpz_set_ui(shorts[1], 2);
  mpz_set_ui(shorts[2], 3);
  random.exact(shorts[3], 128);
  random.exact(shorts[4], 5 * 64 - 3);
  for (const BigInt& c : shorts) {
    for (mp_bitcnt_t shift : {mp_bitcnt_t{2}, mp_bitcnt_t{6'016}, mp_bitcnt_t{6'015},
                              mp_bitcnt_t{6'017}, mp_bitcnt_t{6'079}, mp_bitcnt_t{40'064}}) {
      BigInt n;
      mpz_mul_2exp(n, c, shift);
      BigInt expectedS, expectedRem;
      mpz_sqrtrem(expectedS, expectedRem, n);
      for (unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(testing::Message() << mpz_sizeinbase(c, 2) << "-bit c, shift " << shift << ", "
                                        << threads << " threads");
        ThreadBudget budget(threads - 1);
        BigInt s, rem;
        engine::detail::newtonSqrtRem(s, rem, engine::detail::ShiftedNumber{c, shift}, budget,
                                      kSmallBase);
        EXPECT_EQ(mpz_cmp(s, expectedS), 0) << "root";
        EXPECT_EQ(mpz_cmp(rem, expectedRem), 0) << "remainder";
      }
    }
  }
  // Through the entry, at the engine's threshold for such radicands.
  const std::size_t shortAt = tuning::kNewtonShortRootLimbs;
  for (std::size_t limbs : {shortAt - 1, shortAt, shortAt + 1}) {
    const mp_bitcnt_t shift = 2 * (limbs - 1) * 64;
    BigInt n;
    mpz_mul_2exp(n, shorts[0], shift);
    BigInt expectedS, expectedRem;
    mpz_sqrtrem(expectedS, expectedRem, n);
    for (unsigned threads : {1U, 15U}) {
      SCOPED_TRACE(testing::Message()
                   << "10005 4^k, root of " << limbs << " limbs, " << threads << " threads");
      ThreadBudget budget(threads - 1);
      BigInt s, rem;
      engine::detail::sqrtRemShifted(s, rem, engine::detail::ShiftedNumber{shorts[0], shift},
                                     budget);
      EXPECT_EQ(mpz_cmp(s, expectedS), 0) << "root";
      EXPECT_EQ(mpz_cmp(rem, expectedRem), 0) << "remainder";
    }
  }
}

// n - x for n = c 2^shift formed from x's limbs at and above the shift, against the difference
// written out: x above n and below (the remainders' two signs), equal, x whose limbs below the
// shift are all zero, x shorter than the shift's limbs, shifts on a limb's edge, one past it and
// below a limb.
TEST(NewtonRoot, ShiftedMinusMatchesTheDifference) {
  Random random;
  BigInt c(10005);
  for (mp_bitcnt_t shift :
       {mp_bitcnt_t{0}, mp_bitcnt_t{5}, mp_bitcnt_t{640}, mp_bitcnt_t{641}, mp_bitcnt_t{703}}) {
    BigInt n;
    mpz_mul_2exp(n, c, shift);
    BigInt noise;
    random.exact(noise, shift > 8 ? shift - 7 : 2);
    BigInt lowZero;  // n + 2^(64 floor(shift / 64)): zero limbs below the shift's
    mpz_setbit(lowZero, shift / 64 * 64);
    mpz_add(lowZero, lowZero, n);
    BigInt above, below, tiny(7);
    mpz_add(above, n, noise);
    mpz_sub(below, n, noise);
    for (const BigInt* x : {&above, &below, &n, &lowZero, &tiny}) {
      SCOPED_TRACE(testing::Message() << "shift " << shift << ", x of " << mpz_sizeinbase(*x, 2)
                                      << " bits, " << mpz_cmp(*x, n) << " against n");
      BigInt expected, got;
      mpz_set(got, *x);
      mpz_sub(expected, n, *x);
      engine::detail::shiftedMinus(got, engine::detail::ShiftedNumber{c, shift});
      EXPECT_EQ(mpz_cmp(got, expected), 0);
    }
  }
}

// The root one limb below, at and above its thresholds: a full-length radicand on either side of
// its thread threshold; 10005 4^k, the engine's, on one thread and on many; and radicands whose
// nonzero limbs just are and just are not few enough to count as short.
TEST(NewtonRoot, EntryMatchesGmpAroundItsThresholds) {
  Random random;
  const std::size_t at = tuning::kNewtonRootLimbs;
  for (std::size_t limbs : {at - 1, at, at + 1}) {
    BigInt n;
    random.exact(n, 2 * limbs * 64 - 1);
    for (unsigned threads : aroundThreads(tuning::kNewtonRootThreads)) {
      SCOPED_TRACE(testing::Message() << limbs << " limbs, " << threads << " threads");
      expectRoot(engine::detail::sqrtRem, n, threads);
    }
  }
  const std::size_t shortAt = tuning::kNewtonShortRootLimbs;
  for (std::size_t limbs : {shortAt - 1, shortAt, shortAt + 1}) {
    // 10005 4^k has one limb more than 4^k and a root of k + 1 limbs.
    BigInt n(10005);
    mpz_mul_2exp(n, n, 2 * (limbs - 1) * 64);
    for (unsigned threads : {1U, 15U}) {
      SCOPED_TRACE(testing::Message()
                   << "10005 4^k, root of " << limbs << " limbs, " << threads << " threads");
      expectRoot(engine::detail::sqrtRem, n, threads);
    }
  }
  const std::size_t most = shortAt / tuning::kShortRadicandShare;
  for (std::size_t nonzero : {most, most + 1}) {
    // 2 shortAt limbs, the lowest 2 shortAt - nonzero of them zero.
    BigInt n;
    random.exact(n, nonzero * 64);
    mpz_setbit(n, 0);
    mpz_mul_2exp(n, n, (2 * shortAt - nonzero) * 64);
    SCOPED_TRACE(testing::Message() << nonzero << " nonzero limbs");
    expectRoot(engine::detail::sqrtRem, n, 1);
  }
}

}  // namespace

// The remainders of the last steps modulo 2^M - 1 from kCyclicRemainderLimbs limbs of the
// divisor (of the root) on, the whole products below: divisors and roots of one limb under the
// threshold, at it and one over, a dividend 2^shift c (the quotient's first remainder then held
// without its zero low bits) and one with low bits set (that remainder from the whole product),
// divisors 2^k - 1 and random (the remainder's sign either way), on 1 and 4 threads: quotient,
// root and remainders as GMP's.
TEST(NewtonRemainders, ModuloMersenneAroundTheirThreshold) {
  const std::size_t at = tuning::kCyclicRemainderLimbs;
  Random random;
  for (std::size_t limbs : {at - 1, at, at + 1}) {
    const auto dBits = static_cast<mp_bitcnt_t>(64 * limbs - 3);
    std::vector<BigInt> divisors(2);
    random.exact(divisors[0], dBits);
    mpz_setbit(divisors[1], dBits);
    mpz_sub_ui(divisors[1], divisors[1], 1);
    for (const BigInt& d : divisors) {
      BigInt c, n, lowSet, expectedQ, expectedR;
      random.exact(c, dBits + 64);
      const mp_bitcnt_t shift = dBits - 40;
      mpz_mul_2exp(n, c, shift);
      mpz_add_ui(lowSet, n, 12345);
      for (unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(testing::Message() << limbs << "-limb divisor, " << threads << " threads");
        ThreadBudget budget(threads - 1);
        BigInt q, r;
        mpz_tdiv_qr(expectedQ, expectedR, n, d);
        engine::detail::newtonDivRem(q, r, engine::detail::ShiftedNumber{c, shift}, d, budget,
                                     kSmallBase);
        EXPECT_EQ(mpz_cmp(q, expectedQ), 0) << "quotient of 2^shift c";
        EXPECT_EQ(mpz_cmp(r, expectedR), 0) << "remainder of 2^shift c";
        mpz_tdiv_qr(expectedQ, expectedR, lowSet, d);
        engine::detail::newtonDivRem(q, r, lowSet, d, budget, kSmallBase);
        EXPECT_EQ(mpz_cmp(q, expectedQ), 0) << "quotient, low bits set";
        EXPECT_EQ(mpz_cmp(r, expectedR), 0) << "remainder, low bits set";
      }
    }
    // A root of `limbs` limbs: of a radicand of twice as many, and of 10005 4^k.
    BigInt radicand, c, s, rem, expectedS, expectedRem, whole;
    random.exact(radicand, 2 * 64 * limbs - 1);
    mpz_set_ui(c, 10005);
    const mp_bitcnt_t shift = 2 * (64 * limbs - 7);
    mpz_mul_2exp(whole, c, shift);
    for (unsigned threads : {1U, 4U}) {
      SCOPED_TRACE(testing::Message() << limbs << "-limb root, " << threads << " threads");
      ThreadBudget budget(threads - 1);
      mpz_sqrtrem(expectedS, expectedRem, radicand);
      engine::detail::newtonSqrtRem(s, rem, radicand, budget, kSmallBase);
      EXPECT_EQ(mpz_cmp(s, expectedS), 0) << "root";
      EXPECT_EQ(mpz_cmp(rem, expectedRem), 0) << "remainder";
      mpz_sqrtrem(expectedS, expectedRem, whole);
      engine::detail::newtonSqrtRem(s, rem, engine::detail::ShiftedNumber{c, shift}, budget,
                                    kSmallBase);
      EXPECT_EQ(mpz_cmp(s, expectedS), 0) << "root of 10005 4^k";
      EXPECT_EQ(mpz_cmp(rem, expectedRem), 0) << "its remainder";
    }
  }
}

// The arithmetic modulo 2^M - 1 under those remainders, at its edges, where Newton's own
// remainders (almost always of one sign) seldom go: differences of either sign and at the ends
// of their range, 2^M - 1 standing for 0 on either side, and x 2^e / 2^down of either sign with
// exponents beyond M, folded more than once.
TEST(NewtonRemainders, ArithmeticModuloMersenneAtItsEdges) {
  using engine::detail::modMersenne;
  using engine::detail::signedDifference;
  const mp_bitcnt_t M = 640;
  BigInt modulus(1), half(1);
  mpz_mul_2exp(modulus, modulus, M);
  mpz_sub_ui(modulus, modulus, 1);
  mpz_mul_2exp(half, half, M - 1);  // 2^(M-1)
  struct Row {
    const char* name;
    std::function<void(BigInt& u, BigInt& p, BigInt& expected)> make;
  };
  const Row rows[] = {
      {"equal", [](BigInt& u, BigInt& p,
                   BigInt& e) { mpz_set_ui(u, 77), mpz_set_ui(p, 77), mpz_set_ui(e, 0); }},
      {"negative", [](BigInt& u, BigInt& p,
                      BigInt& e) { mpz_set_ui(u, 0), mpz_set_ui(p, 5), mpz_set_si(e, -5); }},
      {"positive", [](BigInt& u, BigInt& p,
                      BigInt& e) { mpz_set_ui(u, 9), mpz_set_ui(p, 4), mpz_set_ui(e, 5); }},
      {"p is 2^M - 1", [&](BigInt& u, BigInt& p,
                           BigInt& e) { mpz_set_ui(u, 7), mpz_set(p, modulus), mpz_set_ui(e, 7); }},
      {"u is 2^M - 1",
       [&](BigInt& u, BigInt& p, BigInt& e) {
         mpz_set(u, modulus), mpz_set_ui(p, 3), mpz_set_si(e, -3);
       }},
      {"2^(M-1), the top",
       [&](BigInt& u, BigInt& p, BigInt& e) {
         mpz_set(u, half), mpz_set_ui(p, 0), mpz_set(e, half);
       }},
      {"2^(M-1) + 1 wraps",
       [&](BigInt& u, BigInt& p, BigInt& e) {
         mpz_add_ui(u, half, 1), mpz_set_ui(p, 0), mpz_sub(e, u, modulus);
       }},
      {"-(2^(M-1) - 2), the bottom",
       [&](BigInt& u, BigInt& p, BigInt& e) {
         mpz_set_ui(u, 0), mpz_sub_ui(p, half, 2), mpz_neg(e, p);
       }},
      {"-(2^(M-1) - 1) is 2^(M-1)",
       [&](BigInt& u, BigInt& p, BigInt& e) {
         mpz_set_ui(u, 0), mpz_sub_ui(p, half, 1), mpz_set(e, half);
       }},
  };
  for (const Row& row : rows) {
    BigInt u, p, expected, r;
    row.make(u, p, expected);
    signedDifference(r, u, p, M);
    EXPECT_EQ(mpz_cmp(r, expected), 0) << row.name;
  }
  Random random;
  for (long sign : {1L, -1L}) {
    for (auto [e, down] :
         {std::pair<mp_bitcnt_t, mp_bitcnt_t>{0, 0}, {3 * M + 5, 0}, {M + 70, 70}, {10, M + 10}}) {
      BigInt x, out, expected;
      random.exact(x, 3 * M + 17);  // folded three times
      mpz_mul_2exp(x, x, down);     // divisible by 2^down
      if (sign < 0) mpz_neg(x, x);
      modMersenne(out, x, e, down, M);
      // x 2^e / 2^down by GMP, brought into [0, 2^M - 1).
      mpz_mul_2exp(expected, x, e);
      mpz_fdiv_q_2exp(expected, expected, down);
      mpz_fdiv_r(expected, expected, modulus);
      EXPECT_EQ(mpz_cmp(out, expected), 0) << "sign " << sign << ", e " << e << ", down " << down;
    }
  }
}
