// SPDX-License-Identifier: MIT
#include "engine/series.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/busy_trace.h"
#include "engine/factors.h"
#include "engine/parallel_mul.h"
#include "engine/residues.h"
#include "engine/test_hooks.h"
#include "engine/tuning.h"

namespace engine::detail {
namespace {

using tuning::kFactorMaxTerms;
using tuning::kFactorTerms;
using tuning::kLeafTerms;
using tuning::kParallelLimbs;
using tuning::kParallelTerms;
using tuning::kRoundLimbs;

// 640320^3 / 24: the growth of q(k) = k^3 * kQFactor.
constexpr unsigned long kQFactor = 10939058860032000UL;
constexpr unsigned long kA = 13591409UL;
constexpr unsigned long kB = 545140134UL;
// Each term adds log10(640320^3 / 1728) decimals.
constexpr double kDigitsPerTerm = 14.181647462725477;

constexpr unsigned long kQTwos = kQTwosPerTerm;

// The merges whose products a busy trace shows: the top few levels of a long run.
constexpr std::size_t kTracedLimbs = 100000;

// The odd part of 640320^3 / 24, 3^2 5^3 23^3 29^3.
constexpr PrimePower kQOddFactors[] = {{3, 2}, {5, 3}, {23, 3}, {29, 3}};

// P and Q carry their factorisations, so that a merge can cancel what the left P and the right Q
// share (T shares it too) before the products: about a quarter of the bits. Once a common part
// has been divided out, P and Q are no longer the plain products of their terms and factoring
// them afresh would be wrong: a reduced range keeps its lists for as long as a merge above it
// may cancel, and a range without lists that is reduced can never cancel again.
struct Range {
  BigInt P, Q, T;  // Q without its factor 2^(kQTwos * terms)
  Factors pFactors, qFactors;
  bool factored = false;  // the lists are those of P and Q as they are now
  bool reduced = false;   // a common part was divided out of P and Q here or below
};

// ln((x-1)!) by Stirling's series, close enough for the gauge; std::lgamma is no use here, it
// writes the global signgam from every thread.
double logFactorialBelow(double x) {
  if (x < 2) return 0;
  return (x - 0.5) * std::log(x) - x + 0.5 * std::log(2 * 3.141592653589793) + 1 / (12 * x);
}

// A merge whose products share several threads takes more time for its size than the ranges
// below it, each on a thread of its own: the gauge counts it more, from nothing more on four
// series threads to half as much again on fifteen (measured at 10^7 to 10^8 places on fifteen
// threads, thirteen of them the series': with the merges counted alike, the percentage ran 5 to 8
// points ahead of the time through the series, with them counted so 2 at most after its first
// fifth).
double sharedMergeWeight(unsigned seriesThreads) {
  return 1 + 0.5 * std::clamp((static_cast<double>(seriesThreads) - 4) / 11, 0.0, 1.0);
}

// Size of Q(a, b) in bits, from sum log2(k^3 * kQFactor); drives only the gauge.
double qBits(std::int64_t a, std::int64_t b) {
  double logs =
      logFactorialBelow(static_cast<double>(b)) - logFactorialBelow(static_cast<double>(a));
  return 3 * logs / std::log(2.0) + 53.28 * static_cast<double>(b - a) + 1;
}

// The gauge's units of range [a, b) on `threads` threads: a merge on several threads counts
// `shared` (sharedMergeWeight) times its size, a leaf and a merge on one thread once.
std::uint64_t rangeCost(std::int64_t a, std::int64_t b, unsigned threads, double shared) {
  double bits = qBits(a, b);
  const double weight = b - a > kLeafTerms && threads >= 2 ? shared : 1;
  return static_cast<std::uint64_t>(weight * bits * std::log2(bits + 2));
}

// How a range splits: in the middle, or, while it still has several threads to itself, in
// proportion to the threads each side gets, so that every thread has about as many terms to
// sum and none waits for a neighbour that got two ranges to do alone.
struct Split {
  std::int64_t middle;
  unsigned leftThreads, rightThreads;
};

Split split(std::int64_t a, std::int64_t b, unsigned threads) {
  if (threads < 2 || b - a < kParallelTerms) return {a + (b - a) / 2, 1, 1};
  unsigned left = threads / 2;
  return {a + (b - a) * left / threads, left, threads - left};
}

// The ranges of fewer than kFactorMaxTerms terms whose parent has more: every use of the sieve
// (the factor lists of cancelling merges) is inside one of them.
std::int64_t sieveRanges(std::int64_t a, std::int64_t b, unsigned threads) {
  if (b - a < kFactorMaxTerms) return 1;
  Split s = split(a, b, threads);
  return sieveRanges(a, s.middle, s.leftThreads) + sieveRanges(s.middle, b, s.rightThreads);
}

std::uint64_t treeCost(std::int64_t a, std::int64_t b, unsigned threads, double shared) {
  if (b - a <= kLeafTerms) return rangeCost(a, b, threads, shared);
  Split s = split(a, b, threads);
  return treeCost(a, s.middle, s.leftThreads, shared) +
         treeCost(s.middle, b, s.rightThreads, shared) + rangeCost(a, b, threads, shared);
}

// Terms a..b-1, from the last to the first: with one term k in front of the range (k+1, b),
// T(k, b) = a(k) p(k) Q(k+1, b) (signed) + p(k) T(k+1, b), Q(k, b) = q(k) Q(k+1, b).
// The factorisations of P(a, b) (when wanted) and Q(a, b).
void factorRange(std::int64_t a, std::int64_t b, bool needP, const Sieve& sieve, Range& r) {
  auto first = static_cast<std::uint32_t>(std::max<std::int64_t>(a, 1));
  for (auto k = first; k < b; ++k) {
    if (needP) {
      sieve.factor(6 * k - 5, 1, r.pFactors);
      sieve.factor(2 * k - 1, 1, r.pFactors);
      sieve.factor(6 * k - 1, 1, r.pFactors);
    }
    sieve.factor(k, 3, r.qFactors);
  }
  if (first < b) {
    for (PrimePower f : kQOddFactors) {
      r.qFactors.push_back({f.prime, f.exponent * static_cast<std::uint32_t>(b - first)});
    }
  }
  normalize(r.pFactors);
  normalize(r.qFactors);
  r.factored = true;
}

void sumLeaf(std::int64_t a, std::int64_t b, bool needP, Range& r) {
  BigInt term;
  mpz_set_ui(r.P, 1);
  mpz_set_ui(r.Q, 1);
  mpz_set_ui(r.T, 0);
  for (std::int64_t k = b - 1; k >= a; --k) {
    auto uk = static_cast<unsigned long>(k);
    mpz_mul_ui(term, r.Q, kA + kB * uk);
    if (k > 0) {
      // p(k) = (6k-5)(2k-1)(6k-1), in two factors that fit 64 bits up to k = 2^30.
      unsigned long p1 = (6 * uk - 5) * (2 * uk - 1);
      unsigned long p2 = 6 * uk - 1;
      mpz_mul_ui(term, term, p1);
      mpz_mul_ui(term, term, p2);
      mpz_mul_ui(r.T, r.T, p1);
      mpz_mul_ui(r.T, r.T, p2);
      if (needP) {
        mpz_mul_ui(r.P, r.P, p1);
        mpz_mul_ui(r.P, r.P, p2);
      }
      mpz_mul_ui(r.Q, r.Q, uk * uk);
      mpz_mul_ui(r.Q, r.Q, uk);
      mpz_mul_ui(r.Q, r.Q, kQFactor);
    }
    if (k % 2 == 0) {
      mpz_add(r.T, r.T, term);
    } else {
      mpz_sub(r.T, r.T, term);
    }
  }
  // q(0) = 1 has no twos.
  mpz_fdiv_q_2exp(r.Q, r.Q, kQTwos * static_cast<unsigned long>(b - std::max<std::int64_t>(a, 1)));
}

class Series {
 public:
  // The sieve goes once the last of `sieveRanges` ranges that use it is summed: the merges above
  // them, the series' longest, need it no more (at a billion places 280 MB).
  Series(ThreadBudget& budget, WorkMeter& meter, std::unique_ptr<Sieve> sieve, bool cancelFactors,
         std::int64_t terms, std::int64_t sieveRanges, double sharedWeight)
      : budget_(budget),
        meter_(meter),
        sieve_(std::move(sieve)),
        sieveRangesLeft_(sieveRanges),
        cancelFactors_(cancelFactors),
        terms_(terms),
        sharedWeight_(sharedWeight) {}

  // keepFactors: the merge above this range cancels, so it needs this range's lists.
  // inSieveRange: an enclosing range is one of sieveRanges.
  void sum(std::int64_t a, std::int64_t b, bool needP, Range& r, unsigned threads,
           bool keepFactors = false, bool inSieveRange = false) {
    const bool sieveRange = !inSieveRange && b - a < kFactorMaxTerms;
    sumRange(a, b, needP, r, threads, keepFactors, inSieveRange || sieveRange);
    if (sieveRange && sieveRangesLeft_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      sieve_.reset();
    }
  }

 private:
  void sumRange(std::int64_t a, std::int64_t b, bool needP, Range& r, unsigned threads,
                bool keepFactors, bool inSieveRange) {
    if (b - a <= kLeafTerms) {
      sumLeaf(a, b, needP, r);
    } else {
      Split s = split(a, b, threads);
      std::int64_t m = s.middle;
      // Small ranges: the bookkeeping costs more than the shorter products save. Large ones:
      // dividing out the common part costs more than it saves.
      bool cancel = cancelFactors_ && b - a >= kFactorTerms && b - a < kFactorMaxTerms;
      Range right;
      forkJoin(
          budget_, threads >= 2 && b - a >= kParallelTerms,
          [&] { sum(a, m, true, r, s.leftThreads, cancel, inSieveRange); },
          [&] { sum(m, b, needP, right, s.rightThreads, cancel, inSieveRange); });
      if (cancel) {
        factorIfFresh(a, m, true, r);
        factorIfFresh(m, b, needP, right);
      }
      if (BusyTrace::on() && b - a > terms_ / 5) {
        BusyTrace::mark("series: merge " + std::to_string(a) + ".." + std::to_string(b));
      }
      merge(r, right, static_cast<unsigned long>(b - m), needP, cancel);
      if (BusyTrace::on() && b - a > terms_ / 5) {
        BusyTrace::mark("series: merged " + std::to_string(a) + ".." + std::to_string(b));
      }
      if (!cancel || !keepFactors) {
        r.pFactors = Factors();
        r.qFactors = Factors();
        r.factored = false;
      }
    }
    if (auto fault = testHooks().seriesFault.load()) fault(a, b, !cancelFactors_, r.T);
    meter_.add(WorkMeter::Series, rangeCost(a, b, threads, sharedWeight_));
  }

  void factorIfFresh(std::int64_t a, std::int64_t b, bool needP, Range& r) {
    if (r.factored) return;
    // The lists of a reduced range cannot be had from its terms any more.
    if (r.reduced) throw CheckFailed("series: a reduced range lost its factor lists");
    factorRange(a, b, needP, *sieve_, r);
  }

  // (P, Q, T) of the left range joined with those of the right one, into the left.
  void merge(Range& left, Range& right, unsigned long rightTerms, bool needP, bool cancel) {
    bool parallel = mpz_size(right.Q) >= kParallelLimbs;
    BigInt common;
    bool reduced = left.reduced || right.reduced;
    if (cancel) common = takeCommon(left.pFactors, right.qFactors);
    if (cancel && mpz_cmp_ui(common.get(), 1) != 0) {
      const Residues& residues = Residues::get();
      Residues::Value p = residues.of(left.P), q = residues.of(right.Q);
      forkJoin(
          budget_, parallel, [&] { mpz_divexact(left.P, left.P, common); },
          [&] { mpz_divexact(right.Q, right.Q, common); });
      residues.checkQuotient(p, left.P, common, "series: P / common");
      residues.checkQuotient(q, right.Q, common, "series: Q / common");
      reduced = true;
    }
    BigInt tq, pp;
    // The three or four products share the threads: a grid costs more in all than one product,
    // and the first to start would otherwise cut itself into as many pieces as there are threads
    // and leave the others none.
    int share = (budget_.available() + 4) / (needP ? 4 : 3);
    if (BusyTrace::on() && mpz_size(right.Q) >= kTracedLimbs) {
      BusyTrace::mark("series: products of " + std::to_string(mpz_size(left.T)) + ", " +
                      std::to_string(mpz_size(right.Q)) + " limbs, share " + std::to_string(share) +
                      ", free " + std::to_string(budget_.available()));
    }
    // A product that found no thread to fork onto runs after another on the same thread, by
    // which time threads may have come free (a sibling range's merge done): it takes its share
    // of those, counted among the products not yet started, rather than the share of the
    // merge's start, which left it GMP's product on one thread beside idle ones.
    std::atomic<int> unstarted{needP ? 4 : 3};
    auto mul = [&](BigInt& r, const BigInt& a, const BigInt& b) {
      const int waiting = unstarted.fetch_sub(1, std::memory_order_relaxed);
      parallelMul(r, a, b, budget_, std::max(share, (budget_.available() + waiting) / waiting));
    };
    // T = tq 2^(kQTwos rightTerms) + P_l T_r, formed in tq's room: the sum then takes no room of
    // its own beside its two terms, and right.T goes at once.
    bool summed = false;
    auto sumT = [&] {
      mpz_mul_2exp(tq, tq, kQTwos * rightTerms);
      mpz_add(tq, tq, right.T);
      left.T.swap(tq);
      tq = BigInt();
      right.T = BigInt();
      summed = true;
    };
    const std::size_t hook = testHooks().roundLimbs.load(std::memory_order_relaxed);
    const std::size_t roundLimbs = hook != 0 ? hook : kRoundLimbs;
    if (mpz_size(right.Q) >= roundLimbs) {
      // Long factors: each product's transforms hold several times its size, so two at a time,
      // on twice the threads each, and what a round has used is let go before the next: the
      // peak of a long run is here.
      const int first = needP ? 2 : 1;  // the first round's products
      share = (budget_.available() + first) / first;
      unstarted = first;
      forkJoin(
          budget_, parallel, [&] { mul(right.T, left.P, right.T); },
          [&] {
            if (needP) mul(pp, left.P, right.P);
          });
      left.P.swap(pp);
      pp = BigInt();
      right.P = BigInt();
      if (mpz_size(right.Q) >= tuning::kOneByOneRounds * roundLimbs) {
        // Longer still, one after the other on every thread, and T complete before Q's product:
        // neither of T's factors nor its two terms are held through it.
        share = budget_.available() + 1;
        unstarted = 1;
        mul(tq, left.T, right.Q);
        left.T = BigInt();
        sumT();
        share = budget_.available() + 1;
        unstarted = 1;
        mul(left.Q, left.Q, right.Q);
      } else {
        unstarted = 2;
        forkJoin(
            budget_, parallel, [&] { mul(tq, left.T, right.Q); },
            [&] { mul(left.Q, left.Q, right.Q); });
      }
      right.Q = BigInt();
    } else {
      forkJoin(
          budget_, parallel,
          [&] {
            forkJoin(
                budget_, parallel, [&] { mul(tq, left.T, right.Q); },
                [&] { mul(right.T, left.P, right.T); });
          },
          [&] {
            forkJoin(
                budget_, parallel && needP, [&] { mul(left.Q, left.Q, right.Q); },
                [&] {
                  if (needP) mul(pp, left.P, right.P);
                });
          });
      left.P.swap(pp);
    }
    if (!summed) sumT();
    left.reduced = reduced;
    if (cancel) {
      left.pFactors = needP ? combine(left.pFactors, right.pFactors) : Factors();
      left.qFactors = combine(left.qFactors, right.qFactors);
    }
  }

  ThreadBudget& budget_;
  WorkMeter& meter_;
  std::unique_ptr<Sieve> sieve_;
  std::atomic<std::int64_t> sieveRangesLeft_;
  bool cancelFactors_;
  std::int64_t terms_;
  double sharedWeight_;
};

}  // namespace

unsigned seriesThreadsOf(unsigned threads) {
  // Every thread but the two of the square root and the caller's preparation.
  return threads > 2 ? threads - 2 : 1;
}

void forEachMerge(std::int64_t a, std::int64_t b, unsigned threads,
                  const std::function<bool(std::int64_t, std::int64_t, std::int64_t)>& visit) {
  if (b - a <= kLeafTerms) return;
  Split s = split(a, b, threads);
  if (!visit(a, s.middle, b)) return;
  forEachMerge(a, s.middle, s.leftThreads, visit);
  forEachMerge(s.middle, b, s.rightThreads, visit);
}

std::int64_t seriesTerms(mp_bitcnt_t bits) {
  // Two terms beyond the bound keep the tail below a hundredth of the last bit.
  return static_cast<std::int64_t>(static_cast<double>(bits) * std::log10(2.0) / kDigitsPerTerm) +
         3;
}

SeriesSum sumSeries(mp_bitcnt_t bits, unsigned threads, ThreadBudget& budget, WorkMeter& meter,
                    bool cancelFactors) {
  SeriesSum sum;
  sum.bits = bits;
  sum.terms = seriesTerms(bits);
  if (auto fault = testHooks().termsFault.load()) sum.terms -= fault(bits);
  // The sieve and the small factors 6k - 5 .. 6k - 1 are 32-bit numbers: enough for about
  // 10^10 places, far beyond what memory allows.
  if (6 * sum.terms > std::int64_t{0xffffffff}) throw std::length_error("too many terms");
  Range series;
  // The largest small factor is 6k - 1 of the last term.
  auto sieve = std::make_unique<Sieve>(static_cast<std::uint32_t>(6 * sum.terms), budget);
  Series summer(budget, meter, std::move(sieve), cancelFactors, sum.terms,
                sieveRanges(0, sum.terms, threads), sharedMergeWeight(threads));
  summer.sum(0, sum.terms, false, series, threads);
  sum.Q = std::move(series.Q);
  sum.T = std::move(series.T);
  return sum;
}

std::uint64_t seriesCost(std::int64_t terms, unsigned threads) {
  return treeCost(0, terms, threads, sharedMergeWeight(threads));
}

}  // namespace engine::detail
