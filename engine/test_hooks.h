// SPDX-License-Identifier: MIT
#pragma once

#include <gmp.h>

#include <atomic>
#include <cstdint>

namespace engine::detail {

// Points where tests put faults into a run, to show that the checks catch them. Null in the
// program: nothing outside the engine's tests sets them.
struct TestHooks {
  // Called after the series has summed the terms [a, b), with its T; `plain` tells the plainest
  // path (one thread, no cancelling) from the fast one.
  using SeriesFault = void (*)(std::int64_t a, std::int64_t b, bool plain, mpz_ptr T);
  std::atomic<SeriesFault> seriesFault{nullptr};
  // Called with every quotient of the series' Q and T, for `bits` bits of pi.
  using QuotientFault = void (*)(mp_bitcnt_t bits, mpz_ptr quotient);
  std::atomic<QuotientFault> quotientFault{nullptr};
  // Called with every product by transforms before its check.
  using ProductFault = void (*)(mpz_ptr product);
  std::atomic<ProductFault> productFault{nullptr};
  // When positive, counts GMP's allocations down; the one that brings it to zero fails as if
  // there were no memory left.
  std::atomic<std::int64_t> allocationsUntilFailure{0};
};

TestHooks& testHooks();

}  // namespace engine::detail
