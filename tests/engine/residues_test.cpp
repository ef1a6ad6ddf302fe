// The residue checks against big integers computed here from the series' definition, with
// moduli at both ends of the range the checks draw from.

#include "engine/residues.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/big_int.h"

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

TEST(Residues, SeriesCheckIgnoresCommonFactorsAndCatchesAChange) {
  Residues residues(edgePrimes());
  constexpr std::int64_t kTerms = 40;
  const mp_bitcnt_t twos = 15 * (kTerms - 1);
  BigInt Q, T, stored, scaledQ, scaledT;
  directSeries(kTerms, Q, T);
  Residues::Series plain = residues.plainSeries(kTerms);
  mpz_fdiv_q_2exp(stored, Q, twos);  // as the engine keeps Q, without its powers of two
  EXPECT_NO_THROW(residues.checkSeries(stored, twos, T, plain));
  // The cancelling merges leave Q and T short of a common factor; the same ratio with one more.
  mpz_mul_ui(scaledQ, stored, 1009);
  mpz_mul_ui(scaledT, T, 1009);
  EXPECT_NO_THROW(residues.checkSeries(scaledQ, twos, scaledT, plain));
  mpz_add_ui(T, T, 1);
  EXPECT_THROW(residues.checkSeries(stored, twos, T, plain), CheckFailed);
  mpz_sub_ui(T, T, 1);
  EXPECT_THROW(residues.checkSeries(stored, twos - 1, T, plain), CheckFailed);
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
  EXPECT_NO_THROW(residues.checkProduct(product, a, b, "product"));
  Residues::Value dividend = residues.of(product);
  EXPECT_NO_THROW(residues.checkQuotient(dividend, a, b, "quotient"));
  for (mp_bitcnt_t bit : {mp_bitcnt_t{0}, mp_bitcnt_t{63}, mp_bitcnt_t{64}, mp_bitcnt_t{700000}}) {
    SCOPED_TRACE("bit " + std::to_string(bit));
    BigInt wrong;
    mpz_set(wrong, product);
    mpz_combit(wrong, bit);
    EXPECT_THROW(residues.checkProduct(wrong, a, b, "product"), CheckFailed);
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
