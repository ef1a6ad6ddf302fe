// SPDX-License-Identifier: MIT
#include "compute/parse_int.h"

#include "compute/errors.h"

namespace compute {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the hexadecimal prefix at the start of s, or 0 when there is none.
std::size_t hexPrefix(std::string_view s) {
  if (s.starts_with('$') || s.starts_with('x') || s.starts_with('X')) return 1;
  if (s.starts_with("0x") || s.starts_with("0X")) return 2;
  return 0;
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
  std::string_view s = text;
  while (s.starts_with(' ')) s.remove_prefix(1);

  if (const std::size_t prefix = hexPrefix(s); prefix > 0) {
    s.remove_prefix(prefix);
    if (s.empty()) throw ConversionError(text);
    std::uint32_t pattern = 0;
    int significant = 0;
    for (const char c : s) {
      const int digit = hexValue(c);
      if (digit < 0) throw ConversionError(text);
      if (pattern != 0 || digit != 0) ++significant;
      if (significant > 8) throw ConversionError(text);
      pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(pattern);
  }

  bool negative = false;
  if (s.starts_with('+') || s.starts_with('-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) throw ConversionError(text);
  // Accumulate the magnitude in 64 bits and stop as soon as it leaves the range, so that any
  // number of digits is safe.
  const std::int64_t limit = negative ? std::int64_t{2147483648} : std::int64_t{2147483647};
  std::int64_t magnitude = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') throw ConversionError(text);
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) throw ConversionError(text);
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace compute
