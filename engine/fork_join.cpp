// SPDX-License-Identifier: MIT
#include "engine/fork_join.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/allocation.h"

namespace engine::detail {
namespace {

struct Worker {
  std::mutex mutex;
  std::condition_variable wake;
  Workers::Job job = nullptr;
  void* arg = nullptr;
  RunWatch* run = nullptr;            // the run the job works for, so that its allocations know it
  unsigned assigned = 0;              // number of the last job given, under the pool's lock
  std::atomic<unsigned> finished{0};  // number of the last job done
  std::thread thread;
};

class Pool {
 public:
  Workers::Ticket start(Workers::Job job, void* arg) {
    Worker* worker = nullptr;
    unsigned number = 0;
    {
      std::lock_guard lock(mutex_);
      if (idle_.empty()) {
        worker = add();
      } else {
        worker = idle_.back();
        idle_.pop_back();
      }
      number = ++worker->assigned;
    }
    {
      std::lock_guard lock(worker->mutex);
      worker->job = job;
      worker->arg = arg;
      worker->run = RunThread::current();
    }
    worker->wake.notify_one();
    return {worker, number};
  }

  void reserve(unsigned count) {
    std::lock_guard lock(mutex_);
    while (idle_.size() < count) idle_.push_back(add());
  }

 private:
  // A new worker, not yet idle; under mutex_.
  Worker* add() {
    // Room first, so that nothing can fail once the thread runs, and so that the idle list
    // never grows when a worker joins it.
    all_.reserve(all_.size() + 1);
    idle_.reserve(all_.size() + 1);
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    worker->thread = std::thread([this, raw] { loop(*raw); });
    all_.push_back(std::move(worker));
    return raw;
  }

  void loop(Worker& worker) {
    for (;;) {
      Workers::Job job = nullptr;
      void* arg = nullptr;
      RunWatch* run = nullptr;
      {
        std::unique_lock lock(worker.mutex);
        worker.wake.wait(lock, [&] { return worker.job != nullptr; });
        job = worker.job;
        arg = worker.arg;
        run = worker.run;
        worker.job = nullptr;
      }
      {
        RunThread mark(run);
        job(arg);
      }
      unsigned number = 0;
      {
        std::lock_guard lock(mutex_);
        number = worker.assigned;
        idle_.push_back(&worker);
      }
      // Jobs are numbered in order and one worker runs one at a time, so the number of the job
      // just done is the last one assigned before the worker became idle.
      worker.finished.store(number, std::memory_order_release);
      worker.finished.notify_all();
    }
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> all_;
  std::vector<Worker*> idle_;
};

// Never destroyed: a worker of a run given up for want of memory never finishes its job, so the
// workers could not all be joined at exit. Idle ones simply wait in their loops until the
// process ends.
Pool& pool() {
  static Pool& instance = *new Pool;
  return instance;
}

}  // namespace

Workers::Ticket Workers::start(Job job, void* arg) { return pool().start(job, arg); }

void Workers::wait(Ticket ticket) {
  auto& finished = static_cast<Worker*>(ticket.worker)->finished;
  for (;;) {
    unsigned done = finished.load(std::memory_order_acquire);
    if (static_cast<int>(done - ticket.number) >= 0) return;
    finished.wait(done, std::memory_order_acquire);
  }
}

void Workers::reserve(unsigned count) {
  try {
    pool().reserve(count);
  } catch (const std::system_error&) {
    // Fewer threads ahead only means more started later, or the work on fewer threads.
  }
}

}  // namespace engine::detail
