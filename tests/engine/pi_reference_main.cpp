// SPDX-License-Identifier: MIT
// Writes the reference digits of the shape tests once per test run, so that their many
// processes share one MPFR computation. Fails unless the digits match the stored digest.

#include <cstdio>
#include <fstream>

#include "mpfr_pi.h"
#include "reference.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pi_reference FILE\n");
    return 2;
  }
  const std::string digits = oracle::mpfrPiDigits(oracle::kReferencePlaces);
  if (oracle::fnv1a(digits) != oracle::kReferenceDigest) {
    std::fprintf(stderr, "MPFR's digits do not match the stored digest\n");
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(digits.data(), static_cast<std::streamsize>(digits.size()));
  out.close();
  return out ? 0 : 1;
}
