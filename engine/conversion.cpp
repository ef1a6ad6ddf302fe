// SPDX-License-Identifier: MIT
#include "engine/conversion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/parallel_mul.h"
#include "engine/tuning.h"

namespace engine::detail {
namespace {

using tuning::kMinBlock;
using tuning::kParallelDigits;

std::uint64_t nodeCost(std::int64_t digits) {
  double d = static_cast<double>(digits);
  return static_cast<std::uint64_t>(d * std::log2(d + 2));
}

// Whether r + width <= 2^bits, that is, the interval [r, r + width) stays below the next integer.
bool staysBelowOne(const BigInt& r, const BigInt& width, mp_bitcnt_t bits, BigInt& scratch) {
  mpz_add(scratch, r, width);
  if (mpz_sizeinbase(scratch, 2) <= bits) return true;
  return mpz_sizeinbase(scratch, 2) == bits + 1 && mpz_scan1(scratch, 0) == bits;
}

// For the interval [x, x + spread) cut by `shift` bits: the new low end and spread.
unsigned long cutInterval(const BigInt& x, const BigInt& width, mp_bitcnt_t shift, BigInt& low,
                          BigInt& scratch) {
  mpz_fdiv_q_2exp(low, x, shift);
  mpz_add(scratch, x, width);
  mpz_cdiv_q_2exp(scratch, scratch, shift);
  mpz_sub(scratch, scratch, low);
  return mpz_fits_ulong_p(scratch) ? mpz_get_ui(scratch) : 0;
}

}  // namespace

using Fault = TestHooks::ConversionFault;

struct DecimalPlan::Task {
  ThreadBudget& budget;
  WorkMeter& meter;
  DigitCheck* check;
  DigitRoom& room;
  std::int64_t end;  // the whole's count of digits
  std::atomic<bool> failed{false};
};

DecimalPlan::DecimalPlan(std::int64_t digits, unsigned guardBits, Fault fault)
    : guardBits_(guardBits), fault_(fault) {
  digits = std::max<std::int64_t>(digits, 1);
  while ((kMinBlock << (depth_ + 1)) <= digits) ++depth_;
  block_ = fault_ == Fault::BlockRoundedDown ? digits >> depth_
                                             : (digits + (std::int64_t{1} << depth_) - 1) >> depth_;
}

mp_bitcnt_t DecimalPlan::bitsFor(std::int64_t digits) const {
  return static_cast<mp_bitcnt_t>(std::ceil(static_cast<double>(digits) * std::log2(10.0))) +
         guardBits_;
}

void DecimalPlan::preparePowers() {
  powers_.clear();
  powers_.emplace_back();
  mpz_ui_pow_ui(powers_[0], 10, static_cast<unsigned long>(block_));
  // Only the halves need powers: the last one is 10^(digits / 2).
  for (std::size_t j = 1; j < static_cast<std::size_t>(depth_); ++j) {
    powers_.emplace_back();
    mpz_mul(powers_[j], powers_[j - 1], powers_[j - 1]);
  }
  if (fault_ == Fault::TopPowerTimesTen) mpz_mul_ui(powers_.back(), powers_.back(), 10);
}

void DecimalPlan::startMeter(WorkMeter& meter) const {
  std::uint64_t total = 0;
  for (int level = 0; level <= depth_; ++level) {
    total += (std::uint64_t{1} << level) * nodeCost(block_ << (depth_ - level));
  }
  meter.setTotal(WorkMeter::Conversion, total);
}

bool DecimalPlan::convertFrom(int level, BigInt&& low, unsigned long spread, std::int64_t at,
                              DigitRoom& out, ThreadBudget& budget, WorkMeter& meter,
                              DigitCheck* check) const {
  Task task{budget, meter, check, out, digits()};
  return node(task, std::move(low), spread, level, at, budget.available() + 1) &&
         !task.failed.load();
}

bool DecimalPlan::convert(BigInt low, unsigned long spread, DigitRoom& out, ThreadBudget& budget,
                          WorkMeter& meter, DigitCheck* check) const {
  return convertFrom(0, std::move(low), spread, 0, out, budget, meter, check);
}

bool DecimalPlan::convertFirstHalf(const BigInt& low, unsigned long spread, DigitRoom& out,
                                   ThreadBudget& budget, WorkMeter& meter) const {
  BigInt start;
  mpz_set(start, low);
  return convertFrom(1, std::move(start), spread, 0, out, budget, meter, nullptr);
}

bool DecimalPlan::convertSecondHalf(const BigInt& low, unsigned long spread, DigitRoom& out,
                                    ThreadBudget& budget, WorkMeter& meter,
                                    DigitCheck* check) const {
  Task task{budget, meter, check, out, digits()};
  BigInt rightLow;
  unsigned long rightSpread = 0;
  const int threads = budget.available() + 1;
  if (!secondHalfInput(task, low, spread, 0, 0, rightLow, rightSpread, threads)) return false;
  // The top node's product, made here rather than in the tree: uncounted, the conversion's part
  // of the gauge stood at 0.85 till the end.
  meter.add(WorkMeter::Conversion, nodeCost(digits()));
  return node(task, std::move(rightLow), rightSpread, 1, digits() / 2, threads) &&
         !task.failed.load();
}

// The digits of a block are the integer part of x 10^block, the same at both ends of the
// interval.
bool DecimalPlan::block(Task& task, const BigInt& low, unsigned long spread,
                        std::int64_t at) const {
  mp_bitcnt_t bits = bitsFor(block_);
  BigInt scaled, width, frac, scratch;
  mpz_mul(scaled, low, powers_[0]);
  mpz_mul_ui(width, powers_[0], spread);
  mpz_fdiv_r_2exp(frac, scaled, bits);
  const bool lastBlock = at + block_ == task.end;
  if (!staysBelowOne(frac, width, bits, scratch)) return false;
  if (lastBlock && fault_ == Fault::NeverFixed) return false;
  mpz_fdiv_q_2exp(scaled, scaled, bits);
  std::vector<char> text(static_cast<std::size_t>(block_) + 2);
  mpz_get_str(text.data(), 10, scaled);
  std::size_t n = std::strlen(text.data());
  if (static_cast<std::int64_t>(n) > block_) return false;
  if (lastBlock && task.check != nullptr) {
    task.check->last(at, block_, low, spread, bits, frac, width);
  }
  char* out = task.room.get() + at;
  if (lastBlock && fault_ == Fault::BlockOnePlaceEarly) --out;
  std::memset(out, '0', static_cast<std::size_t>(block_) - n);
  std::memcpy(out + (block_ - static_cast<std::int64_t>(n)), text.data(), n);
  if (lastBlock && fault_ == Fault::BlockShiftedByDigit) {
    std::memmove(out + 1, out, static_cast<std::size_t>(block_) - 1);
    out[0] = '0';
  }
  if (at == 0 && fault_ == Fault::DigitChanged) out[0] = out[0] == '9' ? '8' : '9';
  task.meter.add(WorkMeter::Conversion, nodeCost(block_));
  return true;
}

// The input of the second half of a node: the fraction of x 10^half, which must not pass an
// integer inside the interval (else the first half's digits are not fixed), cut to the bits the
// half needs.
bool DecimalPlan::secondHalfInput(Task& task, const BigInt& low, unsigned long spread, int level,
                                  std::int64_t at, BigInt& rightLow, unsigned long& rightSpread,
                                  int threads) const {
  std::int64_t len = block_ << (depth_ - level);
  mp_bitcnt_t bits = bitsFor(len);
  const BigInt& power = powers_[static_cast<std::size_t>(depth_ - level - 1)];
  BigInt scaled, width, scratch;
  parallelMul(scaled, low, power, task.budget, threads);
  mpz_mul_ui(width, power, spread);
  mpz_fdiv_r_2exp(scaled, scaled, bits);
  if (!staysBelowOne(scaled, width, bits, scratch)) return false;
  const mp_bitcnt_t cut =
      bits - bitsFor(len / 2) - (level == 0 && fault_ == Fault::HalfCutOneBitShort ? 1 : 0);
  rightSpread = cutInterval(scaled, width, cut, rightLow, scratch);
  if (level == 0 && fault_ == Fault::SpreadOneShort && rightSpread > 1) --rightSpread;
  if (task.check != nullptr && at + len == task.end) {
    task.check->split(at, len / 2, low, spread, bits, scaled, width, rightLow, rightSpread,
                      bitsFor(len / 2));
  }
  return true;
}

// x lies in [low, low + spread) / 2^bitsFor(len); writes the len digits floor(x 10^len). The
// node's product starts with at most `threads` threads, its share of its parent's: two halves
// start their products at about the same time, and the first would otherwise cut itself into as
// many pieces as there are free threads and leave its sibling GMP's product on one thread
// (10^7 places on 15 threads: the conversion 0.215 s against 0.224 s, medians of 9 alternating
// runs on a loaded machine).
bool DecimalPlan::node(Task& task, BigInt&& low, unsigned long spread, int level, std::int64_t at,
                       int threads) const {
  if (task.failed.load(std::memory_order_relaxed) || spread == 0) return false;
  // x below 0 or from 1 on (pi's value not in [3, 4): Q or T wrong, which the series' check shows
  // only after the conversion) keeps its integer part down the first halves, and its first block
  // would write more digits than it has places.
  const std::int64_t len = block_ << (depth_ - level);
  if (mpz_sgn(low.get()) < 0 || mpz_sizeinbase(low, 2) > bitsFor(len)) return false;
  if (level == depth_) return block(task, low, spread, at);

  std::int64_t half = len / 2;
  BigInt rightLow, leftLow, width, scratch;
  unsigned long rightSpread = 0;
  if (!secondHalfInput(task, low, spread, level, at, rightLow, rightSpread, threads)) return false;
  // The node's work is its product, done now: counted only once both halves were done too, the
  // top nodes' products (a tenth of a run on many threads) held the gauge still at their start
  // and came all at once at the end.
  task.meter.add(WorkMeter::Conversion, nodeCost(len));
  // The first half: x itself with fewer bits.
  mpz_set_ui(width, spread);
  unsigned long leftSpread =
      cutInterval(low, width, bitsFor(len) - bitsFor(half), leftLow, scratch);
  low = BigInt();

  bool leftOk = true;
  bool rightOk = true;
  const bool parallel = half >= kParallelDigits;
  const int leftThreads = parallel ? std::max(threads / 2, 1) : threads;
  const int rightThreads = parallel ? std::max(threads - threads / 2, 1) : threads;
  forkJoin(
      task.budget, parallel,
      [&] { leftOk = node(task, std::move(leftLow), leftSpread, level + 1, at, leftThreads); },
      [&] {
        rightOk = node(task, std::move(rightLow), rightSpread, level + 1, at + half, rightThreads);
      });
  if (!leftOk || !rightOk) {
    task.failed.store(true, std::memory_order_relaxed);
    return false;
  }
  return true;
}

}  // namespace engine::detail
