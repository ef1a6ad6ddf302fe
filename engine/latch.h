// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <mutex>

namespace engine::detail {

// A one-shot signal between two threads of a run: opened once, with whether what it waits for
// succeeded. Opened also on failure, so that nobody waits in vain; later opens are ignored.
class Latch {
 public:
  void open(bool ok) {
    std::lock_guard lock(mutex_);
    if (open_) return;
    open_ = true;
    ok_ = ok;
    ready_.notify_all();
  }
  // Waits until open; returns whether it was opened as a success.
  bool wait() const {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return open_; });
    return ok_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable ready_;
  bool open_ = false;
  bool ok_ = false;
};

}  // namespace engine::detail
