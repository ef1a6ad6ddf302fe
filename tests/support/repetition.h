// SPDX-License-Identifier: MIT
#pragma once

// Many runs in one process, as a long session in the window makes them: the sizes of the runs and
// a watch on the heap and the resident memory, which must stop growing after warm-up.

#include <cstdint>
#include <vector>

namespace repetition {

constexpr std::int32_t kLargest = 150000;
constexpr int kRuns = 100;
// Warm-up visits the largest size first, so later runs need no more than it already took.
constexpr int kWarmUp = 20;

// The size of each run: the largest twice, then sizes from a table in a fixed random order.
std::vector<std::int32_t> runSizes();

// Follows heap and resident memory after warm-up; what a run keeps for the next (its result, at
// most the largest size) stays far below the slack, a leak of any size per run does not.
class MemoryWatch {
 public:
  void afterRun(int run);
  // Fails the running test if either grew; records both growths as test properties.
  void check() const;

 private:
  std::int64_t heapAfterWarmUp_ = 0;
  std::int64_t residentAfterWarmUp_ = 0;
  std::int64_t heapPeakGrowth_ = 0;
};

}  // namespace repetition
