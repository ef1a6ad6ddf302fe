// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/verify.h"
#include "engine/work_meter.h"

namespace engine::detail {

// Extra bits beyond what the digits need: the interval checks fail only where pi has a run of
// about this many bits of 9s or 0s at a split, and then the run repeats with more.
inline constexpr unsigned kGuardBits = 64;
// Times the guard bits grow before the path is given up as faulty.
inline constexpr int kGuardRetries = 4;

class DecimalPlan;

// Whether a run on `threads` threads takes the first half of its digits from a quotient of its
// own (see schedule.cpp): only while the full quotient is GMP's division on one thread. Newton's
// division takes the other threads for its products, and the half quotient beside it only
// competes for them.
bool dividesInHalves(const DecimalPlan& plan, unsigned threads);

struct RunInfo {
  int attempts = 0;    // 1 unless a check found the digits not yet fixed or a result wrong
  bool plain = false;  // the last attempt took the fallback path, after a check found a fault
  std::vector<std::string> failedChecks;
  BinaryWindow window;  // 64 bits near the end of the binary value the digits were cut from
  // Wall time of the phases of the last attempt.
  double seriesSeconds = 0;
  double divisionSeconds = 0;
  double conversionSeconds = 0;
  // With runDigitsWatched's `verify`: the eight hex digits the second formula agreed on.
  std::string verifiedHex;
};

// The digits of pi, "3" and `places` decimals, cut, on the calling thread and up to threads - 1
// more. Every result is checked before a digit is taken from it; a failed check (or digits still
// not fixed after kGuardRetries more guard bits) repeats the run on one thread without
// cancelling, and throws ComputationError should that fail as well.
std::string runDigits(std::int64_t places, unsigned threads, WorkMeter& meter,
                      unsigned guardBits = kGuardBits, RunInfo* info = nullptr);

// The same on threads of its own while the calling thread reports the meter's percentages to
// `report` (when set), so that a gauge is repainted from the thread that asked. An exception from
// `report` ends the wait (the run is joined first) and reaches the caller. A run that finds no
// memory is given up and throws OutOfMemory (allocation.h). Should no thread start, the run
// stays on the calling thread.
// With `verify`, the second formula's check (verifyWindow) runs on the same watch, with its
// share of the gauge; its VerificationError reaches the caller as the run's own errors do.
std::string runDigitsWatched(std::int64_t places, unsigned threads, RunInfo& info,
                             const std::function<void(int)>& report, bool verify = false);

}  // namespace engine::detail
