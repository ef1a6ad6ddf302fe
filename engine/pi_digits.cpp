#include "engine/pi_digits.h"

#include <chrono>

#include "engine/chudnovsky.h"
#include "engine/decimal.h"

namespace engine::detail {

std::string piDecimals(std::int64_t places, unsigned threads, WorkMeter& meter, unsigned guardBits,
                       RunInfo* info) {
  ThreadBudget budget(threads > 1 ? threads - 1 : 0);
  for (int attempt = 1;; ++attempt) {
    DecimalPlan plan(places, guardBits);
    PiFraction pi = piFraction(plan.fractionBits(), budget, meter, [&] { plan.preparePowers(); });
    std::string digits(static_cast<std::size_t>(plan.digits()) + 1, '3');
    auto start = std::chrono::steady_clock::now();
    bool fixed = plan.convert(pi.low, pi.spread, digits.data() + 1, budget, meter);
    if (info != nullptr) {
      info->attempts = attempt;
      info->seriesSeconds = pi.seriesSeconds;
      info->divisionSeconds = pi.divisionSeconds;
      info->conversionSeconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (fixed) {
      digits.resize(static_cast<std::size_t>(places) + 1);
      return digits;
    }
    guardBits += kGuardBits;
  }
}

}  // namespace engine::detail
