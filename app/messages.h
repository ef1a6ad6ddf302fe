// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "app/options.h"
#include "output/io_error.h"

namespace app {

// What pi-digits says on standard error, and the exit code that goes with it.

// "pi-digits: TEXT"; returns 1, the exit code of a failed run.
int fail(const std::string& text);

// "pi-digits: TEXT" and where to read more, but not the whole help; returns 2.
int usageError(const std::string& text);

// As GNU programs say it: the file (or "Standardausgabe"), then the system's reason.
std::string ioErrorText(const Destination& destination, const output::IoError& error);

// --help, --version and the reports: a standard output that takes nothing is an error, not a
// silent exit 0. Returns 0 or 1.
int printText(const std::string& text);

// The message for a run without memory, written without asking for any; returns the exit code.
int outOfMemory();
// For GMP running out of memory where the run cannot be given up: the process ends, as GMP
// requires, with our message.
[[noreturn]] void outOfMemoryExit();

}  // namespace app
