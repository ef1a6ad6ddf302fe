// SPDX-License-Identifier: MIT
#include "interrupt_at_call.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>

namespace support {

namespace {

constexpr int kCannotTrace = 121;

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string pathOf(pid_t pid, unsigned long long fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%d/fd/%llu", static_cast<int>(pid), fd);
  char path[PATH_MAX];
  const ssize_t n = ::readlink(link, path, sizeof path);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The signal masks of one thread of pid, as /proc shows them.
struct Masks {
  unsigned long long pending = 0;  // sent to the thread itself
  unsigned long long shared = 0;   // sent to the process, not yet taken by any thread
  unsigned long long blocked = 0;
};

Masks masksOf(pid_t pid, const std::string& tid) {
  Masks masks;
  const std::string path = "/proc/" + std::to_string(pid) + "/task/" + tid + "/status";
  std::FILE* status = std::fopen(path.c_str(), "r");
  if (status == nullptr) return masks;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    std::sscanf(line, "SigPnd: %llx", &masks.pending);
    std::sscanf(line, "ShdPnd: %llx", &masks.shared);
    std::sscanf(line, "SigBlk: %llx", &masks.blocked);
  }
  std::fclose(status);
  return masks;
}

bool has(unsigned long long mask, int sig) { return ((mask >> (sig - 1)) & 1) != 0; }

// Whether a thread of pid other than the first lets sig in.
bool anotherThreadTakes(pid_t pid, int sig) {
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    const std::string tid = task.path().filename().string();
    if (tid != std::to_string(pid) && !has(masksOf(pid, tid).blocked, sig)) return true;
  }
  return false;
}

// After the signal went out with the first thread held in the call. Sent to the process, it goes
// to another thread if there is one to take it, which may end the process or hand the signal on
// to the first thread. The first thread goes on only once the signal waits for it, so that it
// cannot get ahead of a handler running elsewhere, nor finish its work before another thread even
// took the signal. True if the process ended meanwhile, its status in *status.
bool settle(pid_t pid, int sig, int* status) {
  const timespec millisecond{0, 1'000'000};
  const std::string first = std::to_string(pid);
  for (int waited = 0; waited < 10'000; ++waited) {
    if (::waitpid(pid, status, WNOHANG) == pid && !WIFSTOPPED(*status)) return true;
    // The others first: a thread that blocks the signal because it is running the handler has
    // taken it already, so the process no longer holds it when it is looked at next.
    const bool othersTakeIt = anotherThreadTakes(pid, sig);
    const Masks masks = masksOf(pid, first);
    if (has(masks.pending, sig)) return false;
    if (has(masks.shared, sig) && !othersTakeIt) return false;
    ::nanosleep(&millisecond, nullptr);
  }
  return false;
}

}  // namespace

Interruption interruptAtCall(const std::function<int()>& child, long call,
                             const std::function<bool(const std::string& path)>& fdMatches, int sig,
                             SignalTo to) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only `call` stops the process, so that the many other calls of a program starting up (or
    // of one built with a sanitizer) run at full speed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 ||
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      ::_exit(kCannotTrace);
    }
    ::raise(SIGSTOP);
    int result = 125;
    try {
      result = child();
    } catch (...) {
    }
    ::_exit(result);
  }
  Interruption outcome;
  if (pid < 0) return outcome;
  int status = waitFor(pid);
  if (!WIFSTOPPED(status)) {
    outcome.traced = !(WIFEXITED(status) && WEXITSTATUS(status) == kCannotTrace);
    outcome.status = status;
    return outcome;
  }
  outcome.traced = true;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACESECCOMP | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  for (;;) {
    status = waitFor(pid);
    if (!WIFSTOPPED(status)) break;
    const int stop = WSTOPSIG(status);
    long inject = 0;
    if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8))) {
      __ptrace_syscall_info info{};
      if (!outcome.reached && ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 &&
          info.op == PTRACE_SYSCALL_INFO_SECCOMP && fdMatches(pathOf(pid, info.seccomp.args[0]))) {
        if (to == SignalTo::kProcess) {
          ::kill(pid, sig);
        } else {
          ::syscall(SYS_tgkill, pid, pid, sig);
        }
        outcome.reached = true;
        if (settle(pid, sig, &status)) break;
      }
    } else if ((status >> 16) == 0) {
      // A signal on its way in: ours goes in and the tracing ends; any other goes in unchanged.
      if (outcome.reached && stop == sig) {
        ::ptrace(PTRACE_DETACH, pid, nullptr, sig);
        status = waitFor(pid);
        break;
      }
      inject = stop;
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, inject);
  }
  outcome.status = status;
  return outcome;
}

}  // namespace support
