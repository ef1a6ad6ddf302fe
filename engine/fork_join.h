// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <utility>

namespace engine::detail {

// A budget of extra threads. Work that finds no free thread runs inline, so nesting never
// oversubscribes the machine and a budget of zero means the whole run stays on one thread.
class ThreadBudget {
 public:
  explicit ThreadBudget(unsigned extra)
      : size_(static_cast<int>(extra)), free_(static_cast<int>(extra)) {}

  bool tryTake() {
    int n = free_.load(std::memory_order_relaxed);
    while (n > 0) {
      if (free_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) return true;
    }
    return false;
  }
  int available() const { return free_.load(std::memory_order_relaxed); }
  // The extra threads of the whole run, free or not.
  int size() const { return size_; }
  void give() { free_.fetch_add(1, std::memory_order_acq_rel); }
  // Taken back without waiting: a thread that lent its place while it waited resumes at once,
  // and the budget runs briefly below zero until some other thread finishes.
  void takeBack() { free_.fetch_sub(1, std::memory_order_acq_rel); }

 private:
  int size_;
  std::atomic<int> free_;
};

// Threads kept for reuse: starting a thread while others fault in fresh memory can take
// milliseconds, more than many of the products it would carry.
class Workers {
 public:
  using Job = void (*)(void*);
  // Runs job(arg) on an idle worker (a new one when none is idle); the returned ticket is for
  // wait(). Throws std::system_error when no thread can be started.
  struct Ticket {
    void* worker;
    unsigned number;
  };
  static Ticket start(Job job, void* arg);
  // Returns once the job of the ticket has finished.
  static void wait(Ticket ticket);
  // Starts workers up to `count` idle ones ahead of the work.
  static void reserve(unsigned count);
};

// Runs a and b, in parallel when `parallel` holds and the budget has a thread to spare.
// Rethrows the first exception of either after both have finished.
template <class A, class B>
void forkJoin(ThreadBudget& budget, bool parallel, A&& a, B&& b) {
  if (!parallel || !budget.tryTake()) {
    a();
    b();
    return;
  }
  std::exception_ptr failureA;
  auto side = [&] {
    try {
      a();
    } catch (...) {
      failureA = std::current_exception();
    }
    budget.give();
  };
  Workers::Ticket ticket{};
  try {
    ticket = Workers::start([](void* job) { (*static_cast<decltype(side)*>(job))(); }, &side);
  } catch (...) {
    // No thread to be had: both on this one.
    budget.give();
    a();
    b();
    return;
  }
  std::exception_ptr failureB;
  try {
    b();
  } catch (...) {
    failureB = std::current_exception();
  }
  // While this thread only waits, its place goes to whoever can use it.
  budget.give();
  Workers::wait(ticket);
  budget.takeBack();
  if (failureA) std::rethrow_exception(failureA);
  if (failureB) std::rethrow_exception(failureB);
}

// Runs task(i) for every i in [lo, hi), lo < hi, split in halves over the budget's free threads.
template <class Task>
void forEachIndex(ThreadBudget& budget, std::size_t lo, std::size_t hi, const Task& task) {
  if (hi - lo == 1) {
    task(lo);
    return;
  }
  std::size_t mid = lo + (hi - lo) / 2;
  forkJoin(
      budget, true, [&] { forEachIndex(budget, lo, mid, task); },
      [&] { forEachIndex(budget, mid, hi, task); });
}

}  // namespace engine::detail
