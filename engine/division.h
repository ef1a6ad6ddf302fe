// SPDX-License-Identifier: MIT
#pragma once

#include <gmp.h>

#include "engine/big_int.h"
#include "engine/fork_join.h"
#include "engine/newton.h"
#include "engine/residues.h"
#include "engine/series.h"

namespace engine::detail {

// pi - 3 lies in [low, low + spread) / 2^bits. `residues` are low's, made from the factors of the
// product it was cut from rather than from low itself: whoever reads low compares them, so that
// nothing done to low between (a cut, a shift, a copy) goes unseen.
struct PiFraction {
  BigInt low;
  mp_bitcnt_t bits = 0;
  unsigned long spread = 0;
  Residues::Value residues{};
};

// floor(sqrt(10005) 2^bits), the root the quotient of the series is multiplied by, with the
// remainder 10005 2^(2 bits) - value^2 that shows it right (checked as it is made, and then let
// go: rootOf10005 returns it as zero).
struct Root {
  BigInt value;
  BigInt remainder;
  mp_bitcnt_t bits = 0;
};
// `plain`: GMP's own root and division, not Newton's, on the fallback path, so that a fault of
// the faster path is not met again there.
Root rootOf10005(mp_bitcnt_t bits, ThreadBudget& budget, bool plain = false);

// floor(Q 2^qTwos / T 2^(bits + guard)), with the guard bits the product with the root needs: the
// division, which needs no root, so it may start while the root is still under way. Checked by
// its remainder as it is made; its products share the budget's free threads.
BigInt seriesQuotient(const SeriesSum& sum, mp_bitcnt_t bits, ThreadBudget& budget,
                      bool plain = false, StepProgress* progress = nullptr);
// The same for a sum that nothing needs afterwards: Q and T are let go once they are cut (at a
// billion places each of them takes some 700 MB), and the cut ones once the quotient is checked.
BigInt seriesQuotient(SeriesSum&& sum, mp_bitcnt_t bits, ThreadBudget& budget, bool plain = false,
                      StepProgress* progress = nullptr);

// The steps from the sum to pi's value as shares of their time, for the gauge (the progress of
// seriesQuotient is told in these shares, the last is the caller's to tell): measured at 10^8
// places on 1, 4 and 15 threads the cut 0.02 to 0.05, the quotient and its check 0.71 to 0.76,
// the product with the root 0.23 to 0.24.
inline constexpr double kCutShare = 0.03;
inline constexpr double kQuotientShare = 0.73;
inline constexpr double kFullValueShare = 1 - kCutShare - kQuotientShare;

// The root at `bits` times a quotient of fewer bits (the half precision's), made while the
// division at `bits` still runs: piFromQuotient then multiplies only what its quotient adds to
// the shorter one.
struct HalfQuotientProduct {
  const BigInt* quotient = nullptr;
  mp_bitcnt_t quotientBits = 0;
  BigInt product;
};
void multiplyHalfQuotient(const Root& root, mp_bitcnt_t bits, HalfQuotientProduct& half,
                          ThreadBudget& budget);

// pi to `bits` <= root.bits bits from the quotient at `bits`. Only reads its inputs, so several
// precisions may be taken at once.
PiFraction piFromQuotient(const Root& root, mp_bitcnt_t bits, const BigInt& quotient,
                          ThreadBudget& budget, const HalfQuotientProduct* half = nullptr);

}  // namespace engine::detail
