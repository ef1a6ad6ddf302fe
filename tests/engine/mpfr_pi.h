// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace oracle {

// "3" and `places` decimals of pi from MPFR, cut, never rounded: the cut of a lower and of an
// upper bound of pi, which must agree.
std::string mpfrPiDigits(std::int64_t places);

// 64-bit FNV-1a of a text, a digest that needs no library.
std::uint64_t fnv1a(const std::string& text);

}  // namespace oracle
