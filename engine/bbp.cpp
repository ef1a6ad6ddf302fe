// SPDX-License-Identifier: MIT
#include "engine/bbp.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace engine::detail {
namespace {

// The four series of the formula, 4 S(1) - 2 S(4) - S(5) - S(6), by the offset j of 8k + j.
constexpr std::uint64_t kOffsets[4] = {1, 4, 5, 6};
// Terms past the last whole power: 16^-d / m drops below 2^-64 from d = 16 on.
constexpr std::uint64_t kTailTerms = 15;
// Values of k a worker takes at a time; small enough that threads finish close together.
constexpr std::uint64_t kBlock = 4096;
// Terms handled in one lockstep, four moduli each: independent chains that keep the multiplier
// and the divider busy while each chain waits on its own previous product.
constexpr std::uint64_t kTermsAtOnce = 2;

// 2^64 * r / m cut down, for r < m: one hardware division, where the generic 128-bit quotient
// would go through a library call.
inline std::uint64_t fixedQuotient(std::uint64_t r, std::uint64_t m) {
#if defined(__x86_64__)
  std::uint64_t quotient, remainder;
  asm("divq %[m]"
      : "=a"(quotient), "=d"(remainder)
      : [m] "r"(m), "a"(std::uint64_t{0}), "d"(r)
      : "cc");
  return quotient;
#else
  __extension__ typedef unsigned __int128 Wide;
  return static_cast<std::uint64_t>((static_cast<Wide>(r) << 64) / m);
#endif
}

// Left-to-right powers of 16, lanes in lockstep. Each step squares and, when the exponent's bit
// is set, multiplies by 16 in the same reduction: x = r^2 * 2^s. The quotient x / m comes from
// doubles, with 1/m shrunk by 2^-50 so that the estimate, whose relative error is otherwise a few
// 2^-53, always falls short of x / m yet by less than one while x / m < 2^49 (m < 2^45). The
// remainder from 64-bit products that wrap then lies in [0, 2m) and needs one subtraction at most.
// Leading zero bits of an exponent keep r = 1, so lanes whose exponents differ in length may
// share the step count.
template <std::size_t Lanes>
inline void powLanes(const std::uint64_t (&exponent)[Lanes], const std::uint64_t (&m)[Lanes],
                     std::uint64_t (&r)[Lanes], int bits) {
  constexpr double kShrink = 1.0 - 0x1p-50;
  // By the exponent's bit: 1/m and 16/m, picked by a load rather than a branch, because the
  // bits are as good as random.
  double inverse[2][Lanes];
  for (std::size_t i = 0; i < Lanes; ++i) {
    inverse[0][i] = kShrink / static_cast<double>(static_cast<std::int64_t>(m[i]));
    inverse[1][i] = 16.0 * inverse[0][i];
    r[i] = m[i] > 1 ? 1 : 0;
  }
  for (int b = bits - 1; b >= 0; --b) {
    for (std::size_t i = 0; i < Lanes; ++i) {
      unsigned bit = static_cast<unsigned>(exponent[i] >> b) & 1u;
      // Through signed values, which convert in one instruction; all are below 2^63.
      auto root = static_cast<double>(static_cast<std::int64_t>(r[i]));
      auto quotient =
          static_cast<std::uint64_t>(static_cast<std::int64_t>(root * root * inverse[bit][i]));
      std::uint64_t rest = ((r[i] * r[i]) << (4 * bit)) - quotient * m[i];
      r[i] = rest >= m[i] ? rest - m[i] : rest;
    }
  }
}

struct Sums {
  std::uint64_t s[4] = {};
};

// The whole-power part, k in [begin, end), each term (16^(n-k) mod m) / m in 64-bit fixed point.
void addHead(std::uint64_t n, std::uint64_t begin, std::uint64_t end, Sums& sums) {
  constexpr std::size_t kLanes = 4 * kTermsAtOnce;
  std::uint64_t k = begin;
  for (; k + kTermsAtOnce <= end; k += kTermsAtOnce) {
    std::uint64_t exponent[kLanes], m[kLanes], r[kLanes];
    for (std::uint64_t t = 0; t < kTermsAtOnce; ++t) {
      for (std::size_t j = 0; j < 4; ++j) {
        exponent[4 * t + j] = n - (k + t);
        m[4 * t + j] = 8 * (k + t) + kOffsets[j];
      }
    }
    powLanes(exponent, m, r, static_cast<int>(std::bit_width(n - k)));
    for (std::size_t i = 0; i < kLanes; ++i) sums.s[i % 4] += fixedQuotient(r[i], m[i]);
  }
  for (; k < end; ++k) {
    std::uint64_t exponent[4], m[4], r[4];
    for (std::size_t j = 0; j < 4; ++j) {
      exponent[j] = n - k;
      m[j] = 8 * k + kOffsets[j];
    }
    powLanes(exponent, m, r, static_cast<int>(std::bit_width(n - k)));
    for (std::size_t j = 0; j < 4; ++j) sums.s[j] += fixedQuotient(r[j], m[j]);
  }
}

}  // namespace

std::array<std::uint64_t, 4> pow16Mod(std::uint64_t exponent,
                                      const std::array<std::uint64_t, 4>& moduli) {
  std::uint64_t e[4], m[4], r[4];
  for (int i = 0; i < 4; ++i) {
    e[i] = exponent;
    m[i] = moduli[static_cast<std::size_t>(i)];
  }
  powLanes(e, m, r, static_cast<int>(std::bit_width(exponent)));
  return {r[0], r[1], r[2], r[3]};
}

HexWindow bbpWindow(std::int64_t position, unsigned threads, WorkMeter* meter) {
  if (position < 0 || position > kMaxBbpPosition) {
    throw std::invalid_argument("BBP position out of range");
  }
  const auto n = static_cast<std::uint64_t>(position);
  const std::uint64_t terms = n + 1;
  const std::uint64_t blocks = (terms + kBlock - 1) / kBlock;
  threads = static_cast<unsigned>(std::clamp<std::uint64_t>(threads, 1, blocks));

  std::atomic<std::uint64_t> nextBlock{0};
  std::vector<Sums> partial(threads);
  if (meter != nullptr) meter->setTotal(WorkMeter::Verify, blocks);
  auto work = [&](unsigned index) {
    for (;;) {
      std::uint64_t block = nextBlock.fetch_add(1, std::memory_order_relaxed);
      if (block >= blocks) return;
      addHead(n, block * kBlock, std::min(terms, (block + 1) * kBlock), partial[index]);
      if (meter != nullptr) meter->add(WorkMeter::Verify, 1);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) {
    // Blocks are taken from a shared counter, so a thread that cannot start only costs speed.
    try {
      pool.emplace_back(work, t);
    } catch (const std::system_error&) {
      break;
    }
  }
  work(0);
  for (std::thread& thread : pool) thread.join();

  // Fixed point mod 1 is arithmetic mod 2^64: the integer parts the terms drop, and the
  // wrap-around of the sums and of the final difference, are all whole multiples of 1.
  Sums total;
  for (const Sums& sums : partial) {
    for (int j = 0; j < 4; ++j) total.s[j] += sums.s[j];
  }
  for (std::uint64_t d = 1; d <= kTailTerms; ++d) {
    for (std::size_t j = 0; j < 4; ++j) {
      total.s[j] += (std::uint64_t{1} << (64 - 4 * d)) / (8 * (n + d) + kOffsets[j]);
    }
  }

  // Every term is cut down by less than one unit, and the tail left out after d = 15 is below
  // one unit too, so each sum is low by less than count units, count = n + 1 + 15 + 1. S(1)
  // enters with weight +4, the rest with -2, -1, -1: the result is off by less than 4 * count
  // either way, not 8 * count.
  HexWindow window;
  window.value = 4 * total.s[0] - 2 * total.s[1] - total.s[2] - total.s[3];
  window.error = 4 * (terms + kTailTerms + 1);
  return window;
}

}  // namespace engine::detail
