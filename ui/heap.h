// SPDX-License-Identifier: MIT
#pragma once

namespace ui {

// How the window keeps its memory flat over many runs. A run of a million places fills the heap
// of every engine thread with numbers of a few hundred kilobytes. The C library's allocator would
// learn from the first run to keep blocks of that size in its per-thread arenas and to keep up to
// twice that free on top of each arena, so each run left a few megabytes per thread behind.

// Fixes the allocator's thresholds: blocks beyond half a megabyte come from the system and go
// back to it when freed, and free memory on top of an arena is returned beyond the default slack.
void keepHeapThresholdsFixed();

// Hands the free memory inside the heap back to the system; called once a run is over.
void releaseFreedMemory();

}  // namespace ui
