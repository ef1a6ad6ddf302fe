// SPDX-License-Identifier: MIT
#pragma once

#include <gmp.h>

#include <cstdint>
#include <functional>

#include "engine/big_int.h"
#include "engine/fork_join.h"
#include "engine/work_meter.h"

namespace engine::detail {

// q(k) = k^3 640320^3 / 24 holds 2^15 for every term. Q is kept without these powers of two:
// they come back as shifts, which cost nothing beside the products they shorten.
inline constexpr unsigned long kQTwosPerTerm = 15;

// What the series leaves for the division: pi = 426880 sqrt(10005) Q 2^qTwos() / T, where Q and T
// may both lack common factors that were cancelled on the way.
struct SeriesSum {
  BigInt Q, T;
  mp_bitcnt_t bits = 0;  // the precision the terms were counted for
  std::int64_t terms = 0;
  mp_bitcnt_t qTwos() const { return kQTwosPerTerm * static_cast<mp_bitcnt_t>(terms - 1); }
};

// Chudnovsky's series by binary splitting for `bits` bits of pi, on integers, on `threads` of the
// budget's threads (the tree splits by them). cancelFactors false is the fallback path: no
// common factors taken out. Every exact division and grid product is checked by residues as it
// is made (CheckFailed); the sum as a whole is the caller's to check.
SeriesSum sumSeries(mp_bitcnt_t bits, unsigned threads, ThreadBudget& budget, WorkMeter& meter,
                    bool cancelFactors);

// The gauge's units for the whole tree.
std::uint64_t seriesCost(std::int64_t terms, unsigned threads);

// Number of series terms for `bits` bits of pi.
std::int64_t seriesTerms(mp_bitcnt_t bits);

// The threads the series gets of a run's `threads`.
unsigned seriesThreadsOf(unsigned threads);

// The merges of the series' tree over [a, b) on `threads` threads, parents first:
// visit(a, middle, b) returns whether to go on into the children. The shape of the tree, for
// the tests that must build every one.
void forEachMerge(std::int64_t a, std::int64_t b, unsigned threads,
                  const std::function<bool(std::int64_t, std::int64_t, std::int64_t)>& visit);

}  // namespace engine::detail
