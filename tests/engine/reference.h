// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace oracle {

// The largest run the shape tests compare, and the digest of "3" and its decimals (FNV-1a,
// computed once from MPFR and matched byte for byte by an independent program's output).
inline constexpr std::int64_t kReferencePlaces = 1'000'000;
inline constexpr std::uint64_t kReferenceDigest = 0x6e3b88b8372318f8ULL;

// "3" and the first kReferencePlaces decimals of pi from MPFR, shared by every case of a test
// process. Read from the file that PI_REFERENCE_FILE names (written once per test run by
// pi_reference, which checks it against the digest), or computed here when it is not set.
// Cut pi is a prefix of every longer cut, so one string serves every size.
const std::string& referenceDigits();

}  // namespace oracle
