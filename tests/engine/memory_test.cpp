// SPDX-License-Identifier: MIT
// Memory that runs out at any point of a command, from reading its fields to writing its file:
// every allocation from the Nth on fails (GMP's and operator new's alike), for N over the whole
// command. It must end in the German error, never in std::bad_alloc or an abort, and leave the
// old file as it was. In a program of its own: it replaces operator new.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "compute/compute_command.h"
#include "compute/errors.h"
#include "engine/allocation.h"
#include "engine/pi_engine.h"
#include "engine/test_hooks.h"
#include "engine/tuning.h"

void* operator new(std::size_t size) {
  if (engine::detail::injectedAllocationFailure()) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

namespace fs = std::filesystem;
namespace tuning = engine::detail::tuning;

class FileHost : public compute::Host {
 public:
  explicit FileHost(std::string file) : file_(std::move(file)) {}
  void setBusy(bool) override {}
  void progress(int) override {}
  void plainMessage(const std::string&) override { messages = true; }
  bool toFile() const override { return true; }
  std::string fileName() const override { return file_; }
  bool lineBreaks() const override { return true; }
  void showInView(output::Layout) override {}
  bool messages = false;

 private:
  std::string file_;
};

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The command's text of what it threw, taken once memory is back.
std::string runWithFailuresFrom(std::int64_t first, const std::string& places, unsigned threads,
                                const fs::path& file) {
  engine::detail::TestHooks& hooks = engine::detail::testHooks();
  compute::State state;
  FileHost host(file.string());
  compute::RunOptions options;
  options.threads = threads;
  hooks.everyLaterFails = true;
  hooks.allocationsUntilFailure = first;
  std::string text;
  try {
    compute::run({"50", places, false}, state, host, options);
    hooks.allocationsFailing = false;
    text = "no error";
  } catch (const std::exception& e) {
    hooks.allocationsFailing = false;
    text = compute::standardErrorText(e.what());
  }
  hooks.allocationsUntilFailure = 0;
  hooks.everyLaterFails = false;
  return text;
}

void expectEveryFailureEndsInTheGermanErrorAndKeepsTheFile() {
  engine::detail::TestHooks& hooks = engine::detail::testHooks();
  const fs::path dir = fs::temp_directory_path() / ("pi-memory-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "pi.txt";
  for (const std::int64_t places : {std::int64_t{1000}, tuning::kThreadedPlaces * 2}) {
    for (const unsigned threads : {1u, 4u}) {
      // The command's allocations counted in a whole run.
      constexpr std::int64_t kLots = std::int64_t{1} << 40;
      {
        compute::State state;
        FileHost host(file.string());
        compute::RunOptions options;
        options.threads = threads;
        hooks.allocationsUntilFailure = kLots;
        compute::run({"50", std::to_string(places), false}, state, host, options);
      }
      const std::int64_t count = kLots - hooks.allocationsUntilFailure.exchange(0);
      ASSERT_GT(count, 20);
      // Threads make the count vary a little from run to run: the last points stay short of it.
      constexpr int kPoints = 24;
      for (int i = 0; i < kPoints; ++i) {
        const std::int64_t first = 1 + count * i / (kPoints + 1);
        SCOPED_TRACE(testing::Message()
                     << places << " places on " << threads << " threads, allocations from " << first
                     << " of " << count << " failing");
        std::ofstream(file, std::ios::binary) << "old";
        EXPECT_EQ(runWithFailuresFrom(first, std::to_string(places), threads, file),
                  "Zu wenig Arbeitsspeicher.");
        EXPECT_EQ(contentsOf(file), "old");
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
        EXPECT_EQ(entries, 1u);
      }
    }
  }
  // The process goes on: a run afterwards gives pi's digits.
  EXPECT_EQ(engine::computePiDigits(30, {}, 4), "3141592653589793238462643383279");
  fs::remove_all(dir);
}

TEST(OutOfMemory, FromAnyAllocationOnTheCommandEndsInTheGermanErrorAndKeepsTheFile) {
  expectEveryFailureEndsInTheGermanErrorAndKeepsTheFile();
}

// The busy trace allocates on a thread of its own, beside the run's, every millisecond and at
// every mark: memory that runs out there must end the same way, not in std::terminate.
TEST(OutOfMemory, WithTheBusyTraceOnEndsInTheGermanErrorToo) {
  ASSERT_EQ(setenv("PI_BUSY_TRACE", "1", 1), 0);
  expectEveryFailureEndsInTheGermanErrorAndKeepsTheFile();
  unsetenv("PI_BUSY_TRACE");
}

}  // namespace
