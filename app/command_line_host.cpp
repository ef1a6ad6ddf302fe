// SPDX-License-Identifier: MIT
#include "app/command_line_host.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/messages.h"
#include "output/explore.h"
#include "output/file_output.h"
#include "output/io_error.h"

namespace app {
namespace {

// Runs above this many places take a second or more, and the progress line says how long.
constexpr std::int32_t kDetailedProgressPlaces = 1'000'000;

// The places of a search are written in blocks of about this many bytes.
constexpr std::size_t kReportBlock = std::size_t{1} << 20;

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
    reportPlaces(layout);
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

// The places go to standard output in blocks as the search comes to them, never held as a list:
// a single digit occurs a hundred million times in a billion places, and its places as one text
// would take more memory than the digits.
void CommandLineHost::reportPlaces(const output::Layout& layout) {
  std::string block;
  bool found = false;
  const auto write = [&block] {
    errno = 0;
    if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) {
      throw output::IoError::fromErrno(errno != 0 ? errno : EIO);
    }
    block.clear();
  };
  try {
    output::forEachPlace(layout.digits(), *options_.find, [&](std::int64_t place) {
      found = true;
      block += std::to_string(place);
      block += '\n';
      if (block.size() >= kReportBlock) write();
    });
    write();
  } catch (const output::IoError& e) {
    message_ = ioErrorText(Destination{}, e);
    return;
  }
  if (!found) {
    message_ = *options_.find + " kommt " + output::inTheFirst(layout.places()) + " nicht vor";
  }
}

}  // namespace app
