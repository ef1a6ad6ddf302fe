// SPDX-License-Identifier: MIT
#include "compute/compute_command.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "compute/parse_int.h"
#include "output/file_output.h"
#include "output/io_error.h"
#include "output/texts.h"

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
  if (host.reportsOnly()) {
    host.report(layout);
  } else if (host.toFile()) {
    output::writeFile(host.fileName(), layout, host.lineBreaks(), host.lineEnd(), host.lineJoin());
  } else {
    host.showInView(std::move(layout));
  }
}

}  // namespace

MemoryShortage::MemoryShortage(std::int32_t places, unsigned threads, std::uint64_t needed,
                               std::uint64_t available)
    : std::runtime_error(output::memoryShortageText(places, threads, needed, available)) {}

InternalError::InternalError(std::string detail)
    : std::runtime_error(std::string(output::kInternalErrorText)), detail_(std::move(detail)) {}

unsigned threadsThatFit(std::int32_t places, const RunOptions& options) {
  const engine::MemoryRoom& room = options.room;
  const bool verify = options.verification != nullptr;
  // The estimate and the room of the first limit that does not hold, if any.
  const auto shortage = [&](unsigned n) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
    const std::uint64_t memory = engine::estimatedPeakBytes(places, n);
    if (room.memory && memory > *room.memory) return std::pair(memory, *room.memory);
    const std::uint64_t space = engine::estimatedAddressSpace(places, n, verify);
    if (room.addressSpace && space > *room.addressSpace)
      return std::pair(space, *room.addressSpace);
    return std::nullopt;
  };
  unsigned threads = engine::threadsFor(places, options.threads);
  while (options.threads == 0 && threads > 1 && shortage(threads)) --threads;
  if (const auto figures = shortage(threads)) {
    throw MemoryShortage(places, threads, figures->first, figures->second);
  }
  return threads;
}

namespace {

void runUnguarded(const Request& request, State& state, Host& host, const RunOptions& options) {
  // Digits per line first: when it does not parse, the places are not read at all.
  const std::int32_t perLine = StrToInt(request.perLineText);
  const std::int32_t places = StrToInt(request.placesText);
  // A negative count of places has no meaning and must never reach the engine; it gets the same
  // message as too many.
  if (perLine < 2 || places > options.maxPlaces || places < 0) {
    host.plainMessage(output::requestRefusedText(options.maxPlaces));
    return;
  }

  const unsigned threads = threadsThatFit(places, options);
  try {
    computeAndShow(request, places, perLine, threads, state, host, options);
  } catch (const std::bad_alloc&) {
    throw engine::OutOfMemory();
  } catch (const engine::OutOfMemory&) {
    throw;
  } catch (const engine::ComputationError&) {
    throw;
  } catch (const engine::VerificationError&) {
    throw;
  } catch (const output::IoError&) {
    throw;
  } catch (const std::exception& internal) {
    // Anything else is a broken rule inside (the engine's and the layout's own checks, in
    // English), which the user can neither read nor mend.
    throw InternalError(internal.what());
  }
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
