// SPDX-License-Identifier: MIT
#include "compute/errors.h"

namespace compute {

namespace {

std::string conversionText(std::string_view text) {
  constexpr std::string_view kTail = "' ist kein gültiger Integerwert";
  std::string message;
  message.reserve(1 + text.size() + kTail.size());
  message += '\'';
  message += text;
  message += kTail;
  return message;
}

}  // namespace

ConversionError::ConversionError(std::string_view text)
    : std::runtime_error(conversionText(text)) {}

std::string standardErrorText(std::string_view what) {
  std::string text(what);
  // Compared as the byte it is, so a closing umlaut (UTF-8 lead byte) also gets its full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

}  // namespace compute
