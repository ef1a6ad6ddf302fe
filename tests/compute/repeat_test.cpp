// Many runs in one process, as a long session in the window makes them: every run gives the
// digits a fresh run gives, and the heap and the resident memory stop growing after warm-up.

#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "compute/compute_command.h"
#include "engine/pi_engine.h"
#include "output/layout.h"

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

// Sizes around the places where exactness is easy to lose, and some larger ones.
const std::vector<std::int32_t> kSizes = {0,    1,    2,    9,     10,    50,     81,    200,
                                          761,  762,  767,  768,   997,   998,    1000,  1001,
                                          1024, 4096, 9999, 20000, 65536, 100000, 150000};
constexpr std::int32_t kLargest = 150000;
constexpr int kRuns = 100;
// Warm-up visits the largest size first, so later runs need no more than it already took.
constexpr int kWarmUp = 20;

// The size of each run: the largest twice, then sizes from the table in a fixed random order.
std::vector<std::int32_t> runSizes() {
  std::mt19937 random(20261222);
  std::vector<std::int32_t> sizes;
  for (int run = 0; run < kRuns; ++run) {
    sizes.push_back(run < 2 ? kLargest : kSizes[random() % kSizes.size()]);
  }
  return sizes;
}

// Follows heap and resident memory after warm-up; what a run keeps for the next (its result, at
// most the largest size) stays far below the slack, a leak of any size per run does not.
class MemoryWatch {
 public:
  void afterRun(int run) {
    if (run + 1 == kWarmUp) {
      heapAfterWarmUp_ = heapInUse();
      residentAfterWarmUp_ = residentBytes();
    } else if (run >= kWarmUp) {
      heapPeakGrowth_ = std::max(heapPeakGrowth_, heapInUse() - heapAfterWarmUp_);
    }
  }

  void check() const {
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

 private:
  std::int64_t heapAfterWarmUp_ = 0;
  std::int64_t residentAfterWarmUp_ = 0;
  std::int64_t heapPeakGrowth_ = 0;
};

TEST(Repetition, HundredRunsGiveFreshDigitsAndMemoryStaysFlat) {
  const std::string fresh = engine::computePiDigits(kLargest);
  ASSERT_EQ(fresh.size(), static_cast<std::size_t>(kLargest) + 1);

  engine::Engine engine;  // one state for all runs, as the window keeps it
  MemoryWatch memory;
  const std::vector<std::int32_t> sizes = runSizes();
  for (int run = 0; run < kRuns; ++run) {
    const std::int32_t places = sizes[static_cast<std::size_t>(run)];
    engine.Places = places;
    engine.ComputePi({});
    ASSERT_EQ(engine.SumDigits.size(), static_cast<std::size_t>(places) + 1) << "run " << run;
    ASSERT_EQ(engine.SumDigits.compare(0, std::string::npos, fresh, 0, places + 1), 0)
        << "run " << run << " at " << places << " places differs from a fresh run";
    memory.afterRun(run);
  }
  memory.check();
}

// The window keeps the last layout it showed; the file output writes and replaces.
class KeepingHost : public compute::Host {
 public:
  explicit KeepingHost(std::string name) : name_(std::move(name)) {}
  bool toFileNext = false;
  std::optional<output::Layout> shown;

  void setBusy(bool) override {}
  void progress(int) override {}
  void plainMessage(const std::string& text) override { ADD_FAILURE() << text; }
  bool toFile() const override { return toFileNext; }
  std::string fileName() const override { return name_; }
  bool lineBreaks() const override { return true; }
  void showInView(output::Layout layout) override { shown.emplace(std::move(layout)); }

 private:
  std::string name_;
};

// The same through the whole command, as a long session at the window makes it: view and file
// outputs in turn, one program-wide state.
TEST(Repetition, HundredCommandsKeepMemoryFlat) {
  const std::string fresh = engine::computePiDigits(kLargest);
  char folder[] = "/tmp/pi-repeat-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string name = std::string(folder) + "/pi.txt";

  compute::State state;
  KeepingHost host(name);
  MemoryWatch memory;
  const std::vector<std::int32_t> sizes = runSizes();
  for (int run = 0; run < kRuns; ++run) {
    const std::int32_t places = sizes[static_cast<std::size_t>(run)];
    host.toFileNext = run % 3 == 2;
    compute::run({"50", std::to_string(places), false}, state, host);
    if (host.toFileNext) {
      std::ifstream file(name, std::ios::binary);
      std::string start(2, '\0');
      file.read(start.data(), 2);
      EXPECT_EQ(start, "3.") << "run " << run;
    } else {
      ASSERT_TRUE(host.shown.has_value());
      ASSERT_EQ(host.shown->digits().compare(0, std::string::npos, fresh, 0, places + 1), 0)
          << "run " << run << " at " << places << " places differs from a fresh run";
    }
    memory.afterRun(run);
  }
  memory.check();
  std::filesystem::remove_all(folder);
}

}  // namespace
