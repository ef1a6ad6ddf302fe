#include "engine/chudnovsky.h"

#include <chrono>
#include <cmath>

namespace engine::detail {
namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 640320^3 / 24: the growth of q(k) = k^3 * kQFactor.
constexpr unsigned long kQFactor = 10939058860032000UL;
constexpr unsigned long kA = 13591409UL;
constexpr unsigned long kB = 545140134UL;
// Each term adds log10(640320^3 / 1728) decimals.
constexpr double kDigitsPerTerm = 14.181647462725477;

// Ranges up to this many terms are summed term by term on one thread.
constexpr std::int64_t kLeafTerms = 16;
// Ranges smaller than this are not worth a thread of their own.
constexpr std::int64_t kParallelTerms = 2048;
// Products whose factors are smaller than this (in limbs) are not worth a thread.
constexpr std::size_t kParallelLimbs = 4096;

struct Range {
  BigInt P, Q, T;
};

// Size of Q(a, b) in bits, from sum log2(k^3 * kQFactor); drives only the gauge.
double qBits(std::int64_t a, std::int64_t b) {
  double logs =
      std::lgamma(static_cast<double>(b)) - (a > 0 ? std::lgamma(static_cast<double>(a)) : 0.0);
  return 3 * logs / std::log(2.0) + 53.28 * static_cast<double>(b - a) + 1;
}

std::uint64_t rangeCost(std::int64_t a, std::int64_t b) {
  double bits = qBits(a, b);
  return static_cast<std::uint64_t>(bits * std::log2(bits + 2));
}

std::uint64_t treeCost(std::int64_t a, std::int64_t b) {
  if (b - a <= kLeafTerms) return rangeCost(a, b);
  std::int64_t m = a + (b - a) / 2;
  return treeCost(a, m) + treeCost(m, b) + rangeCost(a, b);
}

// Terms a..b-1, from the last to the first: with one term k in front of the range (k+1, b),
// T(k, b) = a(k) p(k) Q(k+1, b) (signed) + p(k) T(k+1, b), Q(k, b) = q(k) Q(k+1, b).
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
}

class Series {
 public:
  Series(ThreadBudget& budget, WorkMeter& meter) : budget_(budget), meter_(meter) {}

  void sum(std::int64_t a, std::int64_t b, bool needP, Range& r) {
    if (b - a <= kLeafTerms) {
      sumLeaf(a, b, needP, r);
    } else {
      std::int64_t m = a + (b - a) / 2;
      Range right;
      forkJoin(
          budget_, b - a >= kParallelTerms, [&] { sum(a, m, true, r); },
          [&] { sum(m, b, needP, right); });
      merge(r, right, needP);
    }
    meter_.add(WorkMeter::Series, rangeCost(a, b));
  }

 private:
  // (P, Q, T) of the left range joined with those of the right one, into the left.
  void merge(Range& left, Range& right, bool needP) {
    bool parallel = mpz_size(right.Q) >= kParallelLimbs;
    BigInt tq, pp;
    forkJoin(
        budget_, parallel,
        [&] {
          forkJoin(
              budget_, parallel, [&] { mpz_mul(tq, left.T, right.Q); },
              [&] { mpz_mul(right.T, left.P, right.T); });
        },
        [&] {
          forkJoin(
              budget_, parallel && needP, [&] { mpz_mul(left.Q, left.Q, right.Q); },
              [&] {
                if (needP) mpz_mul(pp, left.P, right.P);
              });
        });
    mpz_add(left.T, tq, right.T);
    left.P.swap(pp);
  }

  ThreadBudget& budget_;
  WorkMeter& meter_;
};

}  // namespace

std::int64_t seriesTerms(mp_bitcnt_t bits) {
  // Two terms beyond the bound keep the tail below a hundredth of the last bit.
  return static_cast<std::int64_t>(static_cast<double>(bits) * std::log10(2.0) / kDigitsPerTerm) +
         3;
}

PiFraction piFraction(mp_bitcnt_t bits, ThreadBudget& budget, WorkMeter& meter,
                      const std::function<void()>& alongside) {
  std::int64_t terms = seriesTerms(bits);
  meter.setTotal(WorkMeter::Series, treeCost(0, terms));
  meter.setTotal(WorkMeter::Division, 1);

  Range series;
  BigInt root;  // floor(sqrt(10005) * 2^bits)
  Series summer(budget, meter);
  PiFraction result;
  auto start = std::chrono::steady_clock::now();
  forkJoin(
      budget, true, [&] { summer.sum(0, terms, false, series); },
      [&] {
        forkJoin(
            budget, true,
            [&] {
              mpz_set_ui(root, 10005);
              mpz_mul_2exp(root, root, 2 * bits);
              mpz_sqrt(root, root);
            },
            alongside);
      });

  result.seriesSeconds = secondsSince(start);
  start = std::chrono::steady_clock::now();

  // pi = 426880 sqrt(10005) Q / T. Q and T are far longer than the quotient needs; cutting both
  // to bits + 64 bits moves the quotient by less than 2^-50 of a unit.
  mp_bitcnt_t keep = bits + 64;
  mp_bitcnt_t have = mpz_sizeinbase(series.T, 2);
  if (have > keep) {
    mpz_fdiv_q_2exp(series.Q, series.Q, have - keep);
    mpz_fdiv_q_2exp(series.T, series.T, have - keep);
  }
  mpz_mul(root, root, series.Q);
  mpz_mul_ui(root, root, 426880);
  mpz_fdiv_q(result.low, root, series.T);
  meter.add(WorkMeter::Division, 1);
  result.divisionSeconds = secondsSince(start);

  // The quotient q satisfies q - 0.02 < pi 2^bits < q + 1.05: the root is low by less than one,
  // which the factor 426880 Q / T = pi / sqrt(10005) shrinks to 0.032, the series tail and the
  // cut add less than 0.01. Two units either side leave room to spare.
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
