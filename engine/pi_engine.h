// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace engine {

// The window accepts at most this many decimals (the command line more); the engine itself has no
// limit.
inline constexpr std::int32_t MaxPlaces = 1'000'000;

// The checks of a run found its results wrong, on the fast path and on the fallback path: no digit
// is given. The text is the one the window and the command line show.
class ComputationError : public std::runtime_error {
 public:
  ComputationError()
      : std::runtime_error(
            "Rechenfehler: die Prüfung der berechneten Ziffern ist fehlgeschlagen, es wurde "
            "nichts ausgegeben") {}
};

// A run found no memory for its numbers; it was given up and no digit is given. Made and thrown
// without taking memory of its own: its text is a constant.
class OutOfMemory : public std::exception {
 public:
  const char* what() const noexcept override { return "Zu wenig Arbeitsspeicher"; }
};

// Where no run can be given up (GMP out of memory on a thread outside a run, or in a run that had
// to stay on its caller's thread for want of threads), the process has to end, as GMP itself
// would end it. By default with "Zu wenig Arbeitsspeicher" on standard error and abort(); a
// program may end in its own way instead. The function must not return.
using OutOfMemoryExit = void (*)();
void setOutOfMemoryExit(OutOfMemoryExit exit);

// The second formula disagreed with the binary value the decimals were to be cut from.
class VerificationError : public std::runtime_error {
 public:
  explicit VerificationError(std::int64_t position);
};

// What a verified run compared: the hex digits of pi from position + 1 on, the same by the
// Bailey-Borwein-Plouffe formula as in the value the decimals were cut from.
struct Verification {
  std::int64_t position = 0;
  std::string hex;
};

// Called with whole percentages 0..100: first 0, last 100, never decreasing, only when the whole
// percentage changes, and always on the thread that started the computation.
using Progress = std::function<void(int percent)>;

// The threads a run of `places` uses when asked for `threads`: one per core the process may run on
// for 0, and never more than those cores.
unsigned threadsFor(std::int64_t places, unsigned threads);

// About the most memory a run of `places` on `threads` threads (as threadsFor gives them) holds
// at once, in bytes, rather more than less: what the process needs beyond what it had before.
std::uint64_t estimatedPeakBytes(std::int64_t places, unsigned threads);

// About the most address space the same run maps at once beyond what the process maps before it,
// rather more than less, for a limit on the address space (RLIMIT_AS): the memory above, and what
// the threads the run starts reserve without filling it, a stack each and, with glibc, a malloc
// arena each. With `verify` the second formula's threads too.
std::uint64_t estimatedAddressSpace(std::int64_t places, unsigned threads, bool verify);

// Pi cut (never rounded) after `places` decimals, as ASCII: "3" followed by the decimals.
// `threads` 0 means one per core the process may run on. `places` must not be negative.
// With `verification`, the binary value is checked by a second formula before a digit is given
// (throws VerificationError when they disagree), and what was compared is stored there. Throws
// OutOfMemory when the memory runs out; a thread that cannot be started only makes it slower.
std::string computePiDigits(std::int64_t places, const Progress& progress = {},
                            unsigned threads = 0, Verification* verification = nullptr);

}  // namespace engine
