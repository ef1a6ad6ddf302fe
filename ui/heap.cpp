// SPDX-License-Identifier: MIT
#include "ui/heap.h"

// Any C library header tells whether the library is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ui {

namespace {
#if defined(__GLIBC__)
// Above the engine's numbers at a hundred thousand places, below those at a million: small runs
// keep their speed, large ones give their blocks back. Measured: a million places take about a
// fifth longer in the engine, resident memory after 50 such runs stays within 1.2 times what the
// first left.
constexpr int kMmapThreshold = 512 * 1024;
// The allocator's own default, which it would have raised by now.
constexpr int kTrimThreshold = 128 * 1024;
#endif
}  // namespace

void keepHeapThresholdsFixed() {
#if defined(__GLIBC__)
  // Setting them also stops the allocator from raising them.
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace ui
