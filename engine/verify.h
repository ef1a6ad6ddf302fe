// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "engine/work_meter.h"

namespace engine::detail {

// 64 bits of the binary value a run cut its decimals from: the fraction of 16^position pi lies
// in [low, high + 1) / 2^64, on the circle (mod 1).
struct BinaryWindow {
  std::int64_t position = -1;  // hex digits after the point skipped; -1: none taken
  std::uint64_t low = 0, high = 0;
};

// The same bits by the Bailey-Borwein-Plouffe formula, on `threads` threads. Returns the eight
// hex digits from position + 1 on; throws VerificationError when the two disagree.
std::string verifyWindow(const BinaryWindow& window, unsigned threads, WorkMeter* meter = nullptr);

}  // namespace engine::detail
