// SPDX-License-Identifier: MIT
// Holds the grouping commands' field adjustments against exact integer arithmetic: the nearest
// multiple with halves to the even neighbour, worked out on the remainder instead of in floating
// point, and the errors of both steps in the order the window meets them.
//
// Input: a byte choosing the group size (5 or 3), the digits-per-line text, the places text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "compute/errors.h"
#include "compute/field_commands.h"
#include "fuzz/input.h"
#include "fuzz/models.h"

namespace {

std::string request;  // for the failure report

[[noreturn]] void mismatch(const std::string& what) {
  std::fprintf(stderr, "field command mismatch: %s\n  request: %s\n", what.c_str(),
               request.c_str());
  std::abort();
}

// value / divisor rounded to the nearest integer, halves to even, times divisor; divisor != 0.
std::int64_t nearestMultiple(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;  // truncated towards zero
  const std::int64_t remainder = value % divisor;
  const std::int64_t twice = 2 * (remainder < 0 ? -remainder : remainder);
  const std::int64_t magnitude = divisor < 0 ? -divisor : divisor;
  const std::int64_t away = (value < 0) != (divisor < 0) ? -1 : 1;
  if (twice > magnitude || (twice == magnitude && quotient % 2 != 0)) quotient += away;
  return quotient * divisor;
}

// What one step gives: its new text, or the text of the error it raises.
struct Outcome {
  std::optional<std::string> text;
  std::string error;
};

std::string conversion(const std::string& text) {
  // what() is a C string: of a text with a NUL byte only the part before it can show.
  return ("conversion: '" + text + "' ist kein gültiger Integerwert").c_str();
}

Outcome modelFirstStep(const std::string& perLine, std::int32_t group) {
  const auto value = fuzzmodel::parseInt(perLine);
  if (!value) return {std::nullopt, conversion(perLine)};
  return {std::to_string(nearestMultiple(*value, group)), ""};
}

Outcome modelSecondStep(const std::string& perLine, const std::string& places) {
  const auto divisor = fuzzmodel::parseInt(perLine);
  if (!divisor) return {std::nullopt, conversion(perLine)};
  const auto value = fuzzmodel::parseInt(places);
  if (!value) return {std::nullopt, conversion(places)};
  if (*divisor == 0) {
    return {std::nullopt, *value == 0 ? "float: Ungültige Gleitkommaoperation"
                                      : "float: Gleitkommadivision durch Null"};
  }
  return {std::to_string(nearestMultiple(*value, *divisor)), ""};
}

template <typename Step>
Outcome actual(Step step) {
  try {
    return {step(), ""};
  } catch (const compute::ConversionError& error) {
    return {std::nullopt, std::string("conversion: ") + error.what()};
  } catch (const compute::FloatError& error) {
    return {std::nullopt, std::string("float: ") + error.what()};
  }
}

void compare(const char* step, const Outcome& got, const Outcome& want) {
  if (got.text == want.text && got.error == want.error) return;
  mismatch(std::string(step) + ": got \"" + got.text.value_or("") + "\" / \"" + got.error +
           "\", model \"" + want.text.value_or("") + "\" / \"" + want.error + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzinput::Reader in(data, size);
  const std::int32_t group = (in.byte() & 1) != 0 ? 3 : 5;
  const std::string perLine = in.text(24);
  const std::string places = in.text(24);
  request = "group " + std::to_string(group) + ", per line \"" + perLine + "\", places \"" +
            places + "\"";

  const Outcome first = actual([&] { return compute::perLineForGroup(perLine, group); });
  compare("digits per line", first, modelFirstStep(perLine, group));
  if (!first.text) return 0;  // the window stops at the first error
  const Outcome second = actual([&] { return compute::placesForPerLine(*first.text, places); });
  compare("places", second, modelSecondStep(*first.text, places));
  return 0;
}
