// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace app {

// The progress on standard error, when that is a terminal: the percentage as the gauge has it;
// for runs that take a while also the time gone and an estimate of the time left, redrawn every
// second so that the clock moves while the percentage stands.
class ProgressLine {
 public:
  explicit ProgressLine(bool detailed) : detailed_(detailed) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { stop(); }

  void start();
  void show(int percent);
  // Takes the line away again, before any output or message.
  void stop();

 private:
  void drawLocked();

  const bool detailed_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable tick_;
  std::thread ticker_;
  bool stopping_ = false;
  int percent_ = -1;
  std::size_t drawn_ = 0;
};

}  // namespace app
