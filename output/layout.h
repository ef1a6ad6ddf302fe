#pragma once

#include <cstdint>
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

 private:
  std::string digits_;
  std::int64_t perLine_;
  std::int64_t groupSize_;
};

}  // namespace output
