// SPDX-License-Identifier: MIT
#pragma once

#include <gmp.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "engine/big_int.h"

namespace engine::detail {

// A check found a result wrong. The digits made from it are never used: the run starts again on
// the plainest path.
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
// it does not cover: anything that is not an identity, such as the cut of a quotient (the
// decimal conversion proves its own interval). GMP's own routines (a single product, the square
// root, the division, the remainder that takes the residues) are trusted; what this code
// builds from them is checked.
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
  Value times(const Value& a, const Value& b) const;
  Value minus(const Value& a, const Value& b) const;
  // Throw CheckFailed(what) unless the residues are equal.
  static void expectEqual(const Value& a, const Value& b, const char* what);

  // Throw CheckFailed(what) unless the identity holds.
  void checkProduct(mpz_srcptr r, mpz_srcptr a, mpz_srcptr b, const char* what) const;
  // quotient * divisor = the number whose residues are `dividend`.
  void checkQuotient(const Value& dividend, mpz_srcptr quotient, mpz_srcptr divisor,
                     const char* what) const;

  // Q(0, terms) and T(0, terms) of Chudnovsky's series, plain, with every power of two.
  struct Series {
    Value Q{}, T{};
  };
  Series plainSeries(std::int64_t terms) const;
  // T / (Q 2^qTwos) equals the plain T / Q: cross-multiplied, so common factors that were
  // cancelled out of Q and T do not matter.
  void checkSeries(mpz_srcptr Q, mp_bitcnt_t qTwos, mpz_srcptr T, const Series& plain) const;

 private:
  struct Field {
    std::uint64_t p, inverse, r2;  // inverse = -1/p mod 2^64, r2 = 2^128 mod p
  };
  Value moduli_;
  std::array<Field, kPrimes> fields_;
};

}  // namespace engine::detail
