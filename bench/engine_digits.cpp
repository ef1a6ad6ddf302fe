// SPDX-License-Identifier: MIT
// Writes "3" and N decimals of pi to standard output: the engine alone, for timing it as a whole
// process beside other programs.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/pi_engine.h"

int main(int argc, char** argv) {
  long long places = -1;
  unsigned threads = 0;
  if (argc >= 2) std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), places);
  if (argc >= 3) std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), threads);
  if (places < 0) {
    std::fputs("usage: engine-digits PLACES [THREADS]\n", stderr);
    return 2;
  }
  std::string digits = engine::computePiDigits(places, {}, threads);
  digits += '\n';
  return std::fwrite(digits.data(), 1, digits.size(), stdout) == digits.size() ? 0 : 1;
}
