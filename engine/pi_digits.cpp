#include "engine/pi_digits.h"

#include <chrono>

#include "engine/chudnovsky.h"
#include "engine/decimal.h"

namespace engine::detail {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// With threads to spare, the first half of the digits comes from a quotient of half the
// precision, on its own thread, while the full division still runs: the conversion of that half
// leaves the serial path.
constexpr unsigned kSplitThreads = 4;

}  // namespace

std::string piDecimals(std::int64_t places, unsigned threads, WorkMeter& meter, unsigned guardBits,
                       RunInfo* info) {
  ThreadBudget budget(threads > 1 ? threads - 1 : 0);
  // Started now, while nothing else asks the kernel for memory, the threads start at once.
  if (threads > 1) Workers::reserve(threads - 1);
  for (int attempt = 1;; ++attempt) {
    DecimalPlan plan(places, guardBits);
    auto start = std::chrono::steady_clock::now();
    SeriesSum sum = sumSeries(plan.fractionBits(), budget, meter, [&] { plan.preparePowers(); });
    double seriesSeconds = secondsSince(start);
    start = std::chrono::steady_clock::now();
    double divisionSeconds = 0;

    std::string digits(static_cast<std::size_t>(plan.digits()) + 1, '3');
    char* out = digits.data() + 1;
    plan.startMeter(meter);
    bool fixed = true;
    auto fullDivision = [&] {
      PiFraction pi = piAt(sum, plan.fractionBits(), budget);
      meter.add(WorkMeter::Division, 1);
      divisionSeconds = secondsSince(start);
      return pi;
    };
    if (threads >= kSplitThreads && plan.splits()) {
      bool firstOk = true;
      bool secondOk = true;
      forkJoin(
          budget, true,
          [&] {
            // On this thread alone: the full quotient, which the last digits wait for, gets the
            // others for its product, and this side has time to spare until the conversion.
            ThreadBudget alone(0);
            PiFraction half = piAt(sum, plan.halfBits(), alone);
            firstOk = plan.convertFirstHalf(half.low, half.spread, out, budget, meter);
          },
          [&] {
            PiFraction pi = fullDivision();
            secondOk = plan.convertSecondHalf(pi.low, pi.spread, out, budget, meter);
          });
      fixed = firstOk && secondOk;
    } else {
      PiFraction pi = fullDivision();
      fixed = plan.convert(pi.low, pi.spread, out, budget, meter);
    }
    if (info != nullptr) {
      info->attempts = attempt;
      info->seriesSeconds = seriesSeconds;
      info->divisionSeconds = divisionSeconds;
      info->conversionSeconds = secondsSince(start) - divisionSeconds;
    }
    if (fixed) {
      digits.resize(static_cast<std::size_t>(places) + 1);
      return digits;
    }
    guardBits += kGuardBits;
  }
}

}  // namespace engine::detail
