// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace compute {

// A field text that is no integer: "'<text>' ist kein gültiger Integerwert".
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(std::string_view text);
};

// "Gleitkommadivision durch Null" or "Ungültige Gleitkommaoperation".
class FloatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text of the standard error box: the error's text, with a full stop appended when its last
// character orders after ".".
std::string standardErrorText(std::string_view what);

}  // namespace compute
