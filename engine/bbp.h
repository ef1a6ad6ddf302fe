// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

#include "engine/work_meter.h"

// Hexadecimal digits of pi far after the point, without the digits before them, by the
// Bailey-Borwein-Plouffe series. It shares nothing with the main engine on purpose: it is the
// second opinion on the binary value that engine computed, so a fault in one cannot hide in both.
namespace engine::detail {

// 64 bits of the fraction of 16^position * pi, the bits 4*position+1 .. 4*position+64 after the
// binary point, as value / 2^64. The true fraction f satisfies |f - value/2^64| <= error/2^64,
// measured on the circle (mod 1). error grows as 4*position, so about 64 - log2(4*position) bits
// are certain.
struct HexWindow {
  std::uint64_t value = 0;
  std::uint64_t error = 0;
};

// Positions beyond this are refused: the modular products rely on moduli below 2^45.
inline constexpr std::int64_t kMaxBbpPosition = std::int64_t{1} << 40;

// position is the number of hex digits skipped, 0 <= position <= kMaxBbpPosition (else throws
// std::invalid_argument); threads >= 1 (0 counts as 1). With a meter, its Verify phase counts the
// blocks of terms done.
HexWindow bbpWindow(std::int64_t position, unsigned threads, WorkMeter* meter = nullptr);

// 16^exponent mod m for four moduli at once, each 1 <= m < 2^45; the series' inner step, open to
// tests because the products of large moduli are never reached by small positions.
std::array<std::uint64_t, 4> pow16Mod(std::uint64_t exponent,
                                      const std::array<std::uint64_t, 4>& moduli);

}  // namespace engine::detail
