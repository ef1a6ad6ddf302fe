// SPDX-License-Identifier: MIT
// Holds the field parsing against the naive model of its rules, byte string by byte string.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compute/errors.h"
#include "compute/parse_int.h"
#include "fuzz/models.h"

namespace {

[[noreturn]] void mismatch(std::string_view text, const std::string& what) {
  std::fprintf(stderr, "parse mismatch for \"%.*s\" (%zu bytes): %s\n",
               static_cast<int>(text.size()), text.data(), text.size(), what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<std::int32_t> expected = fuzzmodel::parseInt(text);
  try {
    std::int32_t actual = compute::StrToInt(text);
    if (!expected) mismatch(text, "accepted as " + std::to_string(actual) + ", model rejects");
    if (actual != *expected) {
      mismatch(text, "gave " + std::to_string(actual) + ", model " + std::to_string(*expected));
    }
  } catch (const compute::ConversionError& error) {
    if (expected) mismatch(text, "rejected, model gives " + std::to_string(*expected));
    std::string message = "'" + std::string(text) + "' ist kein gültiger Integerwert";
    // what() is a C string: a text with a NUL byte can only show what comes before it.
    message = message.c_str();
    if (error.what() != message) mismatch(text, std::string("message \"") + error.what() + "\"");
  }
  return 0;
}
