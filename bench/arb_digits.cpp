// SPDX-License-Identifier: MIT
// Writes "3", the point and N decimals of pi by Arb on T threads to standard output: the
// field's ball-arithmetic library as a whole process, for timing beside pi-digits.
//
//   arb-digits PLACES [THREADS]
#include <arb.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

long long number(const char* text) {
  long long value = -1;
  const char* end = text + std::strlen(text);
  auto [rest, error] = std::from_chars(text, end, value);
  return error == std::errc() && rest == end ? value : -1;
}

}  // namespace

int main(int argc, char** argv) {
  long long places = argc >= 2 ? number(argv[1]) : -1;
  long long threads = argc == 3 ? number(argv[2]) : 1;
  if (argc < 2 || argc > 3 || places < 0 || threads < 1 || threads > 1024) {
    std::fputs("usage: arb-digits PLACES [THREADS]\n", stderr);
    return 2;
  }
  flint_set_num_threads(static_cast<int>(threads));
  // Twelve digits more than wanted, rounded by the library, then the last twelve dropped: no
  // rounding reaches the digits that are kept unless that many correct ones in a row are 9s.
  constexpr long long kSpare = 12;
  const auto bits =
      static_cast<slong>(std::ceil(static_cast<double>(places + 2 * kSpare) * std::log2(10.0)));
  arb_t pi;
  arb_init(pi);
  arb_const_pi(pi, bits);
  char* text = arb_get_str(pi, places + 1 + kSpare, ARB_STR_NO_RADIUS);
  // "3." and the decimals; a 0 places run has no point.
  const std::size_t size = static_cast<std::size_t>(places) + (places > 0 ? 2 : 1);
  const bool whole = std::strlen(text) >= size + static_cast<std::size_t>(kSpare);
  text[size] = '\n';
  const bool written = whole && std::fwrite(text, 1, size + 1, stdout) == size + 1;
  flint_free(text);
  arb_clear(pi);
  flint_cleanup_master();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
