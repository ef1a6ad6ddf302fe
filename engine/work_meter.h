// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace engine::detail {

// Work done so far, counted by the threads that do it and read by the thread that reports it.
// Each phase counts in its own units (a cost model of its multiplications); the weights share the
// gauge between the phases in proportion to their measured times.
class WorkMeter {
 public:
  enum Phase { Series, Division, Conversion, Verify, PhaseCount };

  // The phases' shares of the wall time of a run of `places` places on `threads` threads, as
  // measured on a 15-core machine from 10^6 to 10^8 places on 1, 2, 4, 8 and 15 threads: the
  // series (with the root before or beside it) 0.71-0.80 of the time on up to four threads, the
  // division 0.07-0.15, the conversion 0.11-0.17. From eight threads on the division, which
  // keeps fewer threads busy, takes more, the less the larger the run: 0.22 and 0.32 at 10^6 on 8
  // and 15 threads, 0.15 and 0.20 at 10^7, 0.14 at 10^8 on 15; the conversion 0.15-0.21. Beyond
  // 10^8 the same curve goes on, unmeasured.
  //
  // With `verify`, the second formula after the digits takes its share of the whole: measured at
  // 10^7 places 0.14 of such a run on one thread, 0.20 on four and fifteen; 0.17 at 10^8 and 0.12
  // at 10^9 on fifteen (a billion places: 101 s to the digits, then 14 s of the formula).
  static std::array<double, PhaseCount> weightsFor(std::int64_t places, unsigned threads,
                                                   bool verify = false) {
    const unsigned many = std::clamp(threads, 4u, 15u);
    const double spread = std::pow((many - 4) / 11.0, 0.6);
    const double n = static_cast<double>(places);
    const double size = std::pow(1e6 / std::max(n, 1e6), 0.35);
    const double division = 0.10 + 0.22 * spread * size;
    const double conversion = threads <= 4 ? 0.13 : 0.17;
    const double second =
        verify ? (threads <= 1 ? 0.14 : 0.20) * std::pow(1e7 / std::max(n, 1e7), 0.1) : 0.0;
    const double rest = 1 - second;
    return {rest * (1 - division - conversion), rest * division, rest * conversion, second};
  }
  // What the root and the check's plain sum, which on one thread run on the series' thread (the
  // sum before it, the root after the quotient), take as a share of the series' time: measured with
  // the powers of ten 0.18 at 10^6 places, 0.13 at 10^7, 0.11 at 5 10^7, of which the powers, which
  // now wait for the conversion, were about a seventh (at 10^8 places 0.52 s of 3.77).
  static double rootShare(std::int64_t places) {
    return 0.11 * std::pow(1e7 / static_cast<double>(std::max<std::int64_t>(places, 1)), 0.12);
  }
  // Before the thread that reads percent() starts.
  void setWeights(std::int64_t places, unsigned threads, bool verify = false) {
    weight_ = weightsFor(places, threads, verify);
  }

  void setTotal(Phase phase, std::uint64_t units) {
    total_[phase].store(units == 0 ? 1 : units, std::memory_order_relaxed);
  }
  void add(Phase phase, std::uint64_t units) {
    done_[phase].fetch_add(units, std::memory_order_relaxed);
  }

  // What a phase has counted so far, and its total.
  std::uint64_t done(Phase phase) const { return done_[phase].load(std::memory_order_relaxed); }
  std::uint64_t total(Phase phase) const { return total_[phase].load(std::memory_order_relaxed); }

  // 0..99: 100 is the caller's to report once the digits are there.
  int percent() const {
    double sum = 0;
    for (std::size_t p = 0; p < PhaseCount; ++p) {
      double part = static_cast<double>(done_[p].load(std::memory_order_relaxed)) /
                    static_cast<double>(total_[p].load(std::memory_order_relaxed));
      sum += weight_[p] * (part > 1 ? 1 : part);
    }
    int percent = static_cast<int>(sum * 100);
    return percent > 99 ? 99 : percent;
  }

 private:
  std::array<double, PhaseCount> weight_ = weightsFor(1'000'000, 15);
  std::array<std::atomic<std::uint64_t>, PhaseCount> total_{1, 1, 1, 1};
  std::array<std::atomic<std::uint64_t>, PhaseCount> done_{};
};

}  // namespace engine::detail
