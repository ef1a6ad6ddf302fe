// SPDX-License-Identifier: MIT
// Inputs the fuzzers found, kept as plain tests so that a fault once found stays found.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "output/layout.h"

namespace {

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

const std::string kDigits = "31415926535897932384626433832795028841971";  // 40 decimals

struct LayoutCase {
  const char* what;
  std::int64_t perLine;
  std::int64_t groupSize;
  std::int64_t lineCount;
  std::string line1;
};

// Line and group sizes are only bounded below; sizes near the 64-bit limit once overflowed in the
// arithmetic that finds the next group or line boundary.
const LayoutCase kLayoutCases[] = {
    {"group size at the 64-bit limit", 5, kMax64, 9, "14159"},
    {"digits per line at the 64-bit limit", kMax64, 5, 2,
     "14159 26535 89793 23846 26433 83279 50288 41971"},
    {"both at the 64-bit limit", kMax64, kMax64, 2, "1415926535897932384626433832795028841971"},
    {"group size one short of the limit", 40, kMax64 - 1, 2,
     "1415926535897932384626433832795028841971"},
};

TEST(FuzzRegressions, LayoutWithHugeSizes) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.what);
    const output::Layout layout(kDigits, c.perLine, c.groupSize);
    ASSERT_EQ(layout.lineCount(), c.lineCount);
    EXPECT_EQ(layout.line(0), "3.");
    EXPECT_EQ(layout.line(1), c.line1);
    EXPECT_EQ(layout.lineLength(1), static_cast<std::int64_t>(c.line1.size()));
    std::string all;
    for (std::int64_t i = 1; i < layout.lineCount(); ++i) all += layout.line(i);
    EXPECT_EQ(all.find(' ') == std::string::npos, c.groupSize >= 40);
  }
}

}  // namespace
