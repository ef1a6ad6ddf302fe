// SPDX-License-Identifier: MIT
#pragma once

#include <gmp.h>

#include <cstdint>
#include <vector>

#include "engine/big_int.h"
#include "engine/fork_join.h"
#include "engine/residues.h"

namespace engine::detail {

// The decimals checked against the binary value they were cut from, apart from the conversion's
// own arithmetic. The conversion reports each split on the path to the last digit: its input x in
// [low, low + spread) / 2^bits, the first `count` digits it leaves to the left half, the rest
// r = low 10^count mod 2^bits and width = spread 10^count, and the input of the right half. The
// check holds, by residues modulo the run's primes and exact comparisons of sizes:
//
//   low's residues are those made where low was made (the division's, or the split's before);
//   low 10^count = L 2^bits + r with 0 <= r < 2^bits, where L is the left half's written text
//     read by Horner's rule (only bytes '0'..'9', so L < 10^count), 10^count by its own powers;
//   width = spread 10^count and r + width <= 2^bits: every x of the interval has these digits;
//   the right half's input [next, next + spread') / 2^bits' holds all of [r, r + width) / 2^bits;
//   the halves follow each other without gap or overlap, the last block likewise, and the
//     digits proved reach at least as far as the digits given.
//
// Together: the digits given are floor(x 10^n) for every x of the division's interval. What it
// does not cover: the division's interval itself (its own checks and error bound), and identities
// that fail modulo both primes only by chance (residues.h). Costs O(n) word operations per split
// on the path and one pass over the text, against the conversion's products of every size.
class DigitCheck {
 public:
  // `budget`: the run's threads, for the residues of long numbers.
  DigitCheck(const Residues::Value& lowResidues, unsigned long spread, mp_bitcnt_t bits,
             ThreadBudget& budget);

  // Throws CheckFailed at once where a report contradicts the chain.
  void split(std::int64_t offset, std::int64_t count, const BigInt& low, unsigned long spread,
             mp_bitcnt_t bits, const BigInt& rest, const BigInt& width, const BigInt& next,
             unsigned long nextSpread, mp_bitcnt_t nextBits);
  // The last block of the path: its `count` digits and nothing to its right.
  void last(std::int64_t offset, std::int64_t count, const BigInt& low, unsigned long spread,
            mp_bitcnt_t bits, const BigInt& rest, const BigInt& width);

  // Once every digit is written: throws CheckFailed unless text[0, places) is proved.
  void verify(const char* text, std::int64_t places, ThreadBudget& budget) const;

 private:
  void expectInput(std::int64_t offset, const BigInt& low, unsigned long spread,
                   mp_bitcnt_t bits) const;
  void expectDigits(std::int64_t offset, std::int64_t count, const BigInt& low,
                    unsigned long spread, mp_bitcnt_t bits, const BigInt& rest, const BigInt& width,
                    BigInt& top);

  struct Digits {
    std::int64_t offset, count;
    Residues::Value times2Bits;  // L 2^bits, from low 10^count - r
    mp_bitcnt_t bits;
  };
  Residues::Value of(const BigInt& x) const { return residues_.of(x, budget_); }

  const Residues& residues_;
  ThreadBudget& budget_;
  Residues::Value expected_;
  unsigned long spread_;
  mp_bitcnt_t bits_;
  std::int64_t offset_ = 0;
  bool done_ = false;
  std::vector<Digits> digits_;
};

}  // namespace engine::detail
