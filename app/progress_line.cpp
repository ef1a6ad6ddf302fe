// SPDX-License-Identifier: MIT
#include "app/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace app {
namespace {

std::string clock(double seconds) {
  const auto total = static_cast<long long>(seconds);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

void ProgressLine::start() {
  start_ = std::chrono::steady_clock::now();
  if (!detailed_) return;
  try {
    ticker_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!tick_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
        drawLocked();
      }
    });
  } catch (const std::system_error&) {
    // Without a thread of its own the line is drawn only as the percentage moves.
  }
}

void ProgressLine::show(int percent) {
  std::lock_guard lock(mutex_);
  percent_ = percent;
  drawLocked();
}

void ProgressLine::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  tick_.notify_all();
  if (ticker_.joinable()) ticker_.join();
  std::lock_guard lock(mutex_);
  if (drawn_ > 0) {
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_), "");
    drawn_ = 0;
  }
}

void ProgressLine::drawLocked() {
  if (percent_ < 0 || stopping_) return;
  char text[128];
  std::snprintf(text, sizeof text, "%3d %%", percent_);
  std::string line = text;
  if (detailed_) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    line += "  " + clock(elapsed) + " vergangen";
    // The first percent says too little about the rest to be worth an estimate.
    if (percent_ >= 2 && percent_ < 100) {
      line += ", noch etwa " + clock(elapsed * (100 - percent_) / percent_);
    }
  }
  // Spaces over what a longer line before left standing.
  const std::size_t width = line.size();
  if (width < drawn_) line.append(drawn_ - width, ' ');
  std::fprintf(stderr, "\r%s", line.c_str());
  drawn_ = std::max(drawn_, width);
}

}  // namespace app
