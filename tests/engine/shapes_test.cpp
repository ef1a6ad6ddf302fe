// SPDX-License-Identifier: MIT
// Digits at every shape the engine's thresholds give its work: sizes derived from the constants
// in engine/tuning.h (one below, at and one above each), on many thread counts, since the
// series' tree splits by the threads each side gets. Every run is compared with MPFR's digits
// and must pass its own checks on the fast path (a fast path that fails and takes the fallback
// path would hide its fault behind right digits).
//
// Covers: the lengths of whole series and of ranges inside the tree at the leaf, cancelling,
// parallel and cancelling-limit thresholds; a cancelling merge with a child that cancelled near
// its limit (the shape that once lost its factor lists); conversion depths and parallel halves;
// the grid product's and the transforms in doubles' size limits in the final product; the inline
// and threaded limits of the public entry. Does not cover: every size (the seeded sweep samples the
// rest), and the kParallelLimbs switch of a merge's products, which depends on the numbers' sizes
// and is met by every large run rather than placed exactly.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/conversion.h"
#include "engine/pi_engine.h"
#include "engine/residues.h"
#include "engine/schedule.h"
#include "engine/series.h"
#include "engine/test_hooks.h"
#include "engine/transform_mul.h"
#include "engine/tuning.h"
#include "reference.h"

namespace {

using engine::detail::DecimalPlan;
using engine::detail::kGuardBits;
namespace tuning = engine::detail::tuning;

const std::vector<unsigned> kThreadCounts = {1, 2, 3, 4, 5, 7, 8, 15, 16, 31, 32, 64};

std::int64_t termsFor(std::int64_t places) {
  return engine::detail::seriesTerms(DecimalPlan(places, kGuardBits).fractionBits());
}

// A merge (a, middle, b) of the series' tree that a threshold makes special; `prune`: only
// ranges at least this long can hold one.
struct Shape {
  std::string name;
  std::function<bool(std::int64_t, std::int64_t, std::int64_t)> matches;
  std::int64_t prune;
};

// The smallest places from `from` on whose tree on `threads` threads holds the shape.
std::optional<std::int64_t> firstPlaces(const Shape& shape, unsigned threads, std::int64_t from) {
  unsigned seriesThreads = engine::detail::seriesThreadsOf(threads);
  for (std::int64_t places = from; places <= engine::MaxPlaces;) {
    DecimalPlan plan(places, kGuardBits);
    bool found = false;
    engine::detail::forEachMerge(0, engine::detail::seriesTerms(plan.fractionBits()), seriesThreads,
                                 [&](std::int64_t a, std::int64_t m, std::int64_t b) {
                                   if (found) return false;
                                   found = shape.matches(a, m, b);
                                   return !found && b - a >= shape.prune;
                                 });
    if (found) return places;
    places = plan.digits() + 1;  // sizes up to digits() share the plan and the tree
  }
  return std::nullopt;
}

// The smallest places whose series has at least `terms` terms.
std::int64_t placesForTerms(std::int64_t terms) {
  std::int64_t low = 0, high = engine::MaxPlaces;
  while (low < high) {
    std::int64_t mid = (low + high) / 2;
    if (termsFor(mid) >= terms) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

// The smallest places whose plan needs at least `bits` bits of pi (or half of them).
std::int64_t placesForBits(std::uint64_t bits, bool half) {
  std::int64_t low = 0, high = engine::MaxPlaces;
  while (low < high) {
    std::int64_t mid = (low + high) / 2;
    DecimalPlan plan(mid, kGuardBits);
    if ((half ? plan.halfBits() : plan.fractionBits()) >= bits) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

struct Case {
  std::string why;
  std::int64_t places;
};

std::vector<Case> casesFor(unsigned threads) {
  std::vector<Case> cases;
  for (std::int64_t limit : {tuning::kLeafTerms, tuning::kFactorTerms, tuning::kParallelTerms,
                             tuning::kFactorMaxTerms}) {
    for (std::int64_t d : {-1, 0, 1}) {
      std::int64_t length = limit + d;
      cases.push_back({"series of " + std::to_string(length) + " terms", placesForTerms(length)});
      Shape child{"a range of " + std::to_string(length) + " terms",
                  [length](std::int64_t a, std::int64_t m, std::int64_t b) {
                    return m - a == length || b - m == length;
                  },
                  length + 1};
      // A length that no size up to the maximum gives on these threads occurs in no run.
      if (auto places = firstPlaces(child, threads, placesForTerms(length + 1))) {
        cases.push_back({child.name, *places});
      }
    }
  }
  // A merge that cancels, with a child of half its limit or more that cancelled too: with the
  // middle split no such parent exists, only with the split by threads.
  Shape unevenCancel{"a cancelling merge over a child near the limit",
                     [](std::int64_t a, std::int64_t m, std::int64_t b) {
                       return b - a >= tuning::kFactorTerms && b - a < tuning::kFactorMaxTerms &&
                              std::max(m - a, b - m) >= tuning::kFactorMaxTerms / 2;
                     },
                     tuning::kFactorMaxTerms / 2 + 1};
  if (auto places = firstPlaces(unevenCancel, threads, 1)) {
    cases.push_back({unevenCancel.name, *places});
  }
  // Conversion depths (blocks halve from twice kMinBlock on) and halves on threads.
  for (std::int64_t size = tuning::kMinBlock; size <= engine::MaxPlaces; size *= 2) {
    for (std::int64_t d : {-1, 0, 1}) cases.push_back({"conversion depth", size + d});
  }
  for (std::int64_t size : {2 * tuning::kParallelDigits, 4 * tuning::kParallelDigits}) {
    for (std::int64_t d : {-1, 0, 1}) cases.push_back({"parallel halves", size + d});
  }
  // The final products reach the grid's limit, of the full and of the half quotient.
  for (bool half : {false, true}) {
    std::int64_t at = placesForBits(64 * tuning::kGridLimbs, half);
    for (std::int64_t d : {-1, 0, 1}) cases.push_back({"grid product limit", at + d});
  }
  // ... and the limits of the transforms in doubles (where the processor has them): measured at
  // these places, the first products on them are those of the half quotient from kVectorThreads
  // threads (kVectorThreadedLimbs, the division split from kSplitThreads on) and of the full one
  // on one thread (kVectorLimbs); their checks must pass on the fast path.
  for (std::size_t limbs : {tuning::kVectorThreadedLimbs, tuning::kVectorLimbs}) {
    for (bool half : {false, true}) {
      std::int64_t at = placesForBits(64 * limbs, half);
      for (std::int64_t d : {-1, 0, 1}) cases.push_back({"transforms in doubles limit", at + d});
    }
  }
  return cases;
}

class ShapesOnThreads : public testing::TestWithParam<unsigned> {};

TEST_P(ShapesOnThreads, EveryThresholdGivesPisDigitsOnTheFastPath) {
  unsigned threads = GetParam();
  const std::string& reference = oracle::referenceDigits();
  std::set<std::int64_t> done;
  for (const Case& c : casesFor(threads)) {
    if (!done.insert(c.places).second) continue;
    SCOPED_TRACE(testing::Message()
                 << c.why << ": " << c.places << " places, " << threads << " threads");
    engine::detail::WorkMeter meter;
    engine::detail::RunInfo info;
    std::string digits = engine::detail::runDigits(c.places, threads, meter, kGuardBits, &info);
    ASSERT_EQ(digits.size(), static_cast<std::size_t>(c.places) + 1);
    EXPECT_EQ(digits.compare(0, digits.size(), reference, 0, digits.size()), 0);
    EXPECT_FALSE(info.plain);
    EXPECT_TRUE(info.failedChecks.empty()) << info.failedChecks.front();
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ShapesOnThreads, testing::ValuesIn(kThreadCounts),
                         [](const auto& test) { return std::to_string(test.param) + "_threads"; });

TEST(ShapesOfThePublicEntry, InlineAndThreadedLimits) {
  const std::string& reference = oracle::referenceDigits();
  for (std::int64_t limit : {tuning::kInlinePlaces, tuning::kThreadedPlaces}) {
    for (std::int64_t places : {limit - 1, limit, limit + 1}) {
      for (unsigned threads : {1u, 4u, 0u}) {
        std::string digits = engine::computePiDigits(places, {}, threads);
        EXPECT_EQ(digits.compare(0, digits.size(), reference, 0, digits.size()), 0)
            << places << " places, " << threads << " threads";
      }
    }
  }
}

// A merge of long numbers takes its products two at a time and lets each round's inputs go before
// the next. With the switch moved down by the test hook, every merge from a few limbs up (the
// left ones with P, the right spine without) goes that way, at sizes the reference holds, on
// thread counts that split the tree differently; then at the constant itself, where the top
// merge's right Q first passes kRoundLimbs, by the series' own check against the plain sum.
// Covers the order of the rounds and what each lets go; not every size above the constant.
// A whole run on the fast path: the reference's digits, and no check failed on the way.
void expectFastRunMatches(const std::string& reference, std::int64_t places, unsigned threads) {
  engine::detail::WorkMeter meter;
  engine::detail::RunInfo info;
  std::string digits = engine::detail::runDigits(places, threads, meter, kGuardBits, &info);
  EXPECT_EQ(digits.compare(0, digits.size(), reference, 0, digits.size()), 0);
  EXPECT_FALSE(info.plain);
  EXPECT_TRUE(info.failedChecks.empty()) << info.failedChecks.front();
}

struct RoundLimbs {
  explicit RoundLimbs(std::size_t limbs) { engine::detail::testHooks().roundLimbs = limbs; }
  ~RoundLimbs() { engine::detail::testHooks().roundLimbs = 0; }
};

TEST(SeriesInRounds, GivesPisDigitsOnTheFastPath) {
  const std::string& reference = oracle::referenceDigits();
  for (std::size_t limbs : {std::size_t{1}, tuning::kParallelLimbs, 4 * tuning::kParallelLimbs}) {
    RoundLimbs rounds(limbs);
    for (unsigned threads : {1u, 2u, 5u, 15u}) {
      SCOPED_TRACE(testing::Message()
                   << "rounds from " << limbs << " limbs, " << threads << " threads");
      expectFastRunMatches(reference, 400000, threads);
    }
  }
}

std::atomic<std::int64_t> seriesTerms{0};
std::atomic<std::size_t> longestRightT{0};
void recordRightT(std::int64_t a, std::int64_t b, bool, mpz_ptr T) {
  if (a > 0 && b == seriesTerms.load()) {
    std::size_t size = mpz_size(T), seen = longestRightT.load();
    while (size > seen && !longestRightT.compare_exchange_weak(seen, size)) {
    }
  }
}

TEST(SeriesInRounds, AtTheConstantPassesItsCheck) {
  // About 27 places give a limb of the top merge's right Q; 28 leave it past the switch.
  const std::int64_t places = 28 * static_cast<std::int64_t>(tuning::kRoundLimbs);
  const mp_bitcnt_t bits = DecimalPlan(places, kGuardBits).fractionBits();
  const unsigned threads = 4;
  seriesTerms = engine::detail::seriesTerms(bits);
  longestRightT = 0;
  engine::detail::testHooks().seriesFault = recordRightT;
  engine::detail::ThreadBudget budget(static_cast<int>(threads) - 1);
  engine::detail::WorkMeter meter;
  engine::detail::SeriesSum sum = engine::detail::sumSeries(
      bits, engine::detail::seriesThreadsOf(threads), budget, meter, true);
  engine::detail::testHooks().seriesFault = nullptr;
  // T is a few bits longer than Q; well past the constant, Q is past it too.
  ASSERT_GE(longestRightT.load(), tuning::kRoundLimbs + 16) << "the top merge took no rounds";
  const auto& residues = engine::detail::Residues::get();
  const auto plain = residues.plainSeries(engine::detail::Residues::termsFor(bits));
  EXPECT_NO_THROW(residues.checkSeries(sum.Q, sum.qTwos(), sum.T, sum.terms, plain, budget));
}

// Every product in doubles in one piece taken in two wrapped halves, the switch moved down by the
// test hook to the shortest lengths: whole runs at a size the reference holds, on thread counts
// that split the tree differently, must give its digits with no check failed (the series',
// Newton's quotient and root, the conversion's). Covers the halves in every kind of product a
// run makes (unbalanced, squares, the cut operands of Newton's steps); their arithmetic at the
// edges is the product tests'.
struct WrappedPoints {
  explicit WrappedPoints(std::size_t points) { engine::detail::testHooks().wrappedPoints = points; }
  ~WrappedPoints() { engine::detail::testHooks().wrappedPoints = 0; }
};

TEST(WrappedHalves, GivePisDigitsOnTheFastPath) {
  if (!engine::detail::vectorKernel()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  const std::string& reference = oracle::referenceDigits();
  WrappedPoints wrapped(2 * engine::detail::vectorTransformLength(1));
  for (unsigned threads : {1u, 2u, 5u, 15u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    expectFastRunMatches(reference, 400000, threads);
  }
}

// Sizes the thresholds do not single out, drawn from a fixed seed (PI_SWEEP_SEED overrides it,
// to reproduce a run elsewhere), in four slices so that ctest runs them side by side.
class SeededSweep : public testing::TestWithParam<int> {};

TEST_P(SeededSweep, RandomSizesOnRandomThreadCounts) {
  std::uint64_t seed = 20261222;
  if (const char* text = std::getenv("PI_SWEEP_SEED")) seed = std::strtoull(text, nullptr, 10);
  std::mt19937_64 random(seed + static_cast<std::uint64_t>(GetParam()));
  std::uniform_int_distribution<std::int64_t> size(tuning::kThreadedPlaces, engine::MaxPlaces);
  std::uniform_int_distribution<std::size_t> pick(0, kThreadCounts.size() - 1);
  const std::string& reference = oracle::referenceDigits();
  for (int i = 0; i < 6; ++i) {
    std::int64_t places = size(random);
    unsigned threads = kThreadCounts[pick(random)];
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", slice " << GetParam() << ": " << places
                                    << " places, " << threads << " threads");
    engine::detail::WorkMeter meter;
    engine::detail::RunInfo info;
    std::string digits = engine::detail::runDigits(places, threads, meter, kGuardBits, &info);
    EXPECT_EQ(digits.compare(0, digits.size(), reference, 0, digits.size()), 0);
    EXPECT_FALSE(info.plain);
  }
}

INSTANTIATE_TEST_SUITE_P(Slices, SeededSweep, testing::Range(0, 4));

}  // namespace
