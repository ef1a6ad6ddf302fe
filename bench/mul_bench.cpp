// SPDX-License-Identifier: MIT
// The transform product beside GMP's mpz_mul, in the same binary, from 10^3 to 10^7 limbs (the
// longer factor): balanced, 1:4 unbalanced and squares, on one thread and on all, by the kernel
// the processor takes (in doubles where it has AVX2 and FMA) and by the 64-bit one; and
// parallelMul, which picks among them and GMP by the thresholds of tuning.h and checks the
// result. Each run reports its speed as a multiple of mpz_mul's for the same shape (gmp_ratio).
// 10^8 limbs, by hand: --benchmark_filter='/limbs:100000000/' with PI_MUL_BENCH_HUGE=1 set (the
// balanced product by transforms holds about 13 GiB).

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <thread>
#include <tuple>

#include "engine/big_int.h"
#include "engine/fork_join.h"
#include "engine/parallel_mul.h"
#include "engine/test_hooks.h"
#include "engine/transform_mul.h"

namespace {

using engine::detail::BigInt;

enum Shape { Balanced, Unbalanced, Square };

// Fastest GMP time per (limbs, shape), for the ratio.
std::map<std::pair<std::int64_t, int>, double>& gmpTimes() {
  static std::map<std::pair<std::int64_t, int>, double> times;
  return times;
}

void makeFactors(std::int64_t limbs, int shape, BigInt& a, BigInt& b) {
  gmp_randstate_t random;
  gmp_randinit_mt(random);
  gmp_randseed_ui(random, 271828);
  auto bits = static_cast<mp_bitcnt_t>(64 * limbs);
  mpz_urandomb(a, random, bits);
  mpz_urandomb(b, random, shape == Unbalanced ? bits / 4 : bits);
  gmp_randclear(random);
}

template <class Run>
void timeRuns(benchmark::State& state, Run run) {
  double best = 1e300;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["best_s"] = best;
  state.SetLabel("");
  state.counters["limbs"] = static_cast<double>(state.range(0));
  auto key = std::make_pair(state.range(0), static_cast<int>(state.range(1)));
  if (state.range(2) == 0) {
    gmpTimes()[key] = best;
  } else if (auto gmp = gmpTimes().find(key); gmp != gmpTimes().end()) {
    state.counters["gmp_ratio"] = gmp->second / best;
  }
}

bool skipped(benchmark::State& state) {
  if (state.range(0) >= 100'000'000 && std::getenv("PI_MUL_BENCH_HUGE") == nullptr) {
    state.SkipWithError("10^8 limbs only with PI_MUL_BENCH_HUGE=1");
    return true;
  }
  return false;
}

// "All" threads: the machine's, or PI_MUL_BENCH_THREADS.
unsigned allThreads() {
  if (const char* n = std::getenv("PI_MUL_BENCH_THREADS")) {
    return static_cast<unsigned>(std::max(1, std::atoi(n)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// range(0) limbs, range(1) shape, range(2): 0 GMP; transforms 1 on one thread, 2 on all; the
// 64-bit kernel 3 on one thread, 4 on all; parallelMul 5 on one thread, 6 on all.
void BM_Product(benchmark::State& state) {
  if (skipped(state)) return;
  BigInt a, b, r;
  int shape = static_cast<int>(state.range(1));
  makeFactors(state.range(0), shape, a, b);
  const BigInt& second = shape == Square ? a : b;
  auto how = state.range(2);
  unsigned extra = how % 2 == 0 ? allThreads() - 1 : 0;
  engine::detail::testHooks().plainTransforms = how == 3 || how == 4;
  timeRuns(state, [&] {
    engine::detail::ThreadBudget budget(extra);
    if (how == 0) {
      mpz_mul(r, a, second);
    } else if (how <= 4) {
      engine::detail::transformMul(r, a, second, budget);
    } else {
      engine::detail::parallelMul(r, a, second, budget);
    }
    benchmark::DoNotOptimize(r.get());
  });
  engine::detail::testHooks().plainTransforms = false;
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t limbs : {1'000LL, 3'000LL, 10'000LL, 30'000LL, 100'000LL, 300'000LL,
                             1'000'000LL, 3'000'000LL, 10'000'000LL, 100'000'000LL}) {
    for (int shape : {Balanced, Unbalanced, Square}) {
      for (int how : {0, 1, 2, 3, 4, 5, 6}) b->Args({limbs, shape, how});
    }
  }
}

BENCHMARK(BM_Product)
    ->Apply(sizes)
    ->ArgNames({"limbs", "shape", "how"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3);

}  // namespace

BENCHMARK_MAIN();
