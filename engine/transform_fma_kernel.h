// SPDX-License-Identifier: MIT
#pragma once

// The inner loops of the transforms in doubles (see transform_mul.cpp for the design and the
// bounds they keep). They are compiled for AVX2 and FMA in a translation unit of their own that
// holds nothing else: no inline function or template of a shared header is instantiated there,
// so no instruction of those sets reaches code that runs on other processors. Callers reach them
// only after asking the processor for both.
//
// A modulus is a prime p < 2^49 with its reciprocal rounded. Every value stored between the
// steps is an integer of magnitude below 2p; every twiddle given to a function is one of
// magnitude at most p/2 + 1. Points are 8 doubles side by side (8 columns, or 8 rows turned).

#include <cstddef>
#include <cstdint>

namespace engine::detail::fma {

struct Modulus {
  double p;
  double inverse;  // 1/p, rounded
};

// Columns [c, c + 8 groups) of `rows` rows, `stride` values apart, copied side by side into
// `out`: group g's 8 columns of row r at out + 8 (g rows + r). With `a`, the values are read from
// the limbs a[0, na) as 32-bit halves (zero beyond), value t being half t, t = first + r stride
// + column; without, from x + first + r stride + column. first and stride are multiples of 8.
void columnsIn(const std::uint64_t* a, std::size_t na, const double* x, std::size_t first,
               std::size_t stride, std::size_t rows, std::size_t groups, double* out);
// out[i] := coefficient first + i of `bits` bits (32 to 48) of the limbs a[0, na), zero beyond,
// for i < count (first and count multiples of 4), once into each of out0 and out1 (out1 may be
// null: out0 alone).
void unpack(const std::uint64_t* a, std::size_t na, unsigned bits, std::size_t first,
            std::size_t count, double* out0, double* out1);
// The way back, into x.
void columnsOut(const double* in, std::size_t first, std::size_t stride, std::size_t rows,
                std::size_t groups, double* x);

// Radix-2 passes over n points of 8 doubles: forward, decimation in frequency (natural order in,
// bit-reversed out) with roots[len + j] = root(2 len)^j; inverse, decimation in time (bit-reversed
// in, natural out) with roots[len + j] = root(2 len)^-j, without the factor 1/n.
void passes(Modulus m, const double* roots, double* points, std::size_t n, bool inverse);

// 8 rows of `columns` values each, side by side from `rows`, turned into `columns` points of 8
// in `out`, row i's value at column c times bases[i]^c.
void rowsIn(Modulus m, const double* rows, std::size_t columns, const double* bases, double* out);
// The way back: point c of `in` times bases[i]^c into row i of `rows`.
void rowsOut(Modulus m, const double* in, std::size_t columns, const double* bases, double* rows);

// a[i] := a[i] b[i] scale for i < n (n a multiple of 4); b may be a.
void pointwise(Modulus m, double* a, const double* b, std::size_t n, double scale);

// The step across m = blocks (3 or 5) blocks of a transform, on the same columns of each
// block, turned into groups of 8 as columnsIn leaves them: block b's at room + b 8 rows groups.
// Forward: the m-point transforms of the blocks' values by small[k] = root(m)^k, output k
// times root(N)^(n k), n the point's index in its block; inverse: inputs k times
// root(N)^-(n k), then transforms by small[k] = root(m)^-k. The twiddles at row 0 are
// start[4 ((h (m - 1)) + k - 1) + j] for the lanes 4 h + j of the groups, and go on by
// step[k - 1] a row.
void acrossColumns(Modulus m, double* room, std::size_t rows, std::size_t groups, unsigned blocks,
                   const double* small, const double* start, const double* step, bool inverse);

// Garner's step for two primes, on t in [lo, hi) (multiples of 4): x0[t] := its residue mod p0 in
// [0, p0), x1[t] := ((x1 - x0) p0^-1 mod p1) in [0, p1), so that x0 + p0 x1 is the coefficient.
// inverse0 is p0^-1 mod p1.
void garner(Modulus m0, Modulus m1, double inverse0, double* x0, double* x1, std::size_t lo,
            std::size_t hi);

}  // namespace engine::detail::fma
