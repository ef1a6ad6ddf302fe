// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/available_memory.h"
#include "engine/pi_engine.h"
#include "output/file_output.h"
#include "output/layout.h"

namespace compute {

// What the command reads before the computation.
struct Request {
  std::string perLineText;  // the digits per line field
  std::string placesText;   // the places field
  bool noGrouping = false;  // "Nicht gruppieren" chosen in the grouping menu
};

// How the engine runs, apart from the request: the window keeps the defaults, pi-digits takes them
// from its options.
struct RunOptions {
  // The most places the command accepts; the window keeps its own limit.
  std::int32_t maxPlaces = engine::MaxPlaces;
  unsigned threads = 0;  // 0: one per core the process may run on
  // What the process may still take; what it leaves unset is not checked (nothing, in the window,
  // whose runs are small). A run whose estimate needs more memory or more address space is refused
  // before it starts; one on the default threads takes fewer when that makes it fit.
  engine::MemoryRoom room;
  // When set, a second formula checks the binary value before any digit is given, and what it
  // compared is stored here.
  engine::Verification* verification = nullptr;
};

// A run refused before it started, because it would need more memory than is available.
class MemoryShortage : public std::runtime_error {
 public:
  MemoryShortage(std::int32_t places, unsigned threads, std::uint64_t needed,
                 std::uint64_t available);
};

// A fault inside the program: what() is the German sentence the user reads, detail() the
// internal text, for a report.
class InternalError : public std::runtime_error {
 public:
  explicit InternalError(std::string detail);
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

// The window's side of the command (or the command line's, or a test's).
class Host {
 public:
  virtual ~Host() = default;
  virtual void setBusy(bool busy) = 0;                     // hourglass while the series run
  virtual void progress(int percent) = 0;                  // the gauge
  virtual void plainMessage(const std::string& text) = 0;  // the message box of the check
  // The output choices, read after the computation.
  virtual bool toFile() const = 0;           // the file output box
  virtual std::string fileName() const = 0;  // the file name field
  virtual bool lineBreaks() const = 0;       // "Zeilenumbruch" chosen
  // The window's files end their lines with CR LF; the command line may choose LF.
  virtual output::LineEnd lineEnd() const { return output::LineEnd::CrLf; }
  // Without line breaks the window's lines are divided by a space; the command line's plain form
  // runs them together.
  virtual output::LineJoin lineJoin() const { return output::LineJoin::Space; }
  virtual void showInView(output::Layout layout) = 0;  // the digit view
  // A report on the digits in place of the view and the file (the command line's search and
  // counts); the window has none.
  virtual bool reportsOnly() const { return false; }
  virtual void report(const output::Layout& layout) { static_cast<void>(layout); }
};

// Program-wide state that outlives one command; its owner keeps it from one run to the next.
struct State {
  // Stored only once the computation succeeded, so that a failed run leaves the last one's.
  std::int32_t Places = 0;
  // "3" followed by the decimals, on their way from the engine to the output. The output takes
  // them over (the view keeps them for as long as it shows them), so they are never held twice.
  std::string SumDigits;
  std::int32_t GroupSize = 5;
};

// The threads a run of `places` takes: those asked for (as engine::threadsFor gives them), or on
// the default ones the most that fit in options.room. Throws MemoryShortage, with the estimate and
// the room of the limit that does not hold, when even one thread, or those asked for, do not fit.
unsigned threadsThatFit(std::int32_t places, const RunOptions& options);

// The compute button's command without the window. Throws ConversionError, output::IoError,
// MemoryShortage, engine::OutOfMemory (also for memory that the output does not find),
// engine::ComputationError and engine::VerificationError, each with its German text; anything
// else thrown on the way (by the engine, the layout or the host) comes out as InternalError.
// Reports the check through host.plainMessage and returns.
void run(const Request& request, State& state, Host& host, const RunOptions& options = {});

}  // namespace compute
