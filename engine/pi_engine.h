#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace engine {

// The window accepts at most this many decimals (the command line more); the engine itself has no
// limit.
inline constexpr std::int32_t MaxPlaces = 1'000'000;

// The checks of a run found its results wrong, on the fast path and on the plainest: no digit
// is given. The text is the one the window and the command line show.
class ComputationError : public std::runtime_error {
 public:
  ComputationError()
      : std::runtime_error(
            "Rechenfehler: die Prüfung der berechneten Ziffern ist fehlgeschlagen, es wurde "
            "nichts ausgegeben") {}
};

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

// Pi cut (never rounded) after `places` decimals, as ASCII: "3" followed by the decimals.
// `threads` 0 means one per core the process may run on. `places` must not be negative.
// With `verification`, the binary value is checked by a second formula before a digit is given
// (throws VerificationError when they disagree), and what was compared is stored there.
std::string computePiDigits(std::int64_t places, const Progress& progress = {},
                            unsigned threads = 0, Verification* verification = nullptr);

}  // namespace engine
