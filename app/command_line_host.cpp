// SPDX-License-Identifier: MIT
#include "app/command_line_host.h"

#include <unistd.h>

#include <cstdint>
#include <vector>

#include "output/explore.h"
#include "output/file_output.h"

namespace app {
namespace {

// Runs above this many places take a second or more, and the progress line says how long.
constexpr std::int32_t kDetailedProgressPlaces = 1'000'000;

}  // namespace

CommandLineHost::CommandLineHost(const Options& options) : options_(options) {
  if (isatty(STDERR_FILENO) == 1) progress_.emplace(options.places > kDetailedProgressPlaces);
}

void CommandLineHost::setBusy(bool busy) {
  if (!progress_) return;
  if (busy) {
    progress_->start();
  } else {
    progress_->stop();
  }
}

void CommandLineHost::progress(int percent) {
  if (progress_) progress_->show(percent);
}

void CommandLineHost::showInView(output::Layout layout) {
  output::writeDescriptor(options_.destination.fd, layout, options_.lineBreaks, options_.lineEnd,
                          options_.lineJoin);
}

void CommandLineHost::report(const output::Layout& layout) {
  if (options_.find) {
    const std::vector<std::int64_t> places = output::findAll(layout.digits(), *options_.find);
    if (places.empty()) {
      message_ = *options_.find + " kommt " + output::inTheFirst(layout.places()) + " nicht vor";
      return;
    }
    for (std::int64_t place : places) report_ += std::to_string(place) + "\n";
    return;
  }
  const output::DigitCounts counts = output::countDigits(layout.digits());
  for (std::size_t d = 0; d < counts.counts.size(); ++d) {
    report_ += static_cast<char>('0' + d);
    report_ += ' ';
    report_ += std::to_string(counts.counts[d]);
    report_ += '\n';
  }
  report_ += "Chi-Quadrat " + output::chiSquareText(counts) + "\n";
}

}  // namespace app
