// SPDX-License-Identifier: MIT
#include "engine/factors.h"

#include <gmp.h>

#include <algorithm>

namespace engine::detail {

Sieve::Sieve(std::uint32_t limit) : smallest_(static_cast<std::size_t>(limit) + 1, 0) {
  for (std::uint32_t i = 2; i <= limit; ++i) {
    if (smallest_[i] != 0) continue;
    for (std::uint64_t j = i; j <= limit; j += i) {
      if (smallest_[j] == 0) smallest_[j] = i;
    }
  }
}

void Sieve::factor(std::uint32_t n, std::uint32_t times, Factors& out) const {
  while (n > 1) {
    std::uint32_t p = smallest_[n];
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
