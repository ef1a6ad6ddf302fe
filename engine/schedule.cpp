// SPDX-License-Identifier: MIT
// The schedule of a run: the one place that forks its phases. With enough threads:
//
//   root      sqrt(10005) ─────────────────────────────────┐ latch
//   aside     powers of ten for the conversion, the check's │
//             own plain sum of the series                   │
//   series    P, Q, T by binary splitting (most threads)    │
//               ├─► Q/T at half precision ─┬─► × root ─► first half of the decimals
//               │                          └─► × root at full precision ─┐ latch
//               └─► Q/T at full precision ──────► × root (the rest) ◄────┘ ─► second half
//   then      the series checked against the plain sum, the decimals against the binary value
//             they were cut from; only then are the digits given.
//
// Should the full quotient be done before the half one, its value takes the root's product in
// one, and waits for nothing. With fewer than kSplitThreads threads, and once the full quotient
// is long enough for Newton's division on the threads (dividesInHalves), one quotient and one
// conversion on all threads follow the series. On one thread the plain sum comes first, and the
// root and the powers of ten only once the quotient is there. A failed check anywhere
// (CheckFailed) discards the attempt and runs again on the fallback path: one thread, no
// cancelling, no split. The phases themselves fork nothing but their own
// divide-and-conquer (series ranges, conversion halves, grid products) on the shared budget.

#include "engine/schedule.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/allocation.h"
#include "engine/busy_trace.h"
#include "engine/conversion.h"
#include "engine/digit_check.h"
#include "engine/division.h"
#include "engine/latch.h"
#include "engine/pi_engine.h"
#include "engine/residues.h"
#include "engine/series.h"
#include "engine/test_hooks.h"
#include "engine/tuning.h"

namespace engine::detail {
namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 64 bits of the interval of pi, 16 to 19 bits before its last (fewer for the shortest runs,
// but at least 3), so that its spread of a few units in the last bit leaves at most one unit
// there.
BinaryWindow windowOf(const PiFraction& pi) {
  static_assert(GMP_NUMB_BITS == 64, "a window is one limb");
  BinaryWindow window;
  if (pi.bits < 64 + 3) return window;
  window.position = pi.bits >= 64 + 16 ? static_cast<std::int64_t>((pi.bits - 64 - 16) / 4) : 0;
  mp_bitcnt_t shift = pi.bits - 64 - 4 * static_cast<mp_bitcnt_t>(window.position);
  BigInt part;
  mpz_fdiv_q_2exp(part, pi.low, shift);
  window.low = mpz_getlimbn(part, 0);
  mpz_add_ui(part, pi.low, pi.spread);
  mpz_fdiv_q_2exp(part, part, shift);
  window.high = mpz_getlimbn(part, 0);
  return window;
}

TestHooks::ConversionFault conversionFaultFor(bool plain) {
  const TestHooks& hooks = testHooks();
  return plain && !hooks.conversionFaultPlain ? TestHooks::ConversionFault::None
                                              : hooks.conversionFault.load();
}

// One attempt at the given guard bits.
class Attempt {
 public:
  Attempt(std::int64_t places, unsigned threads, bool plain, WorkMeter& meter, unsigned guardBits,
          RunInfo* info)
      : places_(places),
        threads_(threads),
        plain_(plain),
        meter_(meter),
        info_(info),
        budget_(threads > 1 ? threads - 1 : 0),
        plan_(places, guardBits, conversionFaultFor(plain)),
        checked_(!testHooks().skipRunChecks.load()) {}

  // False when the conversion could not fix every digit. Throws CheckFailed when a check finds
  // a fault: `digits` is then not to be used.
  bool run(std::string& digits) {
    digits_ = &digits;
    start_ = std::chrono::steady_clock::now();
    BusyTrace trace(budget_);
    mp_bitcnt_t bits = plan_.fractionBits();
    unsigned seriesThreads = seriesThreadsOf(static_cast<unsigned>(budget_.available() + 1));
    const std::uint64_t seriesUnits = seriesCost(seriesTerms(bits), seriesThreads);
    // With no thread beside it the check's plain sum comes before the series and the root after
    // the quotient (root()); both count toward the series in the gauge (WorkMeter::rootShare),
    // told once the root is made, and the powers of ten wait for the conversion. Beside the
    // series they take no time of their own.
    const bool serial = alone();
    rootPending_ = serial;
    rootUnits_ = serial ? static_cast<std::uint64_t>(static_cast<double>(seriesUnits) *
                                                     WorkMeter::rootShare(places_))
                        : 0;
    meter_.setTotal(WorkMeter::Series, seriesUnits + rootUnits_);
    meter_.setTotal(WorkMeter::Division, DivisionMeter::kUnits);

    const Residues& residues = Residues::get();
    Residues::Series plainSum;
    SeriesSum sum;
    Residues::Value sumQ{}, sumT{};
    // The root's side comes first: should there be no thread for it, it runs here before the
    // series, and the wait for its latch is over before it starts.
    forkJoin(
        budget_, true,
        [&] {
          try {
            forkJoin(
                budget_, true,
                [&] {
                  if (serial) return;
                  // Beside the series, whose forks need every thread that comes free: on its
                  // own thread alone.
                  ThreadBudget alone(0);
                  root_ = rootOf10005(bits, alone, plain_);
                  BusyTrace::mark("root");
                },
                [&] {
                  // With no thread beside the series they wait for the conversion
                  // (prepareConversion).
                  if (!serial) {
                    plan_.preparePowers();
                    BusyTrace::mark("powers of ten");
                  }
                  // The check's own sum, to its own count of terms, while the threads of the
                  // real one are busy.
                  plainSum =
                      residues.plainSeries(checked_ ? Residues::termsFor(bits) : seriesTerms(bits));
                  BusyTrace::mark("plain sum");
                });
          } catch (...) {
            rootReady_.open(false);
            throw;
          }
          rootReady_.open(true);
        },
        [&] {
          sum = sumSeries(bits, seriesThreads, budget_, meter_, !plain_);
          // Taken now, so that the division may let Q and T go as soon as it has cut them.
          forkJoin(
              budget_, true, [&] { sumQ = residues.of(sum.Q, budget_); },
              [&] { sumT = residues.of(sum.T, budget_); });
          seriesSeconds_ = secondsSince(start_);
          BusyTrace::mark("series");
          start_ = std::chrono::steady_clock::now();
          plan_.startMeter(meter_);
          fixed_ = dividesInHalves(plan_, threads_) ? divideAndConvertInHalves(sum)
                                                    : divideAndConvert(std::move(sum));
          BusyTrace::mark("conversion");
        });
    // What was made from the sum is used only once the sum is shown right.
    residues.checkSeries(sumQ, sum.qTwos(), sumT, sum.terms, plainSum);
    if (fixed_ && checked_) {
      if (digits[0] != '3') throw CheckFailed("conversion: the integer part overwritten");
      check_->verify(room_->get(), places_, budget_);
    }
    BusyTrace::mark("checks");
    if (info_ != nullptr) {
      info_->seriesSeconds = seriesSeconds_;
      info_->divisionSeconds = divisionSeconds_;
      info_->conversionSeconds = secondsSince(start_) - divisionSeconds_;
    }
    return fixed_;
  }

 private:
  // No thread beside the one that runs the attempt.
  bool alone() const { return threads_ <= 1; }

  const Root& root() {
    // The root's own error reaches the caller through the fork that ran it.
    if (!rootReady_.wait()) throw std::runtime_error("square root of 10005 failed");
    if (rootPending_) {
      rootPending_ = false;
      // On one thread only now, with the quotient there and Q and T gone: made before the
      // series, its value (a place's 0.4 bytes) was held through the series' top merge and the
      // division, where one thread's peaks are.
      root_ = rootOf10005(plan_.fractionBits(), budget_, plain_);
      BusyTrace::mark("root");
      meter_.add(WorkMeter::Series, rootUnits_);
    }
    return root_;
  }

  // The value as the conversion gets it, and the check of the decimals that will be cut from it.
  DigitCheck* divisionDone(PiFraction& pi) {
    division_.done(kFullValueShare);
    divisionSeconds_ = secondsSince(start_);
    BusyTrace::mark("full value");
    if (info_ != nullptr) info_->window = windowOf(pi);
    if (auto fault = testHooks().valueFault.load()) fault(plain_, pi.low);
    if (!checked_) return nullptr;
    check_.emplace(pi.residues, pi.spread, pi.bits, budget_);
    return &*check_;
  }

  // What the conversion needs besides its value. The room for the decimals, "3" and every place,
  // filled with '3' so that a place never written shows, is made only when the first block of
  // digits is written: at a billion places a gigabyte that neither the series and the division
  // nor the conversion's top products need hold beside their own.
  void prepareConversion() {
    // On one thread the powers of ten come only now: made beside the root, they would be held
    // through the series and the division, where one thread's peaks are (a twentieth of them).
    if (alone()) {
      plan_.preparePowers();
      BusyTrace::mark("powers of ten");
    }
    room_.emplace([this] {
      digits_->assign(static_cast<std::size_t>(plan_.digits()) + 1, '3');
      return digits_->data() + 1;
    });
  }

  // The first half of the digits comes from a value of its own, made by another quotient: both
  // intervals hold pi only if they overlap. The full value does not depend on the half quotient
  // (its product takes the half product back out exactly), so a fault on either side shows.
  static void checkHalvesAgree(const PiFraction& half, const PiFraction& full) {
    BigInt top, lowest, highest;
    mpz_fdiv_q_2exp(top, full.low, full.bits - half.bits);
    mpz_sub_ui(lowest, half.low, 1);
    mpz_add_ui(highest, half.low, half.spread - 1);
    if (mpz_cmp(top, lowest) < 0 || mpz_cmp(top, highest) > 0) {
      throw CheckFailed("division: the half and the full value disagree");
    }
  }

  // Q and T of the sum are let go on the way.
  bool divideAndConvert(SeriesSum&& sum) {
    BigInt quotient =
        seriesQuotient(std::move(sum), plan_.fractionBits(), budget_, plain_, &division_);
    PiFraction pi = piFromQuotient(root(), plan_.fractionBits(), quotient, budget_);
    // Neither the quotient nor the root is of any use from here on, and the value goes into the
    // conversion rather than a copy of it: held beside it, they made the conversion one thread's
    // peak.
    quotient = BigInt();
    root_ = Root();
    DigitCheck* check = divisionDone(pi);
    prepareConversion();
    return plan_.convert(std::move(pi.low), pi.spread, *room_, budget_, meter_, check);
  }

  // The first half of the digits from a quotient of half the precision on its own thread, beside
  // the full division: the conversion of that half leaves the serial path.
  bool divideAndConvertInHalves(const SeriesSum& sum) {
    prepareConversion();
    bool firstOk = true;
    bool secondOk = true;
    PiFraction halfPi, fullPi;
    BigInt halfQuotient;
    HalfQuotientProduct half;
    Latch halfProductReady;
    // Who makes the root's product with the full quotient's top half: the half side once its
    // quotient is there, or, should the full quotient be done first, the full side in one
    // product of its own, which then waits for nothing (waiting, the other threads stood idle).
    enum Claim : int { Open, HalfSide, FullSide };
    std::atomic<int> claim{Open};
    forkJoin(
        budget_, true,
        [&] {
          try {
            // On this thread alone: like the full one a division by GMP on one thread (see
            // dividesInHalves), and the full one's product waits for nothing.
            ThreadBudget alone(0);
            halfQuotient = seriesQuotient(sum, plan_.halfBits(), alone);
            BusyTrace::mark("half quotient");
            half.quotient = &halfQuotient;
            half.quotientBits = plan_.halfBits();
            forkJoin(
                budget_, true,
                [&] {
                  int expected = Open;
                  if (!claim.compare_exchange_strong(expected, HalfSide)) return;
                  multiplyHalfQuotient(root(), plan_.fractionBits(), half, budget_);
                  halfProductReady.open(true);
                  BusyTrace::mark("half product for the full value");
                },
                [&] {
                  halfPi = piFromQuotient(root(), plan_.halfBits(), halfQuotient, alone);
                  firstOk =
                      plan_.convertFirstHalf(halfPi.low, halfPi.spread, *room_, budget_, meter_);
                  BusyTrace::mark("first half converted");
                });
          } catch (...) {
            halfProductReady.open(false);
            throw;
          }
        },
        [&] {
          BigInt quotient = seriesQuotient(sum, plan_.fractionBits(), budget_, plain_, &division_);
          BusyTrace::mark("full quotient");
          int expected = Open;
          bool halfOk =
              !claim.compare_exchange_strong(expected, FullSide) && halfProductReady.wait();
          PiFraction pi = piFromQuotient(root(), plan_.fractionBits(), quotient, budget_,
                                         halfOk ? &half : nullptr);
          DigitCheck* check = divisionDone(pi);
          secondOk = plan_.convertSecondHalf(pi.low, pi.spread, *room_, budget_, meter_, check);
          BusyTrace::mark("second half converted");
          fullPi = std::move(pi);
        });
    checkHalvesAgree(halfPi, fullPi);
    return firstOk && secondOk;
  }

  // The division's part of the gauge: its steps in thousandths (a step between two reports
  // would otherwise hold the gauge still for a tenth of a run on many threads). Each step adds
  // what it adds to the rounded sum of the steps so far: rounded one by one, the Newton
  // division's came to 1002 thousandths. Told from one thread at a time (the full division's).
  class DivisionMeter final : public StepProgress {
   public:
    static constexpr std::uint64_t kUnits = 1000;
    explicit DivisionMeter(WorkMeter& meter) : meter_(meter) {}
    void done(double share) override {
      const auto before = std::llround(told_ * kUnits);
      told_ += share;
      meter_.add(WorkMeter::Division,
                 static_cast<std::uint64_t>(std::llround(told_ * kUnits) - before));
    }

   private:
    WorkMeter& meter_;
    double told_ = 0;
  };

  std::int64_t places_;
  unsigned threads_;
  bool plain_;
  WorkMeter& meter_;
  DivisionMeter division_{meter_};
  RunInfo* info_;
  ThreadBudget budget_;
  DecimalPlan plan_;
  bool checked_;
  std::optional<DigitCheck> check_;
  std::string* digits_ = nullptr;
  std::optional<DigitRoom> room_;
  Root root_;
  std::uint64_t rootUnits_ = 0;
  bool rootPending_ = false;  // made on first use (one thread)
  Latch rootReady_;
  bool fixed_ = false;
  std::chrono::steady_clock::time_point start_;
  double seriesSeconds_ = 0;
  double divisionSeconds_ = 0;
};

}  // namespace

bool dividesInHalves(const DecimalPlan& plan, unsigned threads) {
  return threads >= tuning::kSplitThreads && plan.splits() &&
         plan.fractionBits() < mp_bitcnt_t{tuning::kNewtonDivisionLimbs} * GMP_NUMB_BITS;
}

std::string runDigits(std::int64_t places, unsigned threads, WorkMeter& meter, unsigned guardBits,
                      RunInfo* info) {
  // Started now, while nothing else asks the kernel for memory, the threads start at once.
  if (threads > 1) Workers::reserve(threads - 1);
  bool plain = false;
  int retries = 0;
  std::string digits;
  for (int attempts = 1;; ++attempts) {
    if (info != nullptr) {
      info->attempts = attempts;
      info->plain = plain;
    }
    try {
      Attempt attempt(places, plain ? 1 : threads, plain, meter, guardBits, info);
      if (attempt.run(digits)) {
        digits.resize(static_cast<std::size_t>(places) + 1);
        return digits;
      }
      // Pi has no run of 0s or 9s as long as a few guard bits at any place a run can reach: a
      // conversion that stays unfixed after that many more is at fault.
      if (++retries > kGuardRetries) throw CheckFailed("conversion: digits never fixed");
      guardBits += kGuardBits;
    } catch (const CheckFailed& failure) {
      if (info != nullptr) info->failedChecks.emplace_back(failure.what());
      // The fallback path: one thread, no cancelling, no split of the digits. Should it fail too,
      // no digit is given at all.
      if (plain) throw ComputationError();
      plain = true;
      retries = 0;
    }
  }
}

std::string runDigitsWatched(std::int64_t places, unsigned threads, RunInfo& info,
                             const std::function<void(int)>& report, bool verify) {
  installAllocator();
  // Everything the run's threads touch, on the heap and held by them too: a run given up for want
  // of memory may keep some of its threads for good, and they must never reach into this frame.
  struct Shared {
    RunWatch watch;
    WorkMeter meter;
    RunInfo info;
    std::string digits;
    std::exception_ptr failure;
  };
  auto shared = std::make_shared<Shared>();
  shared->meter.setWeights(places, threads, verify);
  std::thread worker;
  try {
    worker = std::thread([shared, places, threads, verify] {
      RunThread mark(&shared->watch);
      try {
        shared->digits = runDigits(places, threads, shared->meter, kGuardBits, &shared->info);
        if (verify) {
          shared->info.verifiedHex = verifyWindow(shared->info.window, threads, &shared->meter);
        }
      } catch (...) {
        shared->failure = std::current_exception();
      }
      shared->watch.finish();
    });
  } catch (const std::system_error&) {
    // No thread to be had: the run stays on this one, with no progress between 0 and 100, and no
    // way to give it up should memory run out (see allocation.h).
    std::string digits = runDigits(places, threads, shared->meter, kGuardBits, &info);
    if (verify) info.verifiedHex = verifyWindow(info.window, threads);
    return digits;
  }
  const auto waitForEnd = [&] {
    while (!shared->watch.waitFor(std::chrono::milliseconds(100))) {
    }
  };
  try {
    if (report) {
      while (!shared->watch.waitFor(std::chrono::milliseconds(2))) report(shared->meter.percent());
    } else {
      waitForEnd();
    }
  } catch (...) {
    // A gauge that throws ends the wait, but only once the run is over (or given up).
    waitForEnd();
    if (shared->watch.failed()) {
      worker.detach();
    } else {
      worker.join();
    }
    throw;
  }
  if (shared->watch.failed()) {
    worker.detach();
    throw OutOfMemory();
  }
  worker.join();
  info = shared->info;
  if (shared->failure) std::rethrow_exception(shared->failure);
  return std::move(shared->digits);
}

}  // namespace engine::detail
