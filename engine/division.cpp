// SPDX-License-Identifier: MIT
#include "engine/division.h"

#include <algorithm>
#include <utility>

#include "engine/busy_trace.h"
#include "engine/newton.h"
#include "engine/parallel_mul.h"
#include "engine/residues.h"
#include "engine/test_hooks.h"

namespace engine::detail {
namespace {

// Bits of Q / T beyond those of pi.
constexpr mp_bitcnt_t kQuotientGuardBits = 32;

}  // namespace

namespace {

// Q and T cut to what the quotient at `bits` needs: the dividend q 2^qShift, the divisor t.
struct CutTerms {
  BigInt q, t;
  mp_bitcnt_t qShift = 0;
  bool cut = false;  // T lost bits
};

CutTerms cutTerms(const SeriesSum& sum, mp_bitcnt_t bits, ThreadBudget& budget) {
  // pi = 426880 sqrt(10005) Q / T. Q and T are far longer than the quotient needs; cutting both
  // to bits + 64 bits moves the quotient by less than 2^-50 of a unit.
  mp_bitcnt_t keep = bits + 64;
  mp_bitcnt_t have = mpz_sizeinbase(sum.T, 2);
  mp_bitcnt_t cut = have > keep ? have - keep : 0;
  if (auto fault = testHooks().quotientCutFault.load(); fault != nullptr && cut > 0) {
    cut = std::min(have - 1, cut + fault(bits));
  }
  mp_bitcnt_t twos = sum.qTwos();
  // Q / T first, so the division need not wait for the root; the bits beyond `bits` keep the
  // error of its floor small once the root (about 100) multiplies it.
  mp_bitcnt_t shift = bits + kQuotientGuardBits;
  // The dividend Q 2^(twos + shift - cut) as q 2^qShift, q cut `below` bits under T's cut: as
  // long as T rather than twice as long, the rest zeros. Exact for a cut of up to 64 bits; a
  // longer one moves the dividend by less than 2^(shift - 64) and the quotient, with T of
  // bits + 64 bits, by less than 2^-95 of a unit.
  const mp_bitcnt_t below = std::min<mp_bitcnt_t>({cut, 64, shift});
  const mp_bitcnt_t down = cut - below;
  // The two shifts, each a pass over millions of limbs, side by side.
  CutTerms terms;
  terms.cut = cut > 0;
  terms.qShift = shift - below;
  forkJoin(
      budget, true,
      [&] {
        if (down > twos) {
          mpz_fdiv_q_2exp(terms.q, sum.Q, down - twos);
        } else {
          mpz_mul_2exp(terms.q, sum.Q, twos - down);
        }
      },
      [&] { mpz_fdiv_q_2exp(terms.t, sum.T, cut); });
  return terms;
}

// The quotient's own steps, told to `to` as shares of the division's.
class QuotientSteps final : public StepProgress {
 public:
  explicit QuotientSteps(StepProgress* to) : to_(to) {}
  void done(double share) override {
    if (to_ != nullptr) to_->done(share * kQuotientShare);
  }

 private:
  StepProgress* to_;
};

BigInt quotientOf(CutTerms terms, mp_bitcnt_t bits, ThreadBudget& budget, bool plain,
                  StepProgress* progress) {
  BigInt& q = terms.q;
  const BigInt& t = terms.t;
  const bool checked = !testHooks().skipRunChecks.load(std::memory_order_relaxed);
  const Residues& residues = Residues::get();
  // Taken now: the division lets the cut Q go halfway.
  const Residues::Value qResidues = checked ? residues.of(q, budget) : Residues::Value{};
  // Both are positive, so the truncated quotient is the floor.
  BigInt quotient, remainder;
  BusyTrace::mark("division: cut");
  if (progress != nullptr) progress->done(kCutShare);
  QuotientSteps steps(progress);
  if (plain) {
    BigInt dividend;
    mpz_mul_2exp(dividend, q, terms.qShift);
    mpz_tdiv_qr(quotient, remainder, dividend, t);
    steps.done(1);
  } else {
    divRemShifted(quotient, remainder, ShiftedNumber{q, terms.qShift}, t, budget, &steps, &q);
  }
  BusyTrace::mark("division: divided");
  if (auto fault = testHooks().quotientFault.load()) fault(bits, quotient);
  if (checked) {
    residues.checkDivision(qResidues, terms.qShift, t, quotient, remainder, budget,
                           "division: Q / T and its remainder disagree");
    // What the identity does not see: T cut so short that its lost bits move the quotient. Cut
    // to at least bits + 16 bits, T moves pi by less than 2^-16 of a unit.
    if (terms.cut && mpz_sizeinbase(t, 2) < bits + 16) {
      throw CheckFailed("division: T cut to too few bits");
    }
  }
  BusyTrace::mark("division: checked");
  return quotient;
}

}  // namespace

BigInt seriesQuotient(const SeriesSum& sum, mp_bitcnt_t bits, ThreadBudget& budget, bool plain,
                      StepProgress* progress) {
  return quotientOf(cutTerms(sum, bits, budget), bits, budget, plain, progress);
}

BigInt seriesQuotient(SeriesSum&& sum, mp_bitcnt_t bits, ThreadBudget& budget, bool plain,
                      StepProgress* progress) {
  CutTerms terms = cutTerms(sum, bits, budget);
  sum.Q = BigInt();
  sum.T = BigInt();
  return quotientOf(std::move(terms), bits, budget, plain, progress);
}

namespace {

// floor(sqrt(10005) 2^bits), from the root: floor(floor(sqrt(10005) 2^b) / 2^k) =
// floor(sqrt(10005) 2^(b-k)).
const BigInt& rootAt(const Root& root, mp_bitcnt_t bits, BigInt& scratch) {
  if (bits == root.bits) return root.value;
  mpz_fdiv_q_2exp(scratch, root.value, root.bits - bits);
  return scratch;
}

}  // namespace

Root rootOf10005(mp_bitcnt_t bits, ThreadBudget& budget, bool plain) {
  Root root;
  root.bits = bits;
  BigInt c;
  mpz_set_ui(c, 10005);
  if (plain) {
    BigInt n;
    mpz_mul_2exp(n, c, 2 * bits);
    mpz_sqrtrem(root.value, root.remainder, n);
  } else {
    sqrtRemShifted(root.value, root.remainder, ShiftedNumber{c, 2 * bits}, budget);
  }
  if (auto fault = testHooks().rootFault.load()) fault(bits, root.value);
  if (!testHooks().skipRunChecks.load(std::memory_order_relaxed)) {
    Residues::get().checkRoot(10005, bits, root.value, root.remainder, budget,
                              "square root of 10005: root and remainder disagree");
  }
  // Shown right, it is of no further use; it is as long as the root.
  root.remainder = BigInt();
  return root;
}

void multiplyHalfQuotient(const Root& root, mp_bitcnt_t bits, HalfQuotientProduct& half,
                          ThreadBudget& budget) {
  BigInt scratch;
  parallelMul(half.product, rootAt(root, bits, scratch), *half.quotient, budget);
}

PiFraction piFromQuotient(const Root& fullRoot, mp_bitcnt_t bits, const BigInt& quotient,
                          ThreadBudget& budget, const HalfQuotientProduct* half) {
  BigInt scratch, product;
  const BigInt& root = rootAt(fullRoot, bits, scratch);
  const Residues& residues = Residues::get();
  // The product's residues from its factors, not from the product: what follows, down to the
  // value the conversion reads, is checked there against what they give.
  const bool checked = !testHooks().skipRunChecks.load(std::memory_order_relaxed);
  const bool fromHalf = half != nullptr && half->quotientBits < bits;
  Residues::Value productResidues{};
  if (checked || fromHalf) {
    productResidues = residues.times(residues.of(root, budget), residues.of(quotient, budget));
  }
  if (fromHalf) {
    // quotient = shorter 2^d + rest, exactly, whatever the shorter one is; the rest is about d
    // bits long, so its product costs half the full one.
    mp_bitcnt_t d = bits - half->quotientBits;
    BigInt rest;
    mpz_mul_2exp(rest, *half->quotient, d);
    mpz_sub(rest, quotient, rest);
    // Only the top of the root reaches the bits kept: the rest times the part of the root left
    // out moves the result by less than 2^-10 of a unit either way (426880 < 2^19).
    mp_bitcnt_t restBits = mpz_sizeinbase(rest, 2);
    mp_bitcnt_t kept = bits + kQuotientGuardBits;
    mp_bitcnt_t drop = kept > restBits + 29 ? kept - restBits - 29 : 0;
    BigInt top;
    mpz_fdiv_q_2exp(top, root, drop);
    parallelMul(product, top, rest, budget);
    mpz_mul_2exp(product, product, drop);
    BigInt shorter;
    mpz_mul_2exp(shorter, half->product, d);
    mpz_add(product, product, shorter);
    // What was added up is root quotient less the part of the root left out times the rest,
    // exactly: root quotient = root (shorter 2^d + rest) and root = top 2^drop + low.
    BigInt low;
    mpz_fdiv_r_2exp(low, root, drop);
    productResidues =
        residues.minus(productResidues, residues.times(residues.of(low), residues.of(rest)));
    residues.expectEqual(residues.of(product), productResidues,
                         "division: the product from the half quotient's");
  } else {
    parallelMul(product, root, quotient, budget);
  }
  mpz_mul_ui(product, product, 426880);
  PiFraction result;
  const mp_bitcnt_t shift = bits + kQuotientGuardBits;
  mpz_fdiv_q_2exp(result.low, product, shift);
  // low = (product - its last `shift` bits) / 2^shift - 3 2^bits - 2, in residues.
  if (checked) {
    BigInt cutOff;
    mpz_fdiv_r_2exp(cutOff, product, shift);
    result.residues = residues.minus(
        residues.halved(residues.minus(residues.times(productResidues, residues.ofSmall(426880)),
                                       residues.of(cutOff, budget)),
                        shift),
        residues.plus(residues.times(residues.ofSmall(3), residues.power(2, bits)),
                      residues.ofSmall(2)));
  }

  // The result r satisfies r - 0.03 < pi 2^bits < r + 1.07: the root is low by less than one,
  // which the factor 426880 Q / T = pi / sqrt(10005) shrinks to 0.032; the quotient is low by
  // less than 2^-32 of a unit, which 426880 sqrt(10005) raises to 0.01; the series tail and the
  // cut add less than 0.01, the root cut short for the rest less than 0.001, the last
  // floor less than one. Two units either side leave room to spare.
  BigInt three;
  mpz_set_ui(three, 3);
  mpz_mul_2exp(three, three, bits);
  mpz_sub(result.low, result.low, three);
  mpz_sub_ui(result.low, result.low, 2);
  result.bits = bits;
  result.spread = 5;
  return result;
}

}  // namespace engine::detail
