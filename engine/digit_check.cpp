// SPDX-License-Identifier: MIT
#include "engine/digit_check.h"

namespace engine::detail {
namespace {

// Whether x <= 2^bits, for x >= 0.
bool atMostPowerOfTwo(const BigInt& x, mp_bitcnt_t bits) {
  if (mpz_sgn(x.get()) <= 0) return mpz_sgn(x.get()) == 0;
  BigInt less;
  mpz_sub_ui(less, x, 1);
  return mpz_sgn(less.get()) == 0 || mpz_sizeinbase(less, 2) <= bits;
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
                              const BigInt& width) {
  expectInput(offset, low, spread, bits);
  if (count <= 0 || mpz_sgn(rest.get()) < 0 || mpz_sizeinbase(rest, 2) > bits) {
    fail("conversion: a remainder out of its range");
  }
  const Residues::Value ten = residues_.power(10, static_cast<std::uint64_t>(count));
  if (of(width) != residues_.times(residues_.ofSmall(spread), ten)) {
    fail("conversion: the width of an interval");
  }
  BigInt top;
  mpz_add(top, rest, width);
  if (!atMostPowerOfTwo(top, bits)) fail("conversion: digits not fixed by the interval");
  digits_.push_back(
      {offset, count, residues_.minus(residues_.times(expected_, ten), of(rest)), bits});
}

void DigitCheck::split(std::int64_t offset, std::int64_t count, const BigInt& low,
                       unsigned long spread, mp_bitcnt_t bits, const BigInt& rest,
                       const BigInt& width, const BigInt& next, unsigned long nextSpread,
                       mp_bitcnt_t nextBits) {
  expectDigits(offset, count, low, spread, bits, rest, width);
  // [rest, rest + width) / 2^bits inside [next, next + nextSpread) / 2^nextBits.
  if (nextBits > bits || nextSpread == 0 || mpz_sgn(next.get()) < 0) {
    fail("conversion: the input of a right half");
  }
  const mp_bitcnt_t shift = bits - nextBits;
  BigInt edge, top;
  mpz_mul_2exp(edge, next, shift);
  mpz_add(top, rest, width);
  if (mpz_cmp(edge, rest) > 0) fail("conversion: a right half starts above its value");
  mpz_add_ui(edge, next, nextSpread);
  mpz_mul_2exp(edge, edge, shift);
  if (mpz_cmp(edge, top) < 0) fail("conversion: a right half ends below its value");
  expected_ = of(next);
  spread_ = nextSpread;
  bits_ = nextBits;
  offset_ = offset + count;
}

void DigitCheck::last(std::int64_t offset, std::int64_t count, const BigInt& low,
                      unsigned long spread, mp_bitcnt_t bits, const BigInt& rest,
                      const BigInt& width) {
  expectDigits(offset, count, low, spread, bits, rest, width);
  offset_ = offset + count;
  done_ = true;
}

void DigitCheck::verify(const char* text, std::int64_t places, ThreadBudget& budget) const {
  if (!done_ || offset_ < places) fail("conversion: fewer digits proved than given");
  for (const Digits& d : digits_) {
    Residues::Value read;
    if (!residues_.ofDecimals(text + d.offset, d.count, budget, read)) {
      fail("conversion: a byte that is no digit");
    }
    if (residues_.times(read, residues_.power(2, d.bits)) != d.times2Bits) {
      fail("conversion: the digits differ from the binary value");
    }
  }
}

}  // namespace engine::detail
