// SPDX-License-Identifier: MIT
#pragma once

#include <gmp.h>

#include "engine/big_int.h"
#include "engine/fork_join.h"
#include "engine/series.h"

namespace engine::detail {

// pi - 3 lies in [low, low + spread) / 2^bits.
struct PiFraction {
  BigInt low;
  mp_bitcnt_t bits = 0;
  unsigned long spread = 0;
};

// floor(sqrt(10005) 2^bits), the root the quotient of the series is multiplied by.
struct Root {
  BigInt value;
  mp_bitcnt_t bits = 0;
};
Root rootOf10005(mp_bitcnt_t bits, ThreadBudget& budget);

// floor(Q 2^qTwos / T 2^(bits + guard)), with the guard bits the product with the root needs: the
// division, which needs no root, so it may start while the root is still under way. Its products
// share the budget's free threads.
BigInt seriesQuotient(const SeriesSum& sum, mp_bitcnt_t bits, ThreadBudget& budget);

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
