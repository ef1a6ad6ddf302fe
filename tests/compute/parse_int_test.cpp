// SPDX-License-Identifier: MIT
#include "compute/parse_int.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <utility>

#include "compute/errors.h"

namespace {

// Turns the exception into an empty optional, so that results can be compared with == against the
// table and the model. An exception of another type passes through and fails the test.
std::optional<std::int32_t> parse(const std::string& text) {
  try {
    return compute::StrToInt(text);
  } catch (const compute::ConversionError&) {
    return std::nullopt;
  }
}

// An independent reading of the rule, by regular expressions and wide arithmetic.
std::optional<std::int32_t> model(const std::string& text) {
  // The leading zeros stay outside the captured digits, but the last group needs one digit, so
  // "000" still captures "0". Static, because the exhaustive test calls this thousands of times.
  static const std::regex decimal(R"(^ *([+-]?)0*([0-9]+)$)");
  // No sign is allowed before a prefix. The digit group may be empty, since the zeros before it
  // are taken separately.
  static const std::regex hex(R"(^ *(\$|x|X|0x|0X)0*([0-9a-fA-F]*)$)");
  std::smatch m;
  if (std::regex_match(text, m, hex)) {
    // The prefix must be followed by at least one digit, zeros included.
    const std::size_t prefixEnd =
        text.find_first_not_of(' ') + static_cast<std::size_t>(m[1].length());
    // "$" ends right after its prefix and is no number, while "$0" also has an empty digit group
    // but counts as 0.
    if (prefixEnd == text.size()) return std::nullopt;
    const std::string digits = m[2];
    // Counts digits after the leading zeros: "$0000000001" has one and passes, "$100000000" has
    // nine and fails.
    if (digits.size() > 8) return std::nullopt;
    // std::stoul throws on an empty string, so a text of zeros is handled apart.
    const unsigned long value = digits.empty() ? 0 : std::stoul(digits, nullptr, 16);
    // The eight digits are a 32-bit pattern, not a magnitude: $FFFFFFFF becomes -1 and $80000000
    // becomes INT32_MIN.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }
  if (std::regex_match(text, m, decimal)) {
    const std::string digits = m[2];
    // INT32_MAX has ten digits, so longer numbers are out of range anyway, and std::stoll never
    // sees a text it would throw on.
    if (digits.size() > 10) return std::nullopt;
    long long value = std::stoll(digits);
    // Negated in 64 bits before the range check, so "-2147483648" passes although 2147483648 alone
    // does not.
    if (m[1] == "-") value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  return std::nullopt;
}

struct Case {
  const char* text;
  std::optional<std::int32_t> expected;
};

// clang-format off
const Case kCases[] = {
    {"50", 50},                      {"0", 0},                       {"-0", 0},
    {"+7", 7},                       {"-2147483648", INT32_MIN},     {"2147483647", INT32_MAX},
    {"2147483648", {}},              {"-2147483649", {}},            {"00000000002147483647", INT32_MAX},
    {"99999999999999999999", {}},    {"   42", 42},                  {"42 ", {}},
    {"\t42", {}},                    {"4 2", {}},                    {"", {}},
    {"   ", {}},                     {"+", {}},                      {"-", {}},
    {"+-1", {}},                     {"- 1", {}},                    {"1e3", {}},
    {"abc", {}},                     {"12abc", {}},                  {"$FFFFFFFF", -1},
    {"$ffffffff", -1},               {"$80000000", INT32_MIN},       {"$7FFFFFFF", INT32_MAX},
    {"$0000000001", 1},              {"$100000000", {}},             {"x1F", 31},
    {"X1f", 31},                     {"0x10", 16},                   {"0X10", 16},
    {"  $A", 10},                    {"$", {}},                      {"0x", {}},
    {"x", {}},                       {"-$1", {}},                    {"+0x1", {}},
    {"$G", {}},                      {"$1 ", {}},                    {"$ 1", {}},
    {"00x1", {}},                    {"0x0x1", {}},                  {"1000000", 1000000},
    {"1000001", 1000001},
};
// clang-format on

TEST(StrToInt, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    EXPECT_EQ(parse(c.text), c.expected);
    // Holding the model to the same handwritten values lets the wider tests below lean on it.
    EXPECT_EQ(model(c.text), c.expected);
  }
}

// The explicit length 4 keeps the bytes after the NUL. The literal is split because "\03" would be
// read as one octal escape.
TEST(StrToInt, EmbeddedNulIsNotTheEnd) {
  EXPECT_EQ(parse(std::string("12\0"
                              "3",
                              4)),
            std::nullopt);
}

TEST(StrToInt, ErrorCarriesTheTextAsTyped) {
  try {
    compute::StrToInt(" 12x");
    // Without this the test would pass silently if nothing were thrown.
    FAIL() << "no error";
  } catch (const compute::ConversionError& e) {
    EXPECT_STREQ(e.what(), "' 12x' ist kein gültiger Integerwert");
  }
}

// Every short text over an alphabet that holds each character the rule treats specially.
TEST(StrToInt, AgreesWithTheModelOnAllShortTexts) {
  const std::string alphabet = " +-0179aFx$X";
  std::string text;
  std::size_t checked = 0;
  const auto visit = [&](auto&& self, std::size_t depth) -> void {
    ASSERT_EQ(parse(text), model(text)) << "text '" << text << "'";
    ++checked;
    if (depth == 4) return;
    for (const char c : alphabet) {
      text.push_back(c);
      self(self, depth + 1);
      // All depths share one string, so it must be restored before the next character is tried.
      text.pop_back();
    }
  };
  visit(visit, 0);
  // Twelve characters up to length 4 give 1 + 12 + 144 + 1728 + 20736 = 22621 texts. A mismatch
  // returns before it is counted.
  EXPECT_GT(checked, 20000u);
}

// Long numbers where the range and the eight-digit limit bite.
TEST(StrToInt, AgreesWithTheModelNearTheLimits) {
  // The added digit crosses the limits: 2147483647 fits and 2147483648 does not, while -2147483648
  // still does.
  for (const char* base : {"214748364", "-214748364", "$FFFFFFF", "0x0000000F", "x7FFFFFF"}) {
    for (char last = '0'; last <= '9'; ++last) {
      for (const std::string tail : {"", "0", "F"}) {
        const std::string text = std::string(base) + last + tail;
        EXPECT_EQ(parse(text), model(text)) << "text '" << text << "'";
      }
    }
  }
}

// The expected texts follow the last byte's place relative to '.', which is 46: '?' is 63 and gets
// a full stop, ')' is 41 and gets none. The last byte of "ü" in UTF-8 is above 127, so it must not
// be compared as a negative char.
TEST(StandardErrorText, AddsAFullStopAfterCharactersBeyondIt) {
  EXPECT_EQ(compute::standardErrorText("Dateizugriff verweigert"), "Dateizugriff verweigert.");
  EXPECT_EQ(compute::standardErrorText("E/A-Fehler 105"), "E/A-Fehler 105.");
  EXPECT_EQ(compute::standardErrorText("Fertig."), "Fertig.");
  EXPECT_EQ(compute::standardErrorText("Wirklich?"), "Wirklich?.");
  EXPECT_EQ(compute::standardErrorText("(a-b)"), "(a-b)");
  EXPECT_EQ(compute::standardErrorText("Größe ü"), "Größe ü.");
  EXPECT_EQ(compute::standardErrorText(""), "");
}

}  // namespace
