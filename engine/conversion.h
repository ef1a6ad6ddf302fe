// SPDX-License-Identifier: MIT
#pragma once

#include <gmp.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/big_int.h"
#include "engine/digit_check.h"
#include "engine/fork_join.h"
#include "engine/test_hooks.h"
#include "engine/work_meter.h"

namespace engine::detail {

// Where the decimals go: a room given as it is, or one made when the first block of digits is
// written. Made late, a place's byte is not held through the top nodes' products, the longest of
// the conversion (on one thread its peak). get() may be called from several threads at once.
class DigitRoom {
 public:
  explicit DigitRoom(char* ready) : room_(ready) {}
  explicit DigitRoom(std::function<char*()> make) : make_(std::move(make)) {}
  char* get() {
    std::call_once(once_, [this] {
      if (room_ == nullptr) room_ = make_();
    });
    return room_;
  }

 private:
  std::once_flag once_;
  std::function<char*()> make_;
  char* room_ = nullptr;
};

// Decimals of a binary fraction known only to lie in an interval, split in halves down to blocks
// of `block` digits: the digits of the first half come from the fraction cut short, those of the
// second half from the fraction times 10^half, so every step is a product and the halves are
// independent of each other. The digit count is block * 2^depth.
class DecimalPlan {
 public:
  // `fault`: a test's fault put into this plan's conversions (test_hooks.h).
  DecimalPlan(std::int64_t digits, unsigned guardBits,
              TestHooks::ConversionFault fault = TestHooks::ConversionFault::None);

  std::int64_t digits() const { return block_ << depth_; }
  // Bits of fraction that `digits()` decimals need.
  mp_bitcnt_t fractionBits() const { return bitsFor(digits()); }

  // Bits of fraction the first half of the digits needs.
  mp_bitcnt_t halfBits() const { return bitsFor(digits() / 2); }
  bool splits() const { return depth_ > 0; }

  // Powers of ten the split needs; may run alongside other work.
  void preparePowers();
  void startMeter(WorkMeter& meter) const;

  // Writes digits() decimals of x to out, where x lies in [low, low + spread) / 2^fractionBits().
  // Returns false when the interval does not fix every digit (digits near a carry); out is then
  // undefined. With `check`, every split on the path to the last digit is reported to it. low
  // is taken by value: a caller done with it moves it in, and its top node lets it go halfway.
  bool convert(BigInt low, unsigned long spread, DigitRoom& out, ThreadBudget& budget,
               WorkMeter& meter, DigitCheck* check = nullptr) const;
  // The two halves on their own, when splits(): the first from x to halfBits() bits only (so it
  // need not wait for the full division), the second from x to fractionBits() bits. out is the
  // room of the whole in both.
  bool convertFirstHalf(const BigInt& low, unsigned long spread, DigitRoom& out,
                        ThreadBudget& budget, WorkMeter& meter) const;
  bool convertSecondHalf(const BigInt& low, unsigned long spread, DigitRoom& out,
                         ThreadBudget& budget, WorkMeter& meter, DigitCheck* check = nullptr) const;

 private:
  struct Task;
  mp_bitcnt_t bitsFor(std::int64_t digits) const;
  // `at`: the place (from 0, the whole's first decimal) of a node's first digit.
  bool convertFrom(int level, BigInt&& low, unsigned long spread, std::int64_t at, DigitRoom& out,
                   ThreadBudget& budget, WorkMeter& meter, DigitCheck* check) const;
  bool node(Task& task, BigInt&& low, unsigned long spread, int level, std::int64_t at,
            int threads) const;
  bool block(Task& task, const BigInt& low, unsigned long spread, std::int64_t at) const;
  bool secondHalfInput(Task& task, const BigInt& low, unsigned long spread, int level,
                       std::int64_t at, BigInt& rightLow, unsigned long& rightSpread,
                       int threads) const;

  std::int64_t block_ = 1;
  int depth_ = 0;
  unsigned guardBits_;
  TestHooks::ConversionFault fault_;
  // powers_[j] = 10^(block * 2^j)
  std::vector<BigInt> powers_;
};

}  // namespace engine::detail
