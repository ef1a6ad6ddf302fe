#pragma once

#include <atomic>
#include <exception>
#include <thread>
#include <utility>

namespace engine::detail {

// A budget of extra threads. Work that finds no free thread runs inline, so nesting never
// oversubscribes the machine and a budget of zero means the whole run stays on one thread.
class ThreadBudget {
 public:
  explicit ThreadBudget(unsigned extra) : free_(static_cast<int>(extra)) {}

  bool tryTake() {
    int n = free_.load(std::memory_order_relaxed);
    while (n > 0) {
      if (free_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) return true;
    }
    return false;
  }
  int available() const { return free_.load(std::memory_order_relaxed); }
  void give() { free_.fetch_add(1, std::memory_order_acq_rel); }
  // Taken back without waiting: a thread that lent its place while it waited resumes at once,
  // and the budget runs briefly below zero until some other thread finishes.
  void takeBack() { free_.fetch_sub(1, std::memory_order_acq_rel); }

 private:
  std::atomic<int> free_;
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
  std::thread worker([&] {
    try {
      a();
    } catch (...) {
      failureA = std::current_exception();
    }
    budget.give();
  });
  std::exception_ptr failureB;
  try {
    b();
  } catch (...) {
    failureB = std::current_exception();
  }
  // While this thread only waits, its place goes to whoever can use it.
  budget.give();
  worker.join();
  budget.takeBack();
  if (failureA) std::rethrow_exception(failureA);
  if (failureB) std::rethrow_exception(failureB);
}

}  // namespace engine::detail
