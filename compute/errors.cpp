// SPDX-License-Identifier: MIT
#include "compute/errors.h"

#include "output/texts.h"

namespace compute {

ConversionError::ConversionError(std::string_view text)
    : std::runtime_error(output::noIntegerText(text)) {}

std::string standardErrorText(std::string_view what) {
  std::string text(what);
  // Compared as the byte it is, so a closing umlaut (UTF-8 lead byte) also gets its full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

}  // namespace compute
