// Many runs in one process, as a long session in the window makes them: every run gives the
// digits a fresh run gives, and the heap and the resident memory stop growing after warm-up.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/pi_engine.h"

#if defined(__SANITIZE_ADDRESS__)
#define PI_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PI_UNDER_ASAN 1
#endif
#endif

#ifdef PI_UNDER_ASAN
// Declared here because GCC ships the sanitizer run time without this header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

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

TEST(Repetition, HundredRunsGiveFreshDigitsAndMemoryStaysFlat) {
  // Sizes around the places where exactness is easy to lose, and some larger ones.
  const std::vector<std::int32_t> sizes = {0,    1,    2,    9,     10,    50,     81,    200,
                                           761,  762,  767,  768,   997,   998,    1000,  1001,
                                           1024, 4096, 9999, 20000, 65536, 100000, 150000};
  const std::int32_t largest = 150000;
  const std::string fresh = engine::computePiDigits(largest);
  ASSERT_EQ(fresh.size(), static_cast<std::size_t>(largest) + 1);

  engine::Engine engine;  // one state for all runs, as the window keeps it
  std::mt19937 random(20261222);
  constexpr int kRuns = 100;
  constexpr int kWarmUp = 20;
  std::int64_t heapAfterWarmUp = 0;
  std::int64_t residentAfterWarmUp = 0;
  std::int64_t heapPeakGrowth = 0;
  for (int run = 0; run < kRuns; ++run) {
    // Warm-up visits the largest size, so later runs need no more than it already took.
    const std::int32_t places = run < 2 ? largest : sizes[random() % sizes.size()];
    engine.Places = places;
    engine.ComputePi({});
    ASSERT_EQ(engine.SumDigits.size(), static_cast<std::size_t>(places) + 1) << "run " << run;
    ASSERT_EQ(engine.SumDigits.compare(0, std::string::npos, fresh, 0, places + 1), 0)
        << "run " << run << " at " << places << " places differs from a fresh run";
    if (run + 1 == kWarmUp) {
      heapAfterWarmUp = heapInUse();
      residentAfterWarmUp = residentBytes();
    } else if (run >= kWarmUp) {
      heapPeakGrowth = std::max(heapPeakGrowth, heapInUse() - heapAfterWarmUp);
    }
  }
  // The engine keeps its result, at most the largest size; anything beyond a small slack is held
  // from one run to the next.
  constexpr std::int64_t kHeapSlack = 1 << 20;
  EXPECT_LE(heapPeakGrowth, kHeapSlack) << "heap grew after warm-up";
  const std::int64_t residentGrowth = residentBytes() - residentAfterWarmUp;
  RecordProperty("heap_growth_bytes", static_cast<int>(heapPeakGrowth));
  RecordProperty("resident_growth_bytes", static_cast<int>(residentGrowth));
#ifndef PI_UNDER_ASAN
  // ASan holds freed blocks in quarantine, so there only the heap figure means anything.
  constexpr std::int64_t kResidentSlack = 16 << 20;
  EXPECT_LE(residentGrowth, kResidentSlack) << "resident memory grew after warm-up";
#endif
}

}  // namespace
