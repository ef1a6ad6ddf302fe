// SPDX-License-Identifier: MIT
// Quotient and square root by Newton's method. Both work on the top bits of their operands as
// fixed-point fractions: the divisor d as delta = d / 2^bits(d) in [1/2, 1), the radicand n as
// nu = n / 2^e in [1/4, 1) with e = bits(n) rounded up to even. An approximation Y "at p bits"
// stands for Y / 2^p; errors below are in units of 2^-p, the last place of the step.
//
// Each step doubles the precision and takes of every operand only the bits that reach its
// result, so its products are about the size of the precision it works at. The last step folds
// the quotient (root) in at half the final precision (Karp and Markstein): the quotient is not
// formed from a reciprocal at full precision but from one at half, twice. Every result ends
// exact: its remainder is formed in full and moves the result by at most two units, which the
// bounds written at each step guarantee; a third would be a fault of this code and throws.

#include "engine/newton.h"

#include <algorithm>

#include "engine/busy_trace.h"
#include "engine/parallel_mul.h"
#include "engine/residues.h"
#include "engine/transform_mul.h"
#include "engine/tuning.h"

namespace engine::detail {

// x := n - x for x >= 0, n = c 2^shift, without n in full: with q = shift / 64 limbs, x = x_hi
// 2^(64q) + x_lo and d = c 2^(shift - 64q) - x_hi (short, as x is near n), n - x = d 2^(64q) -
// x_lo: for d > 0, (d - 1) 2^(64q) + (2^(64q) - x_lo) when x_lo is not 0; else -(-d 2^(64q) +
// x_lo).
void shiftedMinus(BigInt& x, const ShiftedNumber& n) {
  if (n.shift == 0) {
    mpz_sub(x, n.c, x);
    return;
  }
  if (n.shift < GMP_NUMB_BITS) {
    BigInt whole;
    mpz_mul_2exp(whole, n.c, n.shift);
    mpz_sub(x, whole, x);
    return;
  }
  const auto q = static_cast<mp_size_t>(n.shift / GMP_NUMB_BITS);
  BigInt d;
  mpz_tdiv_q_2exp(d, x, static_cast<mp_bitcnt_t>(q) * GMP_NUMB_BITS);
  BigInt top;
  mpz_mul_2exp(top, n.c, n.shift - static_cast<mp_bitcnt_t>(q) * GMP_NUMB_BITS);
  mpz_sub(d, top, d);
  const auto xn = static_cast<mp_size_t>(mpz_size(x));
  const bool positive = mpz_sgn(d.get()) > 0;
  if (!positive) mpz_neg(d, d);
  const mp_size_t lowFilled = std::min(xn, q);
  const bool lowZero = lowFilled == 0 || mpn_zero_p(mpz_limbs_read(x), lowFilled) != 0;
  if (positive && !lowZero) mpz_sub_ui(d, d, 1);
  const auto dn = static_cast<mp_size_t>(mpz_size(d));
  mp_limb_t* p = mpz_limbs_modify(x, std::max<mp_size_t>(q + dn, 1));
  std::fill(p + lowFilled, p + q, mp_limb_t{0});
  if (positive && !lowZero) mpn_neg(p, p, q);
  std::copy(mpz_limbs_read(d), mpz_limbs_read(d) + dn, p + q);
  mpz_limbs_finish(x, q + dn);
  if (!positive) mpz_neg(x, x);
}

namespace {

// x / 2^from held at `to` bits: floor(x 2^(to - from)), exact when to >= from. x may be
// negative (the floor then rounds towards minus infinity, an error of less than one unit all the
// same).
void scaled(BigInt& out, mpz_srcptr x, mp_bitcnt_t from, mp_bitcnt_t to) {
  if (from > to) {
    mpz_fdiv_q_2exp(out, x, from - to);
  } else {
    mpz_mul_2exp(out, x, to - from);
  }
}

// The same for n = c 2^shift: floor(c 2^(shift + to - from)).
void scaled(BigInt& out, const ShiftedNumber& n, mp_bitcnt_t from, mp_bitcnt_t to) {
  if (from > to + n.shift) {
    mpz_fdiv_q_2exp(out, n.c, from - to - n.shift);
  } else {
    mpz_mul_2exp(out, n.c, to + n.shift - from);
  }
}

mp_bitcnt_t bitsOf(const ShiftedNumber& n) {
  return mpz_sgn(n.c.get()) == 0 ? 1 : mpz_sizeinbase(n.c, 2) + n.shift;
}
mp_bitcnt_t bitsOf(const BigInt& n) { return mpz_sizeinbase(n, 2); }

// --- Remainders modulo 2^M - 1. ---
//
// A remainder r = u - a b whose magnitude is known to be below 2^(M-2), where a b is far longer:
// r is fixed by its value modulo 2^M - 1, which needs only a b modulo 2^M - 1 (mulModMersenne)
// and u modulo 2^M - 1. Nothing is checked here: the quotient's and the root's remainders are
// shown right by their residues afterwards (Residues::checkDivision, checkRoot).

// 2^M - 1.
BigInt mersenne(mp_bitcnt_t M) {
  BigInt modulus(1);
  mpz_mul_2exp(modulus, modulus, M);
  mpz_sub_ui(modulus, modulus, 1);
  return modulus;
}

// A number's room cut to its length: the room of the product it was cut from would otherwise be
// held through the products that follow.
void shrinkRoom(BigInt& x) { mpz_realloc2(x, std::max<mp_bitcnt_t>(mpz_sizeinbase(x, 2), 1)); }

}  // namespace

void modMersenne(BigInt& out, const BigInt& x, mp_bitcnt_t e, mp_bitcnt_t down, mp_bitcnt_t M) {
  const BigInt modulus = mersenne(M);
  BigInt t, high;
  mpz_abs(t, x);
  mpz_mul_2exp(t, t, (e % M + M - down % M) % M);
  while (mpz_sizeinbase(t, 2) > M) {
    mpz_tdiv_q_2exp(high, t, M);
    mpz_tdiv_r_2exp(t, t, M);
    mpz_add(t, t, high);
  }
  if (mpz_cmp(t, modulus) == 0) mpz_set_ui(t, 0);
  if (mpz_sgn(x.get()) < 0 && mpz_sgn(t.get()) != 0) mpz_sub(t, modulus, t);
  out.swap(t);
}

void signedDifference(BigInt& r, const BigInt& u, const BigInt& p, mp_bitcnt_t M) {
  const BigInt modulus = mersenne(M);
  BigInt half(1);
  mpz_mul_2exp(half, half, M - 1);
  mpz_sub(r, u, p);
  if (mpz_sgn(r.get()) < 0) mpz_add(r, r, modulus);
  if (mpz_cmp(r, modulus) >= 0) mpz_sub(r, r, modulus);
  if (mpz_cmp(r, half) > 0) mpz_sub(r, r, modulus);
}

namespace {

// n / 2^down modulo 2^M - 1, n divisible by 2^down.
void modMersenne(BigInt& out, const ShiftedNumber& n, mp_bitcnt_t down, mp_bitcnt_t M) {
  modMersenne(out, n.c, n.shift, down, M);
}
void modMersenne(BigInt& out, const BigInt& n, mp_bitcnt_t down, mp_bitcnt_t M) {
  modMersenne(out, n, 0, down, M);
}

// r := u - a b for |u - a b| < 2^(magnitudeBits), with u given by `uMod` (u modulo 2^M - 1 for
// the M it is told): modulo 2^M - 1 from kCyclicRemainderLimbs limbs of b on, else from the
// whole product. Returns false where neither is wanted (the caller's own way then).
template <class UMod>
bool remainderModMersenne(BigInt& r, const BigInt& a, const BigInt& b, mp_bitcnt_t magnitudeBits,
                          const UMod& uMod, ThreadBudget& budget) {
  if (mpz_size(b) < tuning::kCyclicRemainderLimbs) return false;
  BigInt p, u;
  const mp_bitcnt_t M = mulModMersenne(p, a, b, magnitudeBits + 2, budget);
  if (M == 0) return false;
  if ((mpz_sgn(a.get()) < 0) != (mpz_sgn(b.get()) < 0) && mpz_sgn(p.get()) != 0) {
    mpz_sub(p, mersenne(M), p);
  }
  uMod(u, M);
  signedDifference(r, u, p, M);
  return true;
}

// Whether n's low k bits are all zero.
bool lowBitsZero(const ShiftedNumber& n, mp_bitcnt_t k) {
  return n.shift >= k || mpz_sgn(n.c.get()) == 0 || mpz_scan1(n.c, 0) + n.shift >= k;
}
bool lowBitsZero(const BigInt& n, mp_bitcnt_t k) {
  return mpz_sgn(n.get()) == 0 || mpz_scan1(n, 0) >= k;
}

// n written out, for GMP's own division.
const BigInt& whole(const BigInt& n, BigInt&) { return n; }
const BigInt& whole(const ShiftedNumber& n, BigInt& scratch) {
  mpz_mul_2exp(scratch, n.c, n.shift);
  return scratch;
}

// x := n - x 2^s, x >= 0. For n = c 2^shift with shift >= s that is 2^s (c 2^(shift - s) - x),
// whose factor is as long as x rather than as n.
void minusShifted(BigInt& x, const BigInt& n, mp_bitcnt_t s) {
  mpz_mul_2exp(x, x, s);
  mpz_sub(x, n, x);
}
void minusShifted(BigInt& x, const ShiftedNumber& n, mp_bitcnt_t s) {
  if (n.shift >= s) {
    shiftedMinus(x, ShiftedNumber{n.c, n.shift - s});
    mpz_mul_2exp(x, x, s);
  } else {
    mpz_mul_2exp(x, x, s);
    shiftedMinus(x, n);
  }
}

// Below this many zero limbs at the bottom of the factors a product takes them as they are.
constexpr mp_bitcnt_t kLeastZeroLimbs = 16;

mp_bitcnt_t zeroLimbsOf(const BigInt& x) {
  return mpz_sgn(x.get()) == 0 ? 0 : mpz_scan1(x, 0) / GMP_NUMB_BITS;
}

// r = a b through parallelMul, the zero limbs at the bottom of either factor taken off first: a
// cut operand of a short number (the root of 10005 4^k) or of a power of two is mostly such
// limbs, and its product then costs about as much as its copy. r may be a or b.
void multiply(BigInt& r, const BigInt& a, const BigInt& b, ThreadBudget& budget) {
  mp_bitcnt_t za = zeroLimbsOf(a), zb = &a == &b ? 0 : zeroLimbsOf(b);
  if (&a == &b || za + zb < kLeastZeroLimbs) {
    parallelMul(r, a, b, budget);
    return;
  }
  BigInt shortA, shortB;
  mpz_tdiv_q_2exp(shortA, a, za * GMP_NUMB_BITS);
  mpz_tdiv_q_2exp(shortB, b, zb * GMP_NUMB_BITS);
  parallelMul(r, shortA, shortB, budget);
  mpz_mul_2exp(r, r, (za + zb) * GMP_NUMB_BITS);
}

// floor(xc f / 2^down), xc = x / 2^from held at `at` bits as above: a factor cut to the bits
// that reach the result. out may be f.
template <class Operand>
void cutProduct(BigInt& out, const Operand& x, mp_bitcnt_t from, mp_bitcnt_t at, const BigInt& f,
                mp_bitcnt_t down, ThreadBudget& budget) {
  BigInt cut;
  scaled(cut, x, from, at);
  multiply(out, cut, f, budget);
  mpz_fdiv_q_2exp(out, out, down);
  // Twice what is left of it for q1 and the correction (at 10^8 places on one thread 40 MiB of
  // the division's peak).
  if (static_cast<std::size_t>(out.get()->_mp_alloc) > mpz_size(out) + mpz_size(out) / 4 + 1) {
    shrinkRoom(out);
  }
}

// out = 2^k - x.
void powerMinus(BigInt& out, mp_bitcnt_t k, const BigInt& x) {
  BigInt power(1);
  mpz_mul_2exp(power, power, k);
  mpz_sub(out, power, x);
}

// The bits of the final steps beyond those of their results: the error terms they leave are at
// most 2^-16 and 2^-32 of a unit.
constexpr mp_bitcnt_t kFinalGuard = 16;
// The bits of each doubling step beyond its precision: delta (nu) is taken to p + 8 bits, the
// correction term to p + 16.
constexpr mp_bitcnt_t kStepGuard = 8;
// The least base: the doubling steps need h > kStepGuard.
constexpr mp_bitcnt_t kLeastBase = 64;
// The most units by which the last step may miss (see the bounds there).
constexpr int kMostAdjustments = 2;

// Y at p bits with |Y / 2^p - 1 / delta| < 2^(1-p), delta = d / 2^dBits.
void reciprocal(BigInt& y, const BigInt& d, mp_bitcnt_t dBits, mp_bitcnt_t p, mp_bitcnt_t base,
                ThreadBudget& budget) {
  constexpr mp_bitcnt_t g = kStepGuard;
  if (p <= base) {
    // D = delta at L = p + g bits, cut: delta_L = D / 2^L <= delta < delta_L + 2^-L, both at
    // least 1/2, so 0 <= 1/delta_L - 1/delta < 4 2^-L = 4 2^-g units. The floor of 2^(p+L) / D
    // = 2^p / delta_L adds less than one: below 1.02 in all.
    BigInt top;
    scaled(top, d, dBits, p + g);
    powerMinus(y, 2 * p + g, BigInt());
    mpz_tdiv_q(y, y, top);
    return;
  }
  // From half the precision and two bits more: y at h bits, |y - 1/delta| < 2^(1-h) <=
  // 2^-(p/2 + 1).
  mp_bitcnt_t h = (p + 1) / 2 + 2;
  BigInt half;
  reciprocal(half, d, dBits, h, base, budget);
  // delta_p = D / 2^(p+g), cut as above: 0 <= z - 1/delta < 4 2^-g units, z = 1 / delta_p.
  BigInt top, e;
  scaled(top, d, dBits, p + g);
  // E = (1 - delta_p y) 2^(p+g+h), exactly. Its top h bits cancel: |1 - delta_p y| = delta_p
  // |y - z| < 2^(1-h) + 2^(2-p-g), so a product modulo 2^(p+g+3) +- 1 would do. y is a factor
  // here and again below: a transform of it kept from this product would serve the next.
  multiply(e, top, half, budget);
  powerMinus(e, p + g + h, e);
  // At p + 2g bits: the cut moves y (1 - delta_p y) by less than y 2^-2g < 2.01 2^-16 units.
  mpz_fdiv_q_2exp(e, e, h - g);
  // y' = y + y (1 - delta_p y), floored at p bits (less than one unit). Exactly,
  // z - y' = delta_p (y - z)^2 < (2^-(p/2+1) + 4 2^-(p+g))^2 < 0.26 units; with z - 1/delta
  // the error is below 1 + 0.26 + 0.016 + 0.0001 < 2.
  multiply(e, half, e, budget);
  mpz_fdiv_q_2exp(e, e, h + 2 * g);
  mpz_mul_2exp(y, half, p - h);
  mpz_add(y, y, e);
}

// X at p bits with |X / 2^p - 1 / sqrt(nu)| < 2^(1-p), nu = n / 2^nBits in [1/4, 1).
void inverseRoot(BigInt& x, const ShiftedNumber& n, mp_bitcnt_t nBits, mp_bitcnt_t p,
                 mp_bitcnt_t base, ThreadBudget& budget) {
  constexpr mp_bitcnt_t g = kStepGuard;
  if (p <= base) {
    // S = floor(sqrt(nu at 2L bits, cut)), L = p + g: |S / 2^L - sqrt(nu)| < 2^-L + 2^-2L, and
    // both are above 0.49, so 2^L / S is within 4.1 2^-L = 0.016 units of 1 / sqrt(nu); its floor
    // at p bits adds less than one.
    BigInt top;
    scaled(top, n, nBits, 2 * (p + g));
    mpz_sqrt(top, top);
    powerMinus(x, 2 * p + g, BigInt());
    mpz_tdiv_q(x, x, top);
    return;
  }
  // x at h bits: |x - u| < 2^(1-h) <= 2^-(p/2+1), u = 1 / sqrt(nu).
  mp_bitcnt_t h = (p + 1) / 2 + 2;
  BigInt half;
  inverseRoot(half, n, nBits, h, base, budget);
  // nu_p = N / 2^(p+g), cut: |1/sqrt(nu_p) - u| <= 4 2^-(p+g) (the slope of 1/sqrt is at most 4
  // from 1/4 on), 0.016 units.
  BigInt top, e;
  scaled(top, n, nBits, p + g);
  // E = (1 - nu_p x^2) 2^(p+g+2h), exactly; again its top bits cancel. x is squared here and
  // multiplied again below: a transform of it kept from the square would serve the product.
  multiply(e, half, half, budget);
  multiply(e, top, e, budget);
  powerMinus(e, p + g + 2 * h, e);
  // At p + 2g bits: moves x (1 - nu_p x^2) / 2 by less than 1.01 2^-16 units.
  mpz_fdiv_q_2exp(e, e, 2 * h - g);
  // x' = x + x (1 - nu_p x^2) / 2, floored (less than one unit). Exactly, with x = v (1 + eps),
  // v = 1 / sqrt(nu_p) >= 1: v - x' = v eps^2 (3 + eps) / 2 <= 1.51 (x - v)^2 < 0.38 units;
  // with v - u the error is below 1 + 0.38 + 0.016 + 0.0001 < 2.
  multiply(e, half, e, budget);
  mpz_fdiv_q_2exp(e, e, h + 2 * g + 1);
  mpz_mul_2exp(x, half, p - h);
  mpz_add(x, x, e);
}

}  // namespace

namespace {

// The steps of a Newton division as shares of its time, for the gauge: measured at 10^8 places
// on 1, 4 and 15 threads the reciprocal 0.27 to 0.36, the first quotient 0.12 to 0.13, its
// remainder 0.18 to 0.28, the correction 0.12, the last remainder 0.21 to 0.23.
constexpr double kReciprocalShare = 0.32;
constexpr double kFirstQuotientShare = 0.12;
constexpr double kFirstRemainderShare = 0.22;
constexpr double kCorrectionShare = 0.12;

template <class Dividend>
void newtonDivRemOf(BigInt& q, BigInt& r, const Dividend& n, const BigInt& d, ThreadBudget& budget,
                    mp_bitcnt_t baseBits, StepProgress* progress, BigInt* spent = nullptr) {
  constexpr mp_bitcnt_t g = kFinalGuard;
  mp_bitcnt_t nBits = bitsOf(n), dBits = mpz_sizeinbase(d, 2);
  // floor(n / d) < 2^m; n of d's bits may be below d, and takes GMP's division below.
  mp_bitcnt_t m = nBits >= dBits ? nBits - dBits + 1 : 0;
  const auto step = [progress](double share) {
    if (progress != nullptr) progress->done(share);
  };
  if (m < 2 * g + 2) {
    BigInt scratch;
    mpz_tdiv_qr(q, r, whole(n, scratch), d);
    step(1);
    return;
  }
  // n / d = nu / delta 2^(m-1), nu = n / 2^nBits. The reciprocal at h bits, half of m and g
  // more: y = Y / 2^h, |y - 1/delta| < 2^(1-h). The first part of the quotient is a multiple of
  // 2^s.
  mp_bitcnt_t h = (m + 1) / 2 + g;
  mp_bitcnt_t s = m - h;
  BigInt y;
  reciprocal(y, d, dBits, h, std::max(baseBits, kLeastBase), budget);
  BusyTrace::mark("division: reciprocal");
  step(kReciprocalShare);

  // y and d are each a factor of two products below (first part and correction, their two
  // remainders): a transform of either kept from the first would serve the second.
  //
  // First part: q1 = floor(nu_L y / 2) 2^s, nu_L = nu cut at L = h + g bits. In units of 2^s,
  // |nu_L y - nu / delta| 2^(h-1) < (2.01 2^-L + 2^(1-h)) 2^(h-1) < 1.0001, and the floor adds
  // less than one: |q1 - n/d| < 2.0001 2^s.
  BigInt q1, r1;
  cutProduct(q1, n, nBits, h + g, y, h + g + 1, budget);
  BusyTrace::mark("division: first quotient");
  step(kFirstQuotientShare);
  // r1 = n - q1 d, exactly; |r1| / 2^dBits = delta |n/d - q1| < 2.0001 2^s, so the top bits of
  // the product cancel.
  //
  // The low s bits of r1 are n's: zeros for the series' dividend, whose shift is the quotient's
  // precision. r1 is then held as r1 / 2^s = n / 2^s - q1 d, as long as d rather than half as
  // long again, through the last product (rs = s), and given its low zeros back after it; and
  // below 2^(dBits+2) it is had modulo 2^M - 1 from q1 d modulo 2^M - 1.
  const mp_bitcnt_t rs = dBits >= s && lowBitsZero(n, s) ? s : 0;
  const auto nMod = [&](BigInt& u, mp_bitcnt_t M) { modMersenne(u, n, s, M); };
  if (rs == 0 || !remainderModMersenne(r1, q1, d, dBits + 2, nMod, budget)) {
    multiply(r1, q1, d, budget);
    minusShifted(r1, n, s);
    if (rs > 0) {
      mpz_tdiv_q_2exp(r1, r1, rs);
      shrinkRoom(r1);
    }
  }
  // n is not read from here on.
  if (spent != nullptr) *spent = BigInt();
  BusyTrace::mark("division: first remainder");
  step(kFirstRemainderShare);
  // Correction: q2 = floor(rt y / 2^g), rt = r1 / 2^dBits at g bits, cut; q2 stands for r1 / d.
  // The cut moves it by less than y 2^-g < 2.01 2^-16; y's error by less than 2.0001 2^s
  // 2^(1-h) <= 4.001 2^-2g, as s - h <= -2g; the floor by less than one. So |q - n/d| < 1.0001,
  // and floor(n/d) - 1 <= q <= floor(n/d) + 2.
  BigInt correction;
  cutProduct(correction, r1, dBits - rs, g, y, h + g, budget);
  BusyTrace::mark("division: correction");
  step(kCorrectionShare);
  // y is not needed any more, and the last product is the longest of the division: q1 is held
  // through it unshifted, and the quotient formed after it.
  y = BigInt();
  // r = r1 - q2 d = n - q d, exactly; with q within two of floor(n/d), |r| <= 2d < 2^(dBits+1).
  BigInt quotient, remainder;
  const auto r1Mod = [&](BigInt& u, mp_bitcnt_t M) { modMersenne(u, r1, rs, 0, M); };
  if (!remainderModMersenne(remainder, correction, d, dBits + 2, r1Mod, budget)) {
    multiply(remainder, correction, d, budget);
    mpz_mul_2exp(r1, r1, rs);
    mpz_sub(remainder, r1, remainder);
  }
  r1 = BigInt();
  mpz_mul_2exp(quotient, q1, s);
  q1 = BigInt();
  mpz_add(quotient, quotient, correction);
  int adjustments = 0;
  while (mpz_sgn(remainder.get()) < 0) {
    if (++adjustments > kMostAdjustments) throw CheckFailed("Newton division: quotient too high");
    mpz_sub_ui(quotient, quotient, 1);
    mpz_add(remainder, remainder, d);
  }
  while (mpz_cmp(remainder, d) >= 0) {
    if (++adjustments > kMostAdjustments) throw CheckFailed("Newton division: quotient too low");
    mpz_add_ui(quotient, quotient, 1);
    mpz_sub(remainder, remainder, d);
  }
  q.swap(quotient);
  r.swap(remainder);
  step(1 - kReciprocalShare - kFirstQuotientShare - kFirstRemainderShare - kCorrectionShare);
}

}  // namespace

void newtonDivRem(BigInt& q, BigInt& r, const BigInt& n, const BigInt& d, ThreadBudget& budget,
                  mp_bitcnt_t baseBits, StepProgress* progress) {
  newtonDivRemOf(q, r, n, d, budget, baseBits, progress);
}

void newtonDivRem(BigInt& q, BigInt& r, const ShiftedNumber& n, const BigInt& d,
                  ThreadBudget& budget, mp_bitcnt_t baseBits, StepProgress* progress) {
  newtonDivRemOf(q, r, n, d, budget, baseBits, progress);
}

void newtonSqrtRem(BigInt& s, BigInt& rem, const BigInt& n, ThreadBudget& budget,
                   mp_bitcnt_t baseBits) {
  newtonSqrtRem(s, rem, ShiftedNumber{n, 0}, budget, baseBits);
}

void newtonSqrtRem(BigInt& s, BigInt& rem, const ShiftedNumber& n, ThreadBudget& budget,
                   mp_bitcnt_t baseBits) {
  constexpr mp_bitcnt_t g = kFinalGuard;
  mp_bitcnt_t nBits = bitsOf(n);
  mp_bitcnt_t e = nBits + (nBits & 1);
  // sqrt(n) = sqrt(nu) 2^k < 2^k, nu = n / 2^e in [1/4, 1).
  mp_bitcnt_t k = e / 2;
  if (mpz_sgn(n.c.get()) == 0 || k < 2 * g + 2) {
    BigInt whole;
    mpz_mul_2exp(whole, n.c, n.shift);
    mpz_sqrtrem(s, rem, whole);
    return;
  }
  // The inverse root at h bits, half of k and g more: |x - u| < 2^(1-h), u = 1 / sqrt(nu).
  mp_bitcnt_t h = (k + 1) / 2 + g;
  mp_bitcnt_t sigma = k - h;
  BigInt x;
  inverseRoot(x, n, e, h, std::max(baseBits, kLeastBase), budget);

  // x is a factor of both the first part and its correction: a transform of it kept from the
  // first would serve the second.
  //
  // First part: s1 = floor(nu_L x 2^h) 2^sigma, nu_L = nu cut at L = h + g bits, stands for
  // sqrt(nu) = nu u. In units of 2^sigma, |nu_L x - nu u| 2^h < 2.01 2^-g + 2, and the floor
  // adds less than one: |s1 - sqrt(n)| < 3.0001 2^sigma.
  BigInt s1, r1;
  cutProduct(s1, n, e, h + g, x, h + g, budget);
  // r1 = n - s1^2, exactly: |r1| = |sqrt(n) - s1| (sqrt(n) + s1) < 6.01 2^(sigma+k).
  multiply(r1, s1, s1, budget);
  mpz_mul_2exp(r1, r1, 2 * sigma);
  shiftedMinus(r1, n);
  mpz_mul_2exp(s1, s1, sigma);
  // Correction: c = floor(rt x / 2^(g+1)), rt = r1 / 2^k at g bits, cut, stands for
  // r1 / (2 sqrt(n)) = r1 u / 2^(k+1). Newton's step itself, s1 + r1 / (2 sqrt(n)) = sqrt(n) +
  // (s1 - sqrt(n))^2 / (2 sqrt(n)), leaves less than 9.01 2^(2 sigma - k) <= 9.01 2^-2g; x's
  // error less than 6.01 2^(sigma - h) <= 6.01 2^-2g; the cut less than 1.01 2^-g; the floor less
  // than one. So |s - sqrt(n)| < 1.0001, and floor(sqrt(n)) - 1 <= s <= floor(sqrt(n)) + 2.
  BigInt correction;
  cutProduct(correction, r1, k, g, x, h + g + 1, budget);
  BigInt root, remainder;
  mpz_add(root, s1, correction);
  // None of them is needed any more, and the square below is the root's longest product.
  x = BigInt();
  s1 = BigInt();
  r1 = BigInt();
  correction = BigInt();
  // The remainder, by a square of the root (only its low k + 2 bits do not cancel): with the
  // root within two of floor(sqrt(n)), |n - root^2| <= 4 root + 4, so modulo 2^M - 1 where the
  // root is long enough.
  const auto nMod = [&](BigInt& u, mp_bitcnt_t M) { modMersenne(u, n, 0, M); };
  if (!remainderModMersenne(remainder, root, root, mpz_sizeinbase(root, 2) + 3, nMod, budget)) {
    multiply(remainder, root, root, budget);
    shiftedMinus(remainder, n);
  }
  int adjustments = 0;
  while (mpz_sgn(remainder.get()) < 0) {
    if (++adjustments > kMostAdjustments) throw CheckFailed("Newton root: root too high");
    // n - (s - 1)^2 = n - s^2 + 2 (s - 1) + 1.
    mpz_sub_ui(root, root, 1);
    mpz_addmul_ui(remainder, root, 2);
    mpz_add_ui(remainder, remainder, 1);
  }
  // Below (s + 1)^2 = s^2 + 2s + 1 exactly when the remainder is at most 2s.
  BigInt twice;
  mpz_mul_2exp(twice, root, 1);
  while (mpz_cmp(remainder, twice) > 0) {
    if (++adjustments > kMostAdjustments) throw CheckFailed("Newton root: root too low");
    mpz_sub(remainder, remainder, twice);
    mpz_sub_ui(remainder, remainder, 1);
    mpz_add_ui(root, root, 1);
    mpz_add_ui(twice, twice, 2);
  }
  s.swap(root);
  rem.swap(remainder);
}

namespace {

bool threadsFor(const ThreadBudget& budget, int least) { return budget.available() + 1 >= least; }

constexpr mp_bitcnt_t kBaseBits = tuning::kNewtonBaseLimbs * GMP_NUMB_BITS;

}  // namespace

namespace {

// Whether a dividend of `limbs` limbs by d takes Newton's division on the budget's threads.
bool newtonDivides(std::size_t limbs, const BigInt& d, const ThreadBudget& budget) {
  std::size_t quotientLimbs = limbs >= mpz_size(d) ? limbs - mpz_size(d) + 1 : 0;
  return std::min(quotientLimbs, mpz_size(d)) >= tuning::kNewtonDivisionLimbs &&
         threadsFor(budget, tuning::kNewtonDivisionThreads);
}

}  // namespace

void divRem(BigInt& q, BigInt& r, const BigInt& n, const BigInt& d, ThreadBudget& budget,
            StepProgress* progress) {
  if (!newtonDivides(mpz_size(n), d, budget)) {
    mpz_tdiv_qr(q, r, n, d);
    if (progress != nullptr) progress->done(1);
    return;
  }
  newtonDivRem(q, r, n, d, budget, kBaseBits, progress);
}

void divRemShifted(BigInt& q, BigInt& r, const ShiftedNumber& n, const BigInt& d,
                   ThreadBudget& budget, StepProgress* progress, BigInt* spent) {
  if (!newtonDivides((bitsOf(n) + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS, d, budget)) {
    BigInt scratch;
    mpz_tdiv_qr(q, r, whole(n, scratch), d);
    if (progress != nullptr) progress->done(1);
    return;
  }
  newtonDivRemOf(q, r, n, d, budget, kBaseBits, progress, spent);
}

namespace {

// The limbs of n and those left of it without its zero limbs at the bottom.
struct RadicandSize {
  std::size_t limbs, significant;
};

void sqrtRemOf(BigInt& s, BigInt& rem, const ShiftedNumber& n, RadicandSize size,
               ThreadBudget& budget) {
  std::size_t rootLimbs = (size.limbs + 1) / 2;
  bool shortRadicand = size.significant * tuning::kShortRadicandShare <= rootLimbs;
  bool newton = shortRadicand ? rootLimbs >= tuning::kNewtonShortRootLimbs
                              : rootLimbs >= tuning::kNewtonRootLimbs &&
                                    threadsFor(budget, tuning::kNewtonRootThreads);
  if (!newton) {
    BigInt whole;
    mpz_mul_2exp(whole, n.c, n.shift);
    mpz_sqrtrem(s, rem, whole);
    return;
  }
  newtonSqrtRem(s, rem, n, budget, kBaseBits);
}

}  // namespace

void sqrtRem(BigInt& s, BigInt& rem, const BigInt& n, ThreadBudget& budget) {
  sqrtRemOf(s, rem, ShiftedNumber{n, 0}, {mpz_size(n), mpz_size(n) - zeroLimbsOf(n)}, budget);
}

void sqrtRemShifted(BigInt& s, BigInt& rem, const ShiftedNumber& n, ThreadBudget& budget) {
  const std::size_t limbs = (bitsOf(n) + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS;
  const std::size_t zeros =
      mpz_sgn(n.c.get()) == 0 ? 0 : (mpz_scan1(n.c, 0) + n.shift) / GMP_NUMB_BITS;
  sqrtRemOf(s, rem, n, {limbs, limbs - std::min(limbs, zeros)}, budget);
}

}  // namespace engine::detail
