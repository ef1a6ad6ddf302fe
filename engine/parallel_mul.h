// SPDX-License-Identifier: MIT
#pragma once

#include <gmp.h>

#include "engine/big_int.h"
#include "engine/fork_join.h"

namespace engine::detail {

// r := a * b on the threads the budget has free, starting with at most `most` of them: by
// transforms (transform_mul.h) where they beat GMP (with the kernel in doubles from a size on
// any number of threads, with the 64-bit one where enough threads are free), else cut into a
// grid of GMP's serial products (64-bit kernel only), else one GMP product. Either of our own ways
// is checked by residues before the result is used. r may be a or b.
void parallelMul(BigInt& r, const BigInt& a, const BigInt& b, ThreadBudget& budget,
                 int most = 1 << 20);

}  // namespace engine::detail
