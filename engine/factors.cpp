// SPDX-License-Identifier: MIT
#include "engine/factors.h"

#include <gmp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "engine/residues.h"
#include "engine/test_hooks.h"
#include "engine/tuning.h"

namespace engine::detail {

using tuning::kSieveSegment;

namespace {

// The entry of a number prime to 6, and the number of an entry.
std::size_t entryOf(std::uint64_t n) { return static_cast<std::size_t>(n / 3); }
std::uint64_t numberOf(std::size_t i) { return 3 * std::uint64_t{i} + 1 + (i & 1); }

}  // namespace

Sieve::Sieve(std::uint32_t limit, ThreadBudget& budget)
    : limit_(limit), entries_(entryOf(limit) + 1), smallest_(new std::uint16_t[entries_]) {
  // The base primes by a plain sieve up to sqrt(limit) < 2^16.
  auto root = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(limit)));
  while (std::uint64_t{root} * root > limit) --root;
  while (std::uint64_t{root + 1} * (root + 1) <= limit) ++root;
  std::vector<bool> composite(root + 1, false);
  for (std::uint32_t i = 2; i <= root; ++i) {
    if (composite[i]) continue;
    if (i >= 5) basePrimes_.push_back(i);
    for (std::uint32_t j = i * i; j <= root; j += i) composite[j] = true;
  }
  std::size_t segments = (entries_ + kSieveSegment - 1) / kSieveSegment;
  forEachIndex(budget, 0, segments, [this](std::size_t segment) { fillSegment(segment); });
  if (auto fault = testHooks().sieveFault.load()) fault(smallest_.get(), entries_);
}

void Sieve::fillSegment(std::size_t segment) {
  std::size_t begin = segment * kSieveSegment;
  std::size_t end = std::min(begin + kSieveSegment, entries_);
  std::fill(&smallest_[begin], &smallest_[end], std::uint16_t{0});
  std::uint64_t low = numberOf(begin);
  std::uint64_t high = numberOf(end - 1);
  // Ascending primes, each marking only entries no smaller prime has marked: what stays is the
  // smallest. A prime p first marks p^2; its smaller multiples have a smaller factor.
  for (std::uint32_t p : basePrimes_) {
    std::uint64_t square = std::uint64_t{p} * p;
    if (square > high) break;
    // The smallest cofactor j >= p, prime to 6, with j p >= low.
    std::uint64_t j = std::max<std::uint64_t>(p, (low + p - 1) / p);
    while (j % 2 == 0 || j % 3 == 0) ++j;
    // Cofactors prime to 6 alternate steps of 2 and 4: 6m + 1 -> 6m + 5 -> 6m + 7.
    std::uint64_t step = j % 6 == 1 ? 4 : 2;
    for (std::uint64_t n = j * p; n <= high; n += step * p, step = 6 - step) {
      std::uint16_t& entry = smallest_[entryOf(n)];
      if (entry == 0) entry = static_cast<std::uint16_t>(p);
    }
  }
}

void Sieve::factor(std::uint32_t n, std::uint32_t times, Factors& out) const {
  if (n == 0 || n > limit_) throw std::out_of_range("sieve: number beyond its limit");
  if (int twos = std::countr_zero(n); twos > 0) {
    n >>= twos;
    out.push_back({2, static_cast<std::uint32_t>(twos) * times});
  }
  std::uint32_t threes = 0;
  while (n % 3 == 0) {
    n /= 3;
    ++threes;
  }
  if (threes > 0) out.push_back({3, threes * times});
  while (n > 1) {
    std::uint32_t p = smallest_[entryOf(n)];
    if (p == 0) {
      out.push_back({n, times});
      return;
    }
    // An entry that is no factor of its number would never let the loop end: a fault of the
    // table, which the fallback path (no factor lists) does not meet.
    if (p < 5 || n % p != 0) throw CheckFailed("sieve: an entry is no factor of its number");
    std::uint32_t e = 0;
    while (n % p == 0) {
      n /= p;
      ++e;
    }
    out.push_back({p, e * times});
  }
}

void normalize(Factors& f) {
  std::sort(f.begin(), f.end(), [](PrimePower x, PrimePower y) { return x.prime < y.prime; });
  std::size_t w = 0;
  for (std::size_t r = 0; r < f.size(); ++r) {
    if (w > 0 && f[w - 1].prime == f[r].prime) {
      f[w - 1].exponent += f[r].exponent;
    } else {
      f[w++] = f[r];
    }
  }
  f.resize(w);
}

Factors combine(const Factors& a, const Factors& b) {
  Factors out;
  out.reserve(a.size() + b.size());
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].prime < b[j].prime)) {
      out.push_back(a[i++]);
    } else if (i == a.size() || b[j].prime < a[i].prime) {
      out.push_back(b[j++]);
    } else {
      out.push_back({a[i].prime, a[i].exponent + b[j].exponent});
      ++i;
      ++j;
    }
  }
  return out;
}

namespace {

void dropZeros(Factors& f) {
  f.erase(std::remove_if(f.begin(), f.end(), [](PrimePower x) { return x.exponent == 0; }),
          f.end());
}

// The product of numbers[lo, hi) by halves, so the big products are balanced.
void productTree(std::vector<unsigned long>& numbers, std::size_t lo, std::size_t hi, BigInt& out) {
  if (hi - lo <= 8) {
    mpz_set_ui(out, 1);
    for (std::size_t i = lo; i < hi; ++i) mpz_mul_ui(out, out, numbers[i]);
    return;
  }
  std::size_t mid = lo + (hi - lo) / 2;
  BigInt right;
  productTree(numbers, lo, mid, out);
  productTree(numbers, mid, hi, right);
  mpz_mul(out, out, right);
}

}  // namespace

BigInt takeCommon(Factors& a, Factors& b) {
  // Prime powers packed into words while they fit.
  std::vector<unsigned long> words;
  unsigned long word = 1;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].prime < b[j].prime) {
      ++i;
    } else if (b[j].prime < a[i].prime) {
      ++j;
    } else {
      std::uint32_t e = std::min(a[i].exponent, b[j].exponent);
      a[i].exponent -= e;
      b[j].exponent -= e;
      for (std::uint32_t k = 0; k < e; ++k) {
        if (word > ~0UL / a[i].prime) {
          words.push_back(word);
          word = 1;
        }
        word *= a[i].prime;
      }
      ++i;
      ++j;
    }
  }
  if (word > 1) words.push_back(word);
  dropZeros(a);
  dropZeros(b);
  BigInt g;
  productTree(words, 0, words.size(), g);
  return g;
}

}  // namespace engine::detail
