// SPDX-License-Identifier: MIT
// Faults put into the series on purpose (through the engine's test hook) must be caught by the
// run's own checks: on the fast path they lead to a recompute on the fallback path with right
// digits; on both paths to an error and no digit at all, in the window's and the command
// line's wording, with nothing written.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "compute/compute_command.h"
#include "compute/errors.h"
#include "engine/conversion.h"
#include "engine/pi_engine.h"
#include "engine/schedule.h"
#include "engine/series.h"
#include "engine/test_hooks.h"
#include "engine/tuning.h"
#include "engine/verify.h"
#include "reference.h"

namespace {

using engine::detail::kGuardBits;
namespace tuning = engine::detail::tuning;

// The range whose T the fault moves by one.
std::atomic<std::int64_t> faultA{-1}, faultB{-1};

void faultOnFastPath(std::int64_t a, std::int64_t b, bool plain, mpz_ptr T) {
  if (!plain && a == faultA && b == faultB) mpz_add_ui(T, T, 1);
}
void faultEverywhere(std::int64_t a, std::int64_t b, bool, mpz_ptr T) {
  if (a == faultA && b == faultB) mpz_add_ui(T, T, 1);
}

// Sets the hook for one test and clears it however the test ends.
class FaultScope {
 public:
  FaultScope(engine::detail::TestHooks::SeriesFault fault, std::int64_t a, std::int64_t b) {
    faultA = a;
    faultB = b;
    engine::detail::testHooks().seriesFault = fault;
  }
  ~FaultScope() { engine::detail::testHooks().seriesFault = nullptr; }
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;
};

std::int64_t termsFor(std::int64_t places) {
  return engine::detail::seriesTerms(
      engine::detail::DecimalPlan(places, kGuardBits).fractionBits());
}

// The first range of the fast tree with a length in [low, high).
std::pair<std::int64_t, std::int64_t> firstRange(std::int64_t places, unsigned threads,
                                                 std::int64_t low, std::int64_t high) {
  std::pair<std::int64_t, std::int64_t> found{-1, -1};
  engine::detail::forEachMerge(0, termsFor(places), engine::detail::seriesThreadsOf(threads),
                               [&](std::int64_t a, std::int64_t m, std::int64_t b) {
                                 if (found.first >= 0) return false;
                                 if (b - a >= low && b - a < high) found = {a, b};
                                 if (m - a >= low && m - a < high) found = {a, m};
                                 return found.first < 0;
                               });
  return found;
}

TEST(Checks, AFaultInTheSeriesIsCaughtAndTheRecomputeIsRight) {
  struct Row {
    const char* where;
    std::int64_t places;
    unsigned threads;
    std::int64_t low, high;  // lengths of the range to corrupt
  };
  const std::int64_t all = std::int64_t{1} << 40;
  const Row rows[] = {
      {"the whole series", 100000, 4, 0, all},
      {"the whole series, one thread", 100000, 1, 0, all},
      {"a leaf", 60000, 5, 1, tuning::kLeafTerms + 1},
      {"a cancelling merge", 60000, 5, tuning::kFactorTerms, tuning::kFactorMaxTerms},
      {"a merge too long to cancel", 300000, 16, tuning::kFactorMaxTerms, all},
  };
  const std::string& reference = oracle::referenceDigits();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.where);
    auto [a, b] = row.low == 0 ? std::pair<std::int64_t, std::int64_t>{0, termsFor(row.places)}
                               : firstRange(row.places, row.threads, row.low, row.high);
    ASSERT_GE(a, 0) << "no such range in the tree";
    FaultScope fault(faultOnFastPath, a, b);
    engine::detail::WorkMeter meter;
    engine::detail::RunInfo info;
    std::string digits =
        engine::detail::runDigits(row.places, row.threads, meter, kGuardBits, &info);
    EXPECT_TRUE(info.plain);
    EXPECT_FALSE(info.failedChecks.empty());
    EXPECT_EQ(digits.compare(0, digits.size(), reference, 0, digits.size()), 0);
  }
}

// With threads to spare the first half of the digits comes from a quotient of half the
// precision; a fault in either quotient's upper half must be seen before a digit is given. The
// fault strikes once, on the fast path.
std::atomic<std::uint64_t> quotientBits{0};
std::atomic<bool> quotientArmed{false};
void flipAHighBit(mp_bitcnt_t bits, mpz_ptr quotient) {
  if (bits == quotientBits && quotientArmed.exchange(false)) {
    mpz_combit(quotient, mpz_sizeinbase(quotient, 2) * 3 / 4);
  }
}

TEST(Checks, AFaultInAQuotientIsCaughtAndTheRecomputeIsRight) {
  constexpr std::int64_t kPlaces = 100000;
  const engine::detail::DecimalPlan plan(kPlaces, kGuardBits);
  ASSERT_TRUE(plan.splits());
  const std::string& reference = oracle::referenceDigits();
  for (mp_bitcnt_t bits : {plan.halfBits(), plan.fractionBits()}) {
    SCOPED_TRACE(bits == plan.halfBits() ? "the half quotient" : "the full quotient");
    quotientBits = bits;
    quotientArmed = true;
    engine::detail::testHooks().quotientFault = flipAHighBit;
    engine::detail::WorkMeter meter;
    engine::detail::RunInfo info;
    std::string digits =
        engine::detail::runDigits(kPlaces, tuning::kSplitThreads, meter, kGuardBits, &info);
    engine::detail::testHooks().quotientFault = nullptr;
    EXPECT_FALSE(quotientArmed);
    EXPECT_TRUE(info.plain);
    EXPECT_FALSE(info.failedChecks.empty());
    EXPECT_EQ(digits.compare(0, digits.size(), reference, 0, digits.size()), 0);
  }
}

class RecordingHost : public compute::Host {
 public:
  void setBusy(bool) override {}
  void progress(int) override {}
  void plainMessage(const std::string& text) override { message = text; }
  bool toFile() const override { return !file.empty(); }
  std::string fileName() const override { return file; }
  bool lineBreaks() const override { return true; }
  void showInView(output::Layout) override { shown = true; }

  std::string file;
  std::string message;
  bool shown = false;
};

TEST(Checks, AFaultOnBothPathsGivesAnErrorAndNoDigits) {
  constexpr std::int64_t kPlaces = 60000;
  FaultScope fault(faultEverywhere, 0, termsFor(kPlaces));
  EXPECT_THROW(engine::computePiDigits(kPlaces, {}, 4), engine::ComputationError);

  for (bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "to a file" : "to the view");
    RecordingHost host;
    auto path = std::filesystem::temp_directory_path() / "pi-checks-test-output.txt";
    std::filesystem::remove(path);
    if (toFile) host.file = path.string();
    compute::State state;
    std::string text;
    try {
      compute::run({"50", std::to_string(kPlaces), false}, state, host);
    } catch (const engine::ComputationError& e) {
      text = compute::standardErrorText(e.what());
    }
    EXPECT_EQ(text,
              "Rechenfehler: die Prüfung der berechneten Ziffern ist fehlgeschlagen, es wurde "
              "nichts ausgegeben.");
    EXPECT_FALSE(host.shown);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(host.message.empty());
  }
}

}  // namespace

namespace {

// The second formula against windows of the run's value that are right, one unit off at the
// edge of what the interval allows, and wrong from a bit that the decimals depend on.
TEST(Checks, TheSecondFormulaAcceptsTheRunsValueAndRefusesAChangedOne) {
  for (std::int64_t places : {0, 100, 25000}) {
    SCOPED_TRACE(std::to_string(places) + " places");
    engine::detail::WorkMeter meter;
    engine::detail::RunInfo info;
    engine::detail::runDigits(places, 2, meter, kGuardBits, &info);
    engine::detail::BinaryWindow window = info.window;
    ASSERT_GE(window.position, 0);
    EXPECT_EQ(engine::detail::verifyWindow(window, 2).size(), 8u);
    for (std::uint64_t flip : {std::uint64_t{1} << 40, std::uint64_t{1} << 63}) {
      engine::detail::BinaryWindow wrong = window;
      wrong.low ^= flip;
      wrong.high ^= flip;
      EXPECT_THROW(engine::detail::verifyWindow(wrong, 2), engine::VerificationError);
    }
    engine::detail::BinaryWindow none;
    EXPECT_THROW(engine::detail::verifyWindow(none, 2), std::invalid_argument);
  }
}

}  // namespace
