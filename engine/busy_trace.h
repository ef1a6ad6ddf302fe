// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "engine/fork_join.h"

namespace engine::detail {

// A measuring aid, off unless the environment variable PI_BUSY_TRACE is set when a run starts:
// it samples every millisecond how many threads of the run hold a place of its budget and how
// many cores the process used (its processor time), and writes to standard error, when the
// attempt ends, the marks of its phases and the busy threads over time. What it shows of the
// budget is what the budget is told: a thread that waits without giving its place back counts
// as busy, and the processor time shows that difference.
class BusyTrace {
 public:
  // Starts sampling `budget` (with this thread one more) when the variable is set and no other
  // run of the process is traced.
  explicit BusyTrace(const ThreadBudget& budget);
  ~BusyTrace();
  BusyTrace(const BusyTrace&) = delete;
  BusyTrace& operator=(const BusyTrace&) = delete;

  // The time of a phase's end, from any thread; nothing when no trace runs.
  static void mark(const std::string& what);
  // Whether a trace runs, so that marks cost nothing to make when none does.
  static bool on();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace engine::detail
