// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

namespace support {

struct Interruption {
  bool traced = false;   // false: the system allows no tracing here, and nothing ran
  bool reached = false;  // the call was met and the signal sent
  int status = 0;        // the child's wait status
};

// Who gets the signal.
enum class SignalTo {
  kCallingThread,  // the thread in the call: it takes the signal as the call returns
  kProcess,        // the process, as kill(1) sends it: with the calling thread held in the call,
                   // one of the process's other threads takes it
};

// Runs child() in a forked process (its result is the exit code; it may exec another program)
// under ptrace. When the process's first thread enters system call `call` on a descriptor whose
// path satisfies fdMatches, the signal sig is sent, the way a signal that happens to come at that
// moment would be, and the process runs on untraced. So a test can interrupt a program at an
// exact point of its work, such as the fsync() of a file just written, without changing it.
// The process's other threads must not make the call: for them it fails with ENOSYS.
Interruption interruptAtCall(const std::function<int()>& child, long call,
                             const std::function<bool(const std::string& path)>& fdMatches, int sig,
                             SignalTo to = SignalTo::kCallingThread);

}  // namespace support
