// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace engine::detail {

// Work done so far, counted by the threads that do it and read by the thread that reports it.
// Each phase counts in its own units (a cost model of its multiplications); the weights share the
// gauge between the phases in proportion to their measured times.
class WorkMeter {
 public:
  enum Phase { Series, Division, Conversion, PhaseCount };

  void setTotal(Phase phase, std::uint64_t units) {
    total_[phase].store(units == 0 ? 1 : units, std::memory_order_relaxed);
  }
  void add(Phase phase, std::uint64_t units) {
    done_[phase].fetch_add(units, std::memory_order_relaxed);
  }

  // 0..99: 100 is the caller's to report once the digits are there.
  int percent() const {
    double sum = 0;
    for (std::size_t p = 0; p < PhaseCount; ++p) {
      double part = static_cast<double>(done_[p].load(std::memory_order_relaxed)) /
                    static_cast<double>(total_[p].load(std::memory_order_relaxed));
      sum += kWeight[p] * (part > 1 ? 1 : part);
    }
    int percent = static_cast<int>(sum * 100);
    return percent > 99 ? 99 : percent;
  }

 private:
  // Shares of the wall time of a run of 1,000,000 places on 15 cores (series and square root
  // 55 ms, division 50 ms, the conversion after it 20 ms; the first half of the conversion runs
  // during the division).
  static constexpr std::array<double, PhaseCount> kWeight{0.45, 0.35, 0.20};
  std::array<std::atomic<std::uint64_t>, PhaseCount> total_{1, 1, 1};
  std::array<std::atomic<std::uint64_t>, PhaseCount> done_{};
};

}  // namespace engine::detail
