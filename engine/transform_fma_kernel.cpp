// SPDX-License-Identifier: MIT
// Compiled with -mavx2 -mfma -ffp-contract=off (engine/CMakeLists.txt). Only this file's own
// functions live here: the helpers have internal linkage, and no header with inline code of its
// own is included, so the linker can never pick an AVX2 copy of a function other files share.
// Without contraction the compiler fuses no product and sum the bounds below do not expect.
#include "engine/transform_fma_kernel.h"

#include <immintrin.h>

namespace engine::detail::fma {
namespace {

using V = __m256d;

// The arithmetic, for p < 2^49 and u = 2^-53 the unit roundoff.
//
// reduce(s), s an integer with |s| < 8p: q = round(s / p) from s times the rounded 1/p
// (relative error below 2u + u^2), so |s/p - q| <= 1/2 + 17u and s - q p, computed by one fused
// step, is exact (an integer below 2^52) with magnitude at most p/2 + 1.
//
// mulmod(a, b), integers with |a b| < 2^51 p (every call below has |a| < 8p, |b| <= p/2 + 1):
// h = a b rounded, l = fma(a, b, -h) = a b - h exactly; h is an integer (a b is, and it is
// rounded to an even number only above 2^53). q = round(h / p) with relative error below
// 3u + 3u^2, so |a b / p - q| <= 1/2 + 3u |a b| / p < 1/2 + 3/4, and r = a b - q p has
// |r| < 1.25 p + 1 < 2p. fma(-q, p, h) = r - l is an integer below 2^50 + 2^47 (|l| <=
// ulp(h)/2 <= 2^47 as |h| < 2^100): exact; so is r = (r - l) + l.
//
// Hence every value stored between the passes has |v| < 2p; the first stage of each radix-4
// pass leaves its sums unreduced (below 4p), so the second sees values below 8p (a sum of one
// below 4p and one below 4p or 1.25p + 1); twiddles are kept at |w| <= p/2 + 1 by a reduce
// after each product.
inline V reduce(V s, V p, V inv) {
  V q = _mm256_round_pd(_mm256_mul_pd(s, inv), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return _mm256_fnmadd_pd(q, p, s);
}

inline V mulmod(V a, V b, V p, V inv) {
  V h = _mm256_mul_pd(a, b);
  V l = _mm256_fmsub_pd(a, b, h);
  V q = _mm256_round_pd(_mm256_mul_pd(h, inv), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return _mm256_add_pd(_mm256_fnmadd_pd(q, p, h), l);
}

// A twiddle times its step, brought back to |w| <= p/2 + 1.
inline V nextPower(V w, V step, V p, V inv) { return reduce(mulmod(w, step, p, inv), p, inv); }

// r in (-p/2 - 1, p/2 + 1) into [0, p).
inline V nonNegative(V r, V p) {
  V negative = _mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_LT_OQ);
  return _mm256_add_pd(r, _mm256_and_pd(negative, p));
}

// Four vectors of four turned: out[k][i] = in[i][k].
inline void transpose(V& a, V& b, V& c, V& d) {
  V t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
  V t2 = _mm256_unpacklo_pd(c, d), t3 = _mm256_unpackhi_pd(c, d);
  a = _mm256_permute2f128_pd(t0, t2, 0x20);
  b = _mm256_permute2f128_pd(t1, t3, 0x20);
  c = _mm256_permute2f128_pd(t0, t2, 0x31);
  d = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The powers bases^0 .. bases^3 of 8 lanes (two vectors each) and bases^4, each at most
// p/2 + 1.
struct Chains {
  V w[4][2];
  V step[2];
  Chains(const double* bases, V p, V inv) {
    for (int h = 0; h < 2; ++h) {
      V b = _mm256_loadu_pd(bases + 4 * h);
      w[0][h] = _mm256_set1_pd(1.0);
      w[1][h] = b;
      w[2][h] = nextPower(b, b, p, inv);
      w[3][h] = nextPower(w[2][h], b, p, inv);
      step[h] = nextPower(w[2][h], w[2][h], p, inv);
    }
  }
  void advance(V p, V inv) {
    for (auto& k : w) {
      for (int h = 0; h < 2; ++h) k[h] = nextPower(k[h], step[h], p, inv);
    }
  }
};

// The 32-bit halves t, ..., t + 3 (t a multiple of 4) of the limbs a[0, na), zero beyond, as
// doubles: signed 32-bit conversions of the halves shifted down by 2^31, the shift added back.
inline V halves(const std::uint64_t* a, std::size_t na, std::size_t t) {
  std::size_t limb = t / 2;
  if (limb >= na) return _mm256_setzero_pd();
  __m128i v = limb + 1 < na ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + limb))
                            : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + limb));
  v = _mm_xor_si128(v, _mm_set1_epi32(static_cast<int>(0x80000000u)));
  return _mm256_add_pd(_mm256_cvtepi32_pd(v), _mm256_set1_pd(2147483648.0));
}

// The coefficients t, ..., t + 3 of `bits` bits (below 2^48) of the limbs a[0, na), zero
// beyond, as doubles. Their bits lie in the four limbs from the one where coefficient t starts
// (4 bits + 63 < 256): each lane takes its limb and the next from those four and the four after,
// shifts and masks; then the bits of 2^52 set above the value and 2^52 taken away give it exact
// as a double. Near the end of a, limb by limb with the limbs past it as zero.
inline V coefficients(const std::uint64_t* a, std::size_t na, unsigned bits, std::size_t t) {
  const std::size_t at = t * bits, limb = at / 64;
  if (limb >= na) return _mm256_setzero_pd();
  const __m256i mask = _mm256_set1_epi64x(static_cast<long long>((std::uint64_t{1} << bits) - 1));
  const __m256i two52 = _mm256_set1_epi64x(0x4330000000000000);
  __m256i v;
  if (limb + 4 < na) {
    const auto b = static_cast<long long>(bits);
    const __m256i offsets = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(at % 64)),
                                             _mm256_set_epi64x(3 * b, 2 * b, b, 0));
    const __m256i shifts = _mm256_and_si256(offsets, _mm256_set1_epi64x(63));
    // Lane i's limb d (0 to 3) as the dwords 2d and 2d + 1 of the four limbs.
    const __m256i d2 = _mm256_slli_epi64(_mm256_srli_epi64(offsets, 6), 1);
    const __m256i index =
        _mm256_or_si256(d2, _mm256_slli_epi64(_mm256_add_epi64(d2, _mm256_set1_epi64x(1)), 32));
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + limb));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + limb + 1));
    const __m256i low = _mm256_srlv_epi64(_mm256_permutevar8x32_epi32(here, index), shifts);
    // A shift by 64 (a coefficient that starts on a limb) gives zero, as it must.
    const __m256i high = _mm256_sllv_epi64(_mm256_permutevar8x32_epi32(next, index),
                                           _mm256_sub_epi64(_mm256_set1_epi64x(64), shifts));
    v = _mm256_and_si256(_mm256_or_si256(low, high), mask);
  } else {
    alignas(32) std::uint64_t c[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t from = (t + i) * bits, l = from / 64;
      const unsigned shift = from % 64;
      std::uint64_t x = 0;
      if (l < na) {
        x = a[l] >> shift;
        if (shift != 0 && l + 1 < na) x |= a[l + 1] << (64 - shift);
      }
      c[i] = x;
    }
    v = _mm256_and_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(c)), mask);
  }
  v = _mm256_or_si256(v, two52);
  return _mm256_sub_pd(_mm256_castsi256_pd(v), _mm256_castsi256_pd(two52));
}

// Butterflies with the sum (forward) or both outputs (back) reduced or left as they are; with
// One the root is 1 and its product is left out (forward, a reduction takes its place).
template <bool Reduced, bool One>
inline void forward(V& u, V& v, V w, V p, V inv) {
  V d = _mm256_sub_pd(u, v);
  u = _mm256_add_pd(u, v);
  if (Reduced) u = reduce(u, p, inv);
  v = One ? reduce(d, p, inv) : mulmod(d, w, p, inv);
}

template <bool Reduced, bool One>
inline void backward(V& u, V& v, V w, V p, V inv) {
  V t = One ? v : mulmod(v, w, p, inv);
  v = _mm256_sub_pd(u, t);
  u = _mm256_add_pd(u, t);
  if (Reduced) {
    v = reduce(v, p, inv);
    u = reduce(u, p, inv);
  }
}

// Two stages in one pass over the points, the four values of each in registers between them:
// the order of the 64-bit transforms' passes, block at x, butterfly j. With First (j = 0) three
// of the four roots are 1.
template <bool First>
inline void forwardFour(double* x, const double* roots, std::size_t len, std::size_t j, V p,
                        V inv) {
  std::size_t q = len / 2;
  V w1 = _mm256_broadcast_sd(roots + len + j);
  V w2 = _mm256_broadcast_sd(roots + len + q + j);
  V w3 = _mm256_broadcast_sd(roots + q + j);
  double* a = x + 8 * j;
  for (int h = 0; h < 8; h += 4) {
    V y0 = _mm256_load_pd(a + h), y1 = _mm256_load_pd(a + 8 * q + h);
    V y2 = _mm256_load_pd(a + 16 * q + h), y3 = _mm256_load_pd(a + 24 * q + h);
    forward<false, First>(y0, y2, w1, p, inv);
    forward<false, false>(y1, y3, w2, p, inv);
    forward<true, First>(y0, y1, w3, p, inv);
    forward<true, First>(y2, y3, w3, p, inv);
    _mm256_store_pd(a + h, y0);
    _mm256_store_pd(a + 8 * q + h, y1);
    _mm256_store_pd(a + 16 * q + h, y2);
    _mm256_store_pd(a + 24 * q + h, y3);
  }
}

template <bool First>
inline void backwardFour(double* x, const double* roots, std::size_t len, std::size_t j, V p,
                         V inv) {
  V w1 = _mm256_broadcast_sd(roots + len + j);
  V w2 = _mm256_broadcast_sd(roots + 2 * len + j);
  V w3 = _mm256_broadcast_sd(roots + 3 * len + j);
  double* a = x + 8 * j;
  for (int h = 0; h < 8; h += 4) {
    V y0 = _mm256_load_pd(a + h), y1 = _mm256_load_pd(a + 8 * len + h);
    V y2 = _mm256_load_pd(a + 16 * len + h), y3 = _mm256_load_pd(a + 24 * len + h);
    backward<false, First>(y0, y1, w1, p, inv);
    backward<false, First>(y2, y3, w1, p, inv);
    backward<true, First>(y0, y2, w2, p, inv);
    backward<true, false>(y1, y3, w3, p, inv);
    _mm256_store_pd(a + h, y0);
    _mm256_store_pd(a + 8 * len + h, y1);
    _mm256_store_pd(a + 16 * len + h, y2);
    _mm256_store_pd(a + 24 * len + h, y3);
  }
}

// A radix-2 butterfly of distance one, whose root is 1.
inline void forwardTwo(double* a, V p, V inv) {
  for (int h = 0; h < 8; h += 4) {
    V u = _mm256_load_pd(a + h), v = _mm256_load_pd(a + 8 + h);
    forward<true, true>(u, v, u, p, inv);
    _mm256_store_pd(a + h, u);
    _mm256_store_pd(a + 8 + h, v);
  }
}

inline void backwardTwo(double* a, V p, V inv) {
  for (int h = 0; h < 8; h += 4) {
    V u = _mm256_load_pd(a + h), v = _mm256_load_pd(a + 8 + h);
    backward<true, true>(u, v, u, p, inv);
    _mm256_store_pd(a + h, u);
    _mm256_store_pd(a + 8 + h, v);
  }
}

}  // namespace

void columnsIn(const std::uint64_t* a, std::size_t na, const double* x, std::size_t first,
               std::size_t stride, std::size_t rows, std::size_t groups, double* out) {
  for (std::size_t r = 0; r < rows; ++r) {
    std::size_t at = first + r * stride;
    for (std::size_t g = 0; g < groups; ++g) {
      double* o = out + 8 * (g * rows + r);
      for (std::size_t h = 0; h < 8; h += 4) {
        std::size_t t = at + 8 * g + h;
        _mm256_store_pd(o + h, a != nullptr ? halves(a, na, t) : _mm256_load_pd(x + t));
      }
    }
  }
}

void unpack(const std::uint64_t* a, std::size_t na, unsigned bits, std::size_t first,
            std::size_t count, double* out0, double* out1) {
  for (std::size_t i = 0; i < count; i += 4) {
    const V v = coefficients(a, na, bits, first + i);
    _mm256_storeu_pd(out0 + i, v);
    if (out1 != nullptr) _mm256_storeu_pd(out1 + i, v);
  }
}

void columnsOut(const double* in, std::size_t first, std::size_t stride, std::size_t rows,
                std::size_t groups, double* x) {
  for (std::size_t r = 0; r < rows; ++r) {
    std::size_t at = first + r * stride;
    for (std::size_t g = 0; g < groups; ++g) {
      const double* i = in + 8 * (g * rows + r);
      _mm256_store_pd(x + at + 8 * g, _mm256_load_pd(i));
      _mm256_store_pd(x + at + 8 * g + 4, _mm256_load_pd(i + 4));
    }
  }
}

void passes(Modulus m, const double* roots, double* x, std::size_t n, bool inverse) {
  const V p = _mm256_set1_pd(m.p), inv = _mm256_set1_pd(m.inverse);
  if (!inverse) {
    std::size_t len = n / 2;
    for (; len >= 2; len /= 4) {
      std::size_t q = len / 2;
      for (std::size_t s = 0; s < n; s += 2 * len) {
        forwardFour<true>(x + 8 * s, roots, len, 0, p, inv);
        for (std::size_t j = 1; j < q; ++j) forwardFour<false>(x + 8 * s, roots, len, j, p, inv);
      }
    }
    if (len == 1) {
      for (std::size_t s = 0; s < n; s += 2) forwardTwo(x + 8 * s, p, inv);
    }
    return;
  }
  std::size_t len = 1;
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  if (bits % 2 == 1) {
    for (std::size_t s = 0; s < n; s += 2) backwardTwo(x + 8 * s, p, inv);
    len = 2;
  }
  for (; len < n; len *= 4) {
    for (std::size_t s = 0; s < n; s += 4 * len) {
      backwardFour<true>(x + 8 * s, roots, len, 0, p, inv);
      for (std::size_t j = 1; j < len; ++j) backwardFour<false>(x + 8 * s, roots, len, j, p, inv);
    }
  }
}

void rowsIn(Modulus m, const double* rows, std::size_t columns, const double* bases, double* out) {
  const V p = _mm256_set1_pd(m.p), inv = _mm256_set1_pd(m.inverse);
  Chains chains(bases, p, inv);
  for (std::size_t c = 0; c < columns; c += 4) {
    V r[8];
    for (std::size_t i = 0; i < 8; ++i) r[i] = _mm256_loadu_pd(rows + i * columns + c);
    transpose(r[0], r[1], r[2], r[3]);
    transpose(r[4], r[5], r[6], r[7]);
    for (std::size_t k = 0; k < 4; ++k) {
      double* o = out + 8 * (c + k);
      _mm256_store_pd(o, mulmod(r[k], chains.w[k][0], p, inv));
      _mm256_store_pd(o + 4, mulmod(r[4 + k], chains.w[k][1], p, inv));
    }
    chains.advance(p, inv);
  }
}

void rowsOut(Modulus m, const double* in, std::size_t columns, const double* bases, double* rows) {
  const V p = _mm256_set1_pd(m.p), inv = _mm256_set1_pd(m.inverse);
  Chains chains(bases, p, inv);
  for (std::size_t c = 0; c < columns; c += 4) {
    V r[8];
    for (std::size_t k = 0; k < 4; ++k) {
      const double* point = in + 8 * (c + k);
      r[k] = mulmod(_mm256_load_pd(point), chains.w[k][0], p, inv);
      r[4 + k] = mulmod(_mm256_load_pd(point + 4), chains.w[k][1], p, inv);
    }
    transpose(r[0], r[1], r[2], r[3]);
    transpose(r[4], r[5], r[6], r[7]);
    for (std::size_t i = 0; i < 8; ++i) _mm256_storeu_pd(rows + i * columns + c, r[i]);
    chains.advance(p, inv);
  }
}

void pointwise(Modulus m, double* a, const double* b, std::size_t n, double scale) {
  const V p = _mm256_set1_pd(m.p), inv = _mm256_set1_pd(m.inverse);
  const V s = _mm256_set1_pd(scale);
  for (std::size_t i = 0; i < n; i += 4) {
    V x = reduce(_mm256_loadu_pd(a + i), p, inv), y = _mm256_loadu_pd(b + i);
    _mm256_storeu_pd(a + i, mulmod(mulmod(x, y, p, inv), s, p, inv));
  }
}

namespace {

// The number of blocks fixed, so that the loops over them unroll and their values stay in
// registers.
template <unsigned blocks, bool inverse>
void across(Modulus m, double* room, std::size_t rows, std::size_t groups, const double* small,
            const double* start, const double* step) {
  const V p = _mm256_set1_pd(m.p), inv = _mm256_set1_pd(m.inverse);
  V steps[5] = {}, roots[5] = {};
  for (unsigned k = 0; k < blocks; ++k) roots[k] = _mm256_set1_pd(small[k]);
  for (unsigned k = 1; k < blocks; ++k) steps[k] = _mm256_set1_pd(step[k - 1]);
  const std::size_t blockRoom = 8 * rows * groups;
  // The sums need one reduction each: a value below 2p and up to four products below 1.25p + 1
  // stay below 8p. Only the forward sum of five inputs below 2p is reduced on the way.
  for (std::size_t h = 0; h < 2 * groups; ++h) {
    V w[5] = {};
    for (unsigned k = 1; k < blocks; ++k) {
      w[k] = _mm256_loadu_pd(start + 4 * (h * (blocks - 1) + k - 1));
    }
    double* at = room + (h / 2) * 8 * rows + 4 * (h % 2);
    for (std::size_t r = 0; r < rows; ++r, at += 8) {
      V in[5] = {}, out[5] = {};
      for (unsigned i = 0; i < blocks; ++i) in[i] = _mm256_load_pd(at + i * blockRoom);
      if (inverse) {
        for (unsigned k = 1; k < blocks; ++k) {
          in[k] = mulmod(in[k], w[k], p, inv);
          w[k] = nextPower(w[k], steps[k], p, inv);
        }
      }
      V sum = _mm256_add_pd(in[0], in[1]);
      for (unsigned i = 2; i < blocks; ++i) {
        if (i == 4 && !inverse) sum = reduce(sum, p, inv);
        sum = _mm256_add_pd(sum, in[i]);
      }
      out[0] = reduce(sum, p, inv);
      for (unsigned k = 1; k < blocks; ++k) {
        V acc = in[0];
        for (unsigned i = 1; i < blocks; ++i) {
          acc = _mm256_add_pd(acc, mulmod(in[i], roots[(i * k) % blocks], p, inv));
        }
        if (inverse) {
          out[k] = reduce(acc, p, inv);
        } else {
          out[k] = mulmod(acc, w[k], p, inv);
          w[k] = nextPower(w[k], steps[k], p, inv);
        }
      }
      for (unsigned k = 0; k < blocks; ++k) _mm256_store_pd(at + k * blockRoom, out[k]);
    }
  }
}

}  // namespace

void acrossColumns(Modulus m, double* room, std::size_t rows, std::size_t groups, unsigned blocks,
                   const double* small, const double* start, const double* step, bool inverse) {
  if (blocks == 3) {
    (inverse ? across<3, true> : across<3, false>)(m, room, rows, groups, small, start, step);
  } else {
    (inverse ? across<5, true> : across<5, false>)(m, room, rows, groups, small, start, step);
  }
}

void garner(Modulus m0, Modulus m1, double inverse0, double* x0, double* x1, std::size_t lo,
            std::size_t hi) {
  const V p0 = _mm256_set1_pd(m0.p), inv0 = _mm256_set1_pd(m0.inverse);
  const V p1 = _mm256_set1_pd(m1.p), inv1 = _mm256_set1_pd(m1.inverse);
  const V c = _mm256_set1_pd(inverse0);
  for (std::size_t t = lo; t < hi; t += 4) {
    V a = nonNegative(reduce(_mm256_loadu_pd(x0 + t), p0, inv0), p0);
    V b = nonNegative(reduce(_mm256_loadu_pd(x1 + t), p1, inv1), p1);
    // |b - a| < 2^49 < 8 p1.
    V d = mulmod(_mm256_sub_pd(b, a), c, p1, inv1);
    _mm256_storeu_pd(x0 + t, a);
    _mm256_storeu_pd(x1 + t, nonNegative(reduce(d, p1, inv1), p1));
  }
}

}  // namespace engine::detail::fma
