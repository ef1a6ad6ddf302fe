// SPDX-License-Identifier: MIT
#include "compute/compute_command.h"

#include <cstddef>
#include <cstdio>
#include <new>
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

// The run and the output, once the request has passed its checks.
void computeAndShow(const Request& request, std::int32_t places, std::int32_t perLine,
                    unsigned threads, State& state, Host& host, const RunOptions& options) {
  {
    BusyScope busy(host);
    // The state changes only once the digits are there: a run that fails leaves the last one's.
    state.SumDigits = engine::computePiDigits(
        places, [&host](int percent) { host.progress(percent); }, threads, options.verification);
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

std::string grouped(std::uint64_t number) {
  std::string text = std::to_string(number);
  for (auto i = static_cast<std::ptrdiff_t>(text.size()) - 3; i > 0; i -= 3) {
    text.insert(static_cast<std::size_t>(i), 1, ' ');
  }
  return text;
}

std::string shortageText(std::int32_t places, unsigned threads, std::uint64_t needed,
                         std::uint64_t available) {
  return "Zu wenig Arbeitsspeicher: " + grouped(static_cast<std::uint64_t>(places)) +
         " Stellen brauchen auf " + std::to_string(threads) +
         (threads == 1 ? " Thread etwa " : " Threads etwa ") + byteText(needed) +
         ", verfügbar sind " + byteText(available);
}

}  // namespace

MemoryShortage::MemoryShortage(std::int32_t places, unsigned threads, std::uint64_t needed,
                               std::uint64_t available)
    : std::runtime_error(shortageText(places, threads, needed, available)) {}

std::string byteText(std::uint64_t bytes) {
  constexpr double kMiB = 1 << 20;
  constexpr double kGiB = 1 << 30;
  char text[32];
  if (static_cast<double>(bytes) < kGiB) {
    std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / kMiB);
  } else {
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / kGiB);
    // German writes a decimal comma.
    for (char& c : text) {
      if (c == '.') c = ',';
    }
  }
  return text;
}

std::string requestMessage(std::int32_t maxPlaces) {
  return "Die maximale Nachkommazahl beträgt z.Zt " +
         grouped(static_cast<std::uint64_t>(maxPlaces)) +
         ". Es müßen mindestens 2 Ziffern pro Zeile dargestellt werden.";
}

namespace {

void runUnguarded(const Request& request, State& state, Host& host, const RunOptions& options) {
  // Digits per line first: when it does not parse, the places are not read at all.
  const std::int32_t perLine = StrToInt(request.perLineText);
  const std::int32_t places = StrToInt(request.placesText);
  // A negative count of places has no meaning and must never reach the engine; it gets the same
  // message as too many.
  if (perLine < 2 || places > options.maxPlaces || places < 0) {
    host.plainMessage(requestMessage(options.maxPlaces));
    return;
  }

  unsigned threads = options.threads;
  if (options.memoryAvailable > 0) {
    threads = engine::threadsFor(places, threads);
    const auto needs = [&](unsigned n) { return engine::estimatedPeakBytes(places, n); };
    while (options.threads == 0 && threads > 1 && needs(threads) > options.memoryAvailable) {
      --threads;
    }
    if (needs(threads) > options.memoryAvailable) {
      throw MemoryShortage(places, threads, needs(threads), options.memoryAvailable);
    }
  }

  computeAndShow(request, places, perLine, threads, state, host, options);
}

}  // namespace

void run(const Request& request, State& state, Host& host, const RunOptions& options) {
  // Memory may run out anywhere, from reading the fields to writing the file.
  try {
    runUnguarded(request, state, host, options);
  } catch (const std::bad_alloc&) {
    throw engine::OutOfMemory();
  }
}

}  // namespace compute
