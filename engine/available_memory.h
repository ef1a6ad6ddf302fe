// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace engine {

// What the kernel reckons can still be had without swapping (MemAvailable), in bytes, to hold
// against estimatedPeakBytes before a run; 0 when it does not say.
std::uint64_t availableMemory();

}  // namespace engine
