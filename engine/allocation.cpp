// SPDX-License-Identifier: MIT
#include "engine/allocation.h"

#include <gmp.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "engine/pi_engine.h"
#include "engine/test_hooks.h"

namespace engine {
namespace {

thread_local detail::RunWatch* currentRun = nullptr;

[[noreturn]] void defaultExit() {
  static constexpr char kText[] = "Zu wenig Arbeitsspeicher\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kText, sizeof kText - 1);
  std::abort();
}

std::atomic<OutOfMemoryExit> outOfMemoryExit{nullptr};

// Never returns: neither into GMP, which would go on with memory it does not have, nor by
// unwinding through it.
[[noreturn]] void outOfMemory() {
  if (detail::RunWatch* run = currentRun) {
    run->fail();
    // For good: every signal goes to other threads, and the thread sleeps through the rest of
    // the process.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) ::pause();
  }
  if (OutOfMemoryExit exit = outOfMemoryExit.load()) exit();
  defaultExit();
}

}  // namespace

// A test's fault: the allocation that brings the countdown to zero fails.
bool detail::injectedAllocationFailure() {
  detail::TestHooks& hooks = detail::testHooks();
  if (hooks.allocationsFailing.load(std::memory_order_relaxed)) return true;
  std::atomic<std::int64_t>& countdown = hooks.allocationsUntilFailure;
  // Never below zero: two threads that both saw one left would otherwise take it to -1, and the
  // test that set it could not tell that its failure came.
  std::int64_t left = countdown.load(std::memory_order_relaxed);
  while (left > 0) {
    if (countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left != 1) return false;
      if (hooks.everyLaterFails.load()) hooks.allocationsFailing.store(true);
      return true;
    }
  }
  return false;
}

namespace {

// A thread of a run that was given up stops here rather than computing on for nobody.
void stopIfAbandoned() {
  if (currentRun != nullptr && currentRun->failed()) outOfMemory();
}

void* allocate(std::size_t size) {
  stopIfAbandoned();
  void* block = detail::injectedAllocationFailure() ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) outOfMemory();
  return block;
}

void* reallocate(void* old, std::size_t, std::size_t size) {
  stopIfAbandoned();
  void* block =
      detail::injectedAllocationFailure() ? nullptr : std::realloc(old, size == 0 ? 1 : size);
  if (block == nullptr) outOfMemory();
  return block;
}

void release(void* block, std::size_t) { std::free(block); }

}  // namespace

void setOutOfMemoryExit(OutOfMemoryExit exit) { outOfMemoryExit.store(exit); }

namespace detail {

RunThread::RunThread(RunWatch* run) : previous_(currentRun) { currentRun = run; }
RunThread::~RunThread() { currentRun = previous_; }
RunWatch* RunThread::current() { return currentRun; }

void installAllocator() {
  static std::once_flag once;
  std::call_once(once, [] { mp_set_memory_functions(allocate, reallocate, release); });
}

}  // namespace detail
}  // namespace engine
