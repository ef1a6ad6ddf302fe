#pragma once

#include <gmp.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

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
// root = floor(sqrt(10005) 2^bits). The root may still be under way while Q and T are ready.
struct SeriesSum {
  BigInt root, Q, T;
  mp_bitcnt_t bits = 0;
  std::int64_t terms = 0;

  // Throws when the root failed (its own error reaches the caller of sumSeries).
  void waitForRoot() const;
  void rootDone(bool ok);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable ready_;
  bool rootDone_ = false;
  bool rootOk_ = false;
};

// Chudnovsky's series by binary splitting for `bits` bits of pi, and the square root of 10005,
// all on integers, so the interval of piAt is a proof rather than an estimate. `alongside` runs
// in parallel with the series (the caller's own preparation). `then` gets the sum as soon as the
// series is done, the root and `alongside` perhaps not yet: piAt waits for both. cancelFactors
// false is the plainest path: no common factors taken out. Once `then` has returned, the sum is
// checked against the plain series by residues: CheckFailed means that whatever `then` made of
// it is wrong.
void sumSeries(mp_bitcnt_t bits, ThreadBudget& budget, WorkMeter& meter, bool cancelFactors,
               const std::function<void()>& alongside,
               const std::function<void(const SeriesSum&)>& then);

// pi to `bits` <= sum.bits bits by the final division. Only reads `sum`, so several precisions
// may be taken at once.
PiFraction piAt(const SeriesSum& sum, mp_bitcnt_t bits, ThreadBudget& budget);

// The same in two steps: the division, which needs no root, then the product with the root.
BigInt seriesQuotient(const SeriesSum& sum, mp_bitcnt_t bits);

// The root at `bits` times a quotient of fewer bits, made while the division at `bits` still
// runs: piFromQuotient then multiplies only what its quotient adds to the shorter one.
struct EarlyProduct {
  const BigInt* quotient = nullptr;
  mp_bitcnt_t quotientBits = 0;
  BigInt product;
};
void multiplyEarly(const SeriesSum& sum, mp_bitcnt_t bits, EarlyProduct& early,
                   ThreadBudget& budget);

PiFraction piFromQuotient(const SeriesSum& sum, mp_bitcnt_t bits, const BigInt& quotient,
                          ThreadBudget& budget, const EarlyProduct* early = nullptr);

// The threads the series gets of a run's `threads`.
unsigned seriesThreadsOf(unsigned threads);
// The merges of the series' tree over [a, b) on `threads` threads, parents first:
// visit(a, middle, b) returns whether to go on into the children. The shape of the tree, for
// the tests that must build every one.
void forEachMerge(std::int64_t a, std::int64_t b, unsigned threads,
                  const std::function<bool(std::int64_t, std::int64_t, std::int64_t)>& visit);

// Number of series terms for `bits` bits of pi.
std::int64_t seriesTerms(mp_bitcnt_t bits);

}  // namespace engine::detail
