#pragma once

#include <cstdint>
#include <string>

#include "engine/work_meter.h"

namespace engine::detail {

// Extra bits beyond what the digits need: the interval checks fail only where pi has a run of
// about this many bits of 9s or 0s at a split, and then the run repeats with more.
inline constexpr unsigned kGuardBits = 64;

struct RunInfo {
  int attempts = 0;  // 1 unless a check found the digits not yet fixed
  // Wall time of the phases of the last attempt.
  double seriesSeconds = 0;
  double divisionSeconds = 0;
  double conversionSeconds = 0;
};

// "3" and `places` decimals of pi, cut, on the calling thread and up to threads - 1 more.
std::string piDecimals(std::int64_t places, unsigned threads, WorkMeter& meter,
                       unsigned guardBits = kGuardBits, RunInfo* info = nullptr);

}  // namespace engine::detail
