// SPDX-License-Identifier: MIT
#include "engine/residues.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "engine/test_hooks.h"
#include "engine/tuning.h"

namespace engine::detail {
namespace {

using u64 = std::uint64_t;
// Holds the full product of two 64-bit words, so that a reduction sees every bit of it.
__extension__ typedef unsigned __int128 u128;

// The series from its definition, written out apart from the engine's own constants: a fault in
// those must show here, not be copied.
constexpr u64 kA = 13591409;
constexpr u64 kB = 545140134;
constexpr u64 kC = u64{640320} * 640320 * 640320 / 24;

u64 mulMod(u64 a, u64 b, u64 m) { return static_cast<u64>(static_cast<u128>(a) * b % m); }

// Square-and-multiply from the lowest bit. 3^5 mod 7: bit 0 gives result 3, the base goes 3, 2, 4,
// and bit 2 gives 3 * 4 mod 7 = 5. Starting from 1 % m keeps the result below m even for m = 1.
u64 powMod(u64 base, u64 exponent, u64 m) {
  u64 result = 1 % m;
  base %= m;
  while (exponent > 0) {
    if (exponent & 1) result = mulMod(result, base, m);
    base = mulMod(base, base, m);
    exponent >>= 1;
  }
  return result;
}

// Miller-Rabin with the first twelve primes as bases, which is exact below 2^64.
constexpr u64 kWitnesses[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

bool isPrime(u64 n) {
  if (n < 2) return false;
  for (u64 p : kWitnesses) {
    // Settles the small n and leaves an n that none of the bases shares a factor with, so that no
    // power below can be 0.
    if (n % p == 0) return n == p;
  }
  // Splits n - 1 into d 2^s with d odd: n = 41 gives d = 5, s = 3.
  u64 d = n - 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  for (u64 a : kWitnesses) {
    u64 x = powMod(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    // For a prime n, a^d is 1 or one of its first s - 1 squarings (or a^d itself) is n - 1. With n
    // = 41 and a = 2, a^d is 32 and its square 1024 mod 41 = 40, so this base finds nothing
    // against 41.
    for (int r = 1; r < s && composite; ++r) {
      x = mulMod(x, x, n);
      if (x == n - 1) composite = false;
    }
    if (composite) return false;
  }
  return true;
}

Residues::Value randomPrimes() {
  std::random_device device;
  std::mt19937_64 generator((static_cast<u64>(device()) << 32) ^ device());
  Residues::Value primes{};
  for (int i = 0; i < Residues::kPrimes; ++i) {
    u64 candidate = 0;
    do {
      // Clearing the top two bits and setting bit 61 puts the candidate in [2^61, 2^62); the last
      // bit makes it odd. Montgomery needs both the upper bound and the oddness. The second prime
      // must differ from the first, or its residue would repeat the first one's evidence.
      candidate = (generator() >> 2) | (u64{1} << 61) | 1;
    } while (!isPrime(candidate) || (i > 0 && candidate == primes[0]));
    primes[static_cast<std::size_t>(i)] = candidate;
  }
  return primes;
}

// Montgomery's product modulo an odd p < 2^62 with R = 2^64: every input below p R gives a result
// below p, with no division.
struct Montgomery {
  // inverse is -1/p mod 2^64; r2 and r3 are R^2 and R^3 mod p, the factors that bring a number
  // into Montgomery's form.
  u64 p, inverse, r2, r3;

  explicit Montgomery(u64 modulus) : p(modulus) {
    u64 inv = modulus;  // correct to 3 bits; each step doubles them
    // Newton's step for 1/modulus mod 2^64: the correct low bits go 3, 6, 12, 24, 48, 96, so five
    // steps cover the word. An even modulus has no such inverse.
    for (int i = 0; i < 5; ++i) inv *= 2 - modulus * inv;
    inverse = -inv;
    u64 r = static_cast<u64>((~u128{0}) % modulus) + 1;  // 2^128 mod p, or p itself
    r2 = r % modulus;
    r3 = reduce(static_cast<u128>(r2) * r2);  // R^3: R^2 R^2 / R
  }
  // Gives t / R mod p. m is chosen so that the low word of t + m p is zero, and the shift divides
  // exactly. With t below p R the sum stays below 2 p R, which fits 128 bits, and one subtraction
  // is enough. In small, with R = 8, p = 5, inverse = 3: t = 12 gives m = 4 and (12 + 20) / 8 = 4,
  // and indeed 4 * 8 = 12 mod 5.
  u64 reduce(u128 t) const {
    u64 m = static_cast<u64>(t) * inverse;
    u64 r = static_cast<u64>((t + static_cast<u128>(m) * p) >> 64);
    return r >= p ? r - p : r;
  }
  u64 mul(u64 a, u64 b) const { return reduce(static_cast<u128>(a) * b); }
  // x may be any 64-bit word, not just a residue: x r2 is below p R all the same.
  u64 to(u64 x) const { return reduce(static_cast<u128>(x) * r2); }
  // x R for an x below p R, from x / R.
  u64 toFromWide(u128 x) const { return reduce(static_cast<u128>(reduce(x)) * r3); }
  u64 from(u64 a) const { return reduce(a); }
  u64 add(u64 a, u64 b) const {
    u64 s = a + b;
    return s >= p ? s - p : s;
  }
  u64 sub(u64 a, u64 b) const { return a >= b ? a - b : a + p - b; }
};

}  // namespace

TestHooks& testHooks() {
  static TestHooks hooks;
  return hooks;
}

// One pair of primes for the whole process, drawn on the first call, so that residues taken at
// different times and on different threads can be compared.
const Residues& Residues::get() {
  static const Residues residues(randomPrimes());
  return residues;
}

Residues::Residues(const Value& moduli) : moduli_(moduli) {}

Residues::Value Residues::of(mpz_srcptr x) const {
  Value v{};
  // The floor remainder lies in [0, p) for a negative x too: -1 gives p - 1, in step with minus().
  for (std::size_t i = 0; i < kPrimes; ++i) v[i] = mpz_fdiv_ui(x, moduli_[i]);
  return v;
}

Residues::Value Residues::times(const Value& a, const Value& b) const {
  Value r{};
  for (std::size_t i = 0; i < kPrimes; ++i) r[i] = mulMod(a[i], b[i], moduli_[i]);
  return r;
}

Residues::Value Residues::minus(const Value& a, const Value& b) const {
  Value r{};
  for (std::size_t i = 0; i < kPrimes; ++i) {
    // Adds the modulus before taking b off, so the unsigned result cannot wrap: 2 - 5 modulo 7 is
    // 2 + (7 - 5) = 4. Both inputs must already be reduced.
    r[i] = a[i] >= b[i] ? a[i] - b[i] : a[i] + (moduli_[i] - b[i]);
  }
  return r;
}

void Residues::expectEqual(const Value& a, const Value& b, const char* what) {
  if (a != b) throw CheckFailed(what);
}

void Residues::checkProduct(mpz_srcptr r, mpz_srcptr a, mpz_srcptr b, ThreadBudget& budget,
                            const char* what) const {
  Value ra = of(a, budget), rb = of(b, budget), rr = of(r, budget);
  for (std::size_t i = 0; i < kPrimes; ++i) {
    if (mulMod(ra[i], rb[i], moduli_[i]) != rr[i]) throw CheckFailed(what);
  }
}

// There is no term for a remainder, so this fits exact divisions. The dividend comes as residues,
// so the number itself need not be held any longer.
void Residues::checkQuotient(const Value& dividend, mpz_srcptr quotient, mpz_srcptr divisor,
                             const char* what) const {
  Value rq = of(quotient), rd = of(divisor);
  for (std::size_t i = 0; i < kPrimes; ++i) {
    if (mulMod(rq[i], rd[i], moduli_[i]) != dividend[i]) throw CheckFailed(what);
  }
}

Residues::Value Residues::plus(const Value& a, const Value& b) const {
  Value r{};
  for (std::size_t i = 0; i < kPrimes; ++i) {
    u64 sum = a[i] + b[i];
    r[i] = sum >= moduli_[i] ? sum - moduli_[i] : sum;
  }
  return r;
}

Residues::Value Residues::power(u64 base, u64 exponent) const {
  Value r{};
  for (std::size_t i = 0; i < kPrimes; ++i) r[i] = powMod(base, exponent, moduli_[i]);
  return r;
}

Residues::Value Residues::halved(const Value& x, u64 exponent) const {
  Value r{};
  for (std::size_t i = 0; i < kPrimes; ++i) {
    u64 p = moduli_[i];
    // (p + 1) / 2 is the inverse of 2 modulo an odd p. For p = 7 it is 4, and 6 halved once is 6 *
    // 4 mod 7 = 3.
    r[i] = mulMod(x[i], powMod((p + 1) / 2, exponent, p), p);
  }
  return r;
}

Residues::Value Residues::of(mpz_srcptr x, ThreadBudget& budget) const {
  // Pieces of at least kResiduePieceLimbs, one a free thread.
  const std::size_t limbs = mpz_size(x);
  // The calling thread counts as one more than the free ones. A short x, zero included, gives
  // fewer than two pieces and takes the plain path.
  const auto pieces = std::min<std::size_t>(limbs / tuning::kResiduePieceLimbs,
                                            static_cast<std::size_t>(budget.available() + 1));
  if (pieces < 2) return of(x);
  const std::size_t each = (limbs + pieces - 1) / pieces;
  const mp_limb_t* p = mpz_limbs_read(x);
  std::vector<Value> parts(pieces);
  forEachIndex(budget, 0, pieces, [&](std::size_t piece) {
    mpz_t part;
    const std::size_t begin = piece * each;
    // A read-only view of x's own limbs, with nothing copied and nothing to clear; x must stay
    // unchanged until the loop is done.
    mpz_roinit_n(part, p + begin, static_cast<mp_size_t>(std::min(each, limbs - begin)));
    parts[piece] = of(part);
  });
  // x = sum of part i 2^(64 each i), from the top down.
  const Value shift = power(2, 64 * static_cast<u64>(each));
  Value v{};
  for (std::size_t piece = pieces; piece-- > 0;) v = plus(times(v, shift), parts[piece]);
  // The limbs hold only the magnitude, so the sign is put back here. A residue of 0 stays 0.
  return mpz_sgn(x) < 0 ? minus(Value{}, v) : v;
}

Residues::Value Residues::ofSmall(u64 x) const {
  Value r{};
  for (std::size_t i = 0; i < kPrimes; ++i) r[i] = x % moduli_[i];
  return r;
}

namespace {

constexpr int kWordDigits = 19;  // 10^19 < 2^64

}  // namespace

bool Residues::ofDecimals(const char* text, std::int64_t length, ThreadBudget& budget,
                          Value& out) const {
  // Pieces of a million digits on their own threads, joined as h 10^length(piece) + piece.
  constexpr std::int64_t kPiece = kWordDigits << 16;
  // A piece is 19 * 65536 = 1,245,184 digits, a multiple of the word length, so words and pieces
  // end together except at the end of the text. An empty text has no pieces and reads as 0.
  const auto pieces = static_cast<std::size_t>((length + kPiece - 1) / kPiece);
  out = Value{};
  if (pieces == 0) return true;
  std::vector<Value> parts(pieces);
  std::atomic<bool> foreign{false};
  forEachIndex(budget, 0, pieces, [&](std::size_t piece) {
    const char* at = text + static_cast<std::int64_t>(piece) * kPiece;
    const char* end = text + std::min(length, static_cast<std::int64_t>(piece + 1) * kPiece);
    // h 10^19 + word in Montgomery's form: two of its products a word, no division.
    std::array<Montgomery, kPrimes> m{Montgomery(moduli_[0]), Montgomery(moduli_[1])};
    u64 h[kPrimes] = {0, 0}, scale[kPrimes];
    u64 wordScale = 1;
    for (int j = 0; j < kWordDigits; ++j) wordScale *= 10;
    for (std::size_t i = 0; i < kPrimes; ++i) scale[i] = m[i].to(wordScale % moduli_[i]);
    unsigned bad = 0;
    while (at < end) {
      const int n = static_cast<int>(std::min<std::int64_t>(kWordDigits, end - at));
      u64 word = 0;
      for (int j = 0; j < n; ++j) {
        const unsigned digit = static_cast<unsigned char>(at[j]) - unsigned{'0'};
        // The unsigned difference wraps for bytes below '0', so one comparison catches both sides:
        // '/' gives 4294967295. The word is then meaningless, but the whole result is dropped
        // after the loop.
        bad |= digit > 9 ? 1u : 0u;
        word = word * 10 + digit;
      }
      if (n < kWordDigits) {
        // Only the piece at the very end has a short word.
        u64 shortScale = 1;
        for (int j = 0; j < n; ++j) shortScale *= 10;
        // A last word of three digits moves h up by 10^3 rather than 10^19.
        for (std::size_t i = 0; i < kPrimes; ++i) scale[i] = m[i].to(shortScale % moduli_[i]);
      }
      for (std::size_t i = 0; i < kPrimes; ++i) {
        h[i] = m[i].add(m[i].mul(h[i], scale[i]), m[i].to(word % moduli_[i]));
      }
      at += n;
    }
    if (bad != 0) foreign.store(true, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kPrimes; ++i) parts[piece][i] = m[i].from(h[i]);
  });
  if (foreign.load()) return false;
  const Value full = power(10, static_cast<u64>(kPiece));
  for (std::size_t piece = 0; piece < pieces; ++piece) {
    const std::int64_t begin = static_cast<std::int64_t>(piece) * kPiece;
    const std::int64_t size = std::min(length - begin, kPiece);
    // The last piece may be shorter and then needs its own power: of 1,245,186 digits the second
    // piece has two, and the first is multiplied by 100.
    out = plus(times(out, size == kPiece ? full : power(10, static_cast<u64>(size))), parts[piece]);
  }
  return true;
}

void Residues::checkDivision(mpz_srcptr dividend, mpz_srcptr divisor, mpz_srcptr quotient,
                             mpz_srcptr remainder, ThreadBudget& budget, const char* what) const {
  checkDivision(dividend, 0, divisor, quotient, remainder, budget, what);
}

void Residues::checkDivision(mpz_srcptr c, mp_bitcnt_t shift, mpz_srcptr divisor,
                             mpz_srcptr quotient, mpz_srcptr remainder, ThreadBudget& budget,
                             const char* what) const {
  checkDivision(of(c, budget), shift, divisor, quotient, remainder, budget, what);
}

void Residues::checkDivision(const Value& c, mp_bitcnt_t shift, mpz_srcptr divisor,
                             mpz_srcptr quotient, mpz_srcptr remainder, ThreadBudget& budget,
                             const char* what) const {
  // The identity alone does not fix the quotient: 17 = 3 * 5 + 2 = 2 * 5 + 7. The range of the
  // remainder does, and it is compared on the full numbers because residues carry no order.
  if (mpz_sgn(divisor) <= 0 || mpz_sgn(remainder) < 0 || mpz_cmp(remainder, divisor) >= 0) {
    throw CheckFailed(what);
  }
  expectEqual(plus(times(of(quotient, budget), of(divisor, budget)), of(remainder, budget)),
              times(c, power(2, shift)), what);
}

void Residues::checkRoot(u64 n, mp_bitcnt_t k, mpz_srcptr root, mpz_srcptr remainder,
                         ThreadBudget& budget, const char* what) const {
  BigInt twice;
  mpz_mul_2exp(twice, root, 1);
  // remainder <= 2 root says that the radicand is below (root + 1)^2. For n = 2, k = 2 the
  // radicand is 32: root 5 leaves 7 <= 10 and passes, root 4 leaves 16 > 8 and fails.
  if (mpz_sgn(root) < 0 || mpz_sgn(remainder) < 0 || mpz_cmp(remainder, twice) > 0) {
    throw CheckFailed(what);
  }
  const Value r = of(root, budget);
  expectEqual(plus(times(r, r), of(remainder, budget)), times(ofSmall(n), power(2, 2 * u64{k})),
              what);
}

Residues::Series Residues::plainSeries(std::int64_t terms) const {
  Series series;
  // The state after term 0, where the products are empty and the sum is A. One term is therefore
  // the least a series holds, whatever `terms` asks for.
  series.Q = series.P = ofSmall(1);
  series.T = ofSmall(kA);
  series.terms = 1;
  extendSeries(series, terms);
  return series;
}

void Residues::extendSeries(Series& series, std::int64_t terms) const {
  // Term by term: after term k, sum = num / Q with Q = q(1) ... q(k) and P = p(1) ... p(k);
  // term k is (-1)^k (A + B k) P / Q. In Montgomery's form, the primes side by side so that
  // their products overlap.
  std::array<Montgomery, kPrimes> m{Montgomery(moduli_[0]), Montgomery(moduli_[1])};
  u64 P[kPrimes], Q[kPrimes], num[kPrimes], c[kPrimes];
  for (std::size_t i = 0; i < kPrimes; ++i) {
    P[i] = m[i].to(series.P[i]);
    Q[i] = m[i].to(series.Q[i]);
    num[i] = m[i].to(series.T[i]);
    c[i] = m[i].to(kC);
  }
  for (std::int64_t k = series.terms; k < terms; ++k) {
    auto uk = static_cast<u64>(k);
    // The first two factors stay below 2^58 up to k = 2^27 and are multiplied in 64 bits; the
    // third needs the wider type.
    u128 p = static_cast<u128>((6 * uk - 5) * (2 * uk - 1)) * (6 * uk - 1);
    // k^3 fits 128 bits and stays below p R up to k = 2^27, a billion places and more.
    u128 cube = static_cast<u128>(uk * uk) * uk;
    u64 a = kA + kB * uk;
    for (std::size_t i = 0; i < kPrimes; ++i) {
      u64 q = m[i].mul(m[i].toFromWide(cube), c[i]);
      P[i] = m[i].mul(P[i], m[i].toFromWide(p));
      Q[i] = m[i].mul(Q[i], q);
      u64 term = m[i].mul(m[i].to(a), P[i]);
      // The sum moves to the new denominator before the term joins it, and the term needs P with
      // p(k) already in it. For k = 1, p = 5 and q = kC, so num becomes A kC - 5 (A + B) over Q =
      // kC.
      num[i] = m[i].mul(num[i], q);
      num[i] = (k % 2 == 0) ? m[i].add(num[i], term) : m[i].sub(num[i], term);
    }
  }
  for (std::size_t i = 0; i < kPrimes; ++i) {
    series.P[i] = m[i].from(P[i]);
    series.Q[i] = m[i].from(Q[i]);
    series.T[i] = m[i].from(num[i]);
  }
  series.terms = std::max(series.terms, terms);
}

std::int64_t Residues::termsFor(mp_bitcnt_t bits) {
  // |term k| = (A + B k) p(1) ... p(k) / q(1) ... q(k), kept as mantissa and exponent: with
  // (A + B k) times the mantissa m 2^e, m in [1/2, 1), the term is below 2^-bits exactly when
  // e + twos <= -bits.
  const long limit = -static_cast<long>(bits);
  double ratios = 1;
  long twos = 0;
  for (std::int64_t k = 1;; ++k) {
    auto dk = static_cast<double>(k);
    ratios *= (6 * dk - 5) * (2 * dk - 1) * (6 * dk - 1) / (dk * dk * dk) / static_cast<double>(kC);
    int e = 0;
    // Moving the exponent into twos keeps the mantissa in range, where the bare product would
    // underflow to 0 after a few dozen terms.
    ratios = std::frexp(ratios, &e);
    twos += e;
    std::frexp((static_cast<double>(kA) + static_cast<double>(kB) * dk) * ratios, &e);
    // k counts the terms before this one. For 64 bits, term 1 has exponent -21 and term 2 has -69,
    // so the answer is 2: terms 0 and 1 are summed.
    if (e + twos <= limit) return k;
  }
}

void Residues::checkSeries(mpz_srcptr Q, mp_bitcnt_t qTwos, mpz_srcptr T, std::int64_t terms,
                           const Series& plain, ThreadBudget& budget) const {
  checkSeries(of(Q, budget), qTwos, of(T, budget), terms, plain);
}

void Residues::checkSeries(const Value& rq, mp_bitcnt_t qTwos, const Value& rt, std::int64_t terms,
                           const Series& plain) const {
  if (terms < plain.terms) throw CheckFailed("series: fewer terms than the bound asks for");
  // Works on a copy, so the caller's plain sum stays as it was, and carries it on when the run
  // summed more terms than the check's own count.
  Series full = plain;
  extendSeries(full, terms);
  for (std::size_t i = 0; i < kPrimes; ++i) {
    u64 p = moduli_[i];
    u64 fullQ = mulMod(rq[i], powMod(2, qTwos, p), p);
    // Cross-multiplying needs no modular inverse and accepts a cancelled fraction: 3 / 2 against a
    // plain 6 / 4 gives 3 * 4 = 6 * 2.
    if (mulMod(rt[i], full.Q[i], p) != mulMod(full.T[i], fullQ, p)) {
      throw CheckFailed("series: T / Q differs from the plain sum");
    }
  }
}

}  // namespace engine::detail
