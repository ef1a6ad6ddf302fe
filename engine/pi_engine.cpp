// SPDX-License-Identifier: MIT
#include "engine/pi_engine.h"

#include <pthread.h>
#include <sched.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdlib>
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

std::uint64_t estimatedPeakBytes(std::int64_t places, unsigned threads) {
  // Peak resident sizes of whole pi-digits runs (GNU time), less the 8 MiB of a run of no places,
  // in bytes a place at 10^6, 10^7, 3 10^7 and 10^8 places: 16.2, 21.0, 17.2 and 14.7 on one
  // thread; 30.5, 19.2, 17.7 and 17.7 on two; 32.7, 24.3 and 22.5 on three; 40.2, 27.9, 22.3 and
  // 19.9 on four (the half-precision quotient runs beside the full one from there); 46.8, 30.7,
  // 25.3 and 24.2 on eight; 57.9, 34.0, 25.4 and 24.8 on fifteen. On several threads pi-digits
  // sets malloc's thresholds (app/pi_digits_main.cpp); the window, at most 10^6 places, gives its
  // memory back in its own way (ui/heap.cpp). The share a place falls with the size, most on many
  // threads: each thread's part of the series holds some megabytes whatever the size, and the
  // peaks on many threads vary from run to run by a tenth, so each thread but the first counts
  // 6 MiB of its own and a place the bytes that hold the runs of 10^7 places. The estimate is
  // then 1.09 to 1.62 times the peak from 10^7 places on (the most at 10^8 on four threads), 1.03
  // to 1.94 at 10^6, where the threads' own share is most of the run. Beyond fifteen threads no
  // machine has been measured: the line goes on as from four. Some 15% more than measured: a run
  // refused is better than one killed half way.
  constexpr double kPerPlace[] = {20.0, 22.0, 24.0};
  double perPlace = threads <= 3 ? kPerPlace[threads == 0 ? 0 : threads - 1] : 28.0;
  constexpr double kMargin = 1.15;
  constexpr double kBase = 8.0 * (1 << 20);
  constexpr double kPerThread = 6.0 * (1 << 20);
  const double others = threads > 1 ? threads - 1.0 : 0.0;
  return static_cast<std::uint64_t>(kBase + kPerThread * others +
                                    kMargin * perPlace * static_cast<double>(places));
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
  auto verified = [&](std::string digits) {
    if (verification != nullptr) {
      verification->hex = detail::verifyWindow(info.window, threads);
      verification->position = info.window.position;
    }
    reporter.report(100);
    return digits;
  };
  try {
    // Small runs show nothing between 0 and 100; they are still watched, so that running out
    // of memory gives up the run instead of the process.
    if (places < kInlinePlaces) return verified(detail::runDigitsWatched(places, 1, info, {}));
    return verified(detail::runDigitsWatched(places, threads, info,
                                             [&](int percent) { reporter.report(percent); }));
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
