// SPDX-License-Identifier: MIT
// What the checks of the division, the root and the decimals cost: runs with and without them,
// side by side in the same process and alternating, so that a machine shared with other work
// weighs on both alike. Prints the median of each and their ratio, in wall time and in the
// process's CPU time (on a loaded machine the steadier of the two: it counts the work done, not
// the waits for a core).
//
//   checks-cost [places [threads [pairs]]]   (threads 0: all cores; defaults 1000000 1 5)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/pi_engine.h"
#include "engine/test_hooks.h"

namespace {

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Times {
  std::vector<double> wall, cpu;
};

void timeRun(std::int64_t places, unsigned threads, bool checks, std::string& digits,
             Times& times) {
  engine::detail::testHooks().skipRunChecks = !checks;
  const double cpu = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  digits = engine::computePiDigits(places, {}, threads);
  times.wall.push_back(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  times.cpu.push_back(cpuSeconds() - cpu);
  engine::detail::testHooks().skipRunChecks = false;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t places = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
  const auto threads = static_cast<unsigned>(argc > 2 ? std::atoi(argv[2]) : 1);
  const int pairs = argc > 3 ? std::atoi(argv[3]) : 5;
  Times with, without;
  std::string a, b;
  for (int i = 0; i < pairs; ++i) {
    // Which goes first alternates too.
    if (i % 2 == 0) {
      timeRun(places, threads, true, a, with);
      timeRun(places, threads, false, b, without);
    } else {
      timeRun(places, threads, false, b, without);
      timeRun(places, threads, true, a, with);
    }
    if (a != b) {
      std::fprintf(stderr, "the runs with and without the checks differ\n");
      return 1;
    }
  }
  const double w1 = median(with.wall), w0 = median(without.wall);
  const double c1 = median(with.cpu), c0 = median(without.cpu);
  std::printf(
      "%lld places, %u threads, %d pairs: wall with checks %.3f s, without %.3f s, ratio %.4f; "
      "CPU %.3f s, %.3f s, ratio %.4f\n",
      static_cast<long long>(places), engine::threadsFor(places, threads), pairs, w1, w0, w1 / w0,
      c1, c0, c1 / c0);
  return 0;
}
