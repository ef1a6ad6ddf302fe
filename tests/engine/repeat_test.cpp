// SPDX-License-Identifier: MIT
// Many runs of one engine in one process, as a long session in the window makes them: every run
// gives the digits a fresh run gives, and the heap and the resident memory stop growing after
// warm-up.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/pi_engine.h"
#include "repetition.h"

namespace {

using repetition::kLargest;
using repetition::kRuns;
using repetition::MemoryWatch;
using repetition::runSizes;

TEST(Repetition, HundredRunsGiveFreshDigitsAndMemoryStaysFlat) {
  const std::string fresh = engine::computePiDigits(kLargest);
  ASSERT_EQ(fresh.size(), static_cast<std::size_t>(kLargest) + 1);

  std::string digits;  // one string for all runs, each result replacing the last
  MemoryWatch memory;
  const std::vector<std::int32_t> sizes = runSizes();
  for (int run = 0; run < kRuns; ++run) {
    const std::int32_t places = sizes[static_cast<std::size_t>(run)];
    digits = engine::computePiDigits(places);
    ASSERT_EQ(digits.size(), static_cast<std::size_t>(places) + 1) << "run " << run;
    ASSERT_EQ(digits.compare(0, std::string::npos, fresh, 0, static_cast<std::size_t>(places) + 1),
              0)
        << "run " << run << " at " << places << " places differs from a fresh run";
    memory.afterRun(run);
  }
  memory.check();
}

}  // namespace
