// SPDX-License-Identifier: MIT
#include "repetition.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "sanitizers.h"

namespace repetition {
namespace {

// Bytes the program holds on the heap right now. ASan replaces malloc, so ask its allocator there.
std::int64_t heapInUse() {
#ifdef PI_UNDER_ASAN
  return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

std::int64_t residentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

// Sizes around the places where exactness is easy to lose, and some larger ones.
const std::vector<std::int32_t> kSizes = {0,    1,    2,    9,     10,    50,     81,    200,
                                          761,  762,  767,  768,   997,   998,    1000,  1001,
                                          1024, 4096, 9999, 20000, 65536, 100000, 150000};

}  // namespace

std::vector<std::int32_t> runSizes() {
  std::mt19937 random(20261222);
  std::vector<std::int32_t> sizes;
  for (int run = 0; run < kRuns; ++run) {
    sizes.push_back(run < 2 ? kLargest : kSizes[random() % kSizes.size()]);
  }
  return sizes;
}

void MemoryWatch::afterRun(int run) {
  if (run + 1 == kWarmUp) {
    heapAfterWarmUp_ = heapInUse();
    residentAfterWarmUp_ = residentBytes();
  } else if (run >= kWarmUp) {
    heapPeakGrowth_ = std::max(heapPeakGrowth_, heapInUse() - heapAfterWarmUp_);
  }
}

void MemoryWatch::check() const {
  constexpr std::int64_t kHeapSlack = 1 << 20;
  EXPECT_LE(heapPeakGrowth_, kHeapSlack) << "heap grew after warm-up";
  const std::int64_t residentGrowth = residentBytes() - residentAfterWarmUp_;
  ::testing::Test::RecordProperty("heap_growth_bytes", static_cast<int>(heapPeakGrowth_));
  ::testing::Test::RecordProperty("resident_growth_bytes", static_cast<int>(residentGrowth));
#ifndef PI_UNDER_ASAN
  // ASan holds freed blocks in quarantine, so there only the heap figure means anything.
  constexpr std::int64_t kResidentSlack = 16 << 20;
  EXPECT_LE(residentGrowth, kResidentSlack) << "resident memory grew after warm-up";
#endif
}

}  // namespace repetition
