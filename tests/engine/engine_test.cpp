// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/conversion.h"
#include "engine/pi_engine.h"
#include "engine/schedule.h"
#include "engine/test_hooks.h"
#include "engine/tuning.h"
#include "engine/work_meter.h"
#include "mpfr_pi.h"

namespace {

// Sizes where a fault would show: the first places, the cut through the six 9s from decimal 762,
// the thousand where the old fixed term counts gave out, powers of two, and both sides of the
// engine's own thresholds (one thread, unwatched, below 20,000 places, one worker below
// 50,000; conversion blocks of 1,500 digits and more, halved from 3,000, 6,000, ...; halves of
// 16,000 digits and more on threads; series ranges of 2,048 terms, about 29,000 places, on
// threads).
const std::vector<std::int64_t> kSizes = {
    0,     1,     2,     3,     9,     10,    14,    15,    50,    81,    200,   761,
    762,   763,   764,   765,   766,   767,   768,   997,   998,   999,   1000,  1001,
    1024,  1499,  1500,  2048,  2999,  3000,  3001,  4096,  5999,  6000,  8192,  16384,
    19999, 20000, 20001, 29000, 31999, 32000, 32768, 49999, 50000, 50001, 65536, 131072};

class DigitsAtSize : public testing::TestWithParam<std::int64_t> {};

TEST_P(DigitsAtSize, AgreeWithMpfrOnOneAndSeveralThreads) {
  std::int64_t places = GetParam();
  std::string expected = oracle::mpfrPiDigits(places);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(places) + 1);
  EXPECT_EQ(engine::computePiDigits(places, {}, 1), expected);
  EXPECT_EQ(engine::computePiDigits(places, {}, 4), expected);
  // The threaded paths also where the public entry keeps to one thread.
  engine::detail::WorkMeter meter;
  EXPECT_EQ(engine::detail::runDigits(places, 4, meter), expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DigitsAtSize, testing::ValuesIn(kSizes),
                         [](const auto& test) { return std::to_string(test.param) + "_places"; });

TEST(Digits, SixNinesFromDecimal762AreCutNotRounded) {
  struct Row {
    std::int64_t places;
    const char* tail;
  };
  for (Row row : {Row{761, "4"}, Row{762, "49"}, Row{767, "4999999"}, Row{768, "9999998"}}) {
    std::string digits = engine::computePiDigits(row.places);
    std::string tail(row.tail);
    ASSERT_EQ(digits.size(), static_cast<std::size_t>(row.places) + 1);
    EXPECT_EQ(digits.substr(digits.size() - tail.size()), tail) << row.places << " places";
  }
}

TEST(Digits, FiftyPlaces) {
  EXPECT_EQ(engine::computePiDigits(50), "314159265358979323846264338327950288419716939937510");
}

TEST(Digits, MillionPlacesMatchTheStoredDigest) {
  // FNV-1a of "3" and the first 1,000,000 decimals, computed once from mpfrPiDigits(1000000)
  // (which also matched an independent program's output byte for byte).
  constexpr std::uint64_t kMillionDigest = 0x6e3b88b8372318f8ULL;
  std::string digits = engine::computePiDigits(engine::MaxPlaces);
  ASSERT_EQ(digits.size(), 1'000'001u);
  EXPECT_EQ(oracle::fnv1a(digits), kMillionDigest);
}

// Ten million places, where the command line's runs begin: a deeper tree, a longer conversion
// and a square root of thirty million bits. About half a minute on two cores, most of it MPFR's.
TEST(LargeRuns, TenMillionPlacesAgreeWithMpfr) {
  constexpr std::int64_t kPlaces = 10'000'000;
  const std::string expected = oracle::mpfrPiDigits(kPlaces);
  const std::string digits = engine::computePiDigits(kPlaces);
  ASSERT_EQ(digits.size(), expected.size());
  EXPECT_TRUE(digits == expected)
      << "first difference at decimal "
      << std::mismatch(digits.begin(), digits.end(), expected.begin()).first - digits.begin();
}

// Either side of where a run on many threads stops taking the first half of its digits from a
// quotient of its own: the last places that split and the first that do not, where the full
// quotient passes to Newton's division on the threads.
TEST(LargeRuns, EitherSideOfTheSplitsLimitAgreeWithMpfr) {
  using engine::detail::DecimalPlan;
  using engine::detail::dividesInHalves;
  const auto splitsAt = [](std::int64_t places, unsigned threads) {
    return dividesInHalves(DecimalPlan(places, engine::detail::kGuardBits), threads);
  };
  constexpr unsigned kThreads = engine::detail::tuning::kSplitThreads;
  std::int64_t low = 0, high = std::int64_t{1} << 30;
  while (low < high) {
    std::int64_t mid = (low + high) / 2;
    if (splitsAt(mid, kThreads)) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  const std::int64_t first = low;           // the first size beyond the limit that does not split
  ASSERT_LT(first, std::int64_t{1} << 30);  // a limit within the search
  ASSERT_TRUE(splitsAt(first - 1, kThreads));
  for (std::int64_t places : {first - 1, first}) {
    const std::string expected = oracle::mpfrPiDigits(places);
    for (unsigned threads : {kThreads, 8u, 15u, 16u}) {
      SCOPED_TRACE(testing::Message() << places << " places, " << threads << " threads");
      EXPECT_EQ(splitsAt(places, threads), places < first);
      engine::detail::WorkMeter meter;
      engine::detail::RunInfo info;
      const std::string digits =
          engine::detail::runDigits(places, threads, meter, engine::detail::kGuardBits, &info);
      EXPECT_TRUE(digits == expected)
          << "first difference at decimal "
          << std::mismatch(digits.begin(), digits.end(), expected.begin()).first - digits.begin();
      EXPECT_TRUE(info.failedChecks.empty());
    }
  }
}

// The busy trace samples the budget from a thread of its own while the run's threads change it:
// the digits stay right, and the report names the phases.
TEST(BusyTrace, ARunTracedGivesItsDigitsAndReportsItsPhases) {
  constexpr std::int64_t kPlaces = 300000;
  const std::string expected = oracle::mpfrPiDigits(kPlaces);
  ASSERT_EQ(setenv("PI_BUSY_TRACE", "1", 1), 0);
  testing::internal::CaptureStderr();
  engine::detail::WorkMeter meter;
  const std::string digits = engine::detail::runDigits(kPlaces, 4, meter);
  const std::string report = testing::internal::GetCapturedStderr();
  unsetenv("PI_BUSY_TRACE");
  EXPECT_EQ(digits, expected);
  for (const char* line :
       {"busy trace:", "s  series ", "s  conversion ", "busy threads (budget)"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << " not in:\n" << report;
  }
}

// Runs traced at the same time in one process: each trace ends while the other runs' threads
// still mark their phases, which must never reach a trace that has ended (under the sanitizers a
// use after free). Short runs of many lengths, so that the ends fall at every point of the others.
TEST(BusyTrace, RunsTracedAtTheSameTimeGiveTheirDigits) {
  const std::int64_t shortest = 2 * engine::detail::tuning::kMinBlock + 1;
  const std::string expected = oracle::mpfrPiDigits(shortest + 97 * 40);
  ASSERT_EQ(setenv("PI_BUSY_TRACE", "1", 1), 0);
  testing::internal::CaptureStderr();
  std::atomic<int> wrong{0};
  std::vector<std::thread> runs;
  for (int k = 0; k < 4; ++k) {
    runs.emplace_back([&, k] {
      for (int i = 0; i < 100; ++i) {
        const std::int64_t places = shortest + 97 * ((7 * i + k) % 40);
        engine::detail::WorkMeter meter;
        const std::string digits = engine::detail::runDigits(places, 4, meter);
        if (digits.size() != static_cast<std::size_t>(places) + 1 ||
            digits.compare(0, digits.size(), expected, 0, digits.size()) != 0) {
          ++wrong;
        }
      }
    });
  }
  for (auto& run : runs) run.join();
  testing::internal::GetCapturedStderr();
  unsetenv("PI_BUSY_TRACE");
  EXPECT_EQ(wrong.load(), 0);
}

// Either quotient of the halves' path may be done first: the half one, whose side then makes
// the root's product with it for the full value, or the full one, which then makes its product
// in one and waits for nothing. One quotient held back (the quotient hook sleeps, and changes
// nothing) decides the order; the trace's marks show which side made the product. Both orders
// give the digits with no failed check.
std::atomic<mp_bitcnt_t> slowBits{0};
void holdBack(mp_bitcnt_t bits, mpz_ptr) {
  if (bits == slowBits) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST(BusyTrace, EitherQuotientDoneFirstGivesTheDigits) {
  constexpr std::int64_t kPlaces = 100000;
  const engine::detail::DecimalPlan plan(kPlaces, engine::detail::kGuardBits);
  const std::string expected = oracle::mpfrPiDigits(kPlaces);
  for (const unsigned threads : {engine::detail::tuning::kSplitThreads, 15u}) {
    ASSERT_TRUE(engine::detail::dividesInHalves(plan, threads));
    for (const bool halfFirst : {true, false}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, the "
                                      << (halfFirst ? "half" : "full") << " quotient first");
      slowBits = halfFirst ? plan.fractionBits() : plan.halfBits();
      engine::detail::testHooks().quotientFault = holdBack;
      ASSERT_EQ(setenv("PI_BUSY_TRACE", "1", 1), 0);
      testing::internal::CaptureStderr();
      engine::detail::WorkMeter meter;
      engine::detail::RunInfo info;
      const std::string digits =
          engine::detail::runDigits(kPlaces, threads, meter, engine::detail::kGuardBits, &info);
      const std::string report = testing::internal::GetCapturedStderr();
      unsetenv("PI_BUSY_TRACE");
      engine::detail::testHooks().quotientFault = nullptr;
      EXPECT_EQ(digits, expected);
      EXPECT_TRUE(info.failedChecks.empty());
      EXPECT_EQ(report.find("half product for the full value") != std::string::npos, halfFirst)
          << report;
    }
  }
}

TEST(Digits, TooFewGuardBitsAtTheNinesAreCaughtAndRecomputed) {
  // Without guard bits the interval of the computed pi straddles the carry that the 9s from
  // decimal 762 stand in front of; the check must see it and recompute, not round.
  for (std::int64_t places : {761, 764, 767}) {
    engine::detail::WorkMeter meter;
    engine::detail::RunInfo info;
    std::string digits = engine::detail::runDigits(places, 1, meter, 0, &info);
    EXPECT_GT(info.attempts, 1) << places << " places";
    EXPECT_EQ(digits, oracle::mpfrPiDigits(places)) << places << " places";
  }
}

// A conversion left unfixed runs the whole attempt again with more guard bits: what an attempt
// makes only when it needs it (the room of the decimals, on one thread the root of 10005) must
// be made again, at the new attempt's precision, on every path: the conversion in one tree after
// GMP's and Newton's division, and in halves beside a half quotient. Without guard bits the first
// attempt leaves the last block unfixed at these sizes (the count of attempts shows it stays
// so). Not covered: an attempt retried more than once (the nines above).
TEST(Digits, TooFewGuardBitsAreRecomputedOnEveryPath) {
  using engine::detail::DecimalPlan;
  namespace tuning = engine::detail::tuning;
  const auto newtonPlaces = static_cast<std::int64_t>(std::ceil(
      static_cast<double>((tuning::kNewtonDivisionLimbs + 8) * GMP_NUMB_BITS) * std::log10(2.0)));
  constexpr std::int64_t kHalvesPlaces = 30'001;
  ASSERT_TRUE(
      engine::detail::dividesInHalves(DecimalPlan(kHalvesPlaces, 0), tuning::kSplitThreads));
  ASSERT_FALSE(
      engine::detail::dividesInHalves(DecimalPlan(newtonPlaces, 0), tuning::kSplitThreads));
  const struct {
    std::int64_t places;
    unsigned threads;
  } rows[] = {{kHalvesPlaces, 1},  {kHalvesPlaces, tuning::kSplitThreads},
              {kHalvesPlaces, 15}, {newtonPlaces, 1},
              {newtonPlaces, 3},   {newtonPlaces, 15}};
  const std::string expected = oracle::mpfrPiDigits(newtonPlaces);
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.places << " places, " << row.threads << " threads");
    engine::detail::WorkMeter meter;
    engine::detail::RunInfo info;
    const std::string digits = engine::detail::runDigits(row.places, row.threads, meter, 0, &info);
    EXPECT_GT(info.attempts, 1);
    EXPECT_FALSE(info.plain);
    EXPECT_TRUE(info.failedChecks.empty());
    EXPECT_EQ(digits.compare(0, digits.size(), expected, 0, digits.size()), 0);
    EXPECT_EQ(digits.size(), static_cast<std::size_t>(row.places) + 1);
  }
}

TEST(Digits, NegativePlacesAreRejected) {
  EXPECT_THROW(engine::computePiDigits(-1), std::invalid_argument);
}

struct Recorded {
  std::vector<int> values;
  bool allOnCaller = true;
};

Recorded runRecorded(std::int64_t places, unsigned threads) {
  Recorded r;
  std::thread::id caller = std::this_thread::get_id();
  engine::computePiDigits(
      places,
      [&](int percent) {
        r.values.push_back(percent);
        if (std::this_thread::get_id() != caller) r.allOnCaller = false;
      },
      threads);
  return r;
}

TEST(Progress, RisesFromZeroToHundredOnTheCallingThread) {
  struct Row {
    std::int64_t places;
    unsigned threads;
    std::size_t minDistinct;
  };
  for (Row row : {Row{0, 1, 2}, Row{1000, 4, 2}, Row{300000, 1, 5}, Row{300000, 4, 5},
                  Row{engine::MaxPlaces, 0, 5}}) {
    SCOPED_TRACE(testing::Message() << row.places << " places, " << row.threads << " threads");
    Recorded r = runRecorded(row.places, row.threads);
    ASSERT_FALSE(r.values.empty());
    EXPECT_EQ(r.values.front(), 0);
    EXPECT_EQ(r.values.back(), 100);
    EXPECT_TRUE(std::is_sorted(r.values.begin(), r.values.end()));
    EXPECT_EQ(std::adjacent_find(r.values.begin(), r.values.end()), r.values.end())
        << "a value reported twice";
    EXPECT_GE(r.values.size(), row.minDistinct);
    EXPECT_TRUE(r.allOnCaller);
  }
}

// The gauge's shares of the phases, from the first watched size to a billion places and on any
// thread count a run may have: each a true share, together the whole gauge (a share of zero or
// below would stall or lower the gauge, a sum off 1 would end it short of 99 or cut it off).
TEST(Progress, EveryPhaseHasAShareAndTheSharesMakeTheWhole) {
  using engine::detail::WorkMeter;
  for (std::int64_t places : {engine::detail::tuning::kInlinePlaces, std::int64_t{1'000'000},
                              std::int64_t{100'000'000}, std::int64_t{1'000'000'000}}) {
    for (unsigned threads : {1u, 2u, 4u, 5u, 8u, 15u, 16u, 64u, 1024u}) {
      for (bool verify : {false, true}) {
        SCOPED_TRACE(testing::Message() << places << " places, " << threads << " threads"
                                        << (verify ? ", verified" : ""));
        const auto weights = WorkMeter::weightsFor(places, threads, verify);
        double sum = 0;
        for (int p = 0; p < WorkMeter::PhaseCount; ++p) {
          const double w = weights[static_cast<std::size_t>(p)];
          if (p == WorkMeter::Verify && !verify) {
            EXPECT_EQ(w, 0.0);  // a run without the second formula never waits for its share
          } else {
            EXPECT_GT(w, 0.05);
            EXPECT_LT(w, 0.9);
          }
          sum += w;
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
        WorkMeter meter;
        meter.setWeights(places, threads, verify);
        for (int p = 0; p < WorkMeter::PhaseCount; ++p) {
          if (p == WorkMeter::Verify && !verify) continue;
          meter.setTotal(static_cast<WorkMeter::Phase>(p), 10);
          meter.add(static_cast<WorkMeter::Phase>(p), 10);
        }
        EXPECT_EQ(meter.percent(), 99);
      }
    }
  }
}

// A run counts each phase to its total, no more and no less: a part beyond its total is clamped,
// and the gauge stands still while the phase still runs; one short of it jumps at the end. On
// the paths the thresholds choose: the division by GMP and by Newton's method (whose steps tell
// their shares, rounded to the meter's units), the conversion in one tree and in halves (whose
// top product is made outside the tree). Not covered: a run retried, whose phases count again.
TEST(Progress, ARunCountsEveryPhaseToItsTotal) {
  using engine::detail::DecimalPlan;
  using engine::detail::kGuardBits;
  using engine::detail::WorkMeter;
  namespace tuning = engine::detail::tuning;
  // Quotient and divisor a few limbs beyond Newton's threshold.
  const auto newtonPlaces = static_cast<std::int64_t>(std::ceil(
      static_cast<double>((tuning::kNewtonDivisionLimbs + 8) * GMP_NUMB_BITS) * std::log10(2.0)));
  constexpr std::int64_t kHalvesPlaces = 30'001;
  ASSERT_TRUE(engine::detail::dividesInHalves(DecimalPlan(kHalvesPlaces, kGuardBits),
                                              tuning::kSplitThreads));
  ASSERT_FALSE(engine::detail::dividesInHalves(DecimalPlan(newtonPlaces, kGuardBits),
                                               tuning::kSplitThreads));
  for (std::int64_t places : {kHalvesPlaces, newtonPlaces}) {
    for (unsigned threads : {1u, 3u, tuning::kSplitThreads, 7u}) {
      SCOPED_TRACE(testing::Message() << places << " places, " << threads << " threads");
      WorkMeter meter;
      engine::detail::RunInfo info;
      engine::detail::runDigits(places, threads, meter, kGuardBits, &info);
      ASSERT_EQ(info.attempts, 1);
      EXPECT_EQ(meter.done(WorkMeter::Series), meter.total(WorkMeter::Series)) << "series";
      EXPECT_EQ(meter.done(WorkMeter::Division), meter.total(WorkMeter::Division)) << "division";
      EXPECT_EQ(meter.done(WorkMeter::Conversion), meter.total(WorkMeter::Conversion))
          << "conversion";
    }
  }
}

// On one thread the root of 10005 is made only once the quotient is there (made first, it was
// held through the series and the division), and its share of the gauge (with the check's
// plain sum, a tenth of the series and more) is told once it is made: when the root is done
// (read from the root's hook, called before it is counted) the quotient is there and the gauge
// has passed the series without that share; the run then counts every phase to its total
// (Progress.ARunCountsEveryPhaseToItsTotal). Beside the series on more threads the root takes
// no time of its own.
std::atomic<int> percentAtRoot{-1};
std::atomic<bool> quotientBeforeRoot{false};
std::atomic<bool> quotientMade{false};
const engine::detail::WorkMeter* watchedMeter = nullptr;
void recordQuotient(mp_bitcnt_t, mpz_ptr) { quotientMade = true; }
void recordRoot(mp_bitcnt_t, mpz_ptr) {
  quotientBeforeRoot = quotientMade.load();
  percentAtRoot = watchedMeter->percent();
}

TEST(Progress, OnOneThreadTheRootComesAfterTheQuotientAndMovesTheGauge) {
  using engine::detail::WorkMeter;
  const std::int64_t places = 300000;
  WorkMeter meter;
  meter.setWeights(places, 1);
  watchedMeter = &meter;
  percentAtRoot = -1;
  quotientMade = false;
  quotientBeforeRoot = false;
  engine::detail::testHooks().quotientFault = recordQuotient;
  engine::detail::testHooks().rootFault = recordRoot;
  engine::detail::RunInfo info;
  const std::string digits =
      engine::detail::runDigits(places, 1, meter, engine::detail::kGuardBits, &info);
  engine::detail::testHooks().quotientFault = nullptr;
  engine::detail::testHooks().rootFault = nullptr;
  ASSERT_EQ(digits.size(), static_cast<std::size_t>(places) + 1);
  ASSERT_EQ(info.attempts, 1);
  EXPECT_TRUE(quotientBeforeRoot.load());
  const double share = WorkMeter::rootShare(places);
  const double seriesWithoutRoot =
      100 * WorkMeter::weightsFor(places, 1)[WorkMeter::Series] / (1 + share);
  EXPECT_GE(percentAtRoot.load(), static_cast<int>(seriesWithoutRoot) - 1);
  EXPECT_LT(percentAtRoot.load(), 100);
  EXPECT_EQ(meter.done(WorkMeter::Series), meter.total(WorkMeter::Series));
}

TEST(Progress, AGaugeThatThrowsEndsTheRunCleanly) {
  struct Stop {};
  EXPECT_THROW(engine::computePiDigits(300000,
                                       [](int percent) {
                                         if (percent > 0) throw Stop{};
                                       }),
               Stop);
  EXPECT_EQ(engine::computePiDigits(300000).substr(0, 11), "31415926535");
}

// GMP's allocations failing early, half way and late in a run, on one thread and on several: the
// run is given up with OutOfMemory, and the next run in the same process gives pi's digits. The
// points come from a count of a whole run's allocations.
TEST(OutOfMemory, ARunWithoutMemoryIsGivenUpAndTheNextIsRight) {
  std::atomic<std::int64_t>& countdown = engine::detail::testHooks().allocationsUntilFailure;
  for (const std::int64_t places : {std::int64_t{1000}, std::int64_t{120000}}) {
    const std::string expected = oracle::mpfrPiDigits(places);
    for (const unsigned threads : {1u, 4u}) {
      constexpr std::int64_t kLots = std::int64_t{1} << 40;
      countdown = kLots;
      ASSERT_EQ(engine::computePiDigits(places, {}, threads), expected);
      const std::int64_t count = kLots - countdown.exchange(0);
      ASSERT_GT(count, 10);
      for (const std::int64_t at : {std::int64_t{1}, count / 2, count * 9 / 10}) {
        SCOPED_TRACE(testing::Message() << places << " places on " << threads
                                        << " threads, allocation " << at << " of " << count);
        countdown = at;
        EXPECT_THROW(engine::computePiDigits(places, {}, threads), engine::OutOfMemory);
        EXPECT_EQ(countdown.exchange(0), 0);
        EXPECT_EQ(engine::computePiDigits(places, {}, threads), expected);
      }
    }
  }
}

TEST(Engine, RepeatedRunsGiveTheSameDigits) {
  std::vector<std::string> runs;
  for (std::int32_t places : {100000, 10, 100000, 10}) {
    runs.push_back(engine::computePiDigits(places, {}, 4));
    ASSERT_EQ(runs.back().size(), static_cast<std::size_t>(places) + 1);
  }
  EXPECT_EQ(runs[0], runs[2]);
  EXPECT_EQ(runs[1], runs[3]);
  EXPECT_EQ(runs[1], "31415926535");
  EXPECT_EQ(runs[0].substr(0, 11), runs[1]);
}

}  // namespace

// More threads than the process has cores are cut to the cores, at every count asked for; below
// the threaded size a run stays on one. Shown on a process held to one core, so that it holds on
// machines of any size.
TEST(Threads, NeverMoreThanTheCoresThisProcessMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::int64_t threaded = engine::detail::tuning::kThreadedPlaces;
  std::vector<unsigned> seen;
  for (unsigned asked : {0u, 1u, 2u, 15u, 1024u})
    seen.push_back(engine::threadsFor(threaded, asked));
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(seen, std::vector<unsigned>(5, 1u));
  EXPECT_EQ(engine::threadsFor(threaded - 1, 1024), 1u);
  if (CPU_COUNT(&all) >= 2) {
    EXPECT_EQ(engine::threadsFor(threaded, 2), 2u);
  }
}

// The memory estimate rises with the places on every thread count (the measured rows, counts
// between them and beyond the last), across 10^7 places too, where the shares of the smaller runs
// meet those of the larger; below the threaded size it is one thread's whatever is asked. It does
// not show that the figures fit any machine's peaks: those are measured, not tested.
TEST(MemoryEstimate, GrowsWithThePlacesAndCountsSmallRunsAsOneThread) {
  const std::int64_t threaded = engine::detail::tuning::kThreadedPlaces;
  for (unsigned threads : {1u, 2u, 3u, 4u, 5u, 8u, 12u, 15u, 16u, 64u, 1024u}) {
    SCOPED_TRACE(threads);
    std::uint64_t last = 0;
    // From 10^3 to 10^9 places, 64 steps a decade.
    for (int step = 0; step <= 6 * 64; ++step) {
      const auto places = static_cast<std::int64_t>(std::pow(10.0, 3 + step / 64.0));
      const std::uint64_t bytes = engine::estimatedPeakBytes(places, threads);
      EXPECT_GE(bytes, last) << places << " places";
      last = bytes;
    }
    EXPECT_EQ(engine::estimatedPeakBytes(threaded - 1, threads),
              engine::estimatedPeakBytes(threaded - 1, 1));
  }
}
