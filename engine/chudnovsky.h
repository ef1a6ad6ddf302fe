#pragma once

#include <gmp.h>

#include <cstdint>
#include <functional>

#include "engine/big_int.h"
#include "engine/fork_join.h"
#include "engine/work_meter.h"

namespace engine::detail {

// pi - 3 lies in [low, low + spread) / 2^bits.
struct PiFraction {
  BigInt low;
  mp_bitcnt_t bits = 0;
  unsigned long spread = 0;
};

// What the series leaves for the division: pi = 426880 root Q 2^(15 (terms - 1)) / T / 2^bits,
// root = floor(sqrt(10005) 2^bits).
struct SeriesSum {
  BigInt root, Q, T;
  mp_bitcnt_t bits = 0;
  std::int64_t terms = 0;
};

// Chudnovsky's series by binary splitting for `bits` bits of pi, and the square root of 10005,
// all on integers, so the interval of piAt is a proof rather than an estimate. `alongside` runs
// in parallel with the series (the caller's own preparation).
SeriesSum sumSeries(mp_bitcnt_t bits, ThreadBudget& budget, WorkMeter& meter,
                    const std::function<void()>& alongside);

// pi to `bits` <= sum.bits bits by the final division. Only reads `sum`, so several precisions
// may be taken at once.
PiFraction piAt(const SeriesSum& sum, mp_bitcnt_t bits, ThreadBudget& budget);

// Number of series terms for `bits` bits of pi.
std::int64_t seriesTerms(mp_bitcnt_t bits);

}  // namespace engine::detail
