// SPDX-License-Identifier: MIT
#include "engine/digit_check.h"

#include <cstddef>

namespace engine::detail {
namespace {

// Whether x <= 2^bits, for x >= 0.
bool atMostPowerOfTwo(const BigInt& x, mp_bitcnt_t bits) {
  if (mpz_sgn(x.get()) <= 0) return mpz_sgn(x.get()) == 0;
  const std::size_t size = mpz_sizeinbase(x, 2);
  // Of the numbers of bits + 1 bits only 2^bits itself is not above it.
  return size <= bits || (size == bits + 1 && mpz_scan1(x, 0) == bits);
}

[[noreturn]] void fail(const char* what) { throw CheckFailed(what); }

}  // namespace

DigitCheck::DigitCheck(const Residues::Value& lowResidues, unsigned long spread, mp_bitcnt_t bits,
                       ThreadBudget& budget)
    : residues_(Residues::get()),
      budget_(budget),
      expected_(lowResidues),
      spread_(spread),
      bits_(bits) {}

void DigitCheck::expectInput(std::int64_t offset, const BigInt& low, unsigned long spread,
                             mp_bitcnt_t bits) const {
  if (done_ || offset != offset_ || spread != spread_ || bits != bits_ || spread == 0) {
    fail("conversion: a split does not continue the one before");
  }
  if (of(low) != expected_) fail("conversion: the value read is not the one made");
}

void DigitCheck::expectDigits(std::int64_t offset, std::int64_t count, const BigInt& low,
                              unsigned long spread, mp_bitcnt_t bits, const BigInt& rest,
                              const BigInt& width, BigInt& top) {
  expectInput(offset, low, spread, bits);
  if (count <= 0 || mpz_sgn(rest.get()) < 0 || mpz_sizeinbase(rest, 2) > bits) {
    fail("conversion: a remainder out of its range");
  }
  const Residues::Value ten = residues_.power(10, static_cast<std::uint64_t>(count));
  if (of(width) != residues_.times(residues_.ofSmall(spread), ten)) {
    fail("conversion: the width of an interval");
  }
  mpz_add(top, rest, width);
  if (!atMostPowerOfTwo(top, bits)) fail("conversion: digits not fixed by the interval");
  digits_.push_back(
      {offset, count, residues_.minus(residues_.times(expected_, ten), of(rest)), bits});
}

void DigitCheck::split(std::int64_t offset, std::int64_t count, const BigInt& low,
                       unsigned long spread, mp_bitcnt_t bits, const BigInt& rest,
                       const BigInt& width, const BigInt& next, unsigned long nextSpread,
                       mp_bitcnt_t nextBits) {
  BigInt top;
  expectDigits(offset, count, low, spread, bits, rest, width, top);
  // [rest, top) / 2^bits inside [next, next + nextSpread) / 2^nextBits, compared at the shorter
  // length: next 2^shift <= rest when next <= floor(rest / 2^shift), and top <=
  // (next + nextSpread) 2^shift when ceil(top / 2^shift) - nextSpread <= next.
  if (nextBits > bits || nextSpread == 0 || mpz_sgn(next.get()) < 0) {
    fail("conversion: the input of a right half");
  }
  const mp_bitcnt_t shift = bits - nextBits;
  BigInt edge;
  mpz_fdiv_q_2exp(edge, rest, shift);
  if (mpz_cmp(next, edge) > 0) fail("conversion: a right half starts above its value");
  mpz_cdiv_q_2exp(edge, top, shift);
  mpz_sub_ui(edge, edge, nextSpread);
  if (mpz_cmp(next, edge) < 0) fail("conversion: a right half ends below its value");
  expected_ = of(next);
  spread_ = nextSpread;
  bits_ = nextBits;
  offset_ = offset + count;
}

void DigitCheck::last(std::int64_t offset, std::int64_t count, const BigInt& low,
                      unsigned long spread, mp_bitcnt_t bits, const BigInt& rest,
                      const BigInt& width) {
  BigInt top;
  expectDigits(offset, count, low, spread, bits, rest, width, top);
  offset_ = offset + count;
  done_ = true;
}

void DigitCheck::verify(const char* text, std::int64_t places, ThreadBudget& budget) const {
  if (!done_ || offset_ < places) fail("conversion: fewer digits proved than given");
  // The splits' digits side by side: one after the other, the short ones near the end would
  // leave all but a thread or two idle. The first failure reaches the caller through the fork.
  if (digits_.empty()) return;
  forEachIndex(budget, 0, digits_.size(), [&](std::size_t i) {
    const Digits& d = digits_[i];
    Residues::Value read;
    if (!residues_.ofDecimals(text + d.offset, d.count, budget, read)) {
      fail("conversion: a byte that is no digit");
    }
    if (residues_.times(read, residues_.power(2, d.bits)) != d.times2Bits) {
      fail("conversion: the digits differ from the binary value");
    }
  });
}

}  // namespace engine::detail
