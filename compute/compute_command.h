#pragma once

#include <cstdint>
#include <string>

#include "engine/pi_engine.h"
#include "output/file_output.h"
#include "output/layout.h"

namespace compute {

// The window's message for a request it refuses.
inline constexpr const char* kRequestMessage =
    "Die maximale Nachkommazahl beträgt z.Zt 1 000 000. Es müßen mindestens 2 Ziffern pro Zeile "
    "dargestellt werden.";

// The same message for another largest number of places, written as the window writes it.
std::string requestMessage(std::int32_t maxPlaces);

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
  // When set, a second formula checks the binary value before any digit is given, and what it
  // compared is stored here.
  engine::Verification* verification = nullptr;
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
  virtual void showInView(output::Layout layout) = 0;  // the digit view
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

// The compute button's command without the window. Throws ConversionError, output::IoError and
// whatever the engine or the gauge throws; reports the check through host.plainMessage and
// returns.
void run(const Request& request, State& state, Host& host, const RunOptions& options = {});

}  // namespace compute
