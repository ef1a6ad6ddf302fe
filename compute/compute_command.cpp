#include "compute/compute_command.h"

#include <cstddef>
#include <utility>

#include "compute/parse_int.h"
#include "output/file_output.h"

namespace compute {

namespace {

// The hourglass goes away however the series end, an exception from the engine included.
class BusyScope {
 public:
  explicit BusyScope(Host& host) : host_(host) { host_.setBusy(true); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  ~BusyScope() { host_.setBusy(false); }

 private:
  Host& host_;
};

}  // namespace

std::string requestMessage(std::int32_t maxPlaces) {
  // Groups of three digits, separated by spaces.
  std::string number = std::to_string(maxPlaces);
  for (auto i = static_cast<std::ptrdiff_t>(number.size()) - 3; i > 0; i -= 3) {
    number.insert(static_cast<std::size_t>(i), 1, ' ');
  }
  return "Die maximale Nachkommazahl beträgt z.Zt " + number +
         ". Es müßen mindestens 2 Ziffern pro Zeile dargestellt werden.";
}

void run(const Request& request, State& state, Host& host, const RunOptions& options) {
  // Digits per line first: when it does not parse, the places are not read at all.
  const std::int32_t perLine = StrToInt(request.perLineText);
  const std::int32_t places = StrToInt(request.placesText);
  // A negative count of places has no meaning and must never reach the engine; it gets the same
  // message as too many.
  if (perLine < 2 || places > options.maxPlaces || places < 0) {
    host.plainMessage(requestMessage(options.maxPlaces));
    return;
  }

  {
    BusyScope busy(host);
    // The state changes only once the digits are there: a run that fails leaves the last one's.
    state.SumDigits = engine::computePiDigits(
        places, [&host](int percent) { host.progress(percent); }, options.threads,
        options.verification);
    state.Places = places;
    if (request.noGrouping) state.GroupSize = perLine;
  }

  output::Layout layout(std::exchange(state.SumDigits, {}), perLine, state.GroupSize);
  if (host.toFile()) {
    output::writeFile(host.fileName(), layout, host.lineBreaks(), host.lineEnd());
  } else {
    host.showInView(std::move(layout));
  }
}

}  // namespace compute
