// SPDX-License-Identifier: MIT
#include "engine/conversion.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/big_int.h"

namespace {

using engine::detail::BigInt;
using engine::detail::DecimalPlan;

// Converts x = low / 2^bits, known to within `spread` units, with threads.
bool convert(const DecimalPlan& plan, const BigInt& low, unsigned long spread, std::string& out) {
  engine::detail::ThreadBudget budget(3);
  engine::detail::WorkMeter meter;
  out.assign(static_cast<std::size_t>(plan.digits()), '?');
  BigInt copy;
  mpz_set(copy, low);
  engine::detail::DigitRoom room(out.data());
  return plan.convert(std::move(copy), spread, room, budget, meter);
}

// The fraction num / den as low / 2^bits, rounded down.
BigInt fraction(const char* num, const char* den, mp_bitcnt_t bits) {
  BigInt n, d;
  mpz_set_str(n, num, 10);
  mpz_set_str(d, den, 10);
  mpz_mul_2exp(n, n, bits);
  mpz_fdiv_q(n, n, d);
  return n;
}

TEST(DecimalPlan, ExactFractionsComeOutDigitForDigit) {
  // 1/7 repeats 142857; 1/3 is all 3s; 1/2^10 is short and then all 0s.
  struct Row {
    const char *num, *den;
    std::string period;
    std::int64_t digits;
  };
  for (Row row :
       {Row{"1", "7", "142857", 40000}, Row{"1", "3", "3", 7000}, Row{"1", "3", "3", 5}}) {
    SCOPED_TRACE(std::string(row.num) + "/" + row.den + " to " + std::to_string(row.digits));
    DecimalPlan plan(row.digits, 64);
    plan.preparePowers();
    std::string out;
    ASSERT_TRUE(convert(plan, fraction(row.num, row.den, plan.fractionBits()), 2, out));
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i], row.period[i % row.period.size()]) << "digit " << i + 1;
    }
  }
}

TEST(DecimalPlan, AnIntervalAcrossADigitBoundaryIsRefused) {
  // x is a decimal of at most digits() places; the interval [x - 2^-bits, x + 2^-bits) leaves its
  // last digit open (4 or 5, 0 or 1). That digit is the first one, the first of the second half
  // and the last one.
  DecimalPlan plan(12000, 64);
  plan.preparePowers();
  mp_bitcnt_t bits = plan.fractionBits();
  auto digits = static_cast<std::size_t>(plan.digits());
  std::string ones(digits / 2, '1');
  for (const std::string& x : {std::string("5"), ones + "5", ones + ones}) {
    SCOPED_TRACE(x.size());
    std::string power(x.size() + 1, '0');
    power[0] = '1';
    BigInt low = fraction(x.c_str(), power.c_str(), bits);
    mpz_sub_ui(low, low, 1);
    std::string out;
    EXPECT_FALSE(convert(plan, low, 2, out));
    // A little above x (far less than a unit of the last digit, far more than the rounding of the
    // splits) the same width fixes every digit.
    mpz_add_ui(low, low, 1UL << 40);
    ASSERT_TRUE(convert(plan, low, 2, out));
    EXPECT_EQ(out, x + std::string(digits - x.size(), '0'));
  }
}

}  // namespace
