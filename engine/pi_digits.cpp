#include "engine/pi_digits.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/chudnovsky.h"
#include "engine/decimal.h"
#include "engine/pi_engine.h"
#include "engine/residues.h"
#include "engine/tuning.h"

namespace engine::detail {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using tuning::kSplitThreads;

// The early product passed from the side of the half quotient to that of the full one; given
// also, as missing, when that side failed, so the other never waits in vain.
class Handover {
 public:
  void give(bool ok) {
    std::lock_guard lock(mutex_);
    if (given_) return;
    given_ = true;
    ok_ = ok;
    ready_.notify_all();
  }
  bool take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return given_; });
    return ok_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  bool given_ = false;
  bool ok_ = false;
};

}  // namespace

namespace {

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

// One run at the given guard bits; false when the conversion could not fix every digit. Throws
// CheckFailed when a check of the series, the root or a product finds a fault: `digits` is then
// not to be used.
bool attempt(std::int64_t places, unsigned threads, bool plain, WorkMeter& meter,
             unsigned guardBits, std::string& digits, RunInfo* info) {
  ThreadBudget budget(threads > 1 ? threads - 1 : 0);
  {
    DecimalPlan plan(places, guardBits);
    auto start = std::chrono::steady_clock::now();
    double seriesSeconds = 0;
    double divisionSeconds = 0;
    digits.assign(static_cast<std::size_t>(plan.digits()) + 1, '3');
    bool fixed = true;
    // Starts as soon as the series is done; the square root may still be under way.
    auto afterSeries = [&](const SeriesSum& sum) {
      seriesSeconds = secondsSince(start);
      start = std::chrono::steady_clock::now();
      char* out = digits.data() + 1;
      plan.startMeter(meter);
      auto divisionDone = [&] {
        meter.add(WorkMeter::Division, 1);
        divisionSeconds = secondsSince(start);
      };
      if (threads >= kSplitThreads && plan.splits()) {
        bool firstOk = true;
        bool secondOk = true;
        BigInt halfQuotient;
        EarlyProduct early;
        Handover handover;
        forkJoin(
            budget, true,
            [&] {
              try {
                // On this thread alone: the full quotient, which the last digits wait for, gets
                // the others for its products, and this side has time to spare until the
                // conversion.
                ThreadBudget alone(0);
                halfQuotient = seriesQuotient(sum, plan.halfBits());
                early.quotient = &halfQuotient;
                early.quotientBits = plan.halfBits();
                forkJoin(
                    budget, true,
                    [&] {
                      multiplyEarly(sum, plan.fractionBits(), early, budget);
                      handover.give(true);
                    },
                    [&] {
                      PiFraction half = piFromQuotient(sum, plan.halfBits(), halfQuotient, alone);
                      firstOk = plan.convertFirstHalf(half.low, half.spread, out, budget, meter);
                    });
              } catch (...) {
                handover.give(false);
                throw;
              }
            },
            [&] {
              BigInt quotient = seriesQuotient(sum, plan.fractionBits());
              bool earlyOk = handover.take();
              PiFraction pi = piFromQuotient(sum, plan.fractionBits(), quotient, budget,
                                             earlyOk ? &early : nullptr);
              if (info != nullptr) info->window = windowOf(pi);
              divisionDone();
              secondOk = plan.convertSecondHalf(pi.low, pi.spread, out, budget, meter);
            });
        fixed = firstOk && secondOk;
      } else {
        PiFraction pi = piAt(sum, plan.fractionBits(), budget);
        if (info != nullptr) info->window = windowOf(pi);
        divisionDone();
        fixed = plan.convert(pi.low, pi.spread, out, budget, meter);
      }
    };
    sumSeries(
        plan.fractionBits(), budget, meter, !plain, [&] { plan.preparePowers(); }, afterSeries);
    if (info != nullptr) {
      info->seriesSeconds = seriesSeconds;
      info->divisionSeconds = divisionSeconds;
      info->conversionSeconds = secondsSince(start) - divisionSeconds;
    }
    if (!fixed) return false;
    digits.resize(static_cast<std::size_t>(places) + 1);
    return true;
  }
}

}  // namespace

std::string piDecimals(std::int64_t places, unsigned threads, WorkMeter& meter, unsigned guardBits,
                       RunInfo* info) {
  // Started now, while nothing else asks the kernel for memory, the threads start at once.
  if (threads > 1) Workers::reserve(threads - 1);
  bool plain = false;
  std::string digits;
  for (int attempts = 1;; ++attempts) {
    if (info != nullptr) {
      info->attempts = attempts;
      info->plain = plain;
    }
    try {
      if (attempt(places, plain ? 1 : threads, plain, meter, guardBits, digits, info)) {
        return digits;
      }
      guardBits += kGuardBits;
    } catch (const CheckFailed& failure) {
      if (info != nullptr) info->failedChecks.emplace_back(failure.what());
      // The plainest path: one thread, no cancelling, no split of the digits. Should it fail too,
      // no digit is given at all.
      if (plain) throw ComputationError();
      plain = true;
    }
  }
}

}  // namespace engine::detail
