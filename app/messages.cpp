// SPDX-License-Identifier: MIT
#include "app/messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace app {

int fail(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  return 1;
}

int usageError(const std::string& text) {
  std::fprintf(stderr, "%s: %s\nMehr mit »%s --help«.\n", kProgram, text.c_str(), kProgram);
  return 2;
}

std::string ioErrorText(const Destination& destination, const output::IoError& error) {
  std::string text = destination.kind == Destination::Stdout ? "Standardausgabe"
                     : destination.name.empty()              ? "''"
                                                             : destination.name;
  // The window's codes and texts mean nothing in a shell; every fault has a system error number,
  // the ones the program finds itself included.
  const int err = error.systemError() != 0 ? error.systemError() : EIO;
  return text + ": " + output::systemReason(err);
}

int printText(const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  const output::IoError error = output::IoError::fromErrno(errno != 0 ? errno : EIO);
  return fail(ioErrorText(Destination{}, error));
}

// Only async-signal-safe calls, as the heap is what failed. The output has not been begun at that
// point (it follows the computation), so no file is touched.
int outOfMemory() {
  static constexpr char kText[] = "pi-digits: Zu wenig Arbeitsspeicher\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kText, sizeof kText - 1);
  return 1;
}

void outOfMemoryExit() { ::_exit(outOfMemory()); }

}  // namespace app
