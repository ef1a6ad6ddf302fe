// SPDX-License-Identifier: MIT
#include "reference.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "mpfr_pi.h"

namespace oracle {

const std::string& referenceDigits() {
  // Built on the first call only, even with several threads calling; if the lambda throws, the
  // next call tries again.
  static const std::string digits = [] {
    std::string text;
    if (const char* path = std::getenv("PI_REFERENCE_FILE")) {
      std::ifstream in(path, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      text = mpfrPiDigits(kReferencePlaces);
    }
    // Checks both sources; a file that is missing or cut short fails here too.
    if (fnv1a(text) != kReferenceDigest) throw std::runtime_error("reference digits are wrong");
    return text;
  }();
  return digits;
}

}  // namespace oracle
