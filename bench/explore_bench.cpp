// SPDX-License-Identifier: MIT
// Searching and counting a million decimals, as the window's find and statistics dialogs and
// pi-digits --find / --stats do: a miss reads every decimal, so it is the slowest search.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/pi_engine.h"
#include "output/explore.h"

namespace {

const std::string& millionDigits() {
  static const std::string digits = engine::computePiDigits(1'000'000);
  return digits;
}

void BM_FindAll(benchmark::State& state, const char* pattern) {
  const std::string& digits = millionDigits();
  for (auto _ : state) benchmark::DoNotOptimize(output::findAll(digits, pattern));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(digits.size()));
}
BENCHMARK_CAPTURE(BM_FindAll, a_date_ddmmyy, "150399")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindAll, one_digit, "7")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindAll, a_miss_of_100_digits,
                  "0123456789012345678901234567890123456789012345678901234567890123456789"
                  "012345678901234567890123456789")
    ->Unit(benchmark::kMillisecond);

void BM_CountDigits(benchmark::State& state) {
  const std::string& digits = millionDigits();
  for (auto _ : state) benchmark::DoNotOptimize(output::countDigits(digits));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(digits.size()));
}
BENCHMARK(BM_CountDigits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
