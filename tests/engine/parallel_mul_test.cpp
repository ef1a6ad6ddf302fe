// SPDX-License-Identifier: MIT
#include "engine/parallel_mul.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include "engine/big_int.h"
#include "transform_kernels.h"

namespace {

using engine::detail::BigInt;

// The grid is taken only with the 64-bit transforms: on a processor with the kernel in doubles
// its sizes go to the transforms, which these tests then cover with signs and shapes as well.
class ParallelMul : public OnTransformKernel {};

INSTANTIATE_TEST_SUITE_P(Kernels, ParallelMul, kBothTransformKernels, transformKernelName);

// The grid product (or the transforms) against GMP's own, for factors large enough to be cut, of
// unequal lengths, with either sign, and with the result in place of a factor.
TEST_P(ParallelMul, MatchesGmpForEverySignAndShape) {
  struct Row {
    unsigned long aBits, bBits;
    int aSign, bSign;
  };
  gmp_randstate_t random;
  gmp_randinit_mt(random);
  gmp_randseed_ui(random, 2718);
  for (Row row : {Row{1'000'000, 1'000'000, 1, 1}, Row{3'000'000, 900'000, -1, 1},
                  Row{900'000, 3'000'000, 1, -1}, Row{1'500'000, 1'400'000, -1, -1},
                  Row{2'000'000, 1000, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << row.aBits << " x " << row.bBits);
    BigInt a, b, expected, product;
    mpz_urandomb(a, random, row.aBits);
    mpz_urandomb(b, random, row.bBits);
    // Runs of zero limbs inside a factor leave some pieces empty at the top.
    mpz_mul_2exp(a, a, 200'000);
    mpz_add_ui(a, a, 12345);
    if (row.aSign < 0) mpz_neg(a, a);
    if (row.bSign < 0) mpz_neg(b, b);
    mpz_mul(expected, a, b);
    engine::detail::ThreadBudget budget(8);
    engine::detail::parallelMul(product, a, b, budget);
    EXPECT_EQ(mpz_cmp(product, expected), 0);
    engine::detail::parallelMul(a, a, b, budget);
    EXPECT_EQ(mpz_cmp(a, expected), 0);
    EXPECT_EQ(budget.available(), 8) << "threads not given back";
  }
  gmp_randclear(random);
}

// One number squared: the grid's pieces of it start at the same limbs, which GMP would take for
// a square of one piece.
TEST_P(ParallelMul, SquareMatchesGmpOnEveryThreadCount) {
  gmp_randstate_t random;
  gmp_randinit_mt(random);
  gmp_randseed_ui(random, 1414);
  BigInt a, expected, square;
  mpz_urandomb(a, random, 1'300'000);
  mpz_mul(expected, a, a);
  for (unsigned extra : {3U, 7U, 14U}) {
    SCOPED_TRACE(testing::Message() << extra + 1 << " threads");
    engine::detail::ThreadBudget budget(extra);
    engine::detail::parallelMul(square, a, a, budget);
    EXPECT_EQ(mpz_cmp(square, expected), 0);
  }
  gmp_randclear(random);
}

}  // namespace
