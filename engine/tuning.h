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
// From this many limbs in the right Q a merge's products run two at a time, each round's inputs
// let go before the next (about 1.2 10^7 places on: the top merge there). 10^8 places on 15
// threads: peak 1.81 GiB against 2.02 (the four products at once of the two merges below the top
// held the peak), the same time (0.98 of it, 5 alternating pairs; 3 10^7 0.99, 7 pairs); from 2^17
// or 2^18 limbs no lower.
inline constexpr std::size_t kRoundLimbs = std::size_t{1} << 19;
// From this many times kRoundLimbs the second round's two products run one after the other on
// all the merge's threads: at the top merges, where each product's transforms are longer than
// its inputs together. 10^8 places on fifteen threads: peak 1.05 to 1.08 GB against 1.13 to 1.16
// (3 alternating runs), in the same time (9.6 against 9.8 s).
inline constexpr std::size_t kOneByOneRounds = 4;

// The sieve of the small factors is filled in segments of this many entries (numbers prime to 6,
// two bytes each), a thread's share at a time: 256 KiB stays in a core's second-level cache.
inline constexpr std::size_t kSieveSegment = std::size_t{1} << 17;

// --- Products. ---

// Products by transforms in doubles (transform_mul.h; processors with AVX2 and FMA), with
// coefficients as wide as their length allows. Best of 3 to 5 runs beside mpz_mul in
// bench/mul_bench.cpp (Zen 3), speed over one GMP product. On one thread, balanced: 0.97 at 3,000
// limbs (1:4 1.18, squares 1.26), 1.76 at 10^4 (squares 1.9-2.0), 1.3 at 30,000 (1:4 2.1), 2.0
// at 10^5, 2.6-2.9 at 3 10^5; so from this many limbs in the smaller factor a product runs by
// transforms on any number of threads (the residues' check costs a few percent). Whole runs,
// medians of alternating pairs in processor time against 10,000: 10^6 places on one thread 0.92
// (3,000: 0.92 too), 10^7 0.91 (3,000: 1.04); 10^6 on 15 threads 0.90 in wall time.
inline constexpr std::size_t kVectorLimbs = 4000;
// With at least kVectorThreads free threads (the caller's counted) from this many: 1.35 at 3,000
// limbs on 4 threads, 1.6 on 8; 2.5 at 10^4 on 4 threads, where the grid below gives 2.4, and
// 5.2 against 2.2 at 30,000. The grid is never taken with this kernel.
inline constexpr std::size_t kVectorThreadedLimbs = 3000;
inline constexpr int kVectorThreads = 4;
// Blocks of the transforms in doubles are matrices of rows of at most this many points (8 rows
// of two factors, 256 KiB, fit a core's second-level cache), as long as the columns then stay
// within kVectorColumnPoints; square (or columns one power of two longer) below. 10^7 limbs on
// one thread: 1.8 against 1.6 times GMP's speed with rows of 2^12.
inline constexpr std::size_t kVectorRowPoints = std::size_t{1} << 11;
inline constexpr std::size_t kVectorColumnPoints = std::size_t{1} << 13;
// Products in one piece of at least this many points take one prime after the other, in three
// quarters of the room. 10^8 places: peak 1.54 against 1.81 GiB on 15 threads, 1.35 against 1.43
// on one, in the same time (10^7 places on one thread 0.95, on 15 threads 0.99, 15 alternating
// pairs; 10^8 on 15 threads 7.6 s both). The product alone on one thread from 10^6 limbs varies
// by a fifth either way from run to run on this machine (the kernel clearing fresh pages).
inline constexpr std::size_t kVectorOnePrimePoints = std::size_t{1} << 20;
// Products in one piece of at least this many points take two wrapped halves of half the
// length one after the other (modulo 2^M - 1 and 2^M + 1), in about half the room of their
// transforms.
inline constexpr std::size_t kVectorWrappedPoints = std::size_t{1} << 21;

// The rest is for processors without AVX2 and FMA, and their 64-bit transforms.
// Below this many limbs in the smaller factor one GMP product on one thread beats a grid of
// smaller products on several (a 8,000 x 8,000 limb product takes about 1.5 ms).
inline constexpr std::size_t kGridLimbs = 8000;
// A grid product needs at least this many threads to pay.
inline constexpr int kGridThreads = 4;
// From this many limbs in the smaller factor and this many free threads (the caller's counted)
// a product runs by the 64-bit transforms; threads that come free during it join it. On one
// thread they take 1.4 to 2.3 times GMP's time (10^5 to 10^7 limbs), so they need the threads.
// Medians of 7 to 15 alternating runs (a loaded machine), speed over one GMP product, grid :
// transforms: 16,000 limbs 2.35 : 2.58 on 8 threads, 3.30 : 4.13 on 15; 200,000 limbs 2.75 : 2.89
// and 3.67 : 4.31; on 4 threads about even (1.84 : 1.77, 1.65 : 1.62), so the grid keeps those.
inline constexpr std::size_t kTransformLimbs = 16000;
inline constexpr int kTransformThreads = 8;
// From this many limbs a product runs by the 64-bit transforms in a run of at least
// kTransformThreads threads, however few are free when it starts. 10^7 places on 15 threads:
// 1.85 s against 2.03 s (medians of 5 alternating runs) with the series' top merges on
// transforms.
inline constexpr std::size_t kTransformJoinLimbs = 200000;
// Transforms of up to this many points (a power of two) run as plain radix-2 loops in the
// caches (16 KiB for one prime); longer ones are split into rows and columns of at most this
// many points.
inline constexpr std::size_t kTransformKernel = std::size_t{1} << 11;

// --- The quotient and the square root by Newton's method (see newton.cpp). ---
// Measured as ratios to mpz_tdiv_qr and mpz_sqrtrem side by side on a loaded machine, with the
// products of parallelMul (bench/newton_bench.cpp; one thread in processor time). With the 64-bit
// transforms, the Newton quotient and root of a full-length number took 1.25-1.45 times GMP's
// time on one thread at every size from 10^4 to 10^7 limbs; with the transforms in doubles the
// quotient takes 0.78-0.93 of it on one thread from 10^5 limbs, about 1.05-1.13 at 20,000-50,000.

// From this many limbs of the divisor (of the root) the remainders of Newton's last steps are
// made modulo 2^M - 1 with M just above their own length (mulModMersenne), not from the whole
// product: a third of the product's work less for the quotient's two, half for the root's.
inline constexpr std::size_t kCyclicRemainderLimbs = 20000;

// Quotients (and divisors) of at least this many limbs, on at least kNewtonDivisionThreads free
// threads. Whole runs, the quotient by Newton from 30,000 limbs on any number of threads against
// from 100,000 on four or more (medians of 5 to 21 alternating pairs, a machine with other work):
// 6 10^5 places 0.94 on 15 threads, 0.91 on 4; 10^6 0.84-0.98 on 15, 0.96 on 4, 0.96 on 1, 0.94
// on 2; 1.5 10^6 1.02 on 15, 0.92 on 4; 10^7 0.98 on 1, 0.90 on 2.
inline constexpr std::size_t kNewtonDivisionLimbs = 30000;
inline constexpr int kNewtonDivisionThreads = 1;
// Roots of at least this many limbs, on at least kNewtonRootThreads threads: 0.6-0.9 from
// 150,000 limbs, 0.75-1.2 at 70,000.
inline constexpr std::size_t kNewtonRootLimbs = 100000;
inline constexpr int kNewtonRootThreads = 4;
// The root of a short number times a power of four (10005 4^k, the engine's; at most
// 1/kShortRadicandShare of the root's limbs from its lowest to its highest nonzero limb) is
// cheaper by Newton on any number of threads from this many limbs of the root: its products
// with the radicand cost next to nothing (on one thread 0.91 of GMP's time at 20,000 limbs, 0.93
// at 10,000, 0.8 from 30,000 to 10^6, 0.7 at 10^7).
inline constexpr std::size_t kNewtonShortRootLimbs = 20000;
inline constexpr std::size_t kShortRadicandShare = 16;
// The Newton steps start from a reciprocal (inverse root) of this many limbs, which GMP's
// division (root) gives: between 1,000 and 4,000 the time hardly changes, at 8,000 it grows by
// 5-40 %.
inline constexpr std::size_t kNewtonBaseLimbs = 2000;

// --- The decimal conversion, in digits. ---

// Blocks of about this many digits end the split; GMP's own conversion is fast at this size.
inline constexpr std::int64_t kMinBlock = 1500;
// Halves shorter than this are not worth a thread of their own.
inline constexpr std::int64_t kParallelDigits = 16000;

// --- The checks. ---

// The residues of a long number are taken in pieces of at least this many limbs, one a free
// thread: the check of a 520,000-limb product took about 5 ms on one thread, a serial stretch
// of a run on 15, and a piece of this size some 0.3 ms, little beside starting its thread.
inline constexpr std::size_t kResiduePieceLimbs = std::size_t{1} << 16;

// --- The whole run. ---

// From this many threads on, the first half of the digits comes from a quotient of half the
// precision on its own thread while the full division runs, as long as the full quotient is
// shorter than kNewtonDivisionLimbs (GMP's division on one thread). Beyond, Newton's division
// keeps the threads busy: medians of 21 alternating runs on 15 threads (a loaded machine), split
// : not split, 10^6 places 0.124 : 0.129 s, 10^7 1.42 : 1.25 s; 10^7 on 4 and 8 threads even.
inline constexpr unsigned kSplitThreads = 4;
// Below this many places a run takes a few milliseconds and the gauge has nothing to show
// between 0 and 100: it runs on one thread, and its progress is not watched.
inline constexpr std::int64_t kInlinePlaces = 20000;
// Below this many places (about 10 ms) more threads do not make a run faster: 50,000 places take
// 8.7 ms on one thread and 8.3 ms on 15, 100,000 take 22 and 16.
inline constexpr std::int64_t kThreadedPlaces = 50000;

}  // namespace engine::detail::tuning
