// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Its reports write their numbers as the rest of the program does.
#include "output/texts.h"

namespace output {

// What people look for in the decimals of a run. Places count the decimals from 1 (place 1 is
// the first decimal after "3."); `digits` is "3" followed by the decimals, as a run gives them.

// The longest digit string a search takes.
inline constexpr std::size_t kMaxPatternLength = 100;

// Whether `text` is a digit string a search takes: 1 to kMaxPatternLength digits 0-9.
bool isSearchPattern(std::string_view text);

// The first place >= from at which `pattern` starts among the decimals, if any.
std::optional<std::int64_t> findFrom(std::string_view digits, std::string_view pattern,
                                     std::int64_t from = 1);

// Every place at which `pattern` starts, overlapping ones included, ascending.
std::vector<std::int64_t> findAll(std::string_view digits, std::string_view pattern);

// The same places handed to `found` one by one as the search comes to them, so that a caller who
// writes them out holds none: a single digit occurs a hundred million times in a billion places.
template <class Found>
void forEachPlace(std::string_view digits, std::string_view pattern, Found&& found) {
  for (auto at = findFrom(digits, pattern); at; at = findFrom(digits, pattern, *at + 1)) {
    found(*at);
  }
}

// The span a result speaks of, as the window and the command line say it:
// "in den ersten 1 000 Nachkommastellen".
std::string inTheFirst(std::int64_t places);

// How often each digit occurs among the decimals, and Pearson's chi-square statistic against
// equal counts (9 degrees of freedom): about 9 on average for random digits, far more for
// digits that favour some.
struct DigitCounts {
  std::array<std::int64_t, 10> counts{};
  std::int64_t places = 0;
  double chiSquare = 0;
  static constexpr int kDegreesOfFreedom = 9;
};
DigitCounts countDigits(std::string_view digits);

// The statistic as German numbers are written, with its degrees of freedom:
// "8,000 bei 9 Freiheitsgraden".
std::string chiSquareText(const DigitCounts& counts);

}  // namespace output
