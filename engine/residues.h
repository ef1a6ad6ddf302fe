// SPDX-License-Identifier: MIT
#pragma once

#include <gmp.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "engine/big_int.h"
#include "engine/fork_join.h"

namespace engine::detail {

// A check found a result wrong. The digits made from it are never used: the run starts again on
// the fallback path.
class CheckFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Big results checked through their residues modulo word-size primes, by arithmetic that shares
// nothing with the code that made them: its own modular products (Montgomery's), its own sum of
// the series, term by term from the first, uncancelled. The primes are drawn at random near 2^62
// in every process, so no fixed fault can be tuned to them.
//
// What a check covers: an identity between integers that fails modulo both primes only by
// chance, with a probability of about 2^-75 at a million places (the difference of a wrong and a
// right value of n bits, about 14 million at most, has at most n / 61 prime factors of 62 bits,
// out of about 2^55.6 primes between 2^61 and 2^62, and each prime is drawn independently). What
// it does not cover: anything that is not an identity, unless a bound of sizes is checked beside
// it (the remainders of the division and the root, the decimals' chain in digit_check.h), and
// the error bounds of the cuts themselves (how many bits of Q and T a quotient may lose). GMP's
// own routines that take the residues (the remainder by one word) are trusted; the division and
// the square root are checked by their remainders, so a replacement of them is checked alike.
class Residues {
 public:
  static constexpr int kPrimes = 2;
  using Value = std::array<std::uint64_t, kPrimes>;

  // The primes of this process.
  static const Residues& get();
  // With given odd moduli below 2^62 (tests; the range checks and Montgomery's need no more).
  explicit Residues(const Value& moduli);

  const Value& moduli() const { return moduli_; }
  Value of(mpz_srcptr x) const;
  // The same, in pieces on the budget's free threads when x is long.
  Value of(mpz_srcptr x, ThreadBudget& budget) const;
  Value times(const Value& a, const Value& b) const;
  Value minus(const Value& a, const Value& b) const;
  Value plus(const Value& a, const Value& b) const;
  // base^exponent, by its own square-and-multiply; and x / 2^exponent.
  Value power(std::uint64_t base, std::uint64_t exponent) const;
  Value halved(const Value& x, std::uint64_t exponent) const;
  Value ofSmall(std::uint64_t x) const;
  // The decimal text [text, text + length) read as an integer, by Horner's rule over words of 19
  // digits, the words on the budget's free threads; false when a byte is no digit '0'..'9'.
  bool ofDecimals(const char* text, std::int64_t length, ThreadBudget& budget, Value& out) const;
  // Throw CheckFailed(what) unless the residues are equal.
  static void expectEqual(const Value& a, const Value& b, const char* what);

  // Throw CheckFailed(what) unless the identity r = a b holds. The residues of long numbers are
  // taken in pieces on the budget's free threads (of(x, budget)), which changes only who computes
  // them.
  void checkProduct(mpz_srcptr r, mpz_srcptr a, mpz_srcptr b, ThreadBudget& budget,
                    const char* what) const;
  // quotient * divisor = the number whose residues are `dividend`.
  void checkQuotient(const Value& dividend, mpz_srcptr quotient, mpz_srcptr divisor,
                     const char* what) const;
  // A division by its remainder: quotient divisor + remainder = dividend with
  // 0 <= remainder < divisor. Covers the quotient and remainder as given, however they were made;
  // not how the dividend and divisor were cut from the series (the caller bounds that).
  // The residues on the budget's free threads, as for checkProduct.
  void checkDivision(mpz_srcptr dividend, mpz_srcptr divisor, mpz_srcptr quotient,
                     mpz_srcptr remainder, ThreadBudget& budget, const char* what) const;
  // The same for the dividend c 2^shift, and for one whose c is known by its residues only
  // (taken before c was let go).
  void checkDivision(mpz_srcptr c, mp_bitcnt_t shift, mpz_srcptr divisor, mpz_srcptr quotient,
                     mpz_srcptr remainder, ThreadBudget& budget, const char* what) const;
  void checkDivision(const Value& c, mp_bitcnt_t shift, mpz_srcptr divisor, mpz_srcptr quotient,
                     mpz_srcptr remainder, ThreadBudget& budget, const char* what) const;
  // A square root by its remainder: root^2 + remainder = n 2^(2 k) with 0 <= remainder <= 2 root,
  // so root = floor(sqrt(n) 2^k). Not covered: the shorter roots cut from it by a shift.
  void checkRoot(std::uint64_t n, mp_bitcnt_t k, mpz_srcptr root, mpz_srcptr remainder,
                 ThreadBudget& budget, const char* what) const;

  // Q(0, terms) and T(0, terms) of Chudnovsky's series, plain, with every power of two, and the
  // P(0, terms) that carries it on.
  struct Series {
    Value Q{}, T{}, P{};
    std::int64_t terms = 0;
  };
  Series plainSeries(std::int64_t terms) const;
  // The same series carried on to `terms` >= series.terms.
  void extendSeries(Series& series, std::int64_t terms) const;
  // The check's own count of terms for `bits` bits of pi: up to the first term below 2^-bits
  // (the first term is A = 13591409, and T / Q is about A, so the tail left out moves pi by less
  // than 2^-bits / 2^20), from the terms' sizes in floating point, apart from the series' count.
  static std::int64_t termsFor(mp_bitcnt_t bits);
  // T / (Q 2^qTwos) equals the plain T / Q of `terms` terms: cross-multiplied, so common factors
  // that were cancelled out of Q and T do not matter. Fails as well when `terms` is below the
  // plain sum's own count: a series cut short agrees with nothing.
  // The residues of Q and T on the budget's free threads.
  void checkSeries(mpz_srcptr Q, mp_bitcnt_t qTwos, mpz_srcptr T, std::int64_t terms,
                   const Series& plain, ThreadBudget& budget) const;
  // The same from the residues of Q and T, taken while they were there.
  void checkSeries(const Value& q, mp_bitcnt_t qTwos, const Value& t, std::int64_t terms,
                   const Series& plain) const;

 private:
  Value moduli_;
};

}  // namespace engine::detail
