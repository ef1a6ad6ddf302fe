// SPDX-License-Identifier: MIT
// The transform products against GMP's, on the operands and at the sizes where a transform
// breaks first: the largest coefficients, every length of the table and its neighbours, the
// split into rows and columns, unbalanced factors cut into pieces, and many thread counts. Every
// test runs on both kernels: the one in doubles (where the processor has it) and the 64-bit one.

#include "engine/transform_mul.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/big_int.h"
#include "engine/fork_join.h"
#include "engine/parallel_mul.h"
#include "engine/residues.h"
#include "engine/test_hooks.h"
#include "engine/tuning.h"
#include "transform_kernels.h"

namespace {

using engine::detail::BigInt;
using engine::detail::ThreadBudget;
using engine::detail::TransformedFactor;
using engine::detail::transformFits;
using engine::detail::transformLength;
using engine::detail::transformMul;
using engine::detail::transformPlan;
using engine::detail::vectorCapacity;
using engine::detail::vectorCoefficientBits;
using engine::detail::vectorLengthFor;
using engine::detail::vectorTransformLength;
namespace tuning = engine::detail::tuning;

constexpr unsigned kThreadCounts[] = {1, 2, 3, 4, 7, 8, 15, 16, 64};

enum class Kind { AllOnes, Random, PowerOfTwo, Sparse };

const char* nameOf(Kind kind) {
  switch (kind) {
    case Kind::AllOnes:
      return "all limbs 2^64-1";
    case Kind::Random:
      return "random";
    case Kind::PowerOfTwo:
      return "power of two";
    case Kind::Sparse:
      return "sparse";
  }
  return "?";
}

class Operands {
 public:
  Operands() {
    gmp_randinit_mt(random_);
    gmp_randseed_ui(random_, 31415);
  }
  ~Operands() { gmp_randclear(random_); }
  Operands(const Operands&) = delete;
  Operands& operator=(const Operands&) = delete;

  // A number of exactly `limbs` limbs.
  void make(BigInt& x, Kind kind, std::size_t limbs) {
    auto bits = static_cast<mp_bitcnt_t>(64 * limbs);
    switch (kind) {
      case Kind::AllOnes:
        // Every coefficient of the product is as large as its length allows.
        mpz_ui_pow_ui(x, 2, bits);
        mpz_sub_ui(x, x, 1);
        break;
      case Kind::Random:
        mpz_urandomb(x, random_, bits);
        mpz_setbit(x, bits - 1);
        break;
      case Kind::PowerOfTwo:
        mpz_set_ui(x, 0);
        mpz_setbit(x, bits - 1);
        break;
      case Kind::Sparse:
        // A few full limbs far apart, the rest zero: the transforms of mostly zeros.
        mpz_set_ui(x, 0);
        for (std::size_t i = 0; i < limbs; i += 1 + limbs / 5) {
          for (mp_bitcnt_t b = 0; b < 64; ++b) mpz_setbit(x, 64 * i + b);
        }
        mpz_setbit(x, bits - 1);
        break;
    }
  }

 private:
  gmp_randstate_t random_;
};

void expectProduct(const BigInt& a, const BigInt& b, unsigned threads) {
  BigInt expected, product;
  mpz_mul(expected, a, b);
  ThreadBudget budget(threads - 1);
  transformMul(product, a, b, budget);
  EXPECT_EQ(mpz_cmp(product, expected), 0)
      << mpz_size(a) << " x " << mpz_size(b) << " limbs on " << threads << " threads";
  EXPECT_EQ(budget.available(), static_cast<int>(threads - 1)) << "threads not given back";
}

// Products of na x (limbs - na) limbs at length n, for each na of `splits`, with all limbs
// 2^64 - 1 and random, on one thread and `many` by turns (`threads` carries the turn from call
// to call), squares too where the factors are as long. A split the plan cuts into pieces is a
// failure when `onePiece`, else left out.
void expectProductsAt(Operands& operands, std::size_t n, std::size_t limbs,
                      const std::vector<std::size_t>& splits, bool onePiece, bool squares,
                      unsigned many, unsigned& threads) {
  for (std::size_t na : splits) {
    const std::size_t nb = limbs - na;
    ASSERT_EQ(vectorLengthFor(limbs), n);
    if (transformPlan(na, nb).pieceLimbs < std::max(na, nb)) {
      ASSERT_FALSE(onePiece) << na << " x " << nb << " limbs cut into pieces";
      continue;
    }
    for (Kind kind : {Kind::AllOnes, Kind::Random}) {
      SCOPED_TRACE(testing::Message()
                   << na << " x " << nb << " limbs, length " << n << ", " << nameOf(kind));
      BigInt a, b;
      operands.make(a, kind, na);
      operands.make(b, kind, nb);
      threads = threads == 1 ? many : 1;
      expectProduct(a, b, threads);
      if (squares && na == nb) expectProduct(a, a, threads);
    }
  }
}

// The products on one kernel, with its own length table.
class TransformMul : public OnTransformKernel {
 protected:
  static bool vector() { return doubles(); }
  // The kernel's next length of at least `points` of its own.
  static std::size_t lengthAfter(std::size_t points) {
    return vector() ? vectorTransformLength(points) : transformLength(points);
  }
  // The limbs of the longest product a length holds.
  static std::size_t capacity(std::size_t length) {
    return vector() ? engine::detail::vectorCapacity(length) : length + 1;
  }
  // The lengths of the table from the shortest up to `most` points.
  static std::vector<std::size_t> lengthsUpTo(std::size_t most) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = lengthAfter(1); n <= most; n = lengthAfter(n + 1)) lengths.push_back(n);
    return lengths;
  }
};

INSTANTIATE_TEST_SUITE_P(Kernels, TransformMul, kBothTransformKernels, transformKernelName);

// Every length of the table through a few splits into rows and columns, each with products of
// one limb fewer, exactly as many and one more than it holds (the last goes to the next
// length), and where the limbs are even the square of half of them, whose single transform is
// multiplied by itself. All limbs 2^64 - 1 make every coefficient as large as the length allows.
TEST_P(TransformMul, MatchesGmpAtEveryLengthBoundary) {
  std::vector<std::size_t> lengths = lengthsUpTo(32 * tuning::kTransformKernel);
  ASSERT_GT(lengths.size(), 12u);
  Operands operands;
  bool threaded = false;
  for (std::size_t length : lengths) {
    threaded = !threaded;
    std::size_t most = capacity(length);
    for (std::size_t limbs : {most - 1, most, most + 1}) {
      std::size_t na = limbs / 2, nb = limbs - na;
      for (Kind kind : {Kind::AllOnes, Kind::Random}) {
        SCOPED_TRACE(testing::Message()
                     << "length " << length << ", " << limbs << " limbs, " << nameOf(kind));
        BigInt a, b;
        operands.make(a, kind, na);
        operands.make(b, kind, nb);
        expectProduct(a, b, threaded ? 4 : 1);
        if (na == nb) expectProduct(a, a, threaded ? 1 : 4);
      }
    }
  }
}

// Operands that break transforms, through both the plain and the split lengths and the three
// kinds of length, on every thread count.
TEST_P(TransformMul, MatchesGmpOnHardOperandsOnEveryThreadCount) {
  struct Row {
    std::size_t na, nb;
  };
  // 2 (2^11 + 1) points take 5 2^10; 3 2^12 - 1 points take 3 2^12, split into rows; 20,000
  // limbs take 5 2^13.
  const Row rows[] = {{tuning::kTransformKernel + 1, tuning::kTransformKernel + 1},
                      {3 * tuning::kTransformKernel, 3 * tuning::kTransformKernel},
                      {20000, 20000},
                      {20000, 1}};
  Operands operands;
  for (unsigned threads : kThreadCounts) {
    for (Row row : rows) {
      for (Kind kind : {Kind::AllOnes, Kind::Random, Kind::PowerOfTwo, Kind::Sparse}) {
        SCOPED_TRACE(nameOf(kind));
        BigInt a, b;
        operands.make(a, kind, row.na);
        operands.make(b, kind == Kind::PowerOfTwo ? Kind::AllOnes : kind, row.nb);
        expectProduct(a, b, threads);
      }
    }
  }
}

// The shortest blocks in doubles whose rows are cut to kVectorRowPoints, shorter than their
// columns (2 kVectorRowPoints^2 points), with the largest coefficients; on the 64-bit kernel a
// product of that size.
TEST_P(TransformMul, MatchesGmpWhereRowsAreShorterThanColumns) {
  std::size_t limbs = tuning::kVectorRowPoints * tuning::kVectorRowPoints / 2;
  Operands operands;
  BigInt a, b;
  operands.make(a, Kind::AllOnes, limbs);
  operands.make(b, Kind::AllOnes, limbs);
  expectProduct(a, b, 7);
}

// The kernel in doubles packs as many bits into a coefficient as its length allows, and 32 where
// those suffice. Its plans rely on the capacity growing with the length (so that the first length
// that holds a product is the shortest): checked over the whole table. Then products where a
// width is used at its longest length (the largest coefficients it may ever see, just before the
// next length loses a bit), one limb past it, and on either side of the switch from 32 bits to
// the wide ones, with all limbs 2^64 - 1 and random ones, on one thread and several. This covers
// the lengths up to kLongestTested; beyond, only the bound in the code (N (2^b - 1)^2 < p0 p1)
// and the residue check of every product in a run stand for them.
TEST(TransformMulInDoubles, CoefficientWidthsHoldAtTheirLongestLengths) {
  if (!engine::detail::vectorKernel()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  std::vector<std::size_t> table;
  for (std::size_t n = vectorTransformLength(1); n != 0; n = vectorTransformLength(n + 1)) {
    table.push_back(n);
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::size_t n = table[i];
    SCOPED_TRACE(testing::Message() << "length " << n);
    EXPECT_GE(vectorCoefficientBits(n), 32u);
    EXPECT_LE(vectorCoefficientBits(n), 48u);
    EXPECT_GE(vectorCapacity(n), n / 2);
    if (i > 0) {
      EXPECT_GT(vectorCapacity(n), vectorCapacity(table[i - 1]));
    }
    EXPECT_EQ(vectorLengthFor(vectorCapacity(n)), n);
  }
  EXPECT_EQ(vectorCapacity(0), 0u);  // the length of no transform
  constexpr std::size_t kLongestTested = std::size_t{1} << 20;
  std::vector<std::size_t> limbCounts;
  for (std::size_t i = 0; i + 1 < table.size() && table[i] <= kLongestTested; ++i) {
    const std::size_t n = table[i];
    if (vectorCoefficientBits(table[i + 1]) < vectorCoefficientBits(n)) {
      limbCounts.push_back(vectorCapacity(n));
      limbCounts.push_back(vectorCapacity(n) + 1);
    }
    // Where the shortest length for the product holds it in coefficients of 32 bits too.
    if (n / 2 < vectorCapacity(n) && vectorLengthFor(n / 2) == n) {
      limbCounts.push_back(n / 2);
      limbCounts.push_back(n / 2 + 1);
    }
  }
  ASSERT_GT(limbCounts.size(), 10u);
  Operands operands;
  bool threaded = false;
  for (std::size_t limbs : limbCounts) {
    threaded = !threaded;
    const std::size_t na = limbs / 2, nb = limbs - na;
    for (Kind kind : {Kind::AllOnes, Kind::Random}) {
      SCOPED_TRACE(testing::Message()
                   << limbs << " limbs, length " << vectorLengthFor(limbs) << ", " << nameOf(kind));
      BigInt a, b;
      operands.make(a, kind, na);
      operands.make(b, kind, nb);
      expectProduct(a, b, threaded ? 5 : 1);
      if (na == nb) expectProduct(a, a, threaded ? 1 : 5);
    }
  }
}

// Products in one piece from kVectorOnePrimePoints points on take one prime after the other, b's
// points made twice in one buffer: the longest length below the switch and the first three from
// it (all three shapes: 2^k, 5 2^k, 3 2^k), each at its capacity (balanced, and a third against
// two thirds, still one piece), one limb short, and at half its length where the coefficients are
// 32-bit halves read from the limbs in place, all limbs 2^64 - 1 and random, on one thread and
// several. Covers the switch and the reuse of b's room; longer lengths of that path are left to
// the runs' residue checks.
TEST(TransformMulInDoubles, OnePrimeAfterTheOtherAtTheSwitch) {
  if (!engine::detail::vectorKernel()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  std::size_t below = vectorTransformLength(1);  // the longest length below the switch
  for (std::size_t n = below; n < tuning::kVectorOnePrimePoints; n = vectorTransformLength(n + 1)) {
    below = n;
  }
  std::vector<std::size_t> lengths = {below};
  lengths.push_back(vectorTransformLength(tuning::kVectorOnePrimePoints));
  lengths.push_back(vectorTransformLength(lengths.back() + 1));
  lengths.push_back(vectorTransformLength(lengths.back() + 1));
  ASSERT_EQ(lengths.size(), 4u);
  ASSERT_LT(lengths[0], tuning::kVectorOnePrimePoints);
  ASSERT_GE(lengths[1], tuning::kVectorOnePrimePoints);
  ASSERT_TRUE(lengths[1] % 3 != 0 && lengths[2] % 3 != 0 && lengths[3] % 3 == 0)
      << "the lengths from the switch no longer show a length of three blocks";
  Operands operands;
  unsigned threads = 1;
  for (std::size_t n : lengths) {
    std::vector<std::size_t> sizes = {vectorCapacity(n), vectorCapacity(n) - 1};
    if (vectorLengthFor(n / 2) == n) sizes.push_back(n / 2);  // in 32-bit halves
    for (std::size_t limbs : sizes) {
      // Below its capacity a third against two thirds goes to a shorter length in pieces.
      std::vector<std::size_t> splits = {limbs / 2};
      if (limbs + 1 >= vectorCapacity(n)) splits.push_back(limbs / 3);
      expectProductsAt(operands, n, limbs, splits, true, false, 6, threads);
    }
  }
}

// Sets where products in doubles take two wrapped halves, for one test.
class WrappedFrom {
 public:
  explicit WrappedFrom(std::size_t points) { engine::detail::testHooks().wrappedPoints = points; }
  ~WrappedFrom() { engine::detail::testHooks().wrappedPoints = 0; }
  WrappedFrom(const WrappedFrom&) = delete;
  WrappedFrom& operator=(const WrappedFrom&) = delete;
};

// M = 64 m bits for a product whose whole length is n: each half modulo 2^M -+ 1.
std::size_t halfLimbs(std::size_t n) { return n / 2 * vectorCoefficientBits(n) / 64; }

// Products in two wrapped halves, made the path of every product from the shortest lengths on:
// each length up to 2^14 points whose half is a length of the table, at its capacity (balanced,
// and a third against two thirds, where the longer factor is brought below 2^M +- 1 first), one
// limb short, all limbs 2^64 - 1 and random, squares, on one thread and several. Then the values
// where the halves' arithmetic has its own cases: a factor 2^M - 1 (0 modulo 2^M - 1, -2 modulo
// 2^M + 1) times 2^(M-1) + 1 (its product -1 modulo 2^M + 1, which stands as 2^M), a factor 2^M
// (-1 modulo 2^M + 1 once folded, the product taken as -b), 2^M + 1 (0 there) and 2^M + 2^(M-1)
// (a borrow brought round without reaching 2^M). Covers the folding, the negacyclic weights, the
// signed coefficients and their carries past the top, and the join of the halves; the long
// lengths are the next test's.
TEST(TransformMulInDoubles, WrappedHalvesMatchGmpOnEveryShortLength) {
  if (!engine::detail::vectorKernel()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  const std::size_t shortest = vectorTransformLength(1);
  WrappedFrom wrapped(2 * shortest);
  Operands operands;
  unsigned threads = 1;
  std::size_t lengths = 0;
  for (std::size_t n = 2 * shortest; n <= (std::size_t{1} << 14);
       n = vectorTransformLength(n + 1)) {
    if (vectorTransformLength(n / 2) != n / 2) continue;  // its half is no length of ours
    ++lengths;
    for (std::size_t limbs : {vectorCapacity(n), vectorCapacity(n) - 1}) {
      expectProductsAt(operands, n, limbs, {limbs - limbs / 2, limbs - limbs / 3}, false, true, 5,
                       threads);
    }
  }
  EXPECT_GT(lengths, 10u);
  for (std::size_t n : {2 * shortest, vectorTransformLength(3 * 512),
                        vectorTransformLength(5 * 1024), std::size_t{1} << 13}) {
    const std::size_t m = halfLimbs(n);
    const auto M = static_cast<mp_bitcnt_t>(64 * m);
    BigInt power, minusOne, half, plusOne, borrowed, random;
    mpz_setbit(power, M);            // 2^M
    mpz_sub_ui(minusOne, power, 1);  // 2^M - 1
    mpz_setbit(half, M - 1);         // 2^(M-1) + 1
    mpz_add_ui(half, half, 1);
    mpz_add_ui(plusOne, power, 1);  // 2^M + 1
    mpz_setbit(borrowed, M);        // 2^M + 2^(M-1)
    mpz_setbit(borrowed, M - 1);
    operands.make(random, Kind::Random, m - 2);
    BigInt one(1);
    const std::pair<const BigInt*, const BigInt*> cases[] = {
        {&minusOne, &half},   {&power, &random},      {&power, &one}, {&plusOne, &random},
        {&borrowed, &random}, {&minusOne, &minusOne}, {&half, &half}};
    for (const auto& [a, b] : cases) {
      SCOPED_TRACE(testing::Message() << "length " << n << ", " << mpz_size(*a) << " x "
                                      << mpz_size(*b) << " limbs, M = " << M);
      ASSERT_EQ(vectorLengthFor(mpz_size(*a) + mpz_size(*b)) == n ||
                    vectorLengthFor(mpz_size(*a) + mpz_size(*b)) < n,
                true);
      threads = threads == 1 ? 4 : 1;
      expectProduct(*a, *b, threads);
    }
  }
}

// The switch at its own length: the longest length below tuning::kVectorWrappedPoints and the
// first three from it (2^k, 5 2^k, 3 2^k), at capacity (balanced and a third against two thirds)
// and one limb short, all limbs 2^64 - 1 and random, on one thread and several; each half there
// takes one prime after the other. Longer lengths are left to the runs' residue checks.
TEST(TransformMulInDoubles, WrappedHalvesAtTheSwitch) {
  if (!engine::detail::vectorKernel()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  std::size_t below = vectorTransformLength(1);
  for (std::size_t n = below; n < tuning::kVectorWrappedPoints; n = vectorTransformLength(n + 1)) {
    below = n;
  }
  std::vector<std::size_t> lengths = {below, vectorTransformLength(tuning::kVectorWrappedPoints)};
  lengths.push_back(vectorTransformLength(lengths.back() + 1));
  lengths.push_back(vectorTransformLength(lengths.back() + 1));
  ASSERT_TRUE(lengths[1] % 3 != 0 && lengths[2] % 5 == 0 && lengths[3] % 3 == 0)
      << "the lengths from the switch no longer show every shape";
  ASSERT_GE(lengths[1] / 2, tuning::kVectorOnePrimePoints) << "halves no longer one prime a time";
  Operands operands;
  unsigned threads = 1;
  for (std::size_t n : lengths) {
    for (std::size_t limbs : {vectorCapacity(n), vectorCapacity(n) - 1}) {
      expectProductsAt(operands, n, limbs, {limbs - limbs / 2, limbs - limbs / 3}, false, false, 6,
                       threads);
    }
  }
}

// A longer factor cut into pieces, with the pieces' overlaps and carries: a last piece of one
// limb, a whole number of pieces and one limb short of it, taken from the plan itself; and a
// longer factor just past the shorter one, which takes one length for both.
TEST_P(TransformMul, UnbalancedFactorsMatchGmp) {
  struct Row {
    std::size_t na, nb;
  };
  std::vector<Row> rows = {{3000 + 100, 3000}, {5000, 4 * 5000 + 3}};
  for (Row shape : {Row{50'000, 5000}, Row{100'000, 64}}) {
    std::size_t piece = engine::detail::transformPlan(shape.na, shape.nb).pieceLimbs;
    ASSERT_LT(piece, shape.na) << "not cut into pieces";
    std::size_t whole = shape.na / piece * piece;
    for (std::size_t na : {whole - 1, whole, whole + 1}) rows.push_back({na, shape.nb});
  }
  Operands operands;
  for (unsigned threads : {1u, 3u, 16u}) {
    for (Row row : rows) {
      for (Kind kind : {Kind::AllOnes, Kind::Random}) {
        SCOPED_TRACE(nameOf(kind));
        BigInt a, b;
        operands.make(a, kind, row.na);
        operands.make(b, kind, row.nb);
        expectProduct(a, b, threads);
      }
    }
  }
}

// The square path (one transform less) against the product of two equal numbers held apart.
TEST_P(TransformMul, SquareMatchesProduct) {
  Operands operands;
  for (unsigned threads : {1u, 7u}) {
    for (std::size_t limbs : {std::size_t{1}, tuning::kTransformKernel, std::size_t{30'000}}) {
      for (Kind kind : {Kind::AllOnes, Kind::Random}) {
        SCOPED_TRACE(testing::Message() << limbs << " limbs, " << nameOf(kind));
        BigInt a, copy, square, product;
        operands.make(a, kind, limbs);
        mpz_set(copy, a);
        ThreadBudget budget(threads - 1);
        transformMul(square, a, a, budget);
        transformMul(product, a, copy, budget);
        EXPECT_EQ(mpz_cmp(square, product), 0);
        mpz_mul(product, a, a);
        EXPECT_EQ(mpz_cmp(square, product), 0);
        // In place.
        transformMul(a, a, a, budget);
        EXPECT_EQ(mpz_cmp(a, product), 0);
      }
    }
  }
}

// One factor's transform kept and used for factors shorter, as long and longer (cut into
// pieces), with either sign, and the result in place of the other factor.
TEST_P(TransformMul, KeptFactorServesSeveralProducts) {
  Operands operands;
  BigInt b, original;
  operands.make(b, Kind::Random, 7000);
  mpz_neg(b.get(), b.get());
  mpz_set(original, b);
  ThreadBudget budget(5);
  TransformedFactor kept(b, budget);
  mpz_set_ui(b, 1);  // the transform holds its own copy
  for (std::size_t na :
       {std::size_t{1}, std::size_t{6999}, std::size_t{7000}, std::size_t{29'001}}) {
    for (Kind kind : {Kind::AllOnes, Kind::Sparse}) {
      SCOPED_TRACE(testing::Message() << na << " limbs, " << nameOf(kind));
      BigInt a, expected, product;
      operands.make(a, kind, na);
      if (na % 2 == 1) mpz_neg(a.get(), a.get());
      mpz_mul(expected, a, original);
      kept.multiply(product, a, budget);
      EXPECT_EQ(mpz_cmp(product, expected), 0);
      kept.multiply(a, a, budget);
      EXPECT_EQ(mpz_cmp(a, expected), 0);
    }
  }
  BigInt zero, product;
  kept.multiply(product, zero, budget);
  EXPECT_EQ(mpz_sgn(product.get()), 0);
  EXPECT_EQ(budget.available(), 5);
}

// One kept transform used by several threads at once, as the products of a run may use it: each
// thread with its own budget and its own factors, shorter than the kept one, as long and cut into
// pieces. Only the kept transform is shared; the threads' own steps must not touch it.
TEST_P(TransformMul, KeptFactorServesSeveralThreadsAtOnce) {
  constexpr std::size_t kKept = 7000;
  const std::size_t lengths[] = {1, kKept / 3, kKept, 4 * kKept + 1};
  constexpr unsigned kUsers = 4;
  Operands operands;
  BigInt b;
  operands.make(b, Kind::Random, kKept);
  ThreadBudget budget(3);
  const TransformedFactor kept(b, budget);
  // User u's factors at u n + j, one of each length; made first, with their products by GMP, as
  // the random state is not shared.
  constexpr std::size_t n = std::size(lengths);
  std::vector<BigInt> factors(kUsers * n), expected(factors.size()), products(factors.size());
  for (std::size_t i = 0; i < factors.size(); ++i) {
    operands.make(factors[i], (i / n + i % n) % 2 == 0 ? Kind::AllOnes : Kind::Random,
                  lengths[i % n]);
    mpz_mul(expected[i], factors[i], b);
  }
  std::vector<std::thread> users;
  for (unsigned u = 0; u < kUsers; ++u) {
    users.emplace_back([&, u] {
      ThreadBudget own(u);  // 0 to 3 extra threads
      for (std::size_t j = 0; j < n; ++j)
        kept.multiply(products[u * n + j], factors[u * n + j], own);
    });
  }
  for (std::thread& user : users) user.join();
  for (std::size_t i = 0; i < factors.size(); ++i) {
    EXPECT_EQ(mpz_cmp(products[i], expected[i]), 0)
        << mpz_size(factors[i]) << " limbs, user " << i / n;
  }
  EXPECT_EQ(budget.available(), 3);
}

// The bound on the coefficients: the largest length the primes allow is taken, one beyond it is
// refused and left to GMP.
TEST_P(TransformMul, RefusesProductsBeyondTheCoefficientBound) {
  // Both kernels hold products of up to 5 2^30 limbs: one limb a coefficient of the plain one,
  // two of the one in doubles.
  const std::size_t longest = vector() ? std::size_t{5} << 31 : std::size_t{5} << 30;
  EXPECT_EQ(lengthAfter(longest), longest);
  EXPECT_EQ(lengthAfter(longest + 1), 0u);
  const std::size_t most = capacity(longest);
  EXPECT_TRUE(transformFits(most / 2, most - most / 2));
  // Unbalanced: the longer factor is cut into pieces, so only the shorter one is bounded.
  EXPECT_TRUE(transformFits(std::size_t{1} << 40, 1000));
  // ... and planned in pieces, even where the whole product is too long for one transform.
  for (const auto& [na, nb] : {std::pair<std::size_t, std::size_t>{std::size_t{1} << 40, 1000},
                               {most + 1, 1},
                               {most * 10, 1000}}) {
    const engine::detail::TransformPlan plan = engine::detail::transformPlan(na, nb);
    EXPECT_NE(plan.length, 0u) << na << " x " << nb;
    EXPECT_LE(plan.pieceLimbs + nb, capacity(plan.length)) << na << " x " << nb;
  }
  EXPECT_FALSE(transformFits(most, most));
  EXPECT_FALSE(transformFits(0, 5));
}

std::atomic<int> transformProducts{0};

// parallelMul on either side of the sizes and thread counts where it turns to the transforms,
// and which way it went: the transforms' fault hook counts their products.
TEST_P(TransformMul, ParallelMulTakesTheTransformsFromItsThresholds) {
  struct Row {
    std::size_t limbs;
    int runThreads;   // the budget's extra threads plus this one
    int takenBefore;  // of the extra threads, busy elsewhere when the product starts
    bool transform;
  };
  std::vector<Row> rows;
  if (vector()) {
    // From kVectorLimbs on any number of threads, from kVectorThreadedLimbs on enough of them.
    const int t = tuning::kVectorThreads;
    const std::size_t serial = tuning::kVectorLimbs, threaded = tuning::kVectorThreadedLimbs;
    rows = {{threaded - 1, t, 0, false}, {threaded, t - 1, 0, false}, {threaded, t, 0, true},
            {threaded, t, 1, false},     {serial - 1, 1, 0, false},   {serial, 1, 0, true},
            {serial, t, t - 1, true}};
  } else {
    const int t = tuning::kTransformThreads;
    rows = {
        {tuning::kTransformLimbs - 1, t, 0, false},
        {tuning::kTransformLimbs, t - 1, 0, false},
        {tuning::kTransformLimbs, t, 0, true},
        {tuning::kTransformLimbs, t, 1, false},
        // The largest ones in a run of enough threads, with every other thread busy.
        {tuning::kTransformJoinLimbs, t, t - 1, true},
        {tuning::kTransformJoinLimbs, t - 1, t - 2, false},
    };
  }
  Operands operands;
  engine::detail::testHooks().productFault = [](mpz_ptr) { ++transformProducts; };
  for (Row row : rows) {
    SCOPED_TRACE(testing::Message() << row.limbs << " limbs, " << row.runThreads << " threads, "
                                    << row.takenBefore << " busy");
    BigInt a, b, expected, product;
    operands.make(a, Kind::AllOnes, row.limbs);
    operands.make(b, Kind::Random, row.limbs + 5);
    mpz_neg(b.get(), b.get());
    mpz_mul(expected, a, b);
    ThreadBudget budget(static_cast<unsigned>(row.runThreads - 1));
    for (int i = 0; i < row.takenBefore; ++i) ASSERT_TRUE(budget.tryTake());
    transformProducts = 0;
    engine::detail::parallelMul(product, a, b, budget);
    EXPECT_EQ(mpz_cmp(product, expected), 0);
    EXPECT_EQ(transformProducts.load(), row.transform ? 1 : 0);
    EXPECT_EQ(budget.available(), row.runThreads - 1 - row.takenBefore);
  }
  engine::detail::testHooks().productFault = nullptr;
}

// A wrong transform product never leaves parallelMul: one bit flipped in the middle, where no
// sign or length shows it, is caught by the residues.
TEST_P(TransformMul, ParallelMulCatchesAWrongTransformProduct) {
  Operands operands;
  BigInt a, b, product;
  operands.make(a, Kind::Random, tuning::kTransformLimbs);
  operands.make(b, Kind::Random, tuning::kTransformLimbs);
  engine::detail::testHooks().productFault = [](mpz_ptr p) {
    mpz_combit(p, mpz_sizeinbase(p, 2) / 2);
  };
  ThreadBudget budget(static_cast<unsigned>(tuning::kTransformThreads - 1));
  EXPECT_THROW(engine::detail::parallelMul(product, a, b, budget), engine::detail::CheckFailed);
  engine::detail::testHooks().productFault = nullptr;
  EXPECT_EQ(budget.available(), tuning::kTransformThreads - 1);
}

}  // namespace

// Products modulo 2^M - 1 by one cyclic transform: M is that of the shortest length holding
// `atLeast` bits and both factors, and the residue is GMP's (2^M - 1 may stand for 0). Lengths
// from the shortest to past kVectorOnePrimePoints (one prime after the other there), factors at
// the length's capacity, a limb under it and unbalanced, all limbs 2^64-1 (the largest
// coefficients and carries round the top) and random, squares, and 2^M - 1 itself (0 there); on
// 1 and 4 threads. The remainders of Newton's steps built on it are the Newton tests'.
TEST(TransformMulInDoubles, ProductsModuloMersenneMatchGmp) {
  if (!engine::detail::vectorKernel()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  using engine::detail::mulModMersenne;
  Operands operands;
  unsigned threads = 1;
  const std::size_t onePrime = engine::detail::tuning::kVectorOnePrimePoints;
  for (std::size_t n :
       {vectorTransformLength(1), vectorTransformLength(3 * 512), std::size_t{1} << 12,
        vectorTransformLength(5 * 4096), onePrime, vectorTransformLength(onePrime + 1)}) {
    const std::size_t m = vectorCapacity(n);
    const auto M = static_cast<mp_bitcnt_t>(64 * m);
    BigInt modulus(1);
    mpz_mul_2exp(modulus, modulus, M);
    mpz_sub_ui(modulus, modulus, 1);
    for (Kind kind : {Kind::AllOnes, Kind::Random}) {
      for (auto [na, nb] : {std::pair{m, m}, std::pair{m - 1, m / 2}, std::pair{std::size_t{3}, m},
                            std::pair{m, std::size_t{0}}}) {
        BigInt a, b, r, expected;
        operands.make(a, kind, na);
        if (nb > 0) operands.make(b, kind, nb);  // else zero
        for (bool square : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << "length " << n << ", " << nameOf(kind) << ", " << na << " x "
                       << (square ? na : nb) << " limbs, " << threads << " threads");
          const BigInt& other = square ? a : b;
          threads = threads == 1 ? 4 : 1;
          ThreadBudget budget(threads - 1);
          ASSERT_EQ(mulModMersenne(r, a, other, M - 5, budget), M);
          // Folded: 2^M = 1 there.
          mpz_mul(expected, a, other);
          while (mpz_cmp(expected, modulus) > 0) {
            BigInt high;
            mpz_tdiv_q_2exp(high, expected, M);
            mpz_tdiv_r_2exp(expected, expected, M);
            mpz_add(expected, expected, high);
          }
          if (mpz_cmp(expected, modulus) == 0) mpz_set_ui(expected, 0);
          ASSERT_LE(mpz_cmp(r, modulus), 0);
          if (mpz_cmp(r, modulus) == 0) mpz_set_ui(r, 0);
          EXPECT_EQ(mpz_cmp(r, expected), 0);
        }
      }
    }
    // 2^M - 1 times anything is 0 there.
    BigInt random, r;
    operands.make(random, Kind::Random, m - 1);
    ThreadBudget budget(3);
    ASSERT_EQ(mulModMersenne(r, modulus, random, M, budget), M);
    EXPECT_TRUE(mpz_sgn(r.get()) == 0 || mpz_cmp(r, modulus) == 0) << "length " << n;
  }
}
