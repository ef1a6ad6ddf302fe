// SPDX-License-Identifier: MIT
// What the checks of the division, the root and the decimals cost: runs with and without them,
// side by side in the same process and alternating, so that a machine shared with other work
// weighs on both alike. Prints the median of each and their ratio.
//
//   checks-cost [places [threads [pairs]]]   (threads 0: all cores; defaults 1000000 1 5)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/pi_engine.h"
#include "engine/test_hooks.h"

namespace {

double secondsOf(std::int64_t places, unsigned threads, bool checks, std::string& digits) {
  engine::detail::testHooks().skipRunChecks = !checks;
  const auto start = std::chrono::steady_clock::now();
  digits = engine::computePiDigits(places, {}, threads);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  engine::detail::testHooks().skipRunChecks = false;
  return seconds;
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
  std::vector<double> with, without;
  std::string a, b;
  for (int i = 0; i < pairs; ++i) {
    // Which goes first alternates too.
    if (i % 2 == 0) {
      with.push_back(secondsOf(places, threads, true, a));
      without.push_back(secondsOf(places, threads, false, b));
    } else {
      without.push_back(secondsOf(places, threads, false, b));
      with.push_back(secondsOf(places, threads, true, a));
    }
    if (a != b) {
      std::fprintf(stderr, "the runs with and without the checks differ\n");
      return 1;
    }
  }
  const double m1 = median(with), m0 = median(without);
  std::printf("%lld places, %u threads, %d pairs: with checks %.3f s, without %.3f s, ratio %.4f\n",
              static_cast<long long>(places), engine::threadsFor(places, threads), pairs, m1, m0,
              m1 / m0);
  return 0;
}
