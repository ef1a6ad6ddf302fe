// SPDX-License-Identifier: MIT
#include "output/interrupt_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace output::detail {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = 3;

// One write at a time is the rule in both programs; the room for more only serves callers on
// several threads. A write that finds no free slot goes on without the cleanup.
constexpr int kSlots = 16;

enum State : int { kFree, kFilling, kArmed, kCleaning };

// Everything the handler reads is fixed before the slot is armed and stays so until it is freed;
// the state is the only field that changes under it, and it is a lock-free atomic.
struct Slot {
  std::atomic<int> state{kFree};
  bool restore = false;
  int fd = -1;              // the folder of the temporary, or the file written in place
  char name[NAME_MAX + 1];  // the temporary
  const char* oldBytes = nullptr;
  std::size_t oldCount = 0;
  off_t oldSize = 0;
  std::atomic<bool> committed{false};
  std::atomic<off_t> newSize{0};
  pthread_t owner{};
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<off_t>::is_always_lock_free,
              "the signal handler may only use lock-free atomics");

Slot slots[kSlots];

std::mutex installMutex;
int guardsAlive = 0;  // under installMutex
struct sigaction previous[kSignalCount];
bool installed[kSignalCount];

// How long a thread waits for a handler on another thread to end the program. Removing a file or
// putting back the kept old bytes takes a fraction of that even on a slow disk; a wait that runs
// out means a fault here, and the program stops loudly instead of hanging.
constexpr std::time_t kEndingLimitSeconds = 30;

// Async-signal-safe: no allocation, no lock, no buffered output.
[[noreturn]] void stopLoudly(const char* why) {
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, why, std::strlen(why));
  std::abort();
}

// Sleeps until the program ends, which another thread is about to do, but never longer than
// kEndingLimitSeconds. Async-signal-safe.
[[noreturn]] void awaitTheEnd() {
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const timespec millisecond{0, 1'000'000};
  for (;;) {
    ::nanosleep(&millisecond, nullptr);
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= kEndingLimitSeconds) {
      stopLoudly("Interner Fehler beim Abbruch eines Schreibvorgangs: das Programm endete nicht\n");
    }
  }
}

int indexOf(int sig) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == sig) return i;
  }
  return 0;
}

bool isProgramHandler(const struct sigaction& action) {
  if ((action.sa_flags & SA_SIGINFO) != 0) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

void clean(Slot& slot) {
  if (!slot.restore) {
    ::unlinkat(slot.fd, slot.name, 0);
  } else if (slot.committed.load()) {
    if (::ftruncate(slot.fd, slot.newSize.load()) != 0) return;  // nothing else to try here
  } else {
    putBack(slot.fd, std::string_view(slot.oldBytes, slot.oldCount), slot.oldSize);
  }
}

// Only the writing thread may put its file back: on any other thread the writer could go on
// writing over the old bytes while they are put back.
bool cleanableHere(const Slot& slot) {
  return !slot.restore || pthread_equal(slot.owner, pthread_self()) != 0;
}

extern "C" void onInterrupt(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const struct sigaction& before = previous[indexOf(sig)];
  if (isProgramHandler(before)) {
    if ((before.sa_flags & SA_SIGINFO) != 0) {
      before.sa_sigaction(sig, info, context);
    } else {
      before.sa_handler(sig);
    }
    errno = savedErrno;
    return;
  }

  bool restoredHere = false;
  for (Slot& slot : slots) {
    if (slot.state.load() != kArmed || !cleanableHere(slot)) continue;
    int armed = kArmed;
    if (!slot.state.compare_exchange_strong(armed, kCleaning)) continue;
    clean(slot);
    restoredHere = restoredHere || slot.restore;
  }
  // Cleaned slots first, so that of two writers catching the signal side by side the later
  // sees the other's done and ends the program.
  bool handedOn = false;
  for (Slot& slot : slots) {
    if (slot.state.load() == kArmed && !cleanableHere(slot)) {
      pthread_kill(slot.owner, sig);
      handedOn = true;
    }
  }
  if (handedOn) {
    // A writer whose file is back must not go on writing over it; the thread that puts back the
    // last file ends the program.
    if (restoredHere) {
      awaitTheEnd();
    }
    errno = savedErrno;
    return;
  }
  // End the program as the signal would have without us. It stays blocked until the handler
  // returns, and is then taken with the default action.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(sig, &byDefault, nullptr);
  ::raise(sig);
  errno = savedErrno;
}

void installHandlers() {
  std::lock_guard lock(installMutex);
  if (guardsAlive++ > 0) return;
  for (int i = 0; i < kSignalCount; ++i) {
    ::sigaction(kSignals[i], nullptr, &previous[i]);
    const bool ignored =
        (previous[i].sa_flags & SA_SIGINFO) == 0 && previous[i].sa_handler == SIG_IGN;
    installed[i] = !ignored;
    if (ignored) continue;
    struct sigaction ours {};
    ours.sa_sigaction = onInterrupt;
    // A program's handler keeps its own way with interrupted calls; the cleanup never nests.
    ours.sa_flags = SA_SIGINFO | (isProgramHandler(previous[i])
                                      ? previous[i].sa_flags & (SA_RESTART | SA_ONSTACK)
                                      : SA_RESTART);
    ours.sa_mask = previous[i].sa_mask;
    for (int sig : kSignals) sigaddset(&ours.sa_mask, sig);
    ::sigaction(kSignals[i], &ours, nullptr);
  }
}

void removeHandlers() {
  std::lock_guard lock(installMutex);
  if (--guardsAlive > 0) return;
  for (int i = 0; i < kSignalCount; ++i) {
    if (installed[i]) ::sigaction(kSignals[i], &previous[i], nullptr);
  }
}

int claimSlot() {
  for (int i = 0; i < kSlots; ++i) {
    int state = kFree;
    if (slots[i].state.compare_exchange_strong(state, kFilling)) return i;
  }
  return -1;
}

void releaseSlot(int index) {
  if (index < 0) return;
  Slot& slot = slots[index];
  int state = kArmed;
  if (slot.state.compare_exchange_strong(state, kFree)) return;
  // Only a handler takes an armed slot; any other state is a fault of this file.
  if (state != kCleaning) {
    stopLoudly("Interner Fehler beim Schreiben: Aufräumplatz in unerwartetem Zustand\n");
  }
  // A handler on another thread is removing the temporary and ends the program next; the
  // folder it uses must stay open until then.
  awaitTheEnd();
}

}  // namespace

bool putBack(int fd, std::string_view oldStart, off_t oldSize) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  const char* data = oldStart.data();
  std::size_t left = oldStart.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return ::ftruncate(fd, oldSize) == 0;
}

namespace {

// The handlers in place and a slot of their own, or -1 with the handlers as they were: with
// every slot taken the write goes on unguarded.
int claimSlotWithHandlers() {
  installHandlers();
  const int slot = claimSlot();
  if (slot < 0) removeHandlers();
  return slot;
}

}  // namespace

RemoveOnInterrupt::RemoveOnInterrupt(int dirFd, const std::string& name) : slot_(-1) {
  if (name.size() > NAME_MAX) return;
  slot_ = claimSlotWithHandlers();
  if (slot_ < 0) return;
  Slot& slot = slots[slot_];
  slot.restore = false;
  slot.fd = dirFd;
  std::memcpy(slot.name, name.c_str(), name.size() + 1);
  slot.state.store(kArmed);
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  if (slot_ < 0) return;
  releaseSlot(slot_);
  removeHandlers();
}

RestoreOnInterrupt::RestoreOnInterrupt(int fd, std::string_view oldStart, off_t oldSize)
    : slot_(-1) {
  slot_ = claimSlotWithHandlers();
  if (slot_ < 0) return;
  Slot& slot = slots[slot_];
  slot.restore = true;
  slot.fd = fd;
  slot.oldBytes = oldStart.data();
  slot.oldCount = oldStart.size();
  slot.oldSize = oldSize;
  slot.committed.store(false);
  slot.owner = pthread_self();
  slot.state.store(kArmed);
}

void RestoreOnInterrupt::commit(off_t newSize) {
  if (slot_ < 0) return;
  slots[slot_].newSize.store(newSize);
  slots[slot_].committed.store(true);
}

RestoreOnInterrupt::~RestoreOnInterrupt() {
  if (slot_ < 0) return;
  releaseSlot(slot_);
  removeHandlers();
}

}  // namespace output::detail
