// SPDX-License-Identifier: MIT
#include "compute/field_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "compute/errors.h"

namespace {

// The two fields as the grouping command leaves them, and the error it reported, if any.
struct Fields {
  std::string perLine;  // Edit2
  std::string places;   // Edit1
  // Stays empty when both steps succeed. The prefix records which exception type was caught, which
  // the message text alone would not show.
  std::string error;    // "conversion: ..." or "float: ..."
};

// Applies both steps the way the window does: Edit2 takes its new text before the places are
// adjusted, so a failure of the second step leaves Edit2 changed.
Fields group(Fields fields, std::int32_t groupSize) {
  try {
    // The assignment happens after the call returns, so a throw leaves the old text: "abc" stays
    // "abc". Otherwise the number becomes the nearest multiple of the group size: 50 / 3 = 16.67
    // rounds to 17, giving 51.
    fields.perLine = compute::perLineForGroup(fields.perLine, groupSize);
    // Reads the text just replaced, so the order of the two steps matters: 200 / 51 = 3.92 rounds
    // to 4, giving 204. Dividing by the old 50 would have left 200.
    fields.places = compute::placesForPerLine(fields.perLine, fields.places);
  } catch (const compute::ConversionError& e) {
    // Whatever was assigned before the throw is kept. With "52", "abc" and 5, the first field is
    // already "50" when the second text fails to parse.
    fields.error = std::string("conversion: ") + e.what();
  } catch (const compute::FloatError& e) {
    fields.error = std::string("float: ") + e.what();
  }
  return fields;
}

struct Case {
  const char* name;
  const char* perLine;
  const char* places;
  // The table uses 3 and 5.
  std::int32_t groupSize;
  // The whole state afterwards, failures included: a row with an error still states what both
  // texts must hold.
  Fields expected;
};

// Reported when a places value other than 0 meets 0 digits per line. 2 by 5 gives 0.4, which
// rounds to 0, and then 200 is divided by 0.
const char* const kByZero = "float: Gleitkommadivision durch Null";
// Zero divided by zero is told apart from the case above: "2" and "0" by 5 end as 0 / 0.
const char* const kInvalid = "float: Ungültige Gleitkommaoperation";

// clang-format off
const Case kCases[] = {
    {"defaults by 3: 16.67 and 3.92 round up", "50", "200", 3, {"51", "204", ""}},
    {"back to 5 restores the defaults",        "51", "204", 5, {"50", "200", ""}},
    {"2.5 rounds to the even 2",               "50", "125", 5, {"50", "100", ""}},
    {"3.5 rounds to the even 4",               "50", "175", 5, {"50", "200", ""}},
    {"-2.5 rounds to the even -2",             "50", "-125", 5, {"50", "-100", ""}},
    {"-3.5 rounds to the even -4",             "50", "-175", 5, {"50", "-200", ""}},
    {"places leave the 32-bit range upwards",  "50", "2147483647", 5, {"50", "2147483650", ""}},
    {"places leave the 32-bit range downwards", "-3", "-2147483648", 3, {"-3", "-2147483649", ""}},
    {"hexadecimal digits per line come back decimal", "$10", "200", 5, {"15", "195", ""}},
    {"spaces before the number are skipped",   "  7", "  20", 3, {"6", "18", ""}},
    {"new digits per line out of range",       "-2147483648", "200", 3,
                                               {"-2147483649", "200", "conversion: '-2147483649' ist kein gültiger Integerwert"}},
    {"digits per line no number",              "abc", "200", 5, {"abc", "200", "conversion: 'abc' ist kein gültiger Integerwert"}},
    {"trailing blank is no number",            "50 ", "200", 5, {"50 ", "200", "conversion: '50 ' ist kein gültiger Integerwert"}},
    {"places no number after Edit2 changed",   "52", "abc", 5, {"50", "abc", "conversion: 'abc' ist kein gültiger Integerwert"}},
    {"Edit2 fails before Edit1 is read",       "x", "y", 3, {"x", "y", "conversion: 'x' ist kein gültiger Integerwert"}},
    {"places no number wins over the zero division", "0", "abc", 5, {"0", "abc", "conversion: 'abc' ist kein gültiger Integerwert"}},
    {"-2 by 5 is 0, then divides by zero",     "-2", "200", 5, {"0", "200", kByZero}},
    {"-1 by 5 is 0, then divides by zero",     "-1", "200", 5, {"0", "200", kByZero}},
    {"0 by 5 is 0, then divides by zero",      "0", "-7", 5, {"0", "-7", kByZero}},
    {"1 by 5 is 0, then divides by zero",      "1", "200", 5, {"0", "200", kByZero}},
    {"2 by 5 is 0, then divides by zero",      "2", "200", 5, {"0", "200", kByZero}},
    {"3 by 5 is 5",                            "3", "200", 5, {"5", "200", ""}},
    {"-1 by 3 is 0, then divides by zero",     "-1", "200", 3, {"0", "200", kByZero}},
    {"1 by 3 is 0, then divides by zero",      "1", "200", 3, {"0", "200", kByZero}},
    {"2 by 3 is 3",                            "2", "200", 3, {"3", "201", ""}},
    {"0 places by 0 is invalid",               "2", "0", 5, {"0", "0", kInvalid}},
};
// clang-format on

TEST(FieldCommands, GroupingAdjustsBothFields) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The error starts empty, so a row that expects "" fails if either step throws.
    const Fields got = group({c.perLine, c.places, ""}, c.groupSize);
    // EXPECT rather than ASSERT, so one wrong field hides neither the other two nor the rows that
    // follow.
    EXPECT_EQ(got.perLine, c.expected.perLine);
    EXPECT_EQ(got.places, c.expected.places);
    EXPECT_EQ(got.error, c.expected.error);
  }
}

}  // namespace
