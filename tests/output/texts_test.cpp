// SPDX-License-Identifier: MIT
// Numbers as the window and the command line write them.

#include "output/texts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(Texts, ThousandsGoInGroupsOfThree) {
  const struct {
    std::int64_t n;
    const char* text;
  } rows[] = {{0, "0"},
              {762, "762"},
              {1000, "1 000"},
              {12345, "12 345"},
              {1'000'000, "1 000 000"},
              {-1'234'567, "-1 234 567"}};
  for (const auto& row : rows) EXPECT_EQ(output::groupThousands(row.n), row.text) << row.n;
}

// The comma whatever the locale, rounded to the places asked for.
TEST(Texts, DecimalsTakeAComma) {
  const char* const before = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = before != nullptr ? before : "C";
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, locale) == nullptr) continue;
    SCOPED_TRACE(locale);
    EXPECT_EQ(output::decimalText(9.1254, 3), "9,125");
    EXPECT_EQ(output::decimalText(31.5, 1), "31,5");
    EXPECT_EQ(output::decimalText(2.4, 0), "2");
    EXPECT_EQ(output::byteText(std::uint64_t{3} << 30), "3,0 GiB");
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
