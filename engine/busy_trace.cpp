// SPDX-License-Identifier: MIT
#include "engine/busy_trace.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace engine::detail {

using Clock = std::chrono::steady_clock;

struct BusyTrace::State {
  const ThreadBudget& budget;
  Clock::time_point start = Clock::now();
  std::atomic<bool> stop{false};
  std::vector<std::pair<double, std::string>> marks;  // guarded by activeMutex
  struct Sample {
    double seconds;
    int busy;
    double cpuSeconds;
  };
  std::vector<Sample> samples;
  std::thread sampler;

  explicit State(const ThreadBudget& b) : budget(b) {}

  double now() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

  static double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }

  // False once memory runs out for the samples: the trace is not worth a run, so its sampling
  // ends there (the report shows what came before), never the process.
  bool sample() noexcept {
    int busy = budget.size() + 1 - budget.available();
    try {
      samples.push_back({now(), std::clamp(busy, 0, budget.size() + 1), cpuSeconds()});
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  void report() const;
};

namespace {

// The trace that runs, one at a time: a run that starts while another is traced goes untraced,
// and the marks its threads make go to the other's. A mark takes the trace under the lock that
// its end takes too, so that no mark reaches a trace that has ended.
std::mutex activeMutex;
BusyTrace::State* active = nullptr;
std::atomic<bool> tracing{false};

}  // namespace

void BusyTrace::State::report() const {
  if (samples.size() < 2) return;
  const double wall = samples.back().seconds;
  const int threads = budget.size() + 1;
  std::fprintf(stderr, "busy trace: %.3f s on %d threads\n", wall, threads);
  // Each mark with the time since the one before that had at most two threads busy.
  std::size_t at = 0;
  for (const auto& [seconds, what] : marks) {
    double idle = 0;
    for (; at + 1 < samples.size() && samples[at + 1].seconds <= seconds; ++at) {
      if (samples[at].busy <= 2) idle += samples[at + 1].seconds - samples[at].seconds;
    }
    std::fprintf(stderr, "  %8.3f s  %-40s  %6.3f s at most 2 busy before\n", seconds, what.c_str(),
                 idle);
  }
  // Weighted by the time to the next sample.
  double busyTime = 0;
  std::vector<double> timeAt(static_cast<std::size_t>(threads) + 1, 0.0);
  constexpr int kBuckets = 25;
  std::vector<double> bucketBusy(kBuckets, 0), bucketTime(kBuckets, 0);
  for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
    double dt = samples[i + 1].seconds - samples[i].seconds;
    busyTime += dt * samples[i].busy;
    timeAt[static_cast<std::size_t>(samples[i].busy)] += dt;
    auto bucket = std::min(kBuckets - 1, static_cast<int>(samples[i].seconds / wall * kBuckets));
    bucketBusy[static_cast<std::size_t>(bucket)] += dt * samples[i].busy;
    bucketTime[static_cast<std::size_t>(bucket)] += dt;
  }
  double cpu = samples.back().cpuSeconds - samples.front().cpuSeconds;
  double lowTime = timeAt[0] + timeAt[1] + (threads > 2 ? timeAt[2] : 0.0);
  std::fprintf(stderr, "  busy threads (budget) %.2f on average, cores (processor time) %.2f\n",
               busyTime / wall, cpu / wall);
  std::fprintf(stderr, "  at most 2 threads busy: %.0f %% of the time\n", 100 * lowTime / wall);
  std::fprintf(stderr, "  from      busy  cores\n");
  std::size_t next = 0;
  for (int b = 0; b < kBuckets; ++b) {
    double from = wall * b / kBuckets, to = wall * (b + 1) / kBuckets;
    double cpuFrom = 0, cpuTo = 0;
    while (next < samples.size() && samples[next].seconds < from) ++next;
    cpuFrom = samples[std::min(next, samples.size() - 1)].cpuSeconds;
    std::size_t last = next;
    while (last + 1 < samples.size() && samples[last + 1].seconds < to) ++last;
    cpuTo = samples[last].cpuSeconds;
    double span = samples[last].seconds - samples[std::min(next, samples.size() - 1)].seconds;
    double busy =
        bucketTime[static_cast<std::size_t>(b)] > 0
            ? bucketBusy[static_cast<std::size_t>(b)] / bucketTime[static_cast<std::size_t>(b)]
            : 0;
    std::fprintf(stderr, "  %7.3f  %5.1f  %5.1f\n", from, busy,
                 span > 0 ? (cpuTo - cpuFrom) / span : 0.0);
  }
}

BusyTrace::BusyTrace(const ThreadBudget& budget) {
  if (std::getenv("PI_BUSY_TRACE") == nullptr) return;
  std::lock_guard lock(activeMutex);
  if (active != nullptr) return;
  state_ = std::make_unique<State>(budget);
  State* state = state_.get();
  state->sample();
  try {
    state->sampler = std::thread([state] {
      while (!state->stop.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!state->sample()) return;
      }
    });
  } catch (const std::system_error&) {
    // No thread for the trace: the run goes on without it.
    state_.reset();
    return;
  }
  active = state;
  tracing.store(true);
}

BusyTrace::~BusyTrace() {
  if (!state_) return;
  {
    std::lock_guard lock(activeMutex);
    active = nullptr;
    tracing.store(false);
  }
  state_->stop.store(true);
  state_->sampler.join();
  state_->sample();
  try {
    state_->report();
  } catch (const std::bad_alloc&) {
    // Its tables found no memory: no report, as if no trace had run.
  }
}

bool BusyTrace::on() { return tracing.load(std::memory_order_relaxed); }

void BusyTrace::mark(const std::string& what) {
  if (!on()) return;
  std::lock_guard lock(activeMutex);
  if (active == nullptr) return;
  try {
    active->marks.emplace_back(active->now(), what);
  } catch (const std::bad_alloc&) {
    // A mark lost, like a sample: the run does not fail for its trace.
  }
}

}  // namespace engine::detail
