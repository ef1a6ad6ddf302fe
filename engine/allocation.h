// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace engine::detail {

// GMP cannot recover from an allocation that fails: it has no error path, and its C code must not
// be unwound by an exception or a long jump (its temporaries and half-updated numbers would be
// left behind). Its allocation functions are therefore replaced by ones that never return a
// failure to it. On a thread of a watched run, a failed allocation marks the run as out of memory
// and parks the thread for good: the thread never returns into GMP, so nothing GMP was doing is
// ever looked at again. The other threads of the run park at their next allocation, or wait for
// ever on the parked ones; the thread that watches the run gives it up and reports the error.
// Nothing of an abandoned run is shared with its caller (it lives on the heap, held by the run's
// own threads), so the caller goes on safely; what the run holds stays allocated until the
// process ends. Outside a watched run nothing can be given up, and the process ends through
// the exit set by setOutOfMemoryExit, as GMP's own functions would end it.

// What the thread that waits for a run watches: the run's end, or its running out of memory.
class RunWatch {
 public:
  void finish() { signal(finished_); }
  void fail() { signal(failed_); }
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // True once the run finished or failed; waits at most `timeout` for that.
  bool waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return ended(); });
  }

 private:
  bool ended() const {
    return finished_.load(std::memory_order_acquire) || failed_.load(std::memory_order_acquire);
  }
  void signal(std::atomic<bool>& flag) {
    std::lock_guard lock(mutex_);
    flag.store(true, std::memory_order_release);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> failed_{false};
};

// Marks the calling thread as working for `run` while it lives (null: for no run).
class RunThread {
 public:
  explicit RunThread(RunWatch* run);
  RunThread(const RunThread&) = delete;
  RunThread& operator=(const RunThread&) = delete;
  ~RunThread();
  static RunWatch* current();

 private:
  RunWatch* previous_;
};

// Whether the allocation being made is to fail, by the test hook's count (test_hooks.h); for a
// test's own operator new, so that all of a run's allocations fail alike.
bool injectedAllocationFailure();

// Puts the allocation functions in place, once per process; cheap after the first call. They
// hand out malloc's blocks, so blocks from before stay valid.
void installAllocator();

}  // namespace engine::detail
