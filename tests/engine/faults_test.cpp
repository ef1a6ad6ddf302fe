// SPDX-License-Identifier: MIT
// Faults put into every step of a run that makes or moves a number the digits come from: the
// decimal conversion, the final value, the quotient, the root, the series' length and the cut
// of Q and T before the division. Each must be caught by the run's own checks: struck on the fast
// path only, the run falls back to the fallback path and gives pi's digits; struck on both, it
// ends in ComputationError. Sizes from a conversion of one block to a split one with halves on
// threads, on thread counts below and above the split of the quotient.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "engine/conversion.h"
#include "engine/pi_engine.h"
#include "engine/schedule.h"
#include "engine/test_hooks.h"
#include "engine/tuning.h"
#include "reference.h"
#include "sanitizers.h"

namespace {

using engine::detail::DecimalPlan;
using engine::detail::kGuardBits;
using engine::detail::TestHooks;
using Fault = TestHooks::ConversionFault;
namespace tuning = engine::detail::tuning;

TestHooks& hooks() { return engine::detail::testHooks(); }

// Whether the hooks without a notion of the path strike on every call, or on the first only
// (which is on the fast path).
std::atomic<bool> everywhere{false};
std::atomic<bool> struck{false};
std::atomic<mp_bitcnt_t> fullBits{0};
bool strikes() { return !struck.exchange(true) || everywhere; }

void flipAHighBit(mpz_ptr x) { mpz_combit(x, mpz_sizeinbase(x, 2) * 3 / 4); }

struct Row {
  const char* what;
  void (*arm)();
  // Whether the fault changes anything at this many places (a conversion of one block has no
  // split to cut, a size that is a multiple of the blocks none to round).
  bool (*fires)(std::int64_t places);
};

bool always(std::int64_t) { return true; }
bool splits(std::int64_t places) { return DecimalPlan(places, kGuardBits).splits(); }
bool roundsDown(std::int64_t places) {
  return DecimalPlan(places, kGuardBits, Fault::BlockRoundedDown).digits() < places;
}

template <Fault kFault>
void conversion() {
  hooks().conversionFault = kFault;
}

const Row kRows[] = {
    {"the top power of ten times ten", conversion<Fault::TopPowerTimesTen>, always},
    {"the last block one place early", conversion<Fault::BlockOnePlaceEarly>, always},
    {"a half cut one bit short", conversion<Fault::HalfCutOneBitShort>, splits},
    {"a half's spread one unit short", conversion<Fault::SpreadOneShort>, splits},
    {"one digit changed", conversion<Fault::DigitChanged>, always},
    {"a block shifted by a digit", conversion<Fault::BlockShiftedByDigit>, always},
    {"the block size rounded down", conversion<Fault::BlockRoundedDown>, roundsDown},
    {"a block never fixed", conversion<Fault::NeverFixed>, always},
    {"the final value, one bit",
     [] {
       hooks().valueFault = [](bool plain, mpz_ptr low) {
         if (!plain || everywhere) flipAHighBit(low);
       };
     },
     always},
    // Within the interval's spread the digits may well come out right: only the value's
    // residues show it changed.
    {"the final value, its second bit",
     [] {
       hooks().valueFault = [](bool plain, mpz_ptr low) {
         if (!plain || everywhere) mpz_combit(low, 1);
       };
     },
     always},
    // A value outside [3, 4) (Q or T wrong, which the series' check shows only after the
    // conversion) has more digits in its first block than the block's places: they must not be
    // written.
    {"the final value above four",
     [] {
       hooks().valueFault = [](bool plain, mpz_ptr low) {
         if (!plain || everywhere) mpz_setbit(low, mpz_sizeinbase(low, 2) + 70);
       };
     },
     always},
    {"the final value below two",
     [] {
       hooks().valueFault = [](bool plain, mpz_ptr low) {
         if (!plain || everywhere) mpz_mul_si(low, low, -8);
       };
     },
     always},
    {"the full quotient, one bit",
     [] {
       hooks().quotientFault = [](mp_bitcnt_t bits, mpz_ptr q) {
         if (bits == fullBits && strikes()) flipAHighBit(q);
       };
     },
     always},
    {"the root of 10005, one bit",
     [] {
       hooks().rootFault = [](mp_bitcnt_t, mpz_ptr root) {
         if (strikes()) flipAHighBit(root);
       };
     },
     always},
    {"the series four terms short",
     [] { hooks().termsFault = [](mp_bitcnt_t) -> std::int64_t { return strikes() ? 4 : 0; }; },
     always},
    {"the series six terms short",
     [] { hooks().termsFault = [](mp_bitcnt_t) -> std::int64_t { return strikes() ? 6 : 0; }; },
     always},
    {"Q and T cut too short",
     [] {
       hooks().quotientCutFault = [](mp_bitcnt_t bits) -> mp_bitcnt_t {
         return bits == fullBits && strikes() ? 104 : 0;
       };
     },
     always},
};

// Every hook cleared however a case ends.
class Armed {
 public:
  Armed(const Row& row, std::int64_t places, bool onBothPaths) {
    everywhere = onBothPaths;
    struck = false;
    fullBits = DecimalPlan(places, kGuardBits).fractionBits();
    hooks().conversionFaultPlain = onBothPaths;
    row.arm();
  }
  ~Armed() {
    hooks().conversionFault = Fault::None;
    hooks().conversionFaultPlain = false;
    hooks().valueFault = nullptr;
    hooks().quotientFault = nullptr;
    hooks().rootFault = nullptr;
    hooks().termsFault = nullptr;
    hooks().quotientCutFault = nullptr;
  }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

void expectCaught(const Row& row, std::int64_t places, unsigned threads) {
#ifdef PI_UNDER_TSAN
  // The planted fault writes the byte before its block, which another thread writes too: a race
  // by its nature, which ThreadSanitizer reports before the check can catch the fault. The
  // other builds run it on every thread count.
  if (row.arm == conversion<Fault::BlockOnePlaceEarly> && threads > 1) return;
#endif
  const std::string& reference = oracle::referenceDigits();
  const bool fires = row.fires(places);
  SCOPED_TRACE(testing::Message() << row.what << ", " << places << " places on " << threads
                                  << " threads" << (fires ? "" : " (does not strike here)"));
  {
    Armed armed(row, places, false);
    engine::detail::WorkMeter meter;
    engine::detail::RunInfo info;
    std::string digits = engine::detail::runDigits(places, threads, meter, kGuardBits, &info);
    ASSERT_EQ(digits.size(), static_cast<std::size_t>(places) + 1);
    EXPECT_EQ(digits.compare(0, digits.size(), reference, 0, digits.size()), 0);
    EXPECT_EQ(info.plain, fires);
    EXPECT_EQ(info.failedChecks.empty(), !fires);
  }
  if (!fires) return;
  Armed armed(row, places, true);
  engine::detail::WorkMeter meter;
  engine::detail::RunInfo info;
  EXPECT_THROW(engine::detail::runDigits(places, threads, meter, kGuardBits, &info),
               engine::ComputationError);
  // A block never fixed gives up after a few more guard bits on each path, not never.
  EXPECT_LE(info.attempts, 2 * (engine::detail::kGuardRetries + 1));
}

class FaultsOnThreads : public testing::TestWithParam<unsigned> {};

TEST_P(FaultsOnThreads, EveryFaultIsCaught) {
  // One block; two; halves of sixteen blocks. 3,001 and 30,001 are no multiple of their blocks.
  for (std::int64_t places :
       {std::int64_t{100}, std::int64_t{2 * tuning::kMinBlock + 1}, std::int64_t{30001}}) {
    for (const Row& row : kRows) expectCaught(row, places, GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, FaultsOnThreads, testing::Values(1u, 3u, 4u, 15u),
                         [](const auto& test) { return std::to_string(test.param) + "_threads"; });

// Where the halves of the conversion run on threads of their own and the final product is a
// grid on them.
TEST(Faults, EveryFaultIsCaughtWithHalvesAndProductsOnThreads) {
  const std::int64_t places = 6 * tuning::kParallelDigits * 2 + 1;
  ASSERT_GT(DecimalPlan(places, kGuardBits).fractionBits(), 64 * tuning::kGridLimbs);
  for (const Row& row : kRows) expectCaught(row, places, 15);
}

}  // namespace

// A sieve entry that is no factor of its number (25 said to be a multiple of 7, or of 1) would
// keep the factoring of the series' small numbers from ever ending: it is a failed check, and
// the fallback path, which keeps no factor lists, gives pi's digits.
std::uint16_t wrongEntry{0};
void corruptTwentyFive(std::uint16_t* entries, std::size_t count) {
  if (count > 25 / 3) entries[25 / 3] = wrongEntry;
}

TEST(Faults, ASieveEntryThatIsNoFactorIsCaughtNotLoopedOn) {
  const std::string& reference = oracle::referenceDigits();
  for (const std::uint16_t entry : {std::uint16_t{7}, std::uint16_t{1}}) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << "entry " << entry << ", " << threads << " threads");
      wrongEntry = entry;
      hooks().sieveFault = corruptTwentyFive;
      engine::detail::WorkMeter meter;
      engine::detail::RunInfo info;
      const std::string digits =
          engine::detail::runDigits(30001, threads, meter, kGuardBits, &info);
      hooks().sieveFault = nullptr;
      EXPECT_EQ(digits.compare(0, digits.size(), reference, 0, digits.size()), 0);
      EXPECT_TRUE(info.plain);
      EXPECT_FALSE(info.failedChecks.empty());
    }
  }
}
