// SPDX-License-Identifier: MIT
// The residue checks against big integers computed here from the series' definition, with
// moduli at both ends of the range the checks draw from.

#include "engine/residues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "engine/big_int.h"
#include "engine/conversion.h"
#include "engine/schedule.h"
#include "engine/series.h"
#include "engine/tuning.h"

namespace {

using engine::detail::BigInt;
using engine::detail::CheckFailed;
using engine::detail::Residues;

// The largest prime below 2^62 and the smallest above 2^61, where Montgomery's bounds are
// tightest and loosest.
Residues::Value edgePrimes() {
  BigInt high, low;
  mpz_ui_pow_ui(high, 2, 62);
  mpz_sub_ui(high, high, 57);  // 2^62 - 57 is prime
  mpz_ui_pow_ui(low, 2, 61);
  mpz_nextprime(low, low);
  EXPECT_GT(mpz_probab_prime_p(high, 30), 0);
  return {mpz_get_ui(high), mpz_get_ui(low)};
}

// Q(0, n) and T(0, n) of the series, term by term with every power of two: T / Q is
// sum over k < n of (-1)^k (A + B k) p(1)..p(k) / (q(1)..q(k)).
void directSeries(std::int64_t n, BigInt& Q, BigInt& T) {
  mpz_set_ui(Q, 1);
  for (std::int64_t j = 1; j < n; ++j) {
    mpz_mul_ui(Q, Q, static_cast<unsigned long>(j * j * j));
    mpz_mul_ui(Q, Q, 10939058860032000UL);
  }
  mpz_set_ui(T, 0);
  BigInt P, rest, term;
  mpz_set_ui(P, 1);
  for (std::int64_t k = 0; k < n; ++k) {
    if (k > 0) {
      for (std::int64_t f : {6 * k - 5, 2 * k - 1, 6 * k - 1}) {
        mpz_mul_ui(P, P, static_cast<unsigned long>(f));
      }
    }
    mpz_set_ui(rest, 1);  // q(k+1) .. q(n-1)
    for (std::int64_t j = k + 1; j < n; ++j) {
      mpz_mul_ui(rest, rest, static_cast<unsigned long>(j * j * j));
      mpz_mul_ui(rest, rest, 10939058860032000UL);
    }
    mpz_mul(term, P, rest);
    mpz_mul_ui(term, term, 13591409UL + 545140134UL * static_cast<unsigned long>(k));
    if (k % 2 == 0) {
      mpz_add(T, T, term);
    } else {
      mpz_sub(T, T, term);
    }
  }
}

TEST(Residues, PlainSeriesMatchesTheDefinition) {
  Residues residues(edgePrimes());
  for (std::int64_t n : {1, 2, 3, 17, 64, 200}) {
    SCOPED_TRACE(std::to_string(n) + " terms");
    BigInt Q, T;
    directSeries(n, Q, T);
    Residues::Series plain = residues.plainSeries(n);
    EXPECT_EQ(plain.Q, residues.of(Q));
    EXPECT_EQ(plain.T, residues.of(T));
  }
}

// The plain sum's word-size arithmetic at the last terms of the largest run the command line
// accepts (a billion places, some 70.5 million terms): three sums that end a term apart against
// the series' recurrence worked with big integers. A factor that wrapped round 64 bits, or a cube
// beyond Montgomery's bound, would break it.
TEST(Residues, PlainSeriesStaysExactAtABillionPlaces) {
  const std::int64_t n = engine::detail::seriesTerms(
      engine::detail::DecimalPlan(1'000'000'000, engine::detail::kGuardBits).fractionBits());
  ASSERT_GT(n, 70'000'000);
  Residues residues(edgePrimes());
  const Residues::Series s0 = residues.plainSeries(n);
  const Residues::Series s1 = residues.plainSeries(n + 1);
  const Residues::Series s2 = residues.plainSeries(n + 2);
  for (std::size_t i = 0; i < Residues::kPrimes; ++i) {
    SCOPED_TRACE("prime " + std::to_string(i));
    BigInt m(residues.moduli()[i]);
    // mod p of the term factors of k, from their definition.
    auto q = [&](std::int64_t k, BigInt& out) {
      mpz_set_si(out, k);
      mpz_pow_ui(out, out, 3);
      mpz_mul_ui(out, out, 10939058860032000UL);
      mpz_mod(out, out, m);
    };
    auto p = [&](std::int64_t k, BigInt& out) {
      mpz_set_si(out, 6 * k - 5);
      mpz_mul_si(out, out, 2 * k - 1);
      mpz_mul_si(out, out, 6 * k - 1);
      mpz_mod(out, out, m);
    };
    auto a = [&](std::int64_t k, BigInt& out) {
      mpz_set_si(out, k);
      mpz_mul_ui(out, out, 545140134UL);
      mpz_add_ui(out, out, 13591409UL);
      mpz_mod(out, out, m);
    };
    BigInt qn, qn1, pn1, an, an1, lhs, rhs, d1, d2;
    q(n, qn);
    q(n + 1, qn1);
    p(n + 1, pn1);
    a(n, an);
    a(n + 1, an1);
    // Q grows by q(k) a term.
    mpz_mul_ui(lhs, qn, s0.Q[i]);
    mpz_mod(lhs, lhs, m);
    EXPECT_EQ(mpz_get_ui(lhs), s1.Q[i]);
    mpz_mul_ui(lhs, qn1, s1.Q[i]);
    mpz_mod(lhs, lhs, m);
    EXPECT_EQ(mpz_get_ui(lhs), s2.Q[i]);
    // T(k+1) = T(k) q(k) + (-1)^k a(k) P(k), P(k + 1) = P(k) p(k + 1): the new parts d1 and d2
    // of two steps satisfy d2 a(n) = -d1 a(n + 1) p(n + 1).
    mpz_mul_ui(d1, qn, s0.T[i]);
    mpz_ui_sub(d1, s1.T[i], d1);
    mpz_mul_ui(d2, qn1, s1.T[i]);
    mpz_ui_sub(d2, s2.T[i], d2);
    mpz_mul(lhs, d2, an);
    mpz_mul(rhs, d1, an1);
    mpz_mul(rhs, rhs, pn1);
    mpz_add(lhs, lhs, rhs);
    mpz_mod(lhs, lhs, m);
    EXPECT_EQ(mpz_sgn(static_cast<mpz_srcptr>(lhs)), 0);
  }
}

TEST(Residues, SeriesCheckIgnoresCommonFactorsAndCatchesAChange) {
  Residues residues(edgePrimes());
  constexpr std::int64_t kTerms = 40;
  const mp_bitcnt_t twos = 15 * (kTerms - 1);
  BigInt Q, T, stored, scaledQ, scaledT;
  directSeries(kTerms, Q, T);
  Residues::Series plain = residues.plainSeries(kTerms);
  engine::detail::ThreadBudget budget(0);
  mpz_fdiv_q_2exp(stored, Q, twos);  // as the engine keeps Q, without its powers of two
  EXPECT_NO_THROW(residues.checkSeries(stored, twos, T, kTerms, plain, budget));
  // The cancelling merges leave Q and T short of a common factor; the same ratio with one more.
  mpz_mul_ui(scaledQ, stored, 1009);
  mpz_mul_ui(scaledT, T, 1009);
  EXPECT_NO_THROW(residues.checkSeries(scaledQ, twos, scaledT, kTerms, plain, budget));
  mpz_add_ui(T, T, 1);
  EXPECT_THROW(residues.checkSeries(stored, twos, T, kTerms, plain, budget), CheckFailed);
  mpz_sub_ui(T, T, 1);
  EXPECT_THROW(residues.checkSeries(stored, twos - 1, T, kTerms, plain, budget), CheckFailed);
}

// The plain sum has its own count: a longer series is summed on to its length and agrees, a
// shorter one fails however right its few terms are.
TEST(Residues, SeriesCheckCarriesItsSumOnAndRefusesAShorterSeries) {
  Residues residues(edgePrimes());
  constexpr std::int64_t kTerms = 30;
  const Residues::Series plain = residues.plainSeries(kTerms);
  engine::detail::ThreadBudget budget(0);
  for (std::int64_t terms : {kTerms - 1, kTerms, kTerms + 3}) {
    SCOPED_TRACE(std::to_string(terms) + " terms");
    BigInt Q, T, stored;
    directSeries(terms, Q, T);
    const mp_bitcnt_t twos = 15 * static_cast<mp_bitcnt_t>(terms - 1);
    mpz_fdiv_q_2exp(stored, Q, twos);
    if (terms < kTerms) {
      EXPECT_THROW(residues.checkSeries(stored, twos, T, terms, plain, budget), CheckFailed);
    } else {
      EXPECT_NO_THROW(residues.checkSeries(stored, twos, T, terms, plain, budget));
    }
  }
}

// The check's own count against the terms' sizes written out in MPFR-free floating point: the
// term at the count is below 2^-bits and the one before is not, and the series always has more.
TEST(Residues, TheChecksCountEndsAtTheFirstTermBelowTheLastBit) {
  for (mp_bitcnt_t bits :
       {mp_bitcnt_t{64}, mp_bitcnt_t{1000}, mp_bitcnt_t{3321928}, mp_bitcnt_t{33219281}}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    const std::int64_t count = Residues::termsFor(bits);
    // log2 |term k| from the series' ratio of successive terms, (6k)! / ((3k)! k!^3 640320^3k).
    long double size = 0, before = 0;
    for (std::int64_t j = 1; j <= count; ++j) {
      auto d = static_cast<long double>(j);
      before = size;
      size += std::log2((6 * d - 5) * (6 * d - 4) * (6 * d - 3) * (6 * d - 2) * (6 * d - 1) * 6 *
                        d / ((3 * d - 2) * (3 * d - 1) * 3 * d * d * d * d)) -
              3 * std::log2(640320.0L);
    }
    auto factor = [](std::int64_t k) {
      return std::log2(13591409.0L + 545140134.0L * static_cast<long double>(k));
    };
    EXPECT_LT(size + factor(count), -static_cast<long double>(bits));
    EXPECT_GE(before + factor(count - 1), -static_cast<long double>(bits));
    EXPECT_GT(engine::detail::seriesTerms(bits), count);
  }
}

TEST(Residues, ProductAndQuotientChecksCatchOneWrongBit) {
  Residues residues(edgePrimes());
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 7);
  BigInt a, b, product;
  mpz_urandomb(a, state, 640000);
  mpz_urandomb(b, state, 512000);
  mpz_neg(b, b);
  gmp_randclear(state);
  mpz_mul(product, a, b);
  engine::detail::ThreadBudget none(0);
  EXPECT_NO_THROW(residues.checkProduct(product, a, b, none, "product"));
  Residues::Value dividend = residues.of(product);
  EXPECT_NO_THROW(residues.checkQuotient(dividend, a, b, "quotient"));
  for (mp_bitcnt_t bit : {mp_bitcnt_t{0}, mp_bitcnt_t{63}, mp_bitcnt_t{64}, mp_bitcnt_t{700000}}) {
    SCOPED_TRACE("bit " + std::to_string(bit));
    BigInt wrong;
    mpz_set(wrong, product);
    mpz_combit(wrong, bit);
    EXPECT_THROW(residues.checkProduct(wrong, a, b, none, "product"), CheckFailed);
    mpz_set(wrong, a);
    mpz_combit(wrong, bit);
    EXPECT_THROW(residues.checkQuotient(dividend, wrong, b, "quotient"), CheckFailed);
  }
}

TEST(Residues, ProcessPrimesAreDistinctPrimesNearTwoToThe62) {
  const Residues::Value& moduli = Residues::get().moduli();
  EXPECT_NE(moduli[0], moduli[1]);
  for (std::uint64_t p : moduli) {
    EXPECT_GE(p, std::uint64_t{1} << 61);
    EXPECT_LT(p, std::uint64_t{1} << 62);
    BigInt n(p);
    EXPECT_GT(mpz_probab_prime_p(n, 30), 0) << p;
  }
}

}  // namespace

namespace {

// The decimal text's residues against GMP's reading of it, at word and piece boundaries (pieces
// of 19 2^16 digits go to threads of their own), and a byte that is no digit refused wherever
// it is.
TEST(Residues, DecimalTextReadsAsGmpReadsItAndRefusesOtherBytes) {
  Residues residues(edgePrimes());
  constexpr std::int64_t kPiece = std::int64_t{19} << 16;
  std::mt19937_64 random(5);
  std::string text(static_cast<std::size_t>(2 * kPiece + 7), '0');
  for (char& c : text) c = static_cast<char>('0' + random() % 10);
  engine::detail::ThreadBudget budget(3);
  for (std::int64_t length : {std::int64_t{0}, std::int64_t{1}, std::int64_t{19}, std::int64_t{20},
                              kPiece - 1, kPiece, kPiece + 1, 2 * kPiece + 7}) {
    SCOPED_TRACE(std::to_string(length) + " digits");
    Residues::Value read;
    ASSERT_TRUE(residues.ofDecimals(text.data(), length, budget, read));
    BigInt expected;
    std::string part = text.substr(0, static_cast<std::size_t>(length));
    if (!part.empty()) mpz_set_str(expected, part.c_str(), 10);
    EXPECT_EQ(read, residues.of(expected));
  }
  for (char foreign : {'\0', '/', ':', ' '}) {
    for (std::int64_t at : {std::int64_t{0}, kPiece + 3, 2 * kPiece + 6}) {
      std::string wrong = text;
      wrong[static_cast<std::size_t>(at)] = foreign;
      Residues::Value read;
      EXPECT_FALSE(
          residues.ofDecimals(wrong.data(), static_cast<std::int64_t>(wrong.size()), budget, read))
          << "byte " << static_cast<int>(foreign) << " at " << at;
    }
  }
}

}  // namespace

namespace {

// A long number's residues in pieces on threads, against the whole at once: at the length from
// which it is cut (two pieces), at counts of pieces that do and do not divide its length, for its
// negative, on the thread counts of real runs. And a product check with threads catches one
// wrong bit in any of its pieces.
TEST(Residues, PiecesOnThreadsGiveTheResiduesOfTheWhole) {
  using engine::detail::ThreadBudget;
  constexpr std::size_t kPiece = engine::detail::tuning::kResiduePieceLimbs;
  Residues residues(edgePrimes());
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 11);
  BigInt all;
  mpz_urandomb(all, state, 64 * (16 * kPiece + 3));
  gmp_randclear(state);
  for (std::size_t limbs :
       {2 * kPiece - 1, 2 * kPiece, 2 * kPiece + 1, 3 * kPiece + 5, 16 * kPiece + 3}) {
    BigInt x;
    mpz_fdiv_r_2exp(x, all, 64 * limbs);
    mpz_setbit(x, 64 * limbs - 1);
    for (unsigned threads : {1u, 2u, 3u, 4u, 7u, 8u, 15u, 16u}) {
      SCOPED_TRACE(std::to_string(limbs) + " limbs, " + std::to_string(threads) + " threads");
      ThreadBudget budget(threads - 1);
      EXPECT_EQ(residues.of(x, budget), residues.of(x));
      mpz_neg(x, x);
      EXPECT_EQ(residues.of(x, budget), residues.of(x));
      mpz_neg(x, x);
      EXPECT_EQ(budget.available(), static_cast<int>(threads) - 1);
    }
  }
  BigInt a, b, product;
  mpz_fdiv_r_2exp(a, all, 64 * (3 * kPiece + 1));
  mpz_fdiv_q_2exp(b, all, 64 * (13 * kPiece));
  mpz_mul(product, a, b);
  for (unsigned threads : {1u, 4u, 15u}) {
    ThreadBudget budget(threads - 1);
    EXPECT_NO_THROW(residues.checkProduct(product, a, b, budget, "product"));
    for (std::size_t limb :
         {std::size_t{0}, kPiece - 1, kPiece, 3 * kPiece + 7, mpz_size(product) - 1}) {
      SCOPED_TRACE("limb " + std::to_string(limb) + ", " + std::to_string(threads) + " threads");
      BigInt wrong;
      mpz_set(wrong, product);
      mpz_combit(wrong, 64 * limb + 5);
      EXPECT_THROW(residues.checkProduct(wrong, a, b, budget, "product"), CheckFailed);
      mpz_set(wrong, b);
      mpz_combit(wrong, 64 * limb % (64 * mpz_size(b)));
      EXPECT_THROW(residues.checkProduct(product, a, wrong, budget, "product"), CheckFailed);
    }
  }
}

}  // namespace
