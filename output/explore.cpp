// SPDX-License-Identifier: MIT
#include "output/explore.h"

#include <algorithm>

namespace output {

bool isSearchPattern(std::string_view text) {
  // all_of holds for an empty range, so empty text needs its own test.
  return !text.empty() && text.size() <= kMaxPatternLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int64_t> findFrom(std::string_view digits, std::string_view pattern,
                                     std::int64_t from) {
  // An empty pattern would match at every start, and forEachPlace would then report every place.
  if (pattern.empty() || digits.empty()) return std::nullopt;
  // Place p is index p of the digits, the "3" being index 0, which no search may match.
  const auto start = static_cast<std::size_t>(std::max<std::int64_t>(from, 1));
  // forEachPlace resumes one past the last hit, so after a hit on the final digit the search ends
  // here.
  if (start >= digits.size()) return std::nullopt;
  const std::size_t at = digits.find(pattern, start);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<std::int64_t>(at);
}

std::vector<std::int64_t> findAll(std::string_view digits, std::string_view pattern) {
  std::vector<std::int64_t> places;
  // Each search resumes one place after the last hit, so in "3111" the pattern "11" gives places 1
  // and 2.
  forEachPlace(digits, pattern, [&places](std::int64_t place) { places.push_back(place); });
  return places;
}

std::string inTheFirst(std::int64_t places) {
  if (places == 1) return "in der ersten Nachkommastelle";
  return "in den ersten " + groupThousands(places) + " Nachkommastellen";
}

std::string chiSquareText(const DigitCounts& counts) {
  return decimalText(counts.chiSquare, 3) + " bei " +
         std::to_string(DigitCounts::kDegreesOfFreedom) + " Freiheitsgraden";
}

DigitCounts countDigits(std::string_view digits) {
  DigitCounts result;
  if (digits.empty()) return result;
  for (std::size_t i = 1; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c >= '0' && c <= '9') ++result.counts[static_cast<std::size_t>(c - '0')];
  }
  result.places = static_cast<std::int64_t>(digits.size()) - 1;
  // For "3" alone expected would be 0 and each term 0/0, so the statistic keeps its initial 0.
  if (result.places > 0) {
    const double expected = static_cast<double>(result.places) / 10.0;
    for (std::int64_t count : result.counts) {
      const double d = static_cast<double>(count) - expected;
      // Ten places all holding the same digit: expected is 1, that digit adds 81 and the other
      // nine add 1 each, 90 in all.
      result.chiSquare += d * d / expected;
    }
  }
  return result;
}

}  // namespace output
