// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace output {

// The digits laid out into lines: line 0 is "3."; every further line holds `perLine` decimals,
// the last one the rest. A space goes before decimal c when c opens a group (counted from the
// first decimal over the whole output) but not a line.
//
// Lines are produced on demand so that a view can draw only what it shows.
class Layout {
 public:
  // digits: "3" followed by the decimals, as engine::computePiDigits gives them, taken by value so
  // that the caller can move a million of them in. perLine >= 2, groupSize >= 1.
  Layout(std::string digits, std::int64_t perLine, std::int64_t groupSize);

  std::int64_t lineCount() const;
  std::int64_t places() const;
  std::int64_t perLine() const;
  std::int64_t groupSize() const;
  const std::string& digits() const;

  // Appends line i (0 <= i < lineCount()) without a line end.
  void appendLine(std::int64_t i, std::string& out) const;
  std::string line(std::int64_t i) const;
  std::int64_t lineLength(std::int64_t i) const;

  // Where place p (0 for the "3", 1 for the first decimal, up to places()) stands in the lines:
  // its line and the column of its character in that line's text.
  struct Position {
    std::int64_t line = 0;
    std::int64_t column = 0;
  };
  Position positionOf(std::int64_t place) const;
  // The place whose character stands at that line and column, if a digit stands there (not for
  // the point, a group space or beyond the line's end).
  std::optional<std::int64_t> placeAt(std::int64_t line, std::int64_t column) const;

 private:
  std::string digits_;
  std::int64_t perLine_;
  std::int64_t groupSize_;
};

}  // namespace output
