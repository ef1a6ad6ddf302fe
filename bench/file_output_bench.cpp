// SPDX-License-Identifier: MIT
// The whole output of a million places: the layout alone, the file through its temporary and
// rename, the file written in place (a second name keeps it from being replaced), and a device
// written directly.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "engine/pi_engine.h"
#include "output/file_output.h"
#include "output/layout.h"

namespace {

// The digits are computed on the first call and kept for the whole process. Each benchmark builds
// its layout before its timing loop, so the engine's run stays out of the measured time.
const std::string& millionDigits() {
  static const std::string digits = engine::computePiDigits(1'000'000);
  return digits;
}

// Arguments: digits per line, group size, line breaks.
output::Layout layoutFor(const benchmark::State& state) {
  return output::Layout(millionDigits(), state.range(0), state.range(1));
}

// Call it after the timing loop, when the iteration count is final. The 2 added per line stands
// for the "\r\n" that BM_LayoutAllLines appends.
void setBytes(benchmark::State& state, const output::Layout& layout) {
  std::int64_t bytes = 0;
  for (std::int64_t i = 0; i < layout.lineCount(); ++i) bytes += layout.lineLength(i) + 2;
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_LayoutAllLines(benchmark::State& state) {
  const output::Layout layout = layoutFor(state);
  std::string text;
  for (auto _ : state) {
    // Clearing keeps the string's capacity, so later iterations measure the layout and hardly any
    // allocation.
    text.clear();
    for (std::int64_t i = 0; i < layout.lineCount(); ++i) {
      layout.appendLine(i, text);
      text += "\r\n";
    }
    benchmark::DoNotOptimize(text.data());
  }
  setBytes(state, layout);
}

void BM_WriteFile(benchmark::State& state) {
  const output::Layout layout = layoutFor(state);
  // The process id keeps two benchmark processes running at once from writing the same file.
  const std::string name = "/tmp/pi-file-output-bench-" + std::to_string(getpid()) + ".txt";
  for (auto _ : state) output::writeFile(name, layout, state.range(2) != 0);
  unlink(name.c_str());
  setBytes(state, layout);
}

void BM_WriteFileInPlace(benchmark::State& state) {
  const output::Layout layout = layoutFor(state);
  const std::string name = "/tmp/pi-file-output-bench-" + std::to_string(getpid()) + ".txt";
  const std::string second = name + ".link";
  // This untimed write creates the file first, because link() needs an existing name to point at.
  output::writeFile(name, layout, state.range(2) != 0);
  link(name.c_str(), second.c_str());
  for (auto _ : state) output::writeFile(name, layout, state.range(2) != 0);
  unlink(second.c_str());
  unlink(name.c_str());
  setBytes(state, layout);
}

void BM_WriteDevNull(benchmark::State& state) {
  const output::Layout layout = layoutFor(state);
  for (auto _ : state) output::writeFile("/dev/null", layout, state.range(2) != 0);
  setBytes(state, layout);
}

// The order is that of range(0) to range(2). A million decimals make about 20,000 lines at 50 per
// line but about 500,000 at 2, so the second pair stresses the cost per line.
void shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"per_line", "group", "breaks"});
  b->Args({50, 5, 1})->Args({50, 5, 0})->Args({2, 3, 1})->Args({2, 3, 0});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_LayoutAllLines)->Apply(shapes);
BENCHMARK(BM_WriteFile)->Apply(shapes);
BENCHMARK(BM_WriteFileInPlace)->Apply(shapes);
BENCHMARK(BM_WriteDevNull)->Apply(shapes);

}  // namespace

BENCHMARK_MAIN();
