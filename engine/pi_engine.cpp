// SPDX-License-Identifier: MIT
#include "engine/pi_engine.h"

#include <pthread.h>
#include <sched.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <new>
#include <stdexcept>
#include <thread>

#include "engine/schedule.h"
#include "engine/tuning.h"
#include "engine/verify.h"

namespace engine {
namespace {

using detail::tuning::kInlinePlaces;
using detail::tuning::kThreadedPlaces;

unsigned availableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

class Reporter {
 public:
  explicit Reporter(const Progress& progress) : progress_(progress) {}
  void report(int percent) {
    if (percent <= last_) return;
    last_ = percent;
    if (progress_) progress_(percent);
  }

 private:
  const Progress& progress_;
  int last_ = -1;
};

}  // namespace

unsigned threadsFor(std::int64_t places, unsigned threads) {
  if (places < kThreadedPlaces) return 1;
  // More threads than cores only take turns on them: the series' tree is cut finer, each cut
  // costs products, and at 10^7 places 1024 threads on one core took seven times as long as one.
  unsigned cores = availableCores();
  return threads == 0 || threads > cores ? cores : threads;
}

namespace {

// The estimate below 10^7 places (kMediumPlaces in estimatedPeakBytes). Peak resident sizes of
// whole pi-digits runs (GNU time), the largest of nine at 10^4, 3 10^4, 10^5, 3 10^5, 10^6, 2 10^6,
// 3 10^6 and 5 10^6 places and of three at sizes between, on 1, 2, 3, 4, 8 and 15 threads. A run
// of no places holds 4.2 MiB, and below 5 10^4 places (one thread) at most 4.8. Above, the peak
// grows by steps as buffers pass malloc's thresholds and the transforms' lengths double: on one
// thread 4.8 MiB at 7 10^4 places and 7.1 at 8 10^4, on four threads and more 6.3 to 6.5 MiB at
// 10^5 and 9.3 to 11.4 at 1.5 10^5, on one thread 62.1 MiB at 4 10^6 and 57.3 at 5 10^6. Fewer
// threads do not always hold less: at 10^5 places one thread peaked at 7.2 MiB, four at 6.3. In MiB
// on 1, 2, 3, 4, 8 and 15 threads: 10^6 places 17.9, 29.1, 38.5, 46.1, 49.9 and 56.7; 2 10^6 34.2,
// 52.5, 64.0, 76.2, 81.5 and 105.8; 5 10^6 57.3, 99.7, 139.0, 141.8, 178.8 and 226.0. From eight
// to fifteen threads each thread added 1.0 to 1.8 bytes a place (1.4 at 5 10^6). Peaks on several
// threads vary by up to a third from run to run (2 10^6 places on four threads 57 to 76 MiB).
//
// The shares, bytes a place over kNoPlaces at kSmallSizes, make the estimate a tenth more than the
// largest peak measured there (1.04 to 1.15 times where a step just below or above pulls it) and
// more than each peak measured between; they go on in proportion to the logarithm of the places
// to the share that meets the estimate from 10^7 places there. One run on fifteen threads at
// 6 10^4 places peaked at 7.7 MiB where its two others held 5.3 and 5.4 and the sizes around at
// most 6.3: the estimate does not follow that one. Beyond fifteen threads no machine has been
// measured: each further thread adds 1.5 bytes a place and the margin, up to the 6 MiB a thread
// that the estimate takes from 10^7 places on.
constexpr double kSmallSizes[] = {6e4, 7e4, 8e4, 1e5, 1.5e5, 3e5, 1e6, 1.5e6, 2e6, 3e6, 4e6, 5e6};
// On 1, 2, 3, 4, 8 and 15 threads, the rows of estimatedPeakBytes.
constexpr double kSmallShares[][std::size(kSmallSizes)] = {
    {8.9, 9.0, 37.4, 30.7, 25.2, 17.3, 14.3, 13.5, 15.7, 15.4, 14.4, 11.6},
    {12.0, 10.5, 42.8, 34.3, 29.4, 25.3, 26.1, 21.6, 25.3, 23.7, 17.8, 20.0},
    {12.5, 12.5, 41.2, 36.6, 30.3, 29.5, 35.9, 33.1, 31.3, 32.1, 27.0, 28.3},
    {16.1, 19.6, 19.3, 20.9, 35.5, 35.6, 43.8, 36.1, 37.7, 38.0, 29.9, 28.9},
    {22.0, 22.0, 20.6, 24.0, 46.7, 42.9, 47.8, 43.4, 40.5, 41.4, 37.0, 36.6},
    {22.2, 22.2, 24.1, 21.6, 50.1, 49.6, 55.0, 56.8, 53.2, 48.3, 45.5, 46.5},
};
constexpr double kNoPlaces = 4.25 * (1 << 20);
constexpr double kSmallMargin = 1.10;
constexpr double kBeyondShare = 1.5;

// `places` below `medium` on the given row; `beyond` threads past the last row; `atMedium` the
// estimate at `medium` places on these threads, `perThread` what each thread adds to it there.
double smallRunBytes(double places, std::size_t row, unsigned beyond, double medium,
                     double atMedium, double perThread) {
  const double* shares = kSmallShares[row];
  const auto each = [&](double n) { return std::min(kSmallMargin * kBeyondShare * n, perThread); };
  const auto share = [&](double n) {
    return ((atMedium - beyond * each(medium)) / kSmallMargin - kNoPlaces) / n;
  };
  constexpr std::size_t kLast = std::size(kSmallSizes) - 1;
  double from = kSmallSizes[kLast];
  double to = medium;
  double a = shares[kLast];
  double b = share(medium);
  for (std::size_t i = 0; i < kLast; ++i) {
    if (places < kSmallSizes[i + 1]) {
      from = kSmallSizes[i];
      to = kSmallSizes[i + 1];
      a = shares[i];
      b = shares[i + 1];
      break;
    }
  }
  const double along = std::clamp(std::log(places / from) / std::log(to / from), 0.0, 1.0);
  const double perPlace = a * std::pow(b / a, along);
  return kSmallMargin * (kNoPlaces + perPlace * places) + beyond * each(places);
}

}  // namespace

std::uint64_t estimatedPeakBytes(std::int64_t places, unsigned threads) {
  // Peak resident sizes of whole pi-digits runs (GNU time), less the 8 MiB of a run of no places
  // and 6 MiB for each thread but the first (each thread's part of the series holds some
  // megabytes whatever the size), in bytes a place; below 10^7 places smallRunBytes. On several
  // threads pi-digits sets malloc's thresholds (app/pi_digits_main.cpp); the window, at most 10^6
  // places, gives its memory back in its own way (ui/heap.cpp). Beyond fifteen threads no machine
  // has been measured: the line goes on as from fifteen. Some 15% more than the shares: a run
  // refused is better than one killed half way.
  //
  // From 10^7 places on: the most of two runs on 1 to 4 threads and of six on 8 and 15 at 10^7,
  // 3 10^7, 5 10^7 and 10^8 places, and of one at 10^9 (with --verify on fifteen), in bytes a place
  // as above: 6.7, 13.7, 16.0, 17.2, 19.9 and 26.5 at 10^7; 7.5, 7.5, 10.2, 9.5, 11.5 and 14.5 at
  // 3 10^7; 7.1, 7.9, 8.7, 9.2, 9.9 and 11.8 at 5 10^7; 4.9, 5.6, 5.9, 6.3, 7.8 and 9.8 at 10^8;
  // 6.3, 7.0, -, 7.2, 7.2 and 7.6 at 10^9, where three threads take four's. At 10^8 and 3 10^8
  // places one thread peaks in the series' top merge; between 10^7 and 10^8 the holes that malloc
  // keeps in its heap move its peak by a tenth from one build to the next (3 10^7 places 6.7 to
  // 7.5). The shares below make the estimate a tenth more than those peaks, in proportion to the
  // logarithm of the places from one size to the next. Peaks on many threads vary by up to a
  // sixth from run to run, the more the busier the machine (the most of three runs on fifteen
  // threads, in two sets: 315 and 345 MiB at 10^7 places, 440 and 506 at 3 10^7); fewer threads do
  // not always hold less (three threads at 3 10^7 more than four), as the transforms' lengths
  // step. A thread count between two measured takes the larger one's.
  constexpr unsigned kThreads[] = {1, 2, 3, 4, 8, 15};
  constexpr double kSizes[] = {1e7, 3e7, 5e7, 1e8, 1e9};
  constexpr double kShares[][std::size(kSizes)] = {
      {6.6, 7.2, 6.8, 4.8, 6.0},  {13.2, 7.3, 7.6, 5.5, 6.7},  {15.5, 9.9, 8.4, 5.7, 6.9},
      {16.8, 9.2, 8.9, 6.1, 6.9}, {19.5, 11.2, 9.6, 7.5, 7.0}, {26.2, 14.2, 11.5, 9.5, 7.3},
  };
  constexpr double kMediumPlaces = kSizes[0];
  // Runs below kThreadedPlaces take one thread whatever they were asked for.
  if (places < kThreadedPlaces) threads = 1;
  static_assert(std::size(kSmallShares) == std::size(kThreads));
  static_assert(std::size(kShares) == std::size(kThreads));
  std::size_t row = 0;
  while (row + 1 < std::size(kThreads) && kThreads[row] < threads) ++row;
  const double n = static_cast<double>(places);
  const double* shares = kShares[row];
  double perPlace = shares[std::size(kSizes) - 1];
  for (std::size_t i = 0; i + 1 < std::size(kSizes); ++i) {
    if (n < kSizes[i + 1]) {
      const double along =
          std::log(std::max(n, kSizes[i]) / kSizes[i]) / std::log(kSizes[i + 1] / kSizes[i]);
      perPlace = shares[i] * std::pow(shares[i + 1] / shares[i], along);
      break;
    }
  }
  constexpr double kMargin = 1.15;
  constexpr double kBase = 8.0 * (1 << 20);
  constexpr double kPerThread = 6.0 * (1 << 20);
  const double others = threads > 1 ? threads - 1.0 : 0.0;
  if (n < kMediumPlaces) {
    const double atMedium = kBase + kPerThread * others + kMargin * shares[0] * kMediumPlaces;
    const unsigned beyond = threads > kThreads[row] ? threads - kThreads[row] : 0;
    return static_cast<std::uint64_t>(
        smallRunBytes(n, row, beyond, kMediumPlaces, atMedium, kPerThread));
  }
  return static_cast<std::uint64_t>(kBase + kPerThread * others + kMargin * perPlace * n);
}

namespace {

// The threads a run starts besides its caller's: the one that carries the run while the caller
// watches its meter, and the kept workers. A worker that waits for the other half of its fork
// gives its place to the next one, so the pool grows past threads - 1: pi-digits ended with up to
// 29 workers on 15 threads at 10^7 places (25 at 10^8), 6 on 3, 7 on 4; two more than twice the
// threads leaves room for what was not seen. The second formula then starts threads - 1 of its own.
unsigned threadsStarted(unsigned threads, bool verify) {
  if (threads <= 1) return 1;
  return 2 * threads + 2 + (verify ? threads - 1 : 0);
}

// What a new thread maps at once: its stack and the guard page below, as std::thread makes them
// (pthread's default: the stack limit of ulimit -s, or 2 MiB where that is unlimited).
std::uint64_t stackBytes() {
  std::size_t stack = std::size_t{8} << 20;
  std::size_t guard = 4096;
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
  }
  return stack + guard;
}

// glibc gives each thread that allocates an arena of its own, while there are fewer than eight
// per processor (MALLOC_ARENA_MAX may say otherwise), and reserves the arena's whole heap at once:
// 64 MiB on 64-bit systems, twice that for a moment while it aligns it.
std::uint64_t arenaBytes(unsigned threads) {
#ifdef __GLIBC__
  constexpr std::uint64_t kHeap = sizeof(long) >= 8 ? std::uint64_t{64} << 20 : 1 << 20;
  std::uint64_t most = static_cast<std::uint64_t>(std::max(get_nprocs(), 1)) * 8;
  if (const char* max = std::getenv("MALLOC_ARENA_MAX")) {
    // Its own arena for the caller's thread too, which is not among `threads`.
    const unsigned long asked = std::strtoul(max, nullptr, 10);
    if (asked > 0) most = asked - 1;
  }
  const std::uint64_t arenas = std::min<std::uint64_t>(threads, most);
  return arenas == 0 ? 0 : (arenas + 1) * kHeap;
#else
  static_cast<void>(threads);
  return 0;
#endif
}

}  // namespace

std::uint64_t estimatedAddressSpace(std::int64_t places, unsigned threads, bool verify) {
  const unsigned started = threadsStarted(threads, verify);
  return estimatedPeakBytes(places, threads) + started * stackBytes() + arenaBytes(started);
}

std::string computePiDigits(std::int64_t places, const Progress& progress, unsigned threads,
                            Verification* verification) {
  if (places < 0) throw std::invalid_argument("negative number of places");
  threads = threadsFor(places, threads);
  Reporter reporter(progress);
  reporter.report(0);
  detail::RunInfo info;
  const bool verify = verification != nullptr;
  auto verified = [&](std::string digits) {
    if (verify) {
      verification->hex = info.verifiedHex;
      verification->position = info.window.position;
    }
    reporter.report(100);
    return digits;
  };
  try {
    // Small runs show nothing between 0 and 100; they are still watched, so that running out
    // of memory gives up the run instead of the process.
    if (places < kInlinePlaces) {
      return verified(detail::runDigitsWatched(places, 1, info, {}, verify));
    }
    return verified(detail::runDigitsWatched(
        places, threads, info, [&](int percent) { reporter.report(percent); }, verify));
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
}

namespace {

std::string verificationText(std::int64_t position) {
  return "Prüfung fehlgeschlagen: die Hexadezimalstellen ab Stelle " +
         std::to_string(position + 1) +
         " nach der BBP-Formel weichen vom berechneten Wert ab, es wurde nichts ausgegeben";
}

}  // namespace

VerificationError::VerificationError(std::int64_t position)
    : std::runtime_error(verificationText(position)) {}

}  // namespace engine
