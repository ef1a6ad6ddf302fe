// SPDX-License-Identifier: MIT
#pragma once

// Naive models of the integer parsing and of the layout rule. They are written straight from the
// rules, as differently from the production code as is reasonable, so that a fuzzer comparing
// the two finds faults instead of confirming them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzmodel {

inline bool isDecimalDigit(char ch) { return ch >= '0' && ch <= '9'; }

inline int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The field text as the run time reads it, or nothing where it raises the conversion error.
inline std::optional<std::int32_t> parseInt(std::string_view text) {
  std::size_t pos = text.find_first_not_of(' ');
  if (pos == std::string_view::npos) return std::nullopt;  // empty or spaces only
  std::string_view rest = text.substr(pos);

  std::size_t prefix = 0;
  if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') {
    prefix = 1;
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    prefix = 2;
  }
  if (prefix != 0) {
    std::string_view hex = rest.substr(prefix);
    if (hex.empty()) return std::nullopt;
    for (char ch : hex) {
      if (hexValue(ch) < 0) return std::nullopt;
    }
    // Leading zeros are not significant; a ninth significant digit is.
    std::size_t first = hex.find_first_not_of('0');
    std::string_view significant = first == std::string_view::npos ? "" : hex.substr(first);
    if (significant.size() > 8) return std::nullopt;
    std::uint32_t pattern = 0;
    for (char ch : significant) pattern = pattern * 16 + static_cast<std::uint32_t>(hexValue(ch));
    return static_cast<std::int32_t>(pattern);  // the bit pattern, two's complement
  }

  bool negative = false;
  if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  for (char ch : rest) {
    if (!isDecimalDigit(ch)) return std::nullopt;
  }
  std::size_t first = rest.find_first_not_of('0');
  std::string_view significant = first == std::string_view::npos ? "0" : rest.substr(first);
  if (significant.size() > 10) return std::nullopt;  // beyond any 32-bit value
  std::int64_t magnitude = 0;
  for (char ch : significant) magnitude = magnitude * 10 + (ch - '0');
  std::int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The layout rule position by position: line 0 is "3."; decimal c opens a line when
// (c-1) % perLine == 0, else it is preceded by a space when (c-1) % groupSize == 0.
inline std::vector<std::string> layoutLines(std::string_view decimals, std::int64_t perLine,
                                            std::int64_t groupSize) {
  std::vector<std::string> lines{"3."};
  for (std::int64_t c = 1; c <= static_cast<std::int64_t>(decimals.size()); ++c) {
    if ((c - 1) % perLine == 0) {
      lines.emplace_back();
    } else if ((c - 1) % groupSize == 0) {
      lines.back() += ' ';
    }
    lines.back() += decimals[static_cast<std::size_t>(c - 1)];
  }
  return lines;
}

// The bytes of the output file for those lines.
inline std::string fileBytes(const std::vector<std::string>& lines, bool lineBreaks) {
  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bytes += lines[i];
    bool last = i + 1 == lines.size();
    bytes += (lineBreaks || last) ? "\r\n" : " ";
  }
  return bytes;
}

}  // namespace fuzzmodel
