// SPDX-License-Identifier: MIT
// Searching and counting the decimals, against MPFR's digits and the counts published for the
// first million decimals.

#include "output/explore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference.h"

namespace {

using output::countDigits;
using output::findAll;
using output::findFrom;

// The leading 3 stays at index 0, so an index into the view equals the decimal place and `places`
// decimals need one character more. `substr` shortens silently if the reference holds fewer
// digits.
std::string_view firstDecimals(std::int64_t places) {
  return std::string_view(oracle::referenceDigits())
      .substr(0, static_cast<std::size_t>(places) + 1);
}

TEST(Explore, FindsWhereTheDigitsStand) {
  struct Row {
    const char* what;
    std::int64_t places;  // of the digits searched
    const char* pattern;
    std::vector<std::int64_t> expected;  // every place, ascending
  };
  // The six 9s fill places 762 to 767. Pairs of them therefore start at 762 to 766, five
  // overlapping hits, and the whole run is found in 767 decimals but not in 766. The row for "31"
  // would report place 0 if the search began at the 3 before the point.
  const Row rows[] = {
      {"the first decimals are place 1", 60, "14159", {1}},
      {"the 3 before the point is no place", 60, "31", {}},
      {"a single digit, every time", 20, "9", {5, 12, 14}},
      {"overlapping occurrences all count",
       1000,
       "99",
       {44, 79, 459, 705, 747, 762, 763, 764, 765, 766, 777}},
      {"the six 9s from place 762", 1000, "999999", {762}},
      {"a hit that would run past the last place is none", 766, "999999", {}},
      {"a hit ending at the last place", 767, "999999", {762}},
      {"a digit string that does not occur", 1000, "0000", {}},
      {"longer than the decimals", 3, "14159", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(findAll(firstDecimals(row.places), row.pattern), row.expected);
  }
}

TEST(Explore, FindFromGoesOnAfterAHit) {
  const std::string_view digits = firstDecimals(1000);
  // The start place is inclusive: 762 finds the hit at 762 again, so a caller that wants the next
  // one has to pass the hit plus one.
  EXPECT_EQ(findFrom(digits, "999999", 1), 762);
  EXPECT_EQ(findFrom(digits, "999999", 762), 762);
  EXPECT_EQ(findFrom(digits, "999999", 763), std::nullopt);
  // A start below 1 counts as 1, otherwise the 3 at index 0 would be the hit.
  EXPECT_EQ(findFrom(digits, "3", -5), 9);  // place 9 is the first 3 after the point
  EXPECT_EQ(findFrom(digits, "3", 1001), std::nullopt);
}

TEST(Explore, SearchPatternsAreOneToAHundredDigits) {
  EXPECT_TRUE(output::isSearchPattern("0"));
  EXPECT_TRUE(output::isSearchPattern(std::string(100, '7')));
  // The last entry holds digits outside ASCII, several bytes each in UTF-8; only the characters 0
  // to 9 may pass.
  for (const std::string& bad : {std::string(), std::string(101, '7'), std::string("12a"),
                                 std::string("1 2"), std::string("-1"), std::string("١٢")}) {
    EXPECT_FALSE(output::isSearchPattern(bad)) << bad;
  }
}

TEST(Explore, CountsOfTheFirstMillionDecimals) {
  // As published for the first 1,000,000 decimals of pi.
  const std::array<std::int64_t, 10> published = {99959,  99758, 100026, 100229, 100230,
                                                  100359, 99548, 99800,  99985,  100106};
  const output::DigitCounts counts = countDigits(firstDecimals(1'000'000));
  // The ten counts add up to exactly 1,000,000; counting the 3 before the point too would make the
  // entry for 3 100,230.
  EXPECT_EQ(counts.counts, published);
  EXPECT_EQ(counts.places, 1'000'000);
  // Sum over the digits of (count - 100,000)^2 / 100,000 = 550,908 / 100,000.
  EXPECT_NEAR(counts.chiSquare, 5.50908, 1e-9);
  // The ten counts must sum to the number of places, so only nine can vary freely.
  EXPECT_EQ(output::DigitCounts::kDegreesOfFreedom, 9);
}

TEST(Explore, CountsOfFewDecimals) {
  // With no decimals the expected count per digit is 0, and dividing by it would give no number;
  // the statistic has to be 0 instead.
  const output::DigitCounts none = countDigits("3");
  EXPECT_EQ(none.places, 0);
  EXPECT_EQ(none.chiSquare, 0);
  // 1415926535: 1 twice, 5 three times, 2 3 4 6 9 once; 0 7 8 never.
  const output::DigitCounts ten = countDigits(firstDecimals(10));
  EXPECT_EQ(ten.counts, (std::array<std::int64_t, 10>{0, 2, 1, 1, 1, 3, 1, 0, 0, 1}));
  // Expected 1 each: 1 + 1 + 0 + 0 + 0 + 4 + 0 + 1 + 1 + 0.
  EXPECT_NEAR(ten.chiSquare, 8.0, 1e-12);
}

}  // namespace

TEST(Explore, TheSpanASearchSpeaksOf) {
  // One place takes the singular and drops the number; 2 is the smallest plural, and the million
  // shows the digits grouped in threes.
  EXPECT_EQ(output::inTheFirst(1), "in der ersten Nachkommastelle");
  EXPECT_EQ(output::inTheFirst(2), "in den ersten 2 Nachkommastellen");
  EXPECT_EQ(output::inTheFirst(1000000), "in den ersten 1 000 000 Nachkommastellen");
}
