// SPDX-License-Identifier: MIT
#pragma once

// Every size and thread threshold that changes the path the engine takes, in one place. The
// tests derive their boundary cases from these constants, so a change here moves the tests with
// it. Timings are from a 15-core x86-64 machine with Debian 12's GMP 6.2, unless a line says
// otherwise.

#include <cstddef>
#include <cstdint>

namespace engine::detail::tuning {

// --- The series (binary splitting), in terms; one term is about 14.18 decimals. ---

// Ranges up to this many terms are summed term by term: below it a merge's bookkeeping costs
// more than the products of small numbers it replaces.
inline constexpr std::int64_t kLeafTerms = 16;
// Merges of ranges of at least kFactorTerms and fewer than kFactorMaxTerms terms cancel the
// common factors of the left P and the right Q first. Below, the factor lists cost more than the
// shorter products save; above, dividing the common part out costs more than it saves (measured
// at 1,000,000 places: 8,192 was 4% faster than 4,096 and 16,384).
inline constexpr std::int64_t kFactorTerms = 64;
inline constexpr std::int64_t kFactorMaxTerms = 8192;
// Ranges smaller than this are not worth a thread of their own, and are split in the middle
// rather than by the threads each side gets.
inline constexpr std::int64_t kParallelTerms = 2048;
// The products of a merge share the free threads only when its right Q has this many limbs.
inline constexpr std::size_t kParallelLimbs = 4096;

// --- Products. ---

// Below this many limbs in the smaller factor one GMP product on one thread beats a grid of
// smaller products on several (a 8,000 x 8,000 limb product takes about 1.5 ms).
inline constexpr std::size_t kGridLimbs = 8000;
// A grid product needs at least this many threads to pay.
inline constexpr int kGridThreads = 4;
// From this many limbs in the smaller factor and this many free threads (the caller's counted)
// a product runs by transforms; threads that come free during it join it. On one thread the
// transforms take 1.4 to 2.3 times GMP's time (10^5 to 10^7 limbs), so they need the threads.
// Medians of 7 to 15 alternating runs (a loaded machine), speed over one GMP product, grid :
// transforms: 16,000 limbs 2.35 : 2.58 on 8 threads, 3.30 : 4.13 on 15; 200,000 limbs 2.75 : 2.89
// and 3.67 : 4.31; on 4 threads about even (1.84 : 1.77, 1.65 : 1.62), so the grid keeps those.
inline constexpr std::size_t kTransformLimbs = 16000;
inline constexpr int kTransformThreads = 8;
// From this many limbs a product runs by transforms in a run of at least kTransformThreads
// threads, however few are free when it starts. 10^7 places on 15 threads: 1.85 s against
// 2.03 s (medians of 5 alternating runs) with the series' top merges on transforms.
inline constexpr std::size_t kTransformJoinLimbs = 200000;
// Transforms of up to this many points (a power of two) run as plain radix-2 loops in the
// caches (16 KiB for one prime); longer ones are split into rows and columns of at most this
// many points.
inline constexpr std::size_t kTransformKernel = std::size_t{1} << 11;

// --- The decimal conversion, in digits. ---

// Blocks of about this many digits end the split; GMP's own conversion is fast at this size.
inline constexpr std::int64_t kMinBlock = 1500;
// Halves shorter than this are not worth a thread of their own.
inline constexpr std::int64_t kParallelDigits = 16000;

// --- The whole run. ---

// From this many threads on, the first half of the digits comes from a quotient of half the
// precision on its own thread while the full division runs.
inline constexpr unsigned kSplitThreads = 4;
// Below this many places a run takes a few milliseconds and the gauge has nothing to show
// between 0 and 100: it runs on one thread, and its progress is not watched.
inline constexpr std::int64_t kInlinePlaces = 20000;
// Below this many places (about 10 ms) more threads do not make a run faster: 50,000 places take
// 8.7 ms on one thread and 8.3 ms on 15, 100,000 take 22 and 16.
inline constexpr std::int64_t kThreadedPlaces = 50000;

}  // namespace engine::detail::tuning
