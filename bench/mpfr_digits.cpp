// SPDX-License-Identifier: MIT
// Writes "3" and N decimals of pi by MPFR (cut, never rounded) to standard output: the field's
// independent library as a whole process, for timing beside pi-digits and Debian's pi.
#include <mpfr.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  long long places = -1;
  if (argc == 2) std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), places);
  if (places < 0) {
    std::fputs("usage: mpfr-digits PLACES\n", stderr);
    return 2;
  }
  const auto bits =
      static_cast<mpfr_prec_t>(std::ceil(static_cast<double>(places + 30) * std::log2(10.0)));
  mpfr_t pi;
  mpfr_init2(pi, bits);
  mpfr_const_pi(pi, MPFR_RNDZ);
  mpfr_exp_t exponent = 0;
  // Two digits more than wanted, cut toward zero, then the last two dropped: no rounding reaches
  // the digits that are kept unless thirty correct ones in a row are all 9s.
  char* text =
      mpfr_get_str(nullptr, &exponent, 10, static_cast<std::size_t>(places + 2), pi, MPFR_RNDZ);
  text[places + 1] = '\n';
  const std::size_t size = static_cast<std::size_t>(places) + 2;
  const bool written = std::fwrite(text, 1, size, stdout) == size;
  mpfr_free_str(text);
  mpfr_clear(pi);
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
