// SPDX-License-Identifier: MIT
#pragma once

#include <gmp.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine::detail {

// Points where tests put faults into a run, to show that the checks catch them. Null in the
// program: nothing outside the engine's tests sets them.
struct TestHooks {
  // Called after the series has summed the terms [a, b), with its T; `plain` tells the fallback
  // path (one thread, no cancelling) from the fast one.
  using SeriesFault = void (*)(std::int64_t a, std::int64_t b, bool plain, mpz_ptr T);
  std::atomic<SeriesFault> seriesFault{nullptr};
  // Called with every quotient of the series' Q and T, for `bits` bits of pi.
  using QuotientFault = void (*)(mp_bitcnt_t bits, mpz_ptr quotient);
  std::atomic<QuotientFault> quotientFault{nullptr};
  // Called with the root of 10005 at `bits` bits as it is made.
  using RootFault = void (*)(mp_bitcnt_t bits, mpz_ptr root);
  std::atomic<RootFault> rootFault{nullptr};
  // Returns the bits to cut off Q and T before the division at `bits`, beyond those it may lose.
  using CutFault = mp_bitcnt_t (*)(mp_bitcnt_t bits);
  std::atomic<CutFault> quotientCutFault{nullptr};
  // Returns the terms to leave off the end of the series for `bits` bits.
  using TermsFault = std::int64_t (*)(mp_bitcnt_t bits);
  std::atomic<TermsFault> termsFault{nullptr};
  // Called with the value the conversion is to read (pi - 3 in [low, low + spread) / 2^bits);
  // `plain` as for the series.
  using ValueFault = void (*)(bool plain, mpz_ptr low);
  std::atomic<ValueFault> valueFault{nullptr};
  // A fault of the decimal conversion, on the fast path, and on the fallback path too when
  // `conversionFaultPlain`.
  enum class ConversionFault {
    None,
    TopPowerTimesTen,     // the largest power of ten ten times too large
    BlockOnePlaceEarly,   // the last block written one place before its own
    HalfCutOneBitShort,   // the right half of the top split cut one bit short
    SpreadOneShort,       // the right half of the top split given one unit too little spread
    DigitChanged,         // one digit of the first block changed
    BlockShiftedByDigit,  // the last block's digits moved one place on, its first a 0
    BlockRoundedDown,     // the block size rounded down: fewer digits than asked for
    NeverFixed,           // the last block never fixed, however many guard bits
  };
  std::atomic<ConversionFault> conversionFault{ConversionFault::None};
  std::atomic<bool> conversionFaultPlain{false};
  // Called once the sieve of small factors is filled, with its table: entry i stands for the
  // i-th number prime to 6 (1, 5, 7, 11, ...) and holds its smallest prime factor, or 0.
  using SieveFault = void (*)(std::uint16_t* entries, std::size_t count);
  std::atomic<SieveFault> sieveFault{nullptr};
  // Called with every product by transforms before its check.
  using ProductFault = void (*)(mpz_ptr product);
  std::atomic<ProductFault> productFault{nullptr};
  // Products by transforms take the 64-bit kernel even where the processor runs the one in
  // doubles, so that tests cover both on one machine.
  std::atomic<bool> plainTransforms{false};
  // When not zero, the series' merges take their products in rounds from this many limbs in the
  // right Q rather than from tuning::kRoundLimbs, so that tests reach both ways at small sizes.
  std::atomic<std::size_t> roundLimbs{0};
  // When not zero, products in doubles in one piece take two wrapped halves from this many
  // points of their whole length rather than from tuning::kVectorWrappedPoints.
  std::atomic<std::size_t> wrappedPoints{0};
  // When positive, counts allocations down (GMP's, and those of operator new in a test that
  // replaces it); the one that brings it to zero fails as if there were no memory left. With
  // `everyLaterFails`, so does every one after it, for as long as `allocationsFailing` (which
  // that one sets) stays set.
  std::atomic<std::int64_t> allocationsUntilFailure{0};
  std::atomic<bool> everyLaterFails{false};
  std::atomic<bool> allocationsFailing{false};
  // Benchmarks only: the checks of a run's division, root and decimals left out, to measure
  // what they cost.
  std::atomic<bool> skipRunChecks{false};
};

TestHooks& testHooks();

}  // namespace engine::detail
