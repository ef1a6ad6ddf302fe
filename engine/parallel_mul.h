// SPDX-License-Identifier: MIT
#pragma once

#include <gmp.h>

#include "engine/big_int.h"
#include "engine/fork_join.h"

namespace engine::detail {

// r := a * b, cut into a grid of smaller products on the threads the budget has free, at most
// `most` of them. GMP's products are serial; only the largest (from about a million bits) gain
// from this, and only while threads would otherwise wait. r may be a or b.
void parallelMul(BigInt& r, const BigInt& a, const BigInt& b, ThreadBudget& budget,
                 int most = 1 << 20);

}  // namespace engine::detail
