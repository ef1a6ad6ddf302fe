// SPDX-License-Identifier: MIT
// Inputs the fuzzers found, kept as plain tests so that a fault once found stays found.

#include <gtest/gtest.h>

#include <string>

#include "compute/errors.h"
#include "compute/parse_int.h"

namespace {

// A NUL byte inside a field text is no end of the text: a parser on C strings would read "12".
TEST(FuzzRegressions, TextWithNulByteIsNoNumber) {
  EXPECT_THROW(compute::StrToInt(std::string("12\0"
                                             "3",
                                             4)),
               compute::ConversionError);
  EXPECT_THROW(compute::StrToInt(std::string("12\0", 3)), compute::ConversionError);
}

}  // namespace
