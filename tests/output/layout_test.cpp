// SPDX-License-Identifier: MIT
#include "output/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "sixty_places.h"

namespace {

// Checks the layout's cutting of digits into lines and groups against a second, slower
// implementation that builds the lines as strings. A short table of hand-written lines tests both
// the layout and that slow version, so the slow version can then stand as the reference for many
// more sizes. The larger tests walk the reference text character by character and ask the layout
// for the same line lengths, byte offsets, group spans and digit positions. The last tests cover
// appending to a string and the arguments that must throw.
const std::string kPi60 = sixty_places::kDigits;

// The rule as stated: one growing line text, emitted whenever a decimal opens a line.
std::vector<std::string> naiveLayout(const std::string& digits, long perLine, long groupSize) {
  std::vector<std::string> lines;
  std::string lineText = "3.";
  // The leading 3 is digits[0] and no decimal, so index c is also the number of the decimal,
  // counted from 1.
  const long places = static_cast<long>(digits.size()) - 1;
  for (long c = 1; c <= places; ++c) {
    // Needs perLine of at least 2: c % 1 is never 1, so no line would ever open. Decimal 1 always
    // matches, which puts "3." on a line of its own.
    if (c % perLine == 1) {
      lines.push_back(lineText);
      lineText.clear();
    } else if ((c - 1) % groupSize == 0) {
      lineText += ' ';
    }
    lineText += digits[static_cast<std::size_t>(c)];
  }
  // The last line is still open when the loop ends, full or not. With no decimals the loop never
  // runs and this pushes "3." alone.
  lines.push_back(lineText);
  return lines;
}

std::vector<std::string> allLines(const output::Layout& layout) {
  std::vector<std::string> lines;
  for (std::int64_t i = 0; i < layout.lineCount(); ++i) lines.push_back(layout.line(i));
  return lines;
}

struct Example {
  const char* name;
  long perLine;
  long groupSize;
  std::vector<std::string> expectedStart;  // the first lines
  std::string expectedLast;
  // Counts the "3." line too: 60 decimals at 8 per line fill 7 lines and half of another, so 9 in
  // all.
  std::size_t expectedCount;
};

// GoogleTest finds this by argument-dependent lookup and prints the name when a case fails;
// without it the struct would be shown as raw bytes.
void PrintTo(const Example& example, std::ostream* os) { *os << example.name; }

// clang-format off
const Example kExamples[] = {
    {"50 per line in fives: two full lines of groups", 50, 5,
     {"3.", sixty_places::kLine1, sixty_places::kLine2}, sixty_places::kLine2, 3},
    {"10 per line in fives: six lines of two groups", 10, 5,
     {"3.", "14159 26535"}, "58209 74944", 7},
    {"8 per line in threes: groups run over the line ends", 8, 3,
     {"3.", "141 592 65", "3 589 793 2", "38 462 643"}, "4 944", 9},
    {"50 per line in threes: the second line ends in 10", 50, 3,
     {"3.", "141 592 653 589 793 238 462 643 383 279 502 884 197 169 399 375 10",
      "5 820 974 944"}, "5 820 974 944", 3},
    {"2 per line in fives: a space inside every fifth line", 2, 5,
     {"3.", "14", "15", "9 2", "65", "35", "89", "79", "3 2", "38", "46", "26", "43", "3 8"}, "44", 31},
    {"no grouping, 10 per line: no spaces", 10, 10,
     {"3.", "1415926535", "8979323846"}, "5820974944", 7},
};
// clang-format on

class LayoutExamples : public ::testing::TestWithParam<Example> {};

TEST_P(LayoutExamples, MatchTheStatedLines) {
  const Example& ex = GetParam();
  const output::Layout layout(kPi60, ex.perLine, ex.groupSize);
  const std::vector<std::string> lines = allLines(layout);
  // Must stop the test on a mismatch, since the loop below indexes lines by the expected entries.
  ASSERT_EQ(lines.size(), ex.expectedCount);
  for (std::size_t i = 0; i < ex.expectedStart.size(); ++i)
    EXPECT_EQ(lines[i], ex.expectedStart[i]);
  EXPECT_EQ(lines.back(), ex.expectedLast);
  // Also holds the naive version to the hand-written lines, on which the tests further down rely.
  EXPECT_EQ(lines, naiveLayout(kPi60, ex.perLine, ex.groupSize));
}

INSTANTIATE_TEST_SUITE_P(SixtyPlaces, LayoutExamples, ::testing::ValuesIn(kExamples),
                         [](const auto& test) {
                           std::string name = test.param.name;
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter's name, and the names must stay distinct after the
                           // replacement.
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(Layout, ZeroPlacesIsTheLineThreePoint) {
  const output::Layout layout("3", 50, 5);
  EXPECT_EQ(layout.lineCount(), 1);
  EXPECT_EQ(layout.line(0), "3.");
  EXPECT_EQ(layout.lineLength(0), 2);
}

// Sizes around line and group boundaries, group sizes that divide the line length and ones that do
// not, a line longer than the whole output, the largest line length a field can hold and the
// largest the layout takes.
const long kShapes[][2] = {
    {2, 1},  {2, 2},  {2, 3},   {3, 2},    {7, 3},          {10, 4},
    {12, 5}, {50, 5}, {51, 3},  {997, 5},  {998, 998},      {1000, 7},
    {5, 50}, {4, 4},  {13, 13}, {999, 13}, {2147483647, 5}, {std::numeric_limits<long>::max(), 3}};
// With the shapes above these give no decimals at all, a line exactly filled (50 at 50 per line,
// 997 at 997) and a last line holding a single decimal (51 at 50 per line).
const std::size_t kPlaces[] = {0, 1, 2, 13, 50, 51, 997};

std::string someDigits(std::size_t places) {
  std::string digits = "3";
  // The i / 10 term shifts the pattern after every ten digits, so a slip of ten places gives
  // different digits; i * 7 alone would repeat every ten.
  for (std::size_t i = 0; i < places; ++i) digits += static_cast<char>('0' + (i * 7 + i / 10) % 10);
  return digits;
}

// Calls check(layout, naive lines) for every size and shape of the table.
template <class Check>
void forEveryShape(Check check) {
  for (const std::size_t places : kPlaces) {
    const std::string d = someDigits(places);
    for (const auto& shape : kShapes) {
      SCOPED_TRACE("places " + std::to_string(places) + ", per line " + std::to_string(shape[0]) +
                   ", groups of " + std::to_string(shape[1]));
      // An ASSERT that fails inside check leaves only that call, so the remaining shapes still
      // run.
      check(output::Layout(d, shape[0], shape[1]), naiveLayout(d, shape[0], shape[1]));
    }
  }
}

TEST(Layout, AgreesWithTheRuleOnATableOfShapes) {
  forEveryShape([](const output::Layout& layout, const std::vector<std::string>& expected) {
    ASSERT_EQ(allLines(layout), expected);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(layout.lineLength(static_cast<std::int64_t>(i)),
                static_cast<std::int64_t>(expected[i].size()));
    }
  });
}

// The naive text is the naive lines joined, each with its line end; its offsets and its runs of
// digits and of spaces are what the layout computes without putting the text together.
TEST(Layout, OffsetsWidestLineAndGroupsAgreeWithTheRule) {
  forEveryShape([](const output::Layout& layout, const std::vector<std::string>& lines) {
    std::size_t widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, line.size());
    EXPECT_EQ(layout.widestLine(), static_cast<std::int64_t>(widest));

    // One byte or two for the line end, as with "\n" and "\r\n".
    for (const std::int64_t lineEnd : {1, 2}) {
      std::int64_t offset = 0;
      for (std::size_t line = 0; line <= lines.size(); ++line) {
        const auto l = static_cast<std::int64_t>(line);
        ASSERT_EQ(layout.lineOffset(l, lineEnd), offset) << "line " << line << ", end " << lineEnd;
        if (line == lines.size()) break;
        const auto length = static_cast<std::int64_t>(lines[line].size()) + lineEnd;
        // The bytes of a line end belong to the line they close, so they too must map back to it.
        for (std::int64_t at = offset; at < offset + length; ++at) {
          ASSERT_EQ(layout.lineAtOffset(at, lineEnd), l) << "offset " << at << ", end " << lineEnd;
        }
        offset += length;
      }
    }

    for (std::size_t line = 0; line < lines.size(); ++line) {
      const std::string& text = lines[line];
      for (std::size_t column = 0; column < text.size(); ++column) {
        const bool space = text[column] == ' ';
        // Widens from the column to the longest run of the same kind, as a half-open span. In
        // "14159 26535" column 7 gives 6 to 11, and column 5, the space, gives 5 to 6. The point
        // counts as a non-space, so "3." is one run.
        std::size_t begin = column;
        while (begin > 0 && (text[begin - 1] == ' ') == space) --begin;
        std::size_t end = column + 1;
        while (end < text.size() && (text[end] == ' ') == space) ++end;
        const output::Layout::Span expected{static_cast<std::int64_t>(begin),
                                            static_cast<std::int64_t>(end)};
        ASSERT_EQ(
            layout.groupAt(static_cast<std::int64_t>(line), static_cast<std::int64_t>(column)),
            expected)
            << "line " << line << " \"" << text << "\", column " << column;
      }
    }
  });
}

// Every character of the naive lines: a digit is the next place in reading order, and the layout
// must put that place there and find it there again; anything else is no place at all.
TEST(Layout, PlacesAndPositionsAgreeWithTheRule) {
  std::string digits = "3";
  for (int i = 0; i < 131; ++i) digits += static_cast<char>('0' + (i * 7 + i / 10) % 10);
  const long shapes[][2] = {{2, 1},  {2, 3},   {7, 3},  {10, 5},  {12, 5},        {50, 5},
                            {51, 3}, {131, 5}, {5, 50}, {13, 13}, {2147483647, 5}};
  for (const std::size_t places :
       {std::size_t{0}, std::size_t{1}, std::size_t{13}, std::size_t{50}, std::size_t{131}}) {
    const std::string d = digits.substr(0, places + 1);
    for (const auto& shape : shapes) {
      SCOPED_TRACE("places " + std::to_string(places) + ", per line " + std::to_string(shape[0]) +
                   ", groups of " + std::to_string(shape[1]));
      const output::Layout layout(d, shape[0], shape[1]);
      const std::vector<std::string> lines = naiveLayout(d, shape[0], shape[1]);
      // Place 0 is the 3 before the point; decimals follow from 1.
      std::int64_t next = 0;
      for (std::size_t line = 0; line < lines.size(); ++line) {
        const auto l = static_cast<std::int64_t>(line);
        for (std::size_t column = 0; column <= lines[line].size(); ++column) {
          const auto c = static_cast<std::int64_t>(column);
          const bool digit = column < lines[line].size() && lines[line][column] >= '0' &&
                             lines[line][column] <= '9';
          if (!digit) {
            EXPECT_EQ(layout.placeAt(l, c), std::nullopt) << line << ":" << column;
            continue;
          }
          const output::Layout::Position at = layout.positionOf(next);
          EXPECT_EQ(at.line, l) << "place " << next;
          EXPECT_EQ(at.column, c) << "place " << next;
          EXPECT_EQ(layout.placeAt(l, c), next) << line << ":" << column;
          ++next;
        }
      }
      // Shows that the walk met every digit once, the leading 3 included.
      EXPECT_EQ(next, static_cast<std::int64_t>(places) + 1);
      // A line past the end is answered with no place, while a place past the end throws.
      EXPECT_EQ(layout.placeAt(static_cast<std::int64_t>(lines.size()), 0), std::nullopt);
      EXPECT_THROW(layout.positionOf(static_cast<std::int64_t>(places) + 1), std::out_of_range);
    }
  }
}

TEST(Layout, AppendLineAddsToWhatIsThere) {
  const output::Layout layout(kPi60, 50, 5);
  std::string text = "x";
  layout.appendLine(2, text);
  EXPECT_EQ(text, "x58209 74944");
}

TEST(Layout, RejectsWhatTheRuleCannotLayOut) {
  // The smallest sizes accepted are 2 per line and groups of 1, both in the shape table.
  EXPECT_THROW(output::Layout(kPi60, 1, 5), std::invalid_argument);
  EXPECT_THROW(output::Layout(kPi60, 50, 0), std::invalid_argument);
  const output::Layout layout(kPi60, 50, 5);
  EXPECT_THROW(layout.line(3), std::out_of_range);
  EXPECT_THROW(layout.line(-1), std::out_of_range);
  EXPECT_THROW(layout.groupAt(3, 0), std::out_of_range);
  // The column just past a line's end is already out of range here, whereas placeAt answers it
  // with nullopt.
  EXPECT_THROW(layout.groupAt(1, layout.lineLength(1)), std::out_of_range);
}

}  // namespace
