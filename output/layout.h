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
  // The length of the longest line.
  std::int64_t widestLine() const;

  // The lines as one text, each followed by a line end of lineEnd characters (2 for CR LF, 1 for
  // LF or a space between lines): where line i starts in it, 0 <= i <= lineCount(); the line
  // after the last one starts at the text's length.
  std::int64_t lineOffset(std::int64_t i, std::int64_t lineEnd) const;
  // The line whose characters or line end hold that offset of the same text; offsets before the
  // text give line 0, offsets beyond it the last line.
  std::int64_t lineAtOffset(std::int64_t offset, std::int64_t lineEnd) const;

  // The columns [begin, end) of line i that hold a group's digits, or a space between groups.
  // "3." is one group.
  struct Span {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    friend bool operator==(const Span&, const Span&) = default;
  };
  // The group or space at that column, 0 <= column < lineLength(i).
  Span groupAt(std::int64_t i, std::int64_t column) const;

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
