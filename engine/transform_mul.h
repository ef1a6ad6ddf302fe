// SPDX-License-Identifier: MIT
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/big_int.h"
#include "engine/fork_join.h"

namespace engine::detail {

// Products of large integers by number-theoretic transforms, joined by the Chinese remainder
// theorem, by one of two kernels: modulo three primes just below 2^62 with one limb a
// coefficient (the functions transformLength, and the plain kernel's thresholds, speak of it),
// or in doubles modulo two primes below 2^49 with 32 to 45 bits a coefficient (vectorKernel()
// below). Transform lengths are 2^k, 3 2^k and 5 2^k, so a product pays at most a third more
// than its size.
//
// Every function here works on the threads the budget has free: it starts with at most `most`
// of them (this thread counted) and takes on any that come free while work remains; a thread
// that finds nothing left gives its place back at once. Nothing is checked here: callers check
// the result (parallelMul does, by residues).

// The 64-bit kernel's transform length for a product of `points` coefficients (na + nb - 1 for
// factors of na and nb limbs): the shortest 2^k, 3 2^k or 5 2^k of at least `points` and at least
// 64; 0 when the longest allowed (5 2^30) is too short.
std::size_t transformLength(std::size_t points);

// Where the processor has AVX2 and FMA, products take transforms in doubles modulo two primes
// below 2^49, two coefficients of 32 bits to a limb, four values to an instruction; elsewhere
// (or when a test asks for it through testHooks().plainTransforms) the transforms above.
// Decided for each product (and each TransformedFactor) as it starts.
bool vectorKernel();
// The length in doubles for `coefficients` coefficients: the shortest 2^k, 3 2^k or 5 2^k of at
// least that, with 2^k >= 64; 0 beyond 5 2^31.
std::size_t vectorTransformLength(std::size_t coefficients);
// The bits of a coefficient in transforms of `length` points: the most whose products' sums stay
// within the two primes' product, from 45 at 64 points to 32 at 5 2^31.
unsigned vectorCoefficientBits(std::size_t length);
// The limbs of the longest product (na + nb) that transforms of `length` points hold: its
// coefficients, 64 (na + nb) / bits rounded up, at most `length`.
std::size_t vectorCapacity(std::size_t length);
// The shortest length of the table whose capacity is at least `limbs`; 0 when none is.
std::size_t vectorLengthFor(std::size_t limbs);

// How a product of factors of na and nb limbs is done by the kernel in use: transforms of
// `length` points of that kernel, the longer factor cut into pieces of `pieceLimbs` (its whole
// length when it is not cut). Length 0 when the product does not fit.
struct TransformPlan {
  std::size_t length;
  std::size_t pieceLimbs;
};
TransformPlan transformPlan(std::size_t na, std::size_t nb);

// Whether a product of factors of na and nb limbs fits the transforms' lengths and the bound
// on their coefficients; beyond, callers use GMP.
bool transformFits(std::size_t na, std::size_t nb);

// r[0, na + nb) := a[0, na) b[0, nb), with na, nb >= 1 and transformFits(na, nb). r must not
// overlap a or b; a may be b (then the product is a square, with one transform less).
void transformMulLimbs(mp_limb_t* r, const mp_limb_t* a, std::size_t na, const mp_limb_t* b,
                       std::size_t nb, ThreadBudget& budget, int most = 1 << 20);

// r := a b, signs included; r may be a or b. Zero and products that do not fit go to mpz_mul.
void transformMul(BigInt& r, mpz_srcptr a, mpz_srcptr b, ThreadBudget& budget, int most = 1 << 20);

// r := |a| |b| modulo 2^M - 1 (2^M - 1 may stand for 0), by one cyclic transform in doubles of
// the shortest length whose M is at least `atLeast` bits and holds both factors; returns M, a
// multiple of 64, or 0 where there is no kernel in doubles or no such length (the caller then
// takes the whole product). For a product whose top part cancels against what it is taken from
// (a remainder of Newton's steps): its low M bits and its top ones add up, at a third to half
// of the whole product's work. r may be a or b; nothing here is checked.
mp_bitcnt_t mulModMersenne(BigInt& r, mpz_srcptr a, mpz_srcptr b, mp_bitcnt_t atLeast,
                           ThreadBudget& budget, int most = 1 << 20);

// One factor's transform, kept for products with several other factors (a root, a power of
// ten, a divisor). Its length holds a product with a factor as long as the kept one in one
// piece; longer factors are cut into pieces of that size. multiply() may run on several
// threads at once: the kept transform is only read.
class TransformedFactor {
 public:
  // b's sign is kept; a zero b makes every product zero. Its limbs are copied into the
  // transform: b may change or go away afterwards.
  TransformedFactor(mpz_srcptr b, ThreadBudget& budget, int most = 1 << 20);
  ~TransformedFactor();
  TransformedFactor(TransformedFactor&&) noexcept;
  TransformedFactor& operator=(TransformedFactor&&) noexcept;

  // r := a b; r may be a. A zero a gives zero.
  void multiply(BigInt& r, mpz_srcptr a, ThreadBudget& budget, int most = 1 << 20) const;
  // r[0, na + limbs()) := a[0, na) |b|, na >= 1, b not zero; r must not overlap a.
  void multiplyLimbs(mp_limb_t* r, const mp_limb_t* a, std::size_t na, ThreadBudget& budget,
                     int most = 1 << 20) const;
  std::size_t limbs() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace engine::detail
