// SPDX-License-Identifier: MIT
// The text view filled with a million places: from the digits at the engine's end to the first
// lines on screen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWindow>
#include <string>

#include "output/layout.h"
#include "ui/digit_view.h"

namespace {

// A shown view, so that a repaint really paints.
void showView(ui::DigitView& view) {
  view.resize(455, 171);
  view.show();
  while (view.windowHandle() == nullptr || !view.windowHandle()->isExposed()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

const std::string& millionDigits() {
  static const std::string digits = [] {
    std::string text = "3";
    for (int i = 0; i < 1'000'000; ++i) text += static_cast<char>('0' + (i * 7 + 3) % 10);
    return text;
  }();
  return digits;
}

// Arguments: digits per line, group size.
void BM_ViewFill(benchmark::State& state) {
  ui::DigitView view;
  showView(view);
  for (auto _ : state) {
    // The compute command lays out a copy of the engine's digits, as here.
    view.setLines(output::Layout(millionDigits(), state.range(0), state.range(1)));
    view.viewport()->repaint();
  }
  state.counters["lines"] = static_cast<double>(view.lineCount());
}
// The default layout, the one with the most lines, and a single line of a million digits.
BENCHMARK(BM_ViewFill)
    ->Args({50, 5})
    ->Args({2, 3})
    ->Args({1'000'000, 5})
    ->Unit(benchmark::kMillisecond);

// Select all and copy: the whole text onto the clipboard.
void BM_CopyAll(benchmark::State& state) {
  ui::DigitView view;
  showView(view);
  view.setLines(output::Layout(millionDigits(), state.range(0), state.range(1)));
  view.selectAll();
  for (auto _ : state) {
    view.copy();
  }
  state.counters["characters"] = static_cast<double>(view.selectedText().size());
}
BENCHMARK(BM_CopyAll)->Args({50, 5})->Args({2, 3})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
