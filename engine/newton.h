// SPDX-License-Identifier: MIT
#pragma once

#include <gmp.h>

#include "engine/big_int.h"
#include "engine/fork_join.h"

namespace engine::detail {

// Told after each step of a long computation the share of its time that step took; the shares
// of one computation add up to one. The gauge hears of the division through it.
class StepProgress {
 public:
  virtual void done(double share) = 0;

 protected:
  ~StepProgress() = default;
};

// q = floor(n / d), r = n - q d, as mpz_tdiv_qr, for n >= 0 and d > 0. Large quotients on enough
// free threads take the Newton path below, whose products share the budget; the others GMP's own
// division. q and r must be distinct; either may be n or d.
void divRem(BigInt& q, BigInt& r, const BigInt& n, const BigInt& d, ThreadBudget& budget,
            StepProgress* progress = nullptr);

// s = floor(sqrt(n)), rem = n - s^2 (so 0 <= rem <= 2s), as mpz_sqrtrem, for n >= 0. Large roots
// on enough free threads take the Newton path. s and rem must be distinct; either may be n.
void sqrtRem(BigInt& s, BigInt& rem, const BigInt& n, ThreadBudget& budget);

// The same for n = c 2^shift, c short (the root of 10005 4^k, the series' Q raised by the
// quotient's bits): n is never written out in full, where it would be as long as the root and
// its square together, or as the quotient and the divisor, and mostly zeros.
struct ShiftedNumber {
  const BigInt& c;
  mp_bitcnt_t shift;
};
void sqrtRemShifted(BigInt& s, BigInt& rem, const ShiftedNumber& n, ThreadBudget& budget);
// With `spent` (n's own c): on the Newton path c is let go once the quotient's first remainder is
// made, where the last and longest product would otherwise hold it beside its own factors; the
// caller takes what it needs of c (its residues) before.
void divRemShifted(BigInt& q, BigInt& r, const ShiftedNumber& n, const BigInt& d,
                   ThreadBudget& budget, StepProgress* progress = nullptr, BigInt* spent = nullptr);
// x := n - x, x >= 0, from the limbs of x at and above n's shift (the root's remainders, whose
// top limbs cancel against n's); for the tests and the root.
void shiftedMinus(BigInt& x, const ShiftedNumber& n);

// Arithmetic modulo 2^M - 1 for the remainders of the last steps (from kCyclicRemainderLimbs
// limbs on), whose magnitudes are known to be below 2^(M-2); for the tests and those steps.
// out := x 2^e / 2^down modulo 2^M - 1, in [0, 2^M - 1), for x of either sign with x 2^e
// divisible by 2^down (2^M = 1 there, so the exponents count modulo M).
void modMersenne(BigInt& out, const BigInt& x, mp_bitcnt_t e, mp_bitcnt_t down, mp_bitcnt_t M);
// r := u - p modulo 2^M - 1 as the one value of [-(2^(M-1) - 2), 2^(M-1)] it stands for, u and p
// in [0, 2^M - 1] (2^M - 1 standing for 0).
void signedDifference(BigInt& r, const BigInt& u, const BigInt& p, mp_bitcnt_t M);

// The Newton paths themselves, whatever the size and the threads: a reciprocal (an inverse
// root) that doubles its precision at each step from `baseBits` bits, which GMP's division (root)
// gives, then the quotient (root) folded into the last step and made exact by its remainder.
// For the tests and the benchmark; the engine calls the two above.
void newtonDivRem(BigInt& q, BigInt& r, const BigInt& n, const BigInt& d, ThreadBudget& budget,
                  mp_bitcnt_t baseBits, StepProgress* progress = nullptr);
void newtonDivRem(BigInt& q, BigInt& r, const ShiftedNumber& n, const BigInt& d,
                  ThreadBudget& budget, mp_bitcnt_t baseBits, StepProgress* progress = nullptr);
void newtonSqrtRem(BigInt& s, BigInt& rem, const BigInt& n, ThreadBudget& budget,
                   mp_bitcnt_t baseBits);
void newtonSqrtRem(BigInt& s, BigInt& rem, const ShiftedNumber& n, ThreadBudget& budget,
                   mp_bitcnt_t baseBits);

}  // namespace engine::detail
