// SPDX-License-Identifier: MIT
// The engine at 10^4 .. 10^7 places on one thread and on all, beside MPFR's pi and its decimal
// conversion in the same binary. After the runs a table gives the engine's time as a share of
// MPFR's and how the time grows from 10^6 to 10^7 places.

#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "engine/pi_engine.h"

namespace {

constexpr std::int64_t kSizes[] = {10'000, 100'000, 1'000'000, 10'000'000};

enum Kind { Mpfr, EngineOneThread, EngineAllThreads };
const char* const kKindNames[] = {"MPFR", "engine, 1 thread", "engine, all threads"};

// Fastest iteration of every benchmark, for the table.
std::map<std::pair<int, std::int64_t>, double>& fastest() {
  static std::map<std::pair<int, std::int64_t>, double> times;
  return times;
}

template <class Run>
void timeRuns(benchmark::State& state, Kind kind, Run run) {
  std::int64_t places = state.range(0);
  double best = 1e300;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    run(places);
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  fastest()[{kind, places}] = best;
  auto mpfr = fastest().find({Mpfr, places});
  if (kind != Mpfr && mpfr != fastest().end()) {
    state.counters["share_of_mpfr"] = best / mpfr->second;
  }
}

std::string mpfrDigits(std::int64_t places) {
  auto bits =
      static_cast<mpfr_prec_t>(std::ceil(static_cast<double>(places + 10) * std::log2(10.0)));
  mpfr_t pi;
  mpfr_init2(pi, bits);
  mpfr_const_pi(pi, MPFR_RNDZ);
  mpfr_exp_t exponent = 0;
  char* text =
      mpfr_get_str(nullptr, &exponent, 10, static_cast<std::size_t>(places + 1), pi, MPFR_RNDZ);
  std::string digits(text);
  mpfr_free_str(text);
  mpfr_clear(pi);
  // Else the next run finds pi in MPFR's cache.
  mpfr_free_cache();
  return digits;
}

void BM_Mpfr(benchmark::State& state) {
  timeRuns(state, Mpfr, [](std::int64_t places) { benchmark::DoNotOptimize(mpfrDigits(places)); });
}

void BM_EngineOneThread(benchmark::State& state) {
  timeRuns(state, EngineOneThread, [](std::int64_t places) {
    benchmark::DoNotOptimize(engine::computePiDigits(places, {}, 1));
  });
}

void BM_EngineAllThreads(benchmark::State& state) {
  timeRuns(state, EngineAllThreads, [](std::int64_t places) {
    benchmark::DoNotOptimize(engine::computePiDigits(places, {}, 0));
  });
}

void registerAll() {
  for (std::int64_t places : kSizes) {
    // One run is plenty where a run takes seconds.
    auto configure = [&](benchmark::internal::Benchmark* b) {
      // The engine works on threads of its own: the caller's CPU time says nothing.
      b->Arg(places)->Unit(benchmark::kMillisecond)->UseRealTime();
      if (places >= 1'000'000) b->Iterations(places >= 10'000'000 ? 1 : 5);
    };
    configure(benchmark::RegisterBenchmark("Mpfr", BM_Mpfr));
    configure(benchmark::RegisterBenchmark("EngineOneThread", BM_EngineOneThread));
    configure(benchmark::RegisterBenchmark("EngineAllThreads", BM_EngineAllThreads));
  }
}

void printTable() {
  auto& t = fastest();
  std::printf("\nFastest run of each, wall time\n%-30s", "places");
  for (std::int64_t places : kSizes) std::printf("%14lld", static_cast<long long>(places));
  std::printf("\n");
  for (int kind : {Mpfr, EngineOneThread, EngineAllThreads}) {
    std::printf("%-30s", kKindNames[kind]);
    for (std::int64_t places : kSizes) {
      auto it = t.find({kind, places});
      if (it == t.end()) {
        std::printf("%14s", "-");
      } else {
        std::printf("%12.1fms", it->second * 1e3);
      }
    }
    std::printf("\n");
  }
  for (int kind : {EngineOneThread, EngineAllThreads}) {
    std::printf("%-30s", (std::string(kKindNames[kind]) + " / MPFR").c_str());
    for (std::int64_t places : kSizes) {
      auto e = t.find({kind, places});
      auto m = t.find({Mpfr, places});
      if (e == t.end() || m == t.end()) {
        std::printf("%14s", "-");
      } else {
        std::printf("%14.3f", e->second / m->second);
      }
    }
    std::printf("\n");
  }
  for (int kind : {Mpfr, EngineOneThread, EngineAllThreads}) {
    auto a = t.find({kind, 1'000'000});
    auto b = t.find({kind, 10'000'000});
    if (a == t.end() || b == t.end()) continue;
    double growth = b->second / a->second;
    std::printf("%s: 10^6 -> 10^7 places takes %.1f times as long (time ~ n^%.2f)\n",
                kKindNames[kind], growth, std::log10(growth));
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printTable();
  return 0;
}
