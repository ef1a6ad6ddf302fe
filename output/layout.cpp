// SPDX-License-Identifier: MIT
#include "output/layout.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace output {

Layout::Layout(std::string digits, std::int64_t perLine, std::int64_t groupSize)
    : digits_(std::move(digits)), perLine_(perLine), groupSize_(groupSize) {
  if (digits_.empty()) throw std::invalid_argument("layout needs the integer digit");
  // With one digit per line no decimal would ever open a line and the rule breaks down; the
  // compute command rejects such a request before it gets here.
  if (perLine_ < 2) throw std::invalid_argument("layout needs at least 2 digits per line");
  if (groupSize_ < 1) throw std::invalid_argument("layout needs a positive group size");
}

std::int64_t Layout::places() const { return static_cast<std::int64_t>(digits_.size()) - 1; }
std::int64_t Layout::perLine() const { return perLine_; }
std::int64_t Layout::groupSize() const { return groupSize_; }
const std::string& Layout::digits() const { return digits_; }

std::int64_t Layout::lineCount() const {
  return 1 + places() / perLine_ + (places() % perLine_ != 0 ? 1 : 0);
}

// Line i >= 1 holds the decimals first..last with first = (i-1)·L + 1. A space precedes every
// decimal c > first with (c-1) a multiple of the group size, that is one per multiple of the
// group size in first..last-1.
std::int64_t Layout::lineLength(std::int64_t i) const {
  if (i == 0) return 2;
  const std::int64_t first = (i - 1) * perLine_ + 1;
  const std::int64_t last = std::min(first + (perLine_ - 1), places());
  const std::int64_t spaces = (last - 1) / groupSize_ - (first - 1) / groupSize_;
  return (last - first + 1) + spaces;
}

// Line lengths repeat with the position of the line start within a group, which comes back every
// g / gcd(L, g) lines; one such period of full lines and the last, shorter line hold the widest.
std::int64_t Layout::widestLine() const {
  const std::int64_t count = lineCount();
  const std::int64_t period = groupSize_ / std::gcd(perLine_, groupSize_);
  std::int64_t widest = lineLength(0);
  for (std::int64_t i = 1; i < count && i <= period; ++i) widest = std::max(widest, lineLength(i));
  return std::max(widest, lineLength(count - 1));
}

// Before line i >= 1 lie "3." and i - 1 full lines, each with its line end. Of their (i - 1) L
// decimals, those after a multiple of the group size g open a group, and of them the ones that
// also open a line, one every g / gcd(L, g) lines, get no space.
std::int64_t Layout::lineOffset(std::int64_t i, std::int64_t lineEnd) const {
  if (i <= 0) return 0;
  const std::int64_t count = lineCount();
  if (i >= count) {
    // The last line may be short; the text ends with its line end.
    return lineOffset(count - 1, lineEnd) + lineLength(count - 1) + lineEnd;
  }
  const std::int64_t before = i - 1;
  // before · L is at most the places, whatever the line length: lines before i are full.
  const std::int64_t decimals = before * perLine_;
  const std::int64_t linesPerPeriod = groupSize_ / std::gcd(perLine_, groupSize_);
  return 2 + lineEnd + decimals + before * lineEnd + decimals / groupSize_ -
         before / linesPerPeriod;
}

std::int64_t Layout::lineAtOffset(std::int64_t offset, std::int64_t lineEnd) const {
  // The last line that starts at or before the offset.
  std::int64_t low = 0;
  std::int64_t high = lineCount() - 1;
  while (low < high) {
    const std::int64_t middle = low + (high - low + 1) / 2;
    if (lineOffset(middle, lineEnd) <= offset) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

// A line opens with the rest of the group its first decimal falls in, cut to the line; every
// further group takes g + 1 columns, its space first.
Layout::Span Layout::groupAt(std::int64_t i, std::int64_t column) const {
  if (i < 0 || i >= lineCount()) throw std::out_of_range("layout line out of range");
  const std::int64_t length = lineLength(i);
  if (column < 0 || column >= length) throw std::out_of_range("layout column out of range");
  if (i == 0) return {0, length};
  const std::int64_t first = (i - 1) * perLine_ + 1;
  const std::int64_t head = std::min(groupSize_ - (first - 1) % groupSize_, length);
  if (column < head) return {0, head};
  // Past the head the line has a space, so the group size is less than the decimals up to the
  // line's end and g + 1 cannot overflow.
  const std::int64_t stride = groupSize_ + 1;
  const std::int64_t space = head + (column - head) / stride * stride;
  if (column == space) return {space, space + 1};
  return {space + 1, std::min(space + stride, length)};
}

void Layout::appendLine(std::int64_t i, std::string& out) const {
  if (i < 0 || i >= lineCount()) throw std::out_of_range("layout line out of range");
  if (i == 0) {
    out += digits_[0];
    out += '.';
    return;
  }
  const std::int64_t first = (i - 1) * perLine_ + 1;
  const std::int64_t last = std::min(first + (perLine_ - 1), places());
  out.reserve(out.size() + static_cast<std::size_t>(lineLength(i)));
  // Copy whole runs between group boundaries rather than digit by digit.
  std::int64_t c = first;
  while (c <= last) {
    // The last decimal of c's group, found without forming the next boundary, which can lie
    // beyond the 64-bit range when the group size is near it.
    const std::int64_t runEnd = std::min(c + (groupSize_ - 1 - (c - 1) % groupSize_), last);
    out.append(digits_, static_cast<std::size_t>(c), static_cast<std::size_t>(runEnd - c + 1));
    c = runEnd + 1;
    if (c <= last) out += ' ';
  }
}

Layout::Position Layout::positionOf(std::int64_t place) const {
  if (place < 0 || place > places()) throw std::out_of_range("layout place out of range");
  if (place == 0) return {0, 0};
  const std::int64_t line = (place - 1) / perLine_ + 1;
  const std::int64_t first = (line - 1) * perLine_ + 1;
  // One space before every decimal after the line's first that opens a group.
  const std::int64_t spaces = (place - 1) / groupSize_ - (first - 1) / groupSize_;
  return {line, place - first + spaces};
}

std::optional<std::int64_t> Layout::placeAt(std::int64_t line, std::int64_t column) const {
  if (line < 0 || line >= lineCount() || column < 0) return std::nullopt;
  if (line == 0) return column == 0 ? std::optional<std::int64_t>(0) : std::nullopt;
  const std::int64_t first = (line - 1) * perLine_ + 1;
  const std::int64_t last = std::min(first + (perLine_ - 1), places());
  // The columns of the line's decimals rise with the place: the last place at or before the
  // column, then whether it stands exactly there.
  std::int64_t low = first, high = last;
  if (positionOf(low).column > column) return std::nullopt;
  while (low < high) {
    const std::int64_t mid = low + (high - low + 1) / 2;
    if (positionOf(mid).column <= column) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  if (positionOf(low).column != column) return std::nullopt;
  return low;
}

std::string Layout::line(std::int64_t i) const {
  std::string text;
  appendLine(i, text);
  return text;
}

}  // namespace output
