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
  double seriesSeconds = 0;  // with the square root alongside
  double divisionSeconds = 0;
};

// Chudnovsky's series by binary splitting, the square root of 10005 and the final division, all
// on integers, so the interval above is a proof rather than an estimate. `alongside` runs in
// parallel with the series (the caller's own preparation).
PiFraction piFraction(mp_bitcnt_t bits, ThreadBudget& budget, WorkMeter& meter,
                      const std::function<void()>& alongside);

// Number of series terms for `bits` bits of pi.
std::int64_t seriesTerms(mp_bitcnt_t bits);

}  // namespace engine::detail
