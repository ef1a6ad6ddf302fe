// SPDX-License-Identifier: MIT
#include "engine/transform_mul.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/residues.h"
#include "engine/test_hooks.h"
#include "engine/transform_fma_kernel.h"
#include "engine/tuning.h"

namespace engine::detail {
namespace {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

// --- The primes and their arithmetic. ---
//
// p = c 15 2^32 + 1 just below 2^62, so that every length 2^k, 3 2^k, 5 2^k up to 2^32 has its
// roots of unity, and sums of two values below p never reach 2^63. The generators were found by
// factoring p - 1; that they give roots of the exact orders is checked once, when the tables are
// made (rootsHaveTheirOrder).
//
// The bound on the coefficients: a coefficient of the cyclic convolution of length N of two
// factors whose coefficients (limbs) are at most 2^64 - 1 is a sum of at most N products below
// 2^128, so below N 2^128. The longest transform allowed is 5 2^30 < 2^33, so every coefficient
// is below 2^161, far below the product of the three primes (above 2^185.99): the residues fix
// each coefficient exactly. Longer products are refused (transformFits) and go to GMP.
constexpr int kPrimeCount = 3;
constexpr u64 kPrimes[kPrimeCount] = {0x3ffffbe200000001, 0x3ffffa9800000001, 0x3ffff90300000001};
constexpr u64 kGenerators[kPrimeCount] = {7, 11, 11};
constexpr int kTwoAdic = 32;  // 2^32 divides every p - 1, and so does 15
constexpr int kMaxLog = 30;   // the power of two of the longest transform
static_assert(kMaxLog <= kTwoAdic);

struct Field {
  u64 p;
  u64 inverse;  // p^-1 mod 2^64
  u64 r2;       // 2^128 mod p

  // Montgomery's reduction: t 2^-64 mod p in [0, p), for t < p 2^64.
  u64 reduce(u128 t) const {
    u64 lo = static_cast<u64>(t), hi = static_cast<u64>(t >> 64);
    u64 m = lo * inverse;
    u64 mp = static_cast<u64>((static_cast<u128>(m) * p) >> 64);
    return hi >= mp ? hi - mp : hi - mp + p;
  }
  // a b 2^-64: with b in Montgomery's form (b 2^64 mod p) this is a b mod p.
  u64 mul(u64 a, u64 b) const { return reduce(static_cast<u128>(a) * b); }
  u64 toMontgomery(u64 a) const { return mul(a, r2); }
  u64 add(u64 a, u64 b) const {
    u64 s = a + b;
    return s >= p ? s - p : s;
  }
  u64 sub(u64 a, u64 b) const { return a >= b ? a - b : a - b + p; }
  // A limb reduced: p is within 2^42 of 2^62, so one step by its top two bits leaves at most
  // one p too much.
  u64 ofLimb(u64 v) const {
    u64 t = v - (v >> 62) * p;
    return t >= p ? t - p : t;
  }
  u64 pow(u64 base, u64 e) const {  // plain values in and out
    u64 result = 1, b = toMontgomery(base);
    while (e > 0) {
      if (e & 1) result = mul(result, b);
      b = mul(b, b);
      e >>= 1;
    }
    return result;
  }
};

Field makeField(u64 p) {
  Field f{p, 0, 0};
  u64 x = 1;  // Newton's iteration for p^-1 mod 2^64: each step doubles the correct bits
  for (int i = 0; i < 7; ++i) x *= 2 - p * x;
  f.inverse = x;
  u128 r = (static_cast<u128>(1) << 64) % p;
  f.r2 = static_cast<u64>(r * r % p);
  return f;
}

// --- Tables, made once per prime and per length and kept until the process ends. ---

constexpr std::size_t kKernel = tuning::kTransformKernel;
// Columns are transformed this many side by side: one cache line of each row at a time.
constexpr std::size_t kColumns = 8;

// root(L) = g^((p-1)/L) for every L: the roots of all lengths are powers of one another, as the
// splits of a transform into shorter ones need.
struct PrimeTables {
  Field f;
  // fwd[len + j] = root(2 len)^j, inv[len + j] = root(2 len)^-j, plain, each with its Shoup
  // quotient floor(w 2^64 / p) in the ...Q table, for the radix-2 loops of up to kKernel points.
  std::vector<u64> fwd, inv, fwdQ, invQ;
  u64 generator;
  u64 root(u64 length) const { return f.pow(generator, (f.p - 1) / length); }
};

// Powers of one root of unity of order L, w^e = lo[e mod S] hi[e / S], from two tables of about
// sqrt(L) entries each: the twiddles between the steps of a long transform without a table of
// the transform's own length.
struct Powers {
  unsigned shift = 0;
  u64 length = 0;
  std::vector<u64> lo, hi;  // Montgomery's form
  u64 at(const Field& f, u64 e) const {
    return f.mul(lo[e & ((u64{1} << shift) - 1)], hi[e >> shift]);
  }
  u64 inverseAt(const Field& f, u64 e) const { return at(f, e == 0 ? 0 : length - e); }
};

// p - 1 is a multiple of 15 2^32 and root(15 2^32) has order exactly 15 2^32, so every root(L)
// with L dividing it has order L. Either kernel's prime tables (a field and a root()).
template <class Tables>
bool rootsHaveTheirOrder(const Tables& pt) {
  constexpr u64 kOrder = u64{15} << kTwoAdic;
  if ((pt.f.p - 1) % kOrder != 0) return false;
  u64 w = pt.root(kOrder);
  return pt.f.pow(w, kOrder) == 1 && pt.f.pow(w, kOrder / 2) != 1 && pt.f.pow(w, kOrder / 3) != 1 &&
         pt.f.pow(w, kOrder / 5) != 1;
}

const std::array<PrimeTables, kPrimeCount>& primeTables() {
  static const std::array<PrimeTables, kPrimeCount> tables = [] {
    std::array<PrimeTables, kPrimeCount> t;
    for (int q = 0; q < kPrimeCount; ++q) {
      PrimeTables& pt = t[static_cast<std::size_t>(q)];
      pt.f = makeField(kPrimes[q]);
      pt.generator = kGenerators[q];
      if (!rootsHaveTheirOrder(pt)) {
        throw std::logic_error("transform: a prime without the roots of unity it needs");
      }
      for (auto* v : {&pt.fwd, &pt.inv, &pt.fwdQ, &pt.invQ}) v->assign(kKernel, 0);
      for (std::size_t len = 1; len < kKernel; len *= 2) {
        u64 w = pt.f.toMontgomery(pt.root(2 * len));
        u64 wi = pt.f.toMontgomery(pt.f.pow(pt.root(2 * len), 2 * len - 1));
        u64 x = 1, xi = 1;
        for (std::size_t j = 0; j < len; ++j) {
          pt.fwd[len + j] = x;
          pt.inv[len + j] = xi;
          pt.fwdQ[len + j] = static_cast<u64>((static_cast<u128>(x) << 64) / pt.f.p);
          pt.invQ[len + j] = static_cast<u64>((static_cast<u128>(xi) << 64) / pt.f.p);
          x = pt.f.mul(x, w);
          xi = pt.f.mul(xi, wi);
        }
      }
    }
    return t;
  }();
  return tables;
}

constexpr unsigned log2Of(u64 x) {
  unsigned k = 0;
  while ((u64{1} << k) < x) ++k;
  return k;
}

Powers makePowers(int q, u64 length) {
  const PrimeTables& pt = primeTables()[static_cast<std::size_t>(q)];
  const Field& f = pt.f;
  Powers powers;
  powers.shift = (log2Of(length) + 1) / 2;
  powers.length = length;
  u64 s = u64{1} << powers.shift;
  u64 w = f.toMontgomery(pt.root(length));
  u64 ws = f.toMontgomery(f.pow(pt.root(length), s));
  u64 x = f.toMontgomery(1);
  powers.lo.resize(s);
  for (u64 i = 0; i < s; ++i, x = f.mul(x, w)) powers.lo[i] = x;
  x = f.toMontgomery(1);
  powers.hi.resize(length / s + 1);
  for (u64& h : powers.hi) {
    h = x;
    x = f.mul(x, ws);
  }
  return powers;
}

// The powers for length m 2^k, made on first use and kept: looked up without a lock, as every
// row of a transform asks for them.
const Powers& powersOf(int q, u64 length) {
  unsigned m = length % 3 == 0 ? 1 : length % 5 == 0 ? 2 : 0;
  unsigned k = log2Of(length / (m == 0 ? 1 : m == 1 ? 3 : 5));
  static std::array<std::array<std::atomic<const Powers*>, (kMaxLog + 1) * 3>, kPrimeCount> cache{};
  auto& slot = cache[static_cast<std::size_t>(q)][k * 3 + m];
  const Powers* known = slot.load(std::memory_order_acquire);
  if (known != nullptr) return *known;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  known = slot.load(std::memory_order_acquire);
  if (known == nullptr) {
    // Never freed: other threads may hold it until the process ends.
    known = new Powers(makePowers(q, length));
    slot.store(known, std::memory_order_release);
  }
  return *known;
}

// --- Radix-2 transforms in the caches. ---
//
// Forward: decimation in frequency, natural order in, bit-reversed order out. Inverse:
// decimation in time, bit-reversed in, natural out, without the factor 1/L. A product never
// needs the natural order of the transform, so neither side reorders anything.
//
// Inside the loops values are only kept below 2p (4p < 2^64): Shoup's product of any word by a
// fixed w < p with its quotient w' = floor(w 2^64 / p) is w x mod p or that plus p, and a sum
// is brought below 2p by one subtraction.

struct Roots {
  const u64* w;
  const u64* q;
};

// x w mod p, or that plus p.
inline u64 shoup(u64 x, u64 w, u64 wq, u64 p) {
  u64 q = static_cast<u64>((static_cast<u128>(x) * wq) >> 64);
  return x * w - q * p;
}

inline u64 below2p(u64 x, u64 p2) { return x >= p2 ? x - p2 : x; }

// With One, w is 1 (every first butterfly of a block): no product.
template <bool One = false>
inline void forwardButterfly(u64& x, u64& y, u64 w, u64 wq, u64 p) {
  u64 u = x, v = y;
  x = below2p(u + v, 2 * p);
  y = One ? below2p(u - v + 2 * p, 2 * p) : shoup(u - v + 2 * p, w, wq, p);
}

template <bool One = false>
inline void inverseButterfly(u64& x, u64& y, u64 w, u64 wq, u64 p) {
  u64 u = x, v = One ? y : shoup(y, w, wq, p);
  x = below2p(u + v, 2 * p);
  y = below2p(u - v + 2 * p, 2 * p);
}

// The passes of a transform of n points, each point a row of Width words, rows `stride` words
// apart: with Width 1 and stride 1 a plain transform, with Width kColumns the columns of a
// matrix side by side. Two stages at a time, so that each pass over the points does twice the
// work of a radix-2 stage; the first butterflies of every block, whose root is 1, apart.
template <std::size_t Width>
void forwardPasses(u64 p, Roots r, u64* a, std::size_t n, std::size_t stride) {
  std::size_t len = n / 2;
  for (; len >= 2; len /= 4) {  // the stages of distance len and len / 2
    std::size_t q = len / 2;
    auto body = [&]<bool First>(std::size_t s, std::size_t j) {
      u64 w1 = r.w[len + j], w1q = r.q[len + j];
      u64 w2 = r.w[len + q + j], w2q = r.q[len + q + j];
      u64 w3 = r.w[q + j], w3q = r.q[q + j];
      u64* x0 = a + (s + j) * stride;
      u64* x1 = x0 + q * stride;
      u64* x2 = x1 + q * stride;
      u64* x3 = x2 + q * stride;
      for (std::size_t c = 0; c < Width; ++c) {
        // In registers between the two stages: stored and loaded again, each value would wait
        // for the store.
        u64 y0 = x0[c], y1 = x1[c], y2 = x2[c], y3 = x3[c];
        forwardButterfly<First>(y0, y2, w1, w1q, p);
        forwardButterfly(y1, y3, w2, w2q, p);
        forwardButterfly<First>(y0, y1, w3, w3q, p);
        forwardButterfly<First>(y2, y3, w3, w3q, p);
        x0[c] = y0;
        x1[c] = y1;
        x2[c] = y2;
        x3[c] = y3;
      }
    };
    for (std::size_t s = 0; s < n; s += 2 * len) {
      body.template operator()<true>(s, 0);
      for (std::size_t j = 1; j < q; ++j) body.template operator()<false>(s, j);
    }
  }
  if (len == 1) {
    for (std::size_t s = 0; s < n; s += 2) {
      u64* x = a + s * stride;
      for (std::size_t c = 0; c < Width; ++c) forwardButterfly<true>(x[c], x[stride + c], 0, 0, p);
    }
  }
}

template <std::size_t Width>
void inversePasses(u64 p, Roots r, u64* a, std::size_t n, std::size_t stride) {
  std::size_t len = 1;
  if (log2Of(n) % 2 == 1) {
    for (std::size_t s = 0; s < n; s += 2) {
      u64* x = a + s * stride;
      for (std::size_t c = 0; c < Width; ++c) inverseButterfly<true>(x[c], x[stride + c], 0, 0, p);
    }
    len = 2;
  }
  for (; len < n; len *= 4) {  // the stages of distance len and 2 len
    auto body = [&]<bool First>(std::size_t s, std::size_t j) {
      u64 w1 = r.w[len + j], w1q = r.q[len + j];
      u64 w2 = r.w[2 * len + j], w2q = r.q[2 * len + j];
      u64 w3 = r.w[3 * len + j], w3q = r.q[3 * len + j];
      u64* x0 = a + (s + j) * stride;
      u64* x1 = x0 + len * stride;
      u64* x2 = x1 + len * stride;
      u64* x3 = x2 + len * stride;
      for (std::size_t c = 0; c < Width; ++c) {
        u64 y0 = x0[c], y1 = x1[c], y2 = x2[c], y3 = x3[c];
        inverseButterfly<First>(y0, y1, w1, w1q, p);
        inverseButterfly<First>(y2, y3, w1, w1q, p);
        inverseButterfly<First>(y0, y2, w2, w2q, p);
        inverseButterfly(y1, y3, w3, w3q, p);
        x0[c] = y0;
        x1[c] = y1;
        x2[c] = y2;
        x3[c] = y3;
      }
    };
    for (std::size_t s = 0; s < n; s += 4 * len) {
      body.template operator()<true>(s, 0);
      for (std::size_t j = 1; j < len; ++j) body.template operator()<false>(s, j);
    }
  }
}

u64 bitReversed(u64 x, unsigned bits) {
  u64 r = 0;
  for (unsigned i = 0; i < bits; ++i, x >>= 1) r = (r << 1) | (x & 1);
  return r;
}

// A power-of-two transform of L points as a matrix of R rows and C columns (Bailey's four
// steps, without the transposition): the columns first, each row's twiddles
// root(L)^(column row'), where row' is the row's bit-reversed index, then the rows. Row j holds
// the results whose index modulo R is the bit reversal of j.
struct Split {
  std::size_t rows = 1, columns = 1;
  unsigned rowBits = 0;
};

Split splitOf(std::size_t length) {
  Split s;
  if (length <= kKernel) {
    s.columns = length;
    return s;
  }
  unsigned bits = log2Of(length);
  s.rowBits = std::min(bits / 2, log2Of(kKernel));
  s.rows = std::size_t{1} << s.rowBits;
  s.columns = length >> s.rowBits;
  return s;
}

void twiddleRow(const Field& f, const Powers& powers, u64* row, std::size_t columns, u64 k,
                bool inverse) {
  u64 e = 0;
  for (std::size_t c = 0; c < columns; ++c, e += k) {
    row[c] = f.mul(row[c], inverse ? powers.inverseAt(f, e) : powers.at(f, e));
  }
}

void transformPower(int q, u64* a, std::size_t length, bool inverse);

// One row of a split transform: forward, its twiddles and then its own transform; inverse, the
// other way round.
void transformRow(int q, const Split& s, std::size_t length, u64* row, std::size_t j,
                  bool inverse) {
  const Field& f = primeTables()[static_cast<std::size_t>(q)].f;
  if (inverse) transformPower(q, row, s.columns, true);
  if (s.rows > 1) {
    twiddleRow(f, powersOf(q, length), row, s.columns, bitReversed(j, s.rowBits), inverse);
  }
  if (!inverse) transformPower(q, row, s.columns, false);
}

// kColumns columns, copied out first: rows a power of two apart fall into a few sets of the
// caches and would push one another out, where the copy's rows lie side by side.
void transformColumns(const PrimeTables& pt, u64* a, const Split& s, bool inverse) {
  thread_local std::vector<u64> scratch;
  scratch.resize(s.rows * kColumns);
  u64* b = scratch.data();
  for (std::size_t r = 0; r < s.rows; ++r) {
    std::memcpy(b + r * kColumns, a + r * s.columns, kColumns * sizeof(u64));
  }
  if (inverse) {
    inversePasses<kColumns>(pt.f.p, {pt.inv.data(), pt.invQ.data()}, b, s.rows, kColumns);
  } else {
    forwardPasses<kColumns>(pt.f.p, {pt.fwd.data(), pt.fwdQ.data()}, b, s.rows, kColumns);
  }
  for (std::size_t r = 0; r < s.rows; ++r) {
    std::memcpy(a + r * s.columns, b + r * kColumns, kColumns * sizeof(u64));
  }
}

// Serial transforms of any power-of-two length, split where they leave the caches.
void transformPower(int q, u64* a, std::size_t length, bool inverse) {
  const PrimeTables& pt = primeTables()[static_cast<std::size_t>(q)];
  if (length <= kKernel) {
    if (inverse) {
      inversePasses<1>(pt.f.p, {pt.inv.data(), pt.invQ.data()}, a, length, 1);
    } else {
      forwardPasses<1>(pt.f.p, {pt.fwd.data(), pt.fwdQ.data()}, a, length, 1);
    }
    return;
  }
  Split s = splitOf(length);
  auto columns = [&] {
    for (std::size_t c = 0; c < s.columns; c += kColumns) transformColumns(pt, a + c, s, inverse);
  };
  if (!inverse) columns();
  for (std::size_t j = 0; j < s.rows; ++j)
    transformRow(q, s, length, a + j * s.columns, j, inverse);
  if (inverse) columns();
}

// kColumns rows j0, j0 + 1, ... of a split transform at once, for the speed of the columns'
// passes: copied point-major into `out` (with each row's twiddles unless `done`, when the rows
// are transformed already), then transformed side by side unless `done`.
void rowsIn(int q, const Split& s, std::size_t length, const u64* rows, std::size_t j0, u64* out,
            bool done) {
  const PrimeTables& pt = primeTables()[static_cast<std::size_t>(q)];
  const Field f = pt.f;
  const Powers& powers = powersOf(q, length);
  for (std::size_t i = 0; i < kColumns; ++i) {
    const u64* row = rows + i * s.columns;
    if (done) {
      for (std::size_t c = 0; c < s.columns; ++c) out[c * kColumns + i] = row[c];
      continue;
    }
    u64 k = bitReversed(j0 + i, s.rowBits), e = 0;
    for (std::size_t c = 0; c < s.columns; ++c, e += k) {
      out[c * kColumns + i] = f.mul(row[c], powers.at(f, e));
    }
  }
  if (!done) {
    forwardPasses<kColumns>(f.p, {pt.fwd.data(), pt.fwdQ.data()}, out, s.columns, kColumns);
  }
}

// The way back: the rows' inverse transforms side by side unless `forwardOnly`, then each row
// copied back (with its inverse twiddles unless `forwardOnly`).
void rowsOut(int q, const Split& s, std::size_t length, u64* in, u64* rows, std::size_t j0,
             bool forwardOnly) {
  const PrimeTables& pt = primeTables()[static_cast<std::size_t>(q)];
  const Field f = pt.f;
  const Powers& powers = powersOf(q, length);
  if (!forwardOnly) {
    inversePasses<kColumns>(f.p, {pt.inv.data(), pt.invQ.data()}, in, s.columns, kColumns);
  }
  for (std::size_t i = 0; i < kColumns; ++i) {
    u64* row = rows + i * s.columns;
    if (forwardOnly) {
      for (std::size_t c = 0; c < s.columns; ++c) row[c] = in[c * kColumns + i];
      continue;
    }
    u64 k = bitReversed(j0 + i, s.rowBits), e = 0;
    for (std::size_t c = 0; c < s.columns; ++c, e += k) {
      row[c] = f.mul(in[c * kColumns + i], powers.inverseAt(f, e));
    }
  }
}

// --- Work cut into chunks on the free threads. ---

// Runs task(i) for every i in [0, count): on this thread, on up to most - 1 threads taken from
// the budget at the start, and on any thread that comes free later while at least two chunks
// are left. Every thread takes the next chunk from one counter, so none waits while another
// has work queued. Rethrows the first exception of a task once every thread has stopped.
template <class Task>
void runChunks(ThreadBudget& budget, int most, std::size_t count, const Task& task) {
  if (count == 0) return;
  struct Shared {
    std::atomic<std::size_t> next{0};
    std::size_t count = 0;
    const Task* task = nullptr;
    ThreadBudget* budget = nullptr;
    std::mutex mutex;
    std::exception_ptr failure;
    void work() {
      for (;;) {
        std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count) return;
        try {
          (*task)(i);
        } catch (...) {
          std::lock_guard lock(mutex);
          if (!failure) failure = std::current_exception();
          next.store(count, std::memory_order_relaxed);
        }
      }
    }
    bool left(std::size_t at_least) const {
      return next.load(std::memory_order_relaxed) + at_least < count;
    }
  } shared;
  shared.count = count;
  shared.task = &task;
  shared.budget = &budget;

  constexpr std::size_t kMostHelpers = 128;
  std::array<Workers::Ticket, kMostHelpers> tickets{};
  std::size_t helpers = 0;
  auto recruit = [&] {
    if (helpers == kMostHelpers || !budget.tryTake()) return false;
    try {
      tickets[helpers] = Workers::start(
          [](void* arg) {
            auto* s = static_cast<Shared*>(arg);
            s->work();
            s->budget->give();
          },
          &shared);
    } catch (...) {
      budget.give();
      return false;
    }
    ++helpers;
    return true;
  };
  auto initial = static_cast<std::size_t>(std::max(most, 1) - 1);
  while (helpers < std::min(initial, count - 1) && recruit()) {
  }
  for (;;) {
    std::size_t i = shared.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= count) break;
    try {
      task(i);
    } catch (...) {
      std::lock_guard lock(shared.mutex);
      if (!shared.failure) shared.failure = std::current_exception();
      shared.next.store(count, std::memory_order_relaxed);
    }
    if (shared.left(2) && budget.available() > 0) recruit();
  }
  if (helpers > 0) {
    // While this thread only waits, its place goes to whoever can use it.
    budget.give();
    for (std::size_t h = 0; h < helpers; ++h) Workers::wait(tickets[h]);
    budget.takeBack();
  }
  if (shared.failure) std::rethrow_exception(shared.failure);
}

// --- One transform length: N = m 2^k points, m = 1, 3 or 5. ---
//
// For m > 1 the points are m blocks of M = 2^k: a first step across the blocks (m-point
// transforms of the points n, n + M, ..., times root(N)^(n k1)) leaves block k1 with the
// results whose index is k1 modulo m, and every block is then a transform of M points.

struct Shape {
  std::size_t length = 0;  // N
  unsigned blocks = 1;     // m
  std::size_t block = 0;   // M
  Split split;
};

constexpr std::size_t kShortest = 64;

}  // namespace

std::size_t transformLength(std::size_t points) {
  std::size_t best = 0;
  for (unsigned m : {1u, 3u, 5u}) {
    std::size_t n = std::max<std::size_t>(kShortest / m, 1);
    n = std::size_t{1} << log2Of(n);
    while (n * m < points) n *= 2;
    if (n > (std::size_t{1} << kMaxLog)) continue;
    if (best == 0 || n * m < best) best = n * m;
  }
  return best;
}

namespace {

Shape shapeOf(std::size_t length) {
  Shape s;
  s.length = length;
  s.blocks = length % 3 == 0 ? 3 : length % 5 == 0 ? 5 : 1;
  s.block = length / s.blocks;
  s.split = splitOf(s.block);
  return s;
}

void joinAndCarry(mp_limb_t* r, const u64* x, std::size_t length, std::size_t points,
                  ThreadBudget& budget, int most);

// Transforms of one or two factors held as residues for all three primes, prime q's N points
// at data + q N.
class Transform {
 public:
  using Word = u64;
  explicit Transform(const Shape& shape) : s_(shape) {}

  // r[0, limbs) := the product from its residues in x (limbs - 1 coefficients).
  void join(mp_limb_t* r, const u64* x, std::size_t limbs, ThreadBudget& budget, int most) const {
    joinAndCarry(r, x, s_.length, limbs - 1, budget, most);
  }

  std::size_t words() const { return s_.length * kPrimeCount; }

  // A factor to transform: its limbs a[0, na) (zero above), into x.
  struct Input {
    u64* x;
    const mp_limb_t* a;
    std::size_t na;
  };

  // Fills each input's x with its limbs reduced for each prime and transforms them: without the
  // rows (left to product()) unless `rows`, which takes a single input. Two inputs share the
  // steps, so that threads meet at the end of each step once for both.
  void forward(std::initializer_list<Input> inputs, bool rows, ThreadBudget& budget,
               int most) const {
    first(inputs, budget, most);
    columns(inputs, false, budget, most);
    if (rows) {
      u64* x = inputs.begin()->x;
      runChunks(budget, most, groupCount(), [&](std::size_t t) {
        RowAt r = rowAt(t * groupRows());
        if (groupRows() == 1) {
          transformRow(r.q, s_.split, s_.block, x + r.offset, r.j, false);
          return;
        }
        u64* room = scratch(0);
        rowsIn(r.q, s_.split, s_.block, x + r.offset, r.j, room, false);
        rowsOut(r.q, s_.split, s_.block, room, x + r.offset, r.j, true);
      });
    }
  }

  // x := the inverse transform of x y (scaled by 1/N), where x has had forward(..., false) and y
  // is fully transformed (or is x itself, for a square) or, when yRows, still needs its rows
  // (which are kept in y when keepY).
  void product(u64* x, u64* y, bool yRows, bool keepY, ThreadBudget& budget, int most) const {
    runChunks(budget, most, groupCount(), [&](std::size_t t) {
      RowAt r = rowAt(t * groupRows());
      const Field f = primeTables()[static_cast<std::size_t>(r.q)].f;
      u64 scale = scale_[static_cast<std::size_t>(r.q)];
      if (groupRows() == 1) {
        u64* xr = x + r.offset;
        transformRow(r.q, s_.split, s_.block, xr, r.j, false);
        const u64* yr = xr;
        if (y != x) {
          yr = y + r.offset;
          if (yRows) transformRow(r.q, s_.split, s_.block, y + r.offset, r.j, false);
        }
        for (std::size_t c = 0; c < s_.split.columns; ++c) {
          xr[c] = f.mul(f.mul(xr[c], yr[c]), scale);
        }
        transformRow(r.q, s_.split, s_.block, xr, r.j, true);
        return;
      }
      u64* a = scratch(0);
      rowsIn(r.q, s_.split, s_.block, x + r.offset, r.j, a, false);
      const u64* b = a;
      if (y != x) {
        u64* yb = scratch(1);
        rowsIn(r.q, s_.split, s_.block, y + r.offset, r.j, yb, !yRows);
        if (yRows && keepY) rowsOut(r.q, s_.split, s_.block, yb, y + r.offset, r.j, true);
        b = yb;
      }
      for (std::size_t c = 0; c < kColumns * s_.split.columns; ++c) {
        a[c] = f.mul(f.mul(a[c], b[c]), scale);
      }
      rowsOut(r.q, s_.split, s_.block, a, x + r.offset, r.j, false);
    });
    columns({Input{x, nullptr, 0}}, true, budget, most);
    last(x, budget, most);
  }

  void prepare() {
    for (int q = 0; q < kPrimeCount; ++q) {
      const Field& f = primeTables()[static_cast<std::size_t>(q)].f;
      // 1/N, where the two Montgomery products of the point-wise step take off 2^-128.
      u64 inverse = f.pow(s_.length % f.p, f.p - 2);
      scale_[static_cast<std::size_t>(q)] = f.toMontgomery(f.toMontgomery(inverse));
      if (s_.blocks > 1) {
        const PrimeTables& pt = primeTables()[static_cast<std::size_t>(q)];
        u64 w = pt.root(s_.blocks);
        u64 wi = f.pow(w, s_.blocks - 1);
        for (unsigned i = 0; i < s_.blocks; ++i) {
          small_[static_cast<std::size_t>(q)][i] = f.toMontgomery(f.pow(w, i));
          smallInverse_[static_cast<std::size_t>(q)][i] = f.toMontgomery(f.pow(wi, i));
        }
        (void)powersOf(q, s_.length);
      }
      if (s_.split.rows > 1) (void)powersOf(q, s_.block);
    }
  }

 private:
  static constexpr std::size_t kStretch = 4096;  // points per chunk of the streaming steps

  struct RowAt {
    int q;
    std::size_t offset, j;
  };
  // Rows go kColumns at a time where there are that many and each fits the caches.
  std::size_t groupRows() const {
    return s_.split.rows >= kColumns && s_.split.columns <= kKernel ? kColumns : 1;
  }
  std::size_t groupCount() const { return kPrimeCount * s_.blocks * s_.split.rows / groupRows(); }
  // Room for kColumns rows, one per factor and thread.
  u64* scratch(int which) const {
    thread_local std::vector<u64> room[2];
    auto& v = room[which];
    if (v.size() < kColumns * s_.split.columns) v.resize(kColumns * s_.split.columns);
    return v.data();
  }
  RowAt rowAt(std::size_t t) const {
    std::size_t perPrime = s_.blocks * s_.split.rows;
    auto q = static_cast<int>(t / perPrime);
    std::size_t inPrime = t % perPrime;
    std::size_t block = inPrime / s_.split.rows, j = inPrime % s_.split.rows;
    return {q, static_cast<std::size_t>(q) * s_.length + block * s_.block + j * s_.split.columns,
            j};
  }

  // The limbs in, reduced, and the step across the blocks.
  void first(std::initializer_list<Input> inputs, ThreadBudget& budget, int most) const {
    std::size_t stretches = (s_.block + kStretch - 1) / kStretch;
    std::size_t each = kPrimeCount * stretches;
    runChunks(budget, most, inputs.size() * each, [&](std::size_t task) {
      const Input& input = inputs.begin()[task / each];
      u64* x = input.x;
      const mp_limb_t* a = input.a;
      std::size_t na = input.na, t = task % each;
      auto q = static_cast<int>(t / stretches);
      const Field& f = primeTables()[static_cast<std::size_t>(q)].f;
      u64* xq = x + static_cast<std::size_t>(q) * s_.length;
      std::size_t lo = (t % stretches) * kStretch, hi = std::min(lo + kStretch, s_.block);
      if (s_.blocks == 1) {
        for (std::size_t n = lo; n < hi; ++n) xq[n] = n < na ? f.ofLimb(a[n]) : 0;
        return;
      }
      const Powers& powers = powersOf(q, s_.length);
      const auto& w = small_[static_cast<std::size_t>(q)];
      unsigned m = s_.blocks;
      for (std::size_t n = lo; n < hi; ++n) {
        u64 in[5] = {}, out[5] = {};
        for (unsigned i = 0; i < m; ++i) {
          std::size_t at = n + i * s_.block;
          in[i] = at < na ? f.ofLimb(a[at]) : 0;
        }
        for (unsigned k = 0; k < m; ++k) {
          u64 sum = in[0];
          for (unsigned i = 1; i < m; ++i) sum = f.add(sum, f.mul(in[i], w[(i * k) % m]));
          out[k] = sum;
        }
        xq[n] = out[0];
        for (unsigned k = 1; k < m; ++k) xq[n + k * s_.block] = f.mul(out[k], powers.at(f, n * k));
      }
    });
  }

  // The inverse of the step across the blocks.
  void last(u64* x, ThreadBudget& budget, int most) const {
    if (s_.blocks == 1) return;
    std::size_t stretches = (s_.block + kStretch - 1) / kStretch;
    runChunks(budget, most, kPrimeCount * stretches, [&](std::size_t t) {
      auto q = static_cast<int>(t / stretches);
      const Field& f = primeTables()[static_cast<std::size_t>(q)].f;
      u64* xq = x + static_cast<std::size_t>(q) * s_.length;
      std::size_t lo = (t % stretches) * kStretch, hi = std::min(lo + kStretch, s_.block);
      const Powers& powers = powersOf(q, s_.length);
      const auto& w = smallInverse_[static_cast<std::size_t>(q)];
      unsigned m = s_.blocks;
      for (std::size_t n = lo; n < hi; ++n) {
        u64 in[5] = {};
        in[0] = xq[n] >= f.p ? xq[n] - f.p : xq[n];
        for (unsigned k = 1; k < m; ++k) {
          in[k] = f.mul(xq[n + k * s_.block], powers.inverseAt(f, n * k));
        }
        for (unsigned i = 0; i < m; ++i) {
          u64 sum = in[0];
          for (unsigned k = 1; k < m; ++k) sum = f.add(sum, f.mul(in[k], w[(i * k) % m]));
          xq[n + i * s_.block] = sum;
        }
      }
    });
  }

  void columns(std::initializer_list<Input> inputs, bool inverse, ThreadBudget& budget,
               int most) const {
    const Split& sp = s_.split;
    if (sp.rows == 1) return;
    std::size_t groups = sp.columns / kColumns;
    std::size_t each = kPrimeCount * s_.blocks * groups;
    runChunks(budget, most, inputs.size() * each, [&](std::size_t task) {
      u64* x = inputs.begin()[task / each].x;
      std::size_t t = task % each;
      auto q = static_cast<int>(t / (s_.blocks * groups));
      std::size_t rest = t % (s_.blocks * groups);
      const PrimeTables& pt = primeTables()[static_cast<std::size_t>(q)];
      u64* base = x + static_cast<std::size_t>(q) * s_.length + (rest / groups) * s_.block +
                  (rest % groups) * kColumns;
      transformColumns(pt, base, sp, inverse);
    });
  }

  Shape s_;
  std::array<u64, kPrimeCount> scale_{};
  std::array<std::array<u64, 5>, kPrimeCount> small_{}, smallInverse_{};
};

// --- The residues joined: Garner's form of the Chinese remainder theorem. ---

struct Crt {
  Field f1, f2, f3;
  u64 p1, p1p2Low, p1p2High;
  u64 inv1Mod2;   // p1^-1 mod p2, Montgomery's form
  u64 p1Mod3;     // p1 mod p3, Montgomery's form
  u64 inv12Mod3;  // (p1 p2)^-1 mod p3, Montgomery's form
  Crt() {
    const auto& t = primeTables();
    f1 = t[0].f;
    f2 = t[1].f;
    f3 = t[2].f;
    p1 = f1.p;
    u128 p12 = static_cast<u128>(f1.p) * f2.p;
    p1p2Low = static_cast<u64>(p12);
    p1p2High = static_cast<u64>(p12 >> 64);
    inv1Mod2 = f2.toMontgomery(f2.pow(f1.p % f2.p, f2.p - 2));
    p1Mod3 = f3.toMontgomery(f1.p % f3.p);
    u64 p12Mod3 = f3.mul(f1.p % f3.p, f3.toMontgomery(f2.p % f3.p));
    inv12Mod3 = f3.toMontgomery(f3.pow(p12Mod3, f3.p - 2));
  }

  // The coefficient with residues r1, r2, r3, below p1 p2 p3 < 2^186, as three words.
  // The residues may be below 2p rather than p.
  void join(u64 r1, u64 r2, u64 r3, u64 out[3]) const {
    u64 x1 = r1 >= f1.p ? r1 - f1.p : r1;
    r2 = r2 >= f2.p ? r2 - f2.p : r2;
    r3 = r3 >= f3.p ? r3 - f3.p : r3;
    u64 x2 = f2.mul(f2.sub(r2, x1 >= f2.p ? x1 - f2.p : x1), inv1Mod2);
    u64 t = f3.sub(r3, x1 >= f3.p ? x1 - f3.p : x1);
    t = f3.sub(t, f3.mul(x2 >= f3.p ? x2 - f3.p : x2, p1Mod3));
    u64 x3 = f3.mul(t, inv12Mod3);
    // x1 + x2 p1 + x3 p1 p2
    u128 low = static_cast<u128>(x2) * p1 + x1;
    u128 a = static_cast<u128>(x3) * p1p2Low;
    u128 b = static_cast<u128>(x3) * p1p2High;
    u128 s0 = static_cast<u128>(static_cast<u64>(low)) + static_cast<u64>(a);
    out[0] = static_cast<u64>(s0);
    u128 s1 = (s0 >> 64) + (low >> 64) + (a >> 64) + static_cast<u64>(b);
    out[1] = static_cast<u64>(s1);
    out[2] = static_cast<u64>((s1 >> 64) + (b >> 64));
  }
};

const Crt& crt() {
  static const Crt instance;
  return instance;
}

// r[0, points + 1) := sum of the coefficients c_i 2^(64 i), i < points, from their residues in
// x. The stretches run in parallel, each with its own carry; the carries are added in order
// after.
void joinAndCarry(mp_limb_t* r, const u64* x, std::size_t length, std::size_t points,
                  ThreadBudget& budget, int most) {
  constexpr std::size_t kStretch = 4096;
  std::size_t stretches = (points + kStretch - 1) / kStretch;
  std::vector<std::array<u64, 2>> carries(stretches);
  const Crt& c = crt();
  runChunks(budget, most, stretches, [&](std::size_t t) {
    std::size_t lo = t * kStretch, hi = std::min(lo + kStretch, points);
    u64 acc0 = 0, acc1 = 0, acc2 = 0;
    for (std::size_t i = lo; i < hi; ++i) {
      u64 v[3];
      c.join(x[i], x[length + i], x[2 * length + i], v);
      u128 s = static_cast<u128>(acc0) + v[0];
      r[i] = static_cast<u64>(s);
      s = (s >> 64) + acc1 + v[1];
      acc0 = static_cast<u64>(s);
      s = (s >> 64) + acc2 + v[2];
      acc1 = static_cast<u64>(s);
      acc2 = static_cast<u64>(s >> 64);
    }
    // acc2 is zero: the sum stays below 2^187.
    carries[t] = {acc0, acc1};
  });
  for (std::size_t t = 0; t < stretches; ++t) {
    std::size_t lo = (t + 1) * kStretch, hi = std::min(lo + kStretch, points);
    u64 c0 = carries[t][0], c1 = carries[t][1];
    if (t + 1 == stretches) {
      // The top limb of the product; c1 is zero, as the product has points + 1 limbs.
      r[points] = c0;
      break;
    }
    // hi - lo >= 2 except for a last stretch of one point, whose carry goes on below.
    u128 s = static_cast<u128>(r[lo]) + c0;
    r[lo] = static_cast<u64>(s);
    u64 carry = static_cast<u64>(s >> 64);
    std::size_t i = lo + 1;
    if (i < hi) {
      s = static_cast<u128>(r[i]) + c1 + carry;
      r[i] = static_cast<u64>(s);
      carry = static_cast<u64>(s >> 64);
      ++i;
      c1 = 0;
    }
    for (; carry != 0 && i < hi; ++i) carry = ++r[i] == 0 ? 1 : 0;
    // What passes the end of this stretch joins its own carry.
    u128 next = (static_cast<u128>(carries[t + 1][1]) << 64 | carries[t + 1][0]) + carry + c1;
    carries[t + 1] = {static_cast<u64>(next), static_cast<u64>(next >> 64)};
  }
}

// Room for a transform. The columns' steps touch one cache line in each of thousands of rows:
// with pages of 4 KiB nearly each of those lines is a miss in the address translation as well,
// so large buffers ask for huge pages (where the system gives none, they work as they are).
template <class Word>
struct Buffer {
  explicit Buffer(std::size_t words) {
    // No room asked, none made (aligned_alloc may give null for a size of 0).
    if (words == 0) return;
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    std::size_t bytes = words * sizeof(Word);
    bool huge = bytes >= 2 * kHuge;
    if (huge) bytes = (bytes + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(huge ? kHuge : 64, (bytes + 63) / 64 * 64);
    if (p == nullptr) throw std::bad_alloc();
    if (huge) (void)madvise(p, bytes, MADV_HUGEPAGE);
    data.reset(static_cast<Word*>(p));
  }
  struct Free {
    void operator()(Word* p) const { std::free(p); }
  };
  std::unique_ptr<Word[], Free> data;
};

// --- The transforms in doubles: two primes below 2^49, four lanes at a time. ---
//
// A coefficient is a stretch of b bits of a factor, b as large as the transform's length N
// allows (vectorCoefficientBits: 45 at the shortest length, 32 at the longest, 37 or 38 for most
// products of a run). p0 = 8738 15 2^32 + 1 and p1 = 8729 15 2^32 + 1, both just below 2^49, have
// roots of unity of every length m 2^k, k <= 32. The bound: a coefficient of the cyclic
// convolution of length N is a sum of at most N products of two coefficients below 2^b, so at most
// N (2^b - 1)^2, and b is the largest with N (2^b - 1)^2 < p0 p1 (above 2^97.99): the two residues
// fix every coefficient. Inputs below 2^48 < p are values the passes take as they are. Primes below
// 2^49 rather than 2^50 leave the arithmetic room to skip half the reductions (see
// transform_fma_kernel.cpp, which shows the values' ranges: stored values |v| < 2p, twiddles
// |w| <= p/2 + 1, all integers held exactly). Against coefficients of 32 bits, those of 37 or 38
// take a sixth fewer points for the same product.
//
// The layout follows the 64-bit transforms: m blocks of M = 2^k points with the step across the
// blocks first, each block a matrix of R = 2^floor(k/2) rows and C = M / R columns (8 columns
// side by side, then 8 rows at a time turned into points of 8 values, with their twiddles), so
// that every pass runs on 8 lanes with one root.

constexpr int kVectorPrimes = 2;
constexpr u64 kVectorModuli[kVectorPrimes] = {0x1fffe00000001, 0x1ff7700000001};
constexpr u64 kVectorGenerators[kVectorPrimes] = {13, 38};
constexpr int kVectorMaxLog = 31;                 // the power of two of the longest block
constexpr std::size_t kVectorShortestBlock = 64;  // 8 rows of 8 columns
constexpr unsigned kVectorRowBits = log2Of(tuning::kVectorRowPoints);
constexpr unsigned kVectorColumnBits = log2Of(tuning::kVectorColumnPoints);
constexpr std::size_t kVectorLanes = 8;  // values per point in the passes
// The longest row or column: C = 2^ceil(k/2).
constexpr std::size_t kVectorRoots = std::size_t{1} << ((kVectorMaxLog + 1) / 2);

struct VectorPrime {
  Field f;
  u64 generator;
  fma::Modulus modulus;
  std::vector<double> fwd, inv;  // as PrimeTables' for the passes, signed
  u64 root(u64 length) const { return f.pow(generator, (f.p - 1) / length); }
  u64 power(u64 base, u64 e) const { return f.pow(base, e); }
  // The representative of v in (-p/2, p/2).
  double value(u64 v) const {
    return v > f.p / 2 ? static_cast<double>(v) - static_cast<double>(f.p) : static_cast<double>(v);
  }
};

const std::array<VectorPrime, kVectorPrimes>& vectorPrimes() {
  static const std::array<VectorPrime, kVectorPrimes> primes = [] {
    std::array<VectorPrime, kVectorPrimes> t;
    for (int q = 0; q < kVectorPrimes; ++q) {
      VectorPrime& vp = t[static_cast<std::size_t>(q)];
      vp.f = makeField(kVectorModuli[q]);
      vp.generator = kVectorGenerators[q];
      vp.modulus = {static_cast<double>(vp.f.p), 1.0 / static_cast<double>(vp.f.p)};
      if (!rootsHaveTheirOrder(vp)) {
        throw std::logic_error("transform: a prime without the roots of unity it needs");
      }
      vp.fwd.assign(kVectorRoots, 0);
      vp.inv.assign(kVectorRoots, 0);
      for (std::size_t len = 1; len < kVectorRoots; len *= 2) {
        u64 r = vp.f.toMontgomery(vp.root(2 * len));
        u64 ri = vp.f.toMontgomery(vp.power(vp.root(2 * len), 2 * len - 1));
        u64 x = 1, xi = 1;
        for (std::size_t j = 0; j < len; ++j) {
          vp.fwd[len + j] = vp.value(x);
          vp.inv[len + j] = vp.value(xi);
          x = vp.f.mul(x, r);
          xi = vp.f.mul(xi, ri);
        }
      }
    }
    return t;
  }();
  return primes;
}

// p0 p1, the bound every coefficient of a product stays below.
constexpr u128 kVectorModulusProduct = static_cast<u128>(kVectorModuli[0]) * kVectorModuli[1];

// c (|c| < 2^126) added at limb `from` of r[0, limbs); returns what passes the top. A negative c
// borrows: its low word is taken as it stands and the rest, c >> 64, rounded down.
i128 addAt(mp_limb_t* r, std::size_t from, std::size_t limbs, i128 c) {
  for (std::size_t i = from; c != 0 && i < limbs; ++i) {
    const u128 s = static_cast<u128>(r[i]) + static_cast<u64>(c);
    r[i] = static_cast<u64>(s);
    c = (c >> 64) + static_cast<i128>(s >> 64);
  }
  return c;
}
// Room for the points of the tasks of one step, aligned for the passes: a block is handed from
// task to task (one for each thread at work at once) and all go when the step ends, so that
// nothing stays with the threads between products.
class Scratch {
 public:
  explicit Scratch(std::size_t words) : words_(words) {}

  class Lease {
   public:
    explicit Lease(Scratch& scratch) : scratch_(scratch), data_(scratch.take()) {}
    ~Lease() { scratch_.give(data_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    double* get() const { return data_; }

   private:
    Scratch& scratch_;
    double* data_;
  };

 private:
  double* take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) {
      blocks_.emplace_back(words_);
      return blocks_.back().data.get();
    }
    double* block = free_.back();
    free_.pop_back();
    return block;
  }
  void give(double* block) {
    std::lock_guard lock(mutex_);
    free_.push_back(block);
  }

  std::size_t words_;
  std::mutex mutex_;
  std::vector<Buffer<double>> blocks_;
  std::vector<double*> free_;
};

// The primes a step of a transform in doubles works on: a buffer handed to it starts with the
// points of the first, the next prime's follow N words on.
struct Primes {
  int first = 0, count = kVectorPrimes;
};

class VectorTransform {
 public:
  using Word = double;
  struct Input {
    double* x;
    const mp_limb_t* a;
    std::size_t na;
  };

  // Products of at most `limbs` limbs (at most vectorCapacity(length)): with coefficients of 32
  // bits where they hold them, read from the limbs as they stand, else as wide as the length
  // allows.
  VectorTransform(std::size_t length, std::size_t limbs)
      : VectorTransform(length, length / 2 >= limbs ? 32 : vectorCoefficientBits(length), false) {}
  // Products modulo x^length - 1, or x^length + 1 when `negacyclic` (the coefficients then
  // signed), of factors of length coefficients of `bits` bits: with x = 2^bits, modulo 2^M - 1
  // and 2^M + 1, M = length bits. The caller keeps bits within the bound of twice the length.
  struct Wrapped {
    unsigned bits;
    bool negacyclic;
  };
  VectorTransform(std::size_t length, Wrapped w) : VectorTransform(length, w.bits, w.negacyclic) {}

 private:
  VectorTransform(std::size_t length, unsigned bits, bool negacyclic)
      : n_(length), bits_(bits), negacyclic_(negacyclic) {
    blocks_ = length % 3 == 0 ? 3 : length % 5 == 0 ? 5 : 1;
    block_ = length / blocks_;
    unsigned k = log2Of(block_);
    // Rows of at most kVectorRowPoints while the columns stay within kVectorColumnPoints.
    rowBits_ = std::max(k / 2, std::min(k - std::min(k, kVectorRowBits), kVectorColumnBits));
    rows_ = std::size_t{1} << rowBits_;
    columns_ = block_ / rows_;
    for (int q = 0; q < kVectorPrimes; ++q) {
      const VectorPrime& vp = vectorPrimes()[static_cast<std::size_t>(q)];
      auto i = static_cast<std::size_t>(q);
      scale_[i] = vp.value(vp.power(length % vp.f.p, vp.f.p - 2));
      u64 w = vp.root(blocks_), wi = vp.power(w, blocks_ - 1);
      for (unsigned j = 0; j < blocks_; ++j) {
        small_[i][j] = vp.value(vp.power(w, j));
        smallInverse_[i][j] = vp.value(vp.power(wi, j));
      }
      if (negacyclic_) {
        // psi^length = -1: the point i weighted by psi^i before, psi^-i after.
        const u64 psi = vp.root(2 * length), psiInverse = vp.power(psi, 2 * length - 1);
        weights_[i] = {psi, psiInverse, {}, {}};
        const std::size_t stretch = std::min(kStretch, length);
        const u64 step = vp.f.toMontgomery(psi), stepInverse = vp.f.toMontgomery(psiInverse);
        u64 power = 1, powerInverse = 1;
        for (std::size_t j = 0; j < stretch; ++j) {
          weights_[i].forward.push_back(vp.value(power));
          weights_[i].inverse.push_back(vp.value(powerInverse));
          power = vp.f.mul(power, step);
          powerInverse = vp.f.mul(powerInverse, stepInverse);
        }
      }
    }
  }

 public:
  std::size_t words() const { return kVectorPrimes * n_; }

  void forward(std::initializer_list<Input> inputs, bool rows, ThreadBudget& budget, int most,
               Primes primes = {}) const {
    columns(inputs, false, true, budget, most, primes);
    if (!rows) return;
    double* x = inputs.begin()->x;
    Scratch scratch(pointWords());
    runChunks(budget, most, rowGroups(primes), [&](std::size_t t) {
      RowGroup g = rowGroup(t, primes);
      Scratch::Lease lease(scratch);
      double* room = lease.get();
      rowsForward(g, x + g.offset, room);
      std::memcpy(x + g.offset, room, pointWords() * sizeof(double));
    });
  }

  void product(double* x, double* y, bool yRows, bool keepY, ThreadBudget& budget, int most,
               Primes primes = {}) const {
    Scratch scratch(2 * pointWords());  // x's points and y's
    runChunks(budget, most, rowGroups(primes), [&](std::size_t t) {
      RowGroup g = rowGroup(t, primes);
      const VectorPrime& vp = vectorPrimes()[static_cast<std::size_t>(g.q)];
      Scratch::Lease lease(scratch);
      double* a = lease.get();
      rowsForward(g, x + g.offset, a);
      const double* b = a;
      if (y != x && yRows) {
        double* yb = a + pointWords();
        rowsForward(g, y + g.offset, yb);
        if (keepY) std::memcpy(y + g.offset, yb, pointWords() * sizeof(double));
        b = yb;
      } else if (y != x) {
        b = y + g.offset;  // kept as points already
      }
      fma::pointwise(vp.modulus, a, b, pointWords(), scale_[static_cast<std::size_t>(g.q)]);
      fma::passes(vp.modulus, vp.inv.data(), a, columns_, true);
      double bases[kVectorLanes];
      rowBases(g, true, bases);
      fma::rowsOut(vp.modulus, a, columns_, bases, x + g.offset);
    });
    columns({Input{x, nullptr, 0}}, true, false, budget, most, primes);
    if (!negacyclic_) return;
    const std::size_t pieces = (n_ + kStretch - 1) / kStretch;
    runChunks(budget, most, static_cast<std::size_t>(primes.count) * pieces, [&](std::size_t t) {
      const std::size_t nth = t / pieces, first = t % pieces * kStretch;
      weigh(primes.first + static_cast<int>(nth), x + nth * n_, first,
            std::min(kStretch, n_ - first), true);
    });
  }

  // r[0, limbs) := the coefficients in x joined and carried, limbs <= vectorCapacity(N) (the
  // product has limbs limbs). Returns what is carried past the top limb: zero for a product that
  // fits, what wraps round for one modulo 2^M +- 1 (limbs = M / 64).
  i128 join(mp_limb_t* r, double* x, std::size_t limbs, ThreadBudget& budget, int most) const {
    // A stretch of kStretch coefficients (a multiple of 64) ends on a limb: kStretch b / 64 limbs.
    const std::size_t limbStretch = kStretch * bits_ / 64;
    const std::size_t coefficients = (64 * limbs + bits_ - 1) / bits_;  // at most N
    std::size_t stretches = (limbs + limbStretch - 1) / limbStretch;
    std::vector<i128> carries(stretches);
    const auto& primes = vectorPrimes();
    const VectorPrime& v0 = primes[0];
    const VectorPrime& v1 = primes[1];
    double inverse0 = v1.value(v1.power(v0.f.p % v1.f.p, v1.f.p - 2));
    u64 p0 = v0.f.p;
    const unsigned b = bits_;
    const u64 mask = (u64{1} << b) - 1;
    runChunks(budget, most, stretches, [&](std::size_t t) {
      std::size_t lo = t * limbStretch, hi = std::min(lo + limbStretch, limbs);
      std::size_t first = t * kStretch, end = std::min(first + kStretch, coefficients);
      // Whole vectors: the points past the product are zero coefficients, and N >= coefficients
      // is a multiple of 4.
      fma::garner(v0.modulus, v1.modulus, inverse0, x, x + n_, first, (end + 3) / 4 * 4);
      // acc: what is not written yet, from the bit where coefficient i starts; each coefficient
      // is below p0 p1 < 2^98 (or a negacyclic one's magnitude below half that), so |acc| stays
      // below 2^99. word: the `filled` low bits of the limb being written.
      i128 acc = 0;
      u64 word = 0;
      unsigned filled = 0;
      std::size_t limb = lo;
      for (std::size_t i = first; limb < hi; ++i) {
        if (i < end) {
          const u128 c = static_cast<u128>(static_cast<u64>(x[i])) +
                         static_cast<u128>(static_cast<u64>(x[n_ + i])) * p0;
          // A negacyclic coefficient's magnitude is at most (p0 p1 - 1) / 2: above it, c stands
          // for c - p0 p1.
          acc += static_cast<i128>(c) - (negacyclic_ && c > kVectorModulusProduct / 2
                                             ? static_cast<i128>(kVectorModulusProduct)
                                             : 0);
        }
        const u64 low = static_cast<u64>(acc) & mask;
        acc >>= b;
        word |= low << filled;
        filled += b;
        if (filled >= 64) {
          r[limb++] = word;
          filled -= 64;
          word = filled == 0 ? 0 : low >> (b - filled);
        }
      }
      // A stretch ends on a limb with nothing of it left over: the rest of acc, from bit 64 hi
      // on, is its carry (after the last one, what passes the top).
      carries[t] = acc;
    });
    // The carries in order, and what passes the top.
    i128 over = carries[stretches - 1];
    for (std::size_t t = 0; t + 1 < stretches; ++t) {
      over += addAt(r, (t + 1) * limbStretch, limbs, carries[t]);
    }
    return over;
  }

 private:
  static constexpr std::size_t kStretch = 4096;  // coefficients per chunk of the join

  struct RowGroup {
    int q;
    std::size_t offset, j0;
  };
  std::size_t pointWords() const { return kVectorLanes * columns_; }
  std::size_t rowGroups(Primes primes) const {
    return static_cast<std::size_t>(primes.count) * blocks_ * rows_ / kVectorLanes;
  }
  RowGroup rowGroup(std::size_t t, Primes primes) const {
    std::size_t perBlock = rows_ / kVectorLanes, perPrime = blocks_ * perBlock;
    auto nth = t / perPrime;
    std::size_t block = t % perPrime / perBlock, j0 = t % perBlock * kVectorLanes;
    return {primes.first + static_cast<int>(nth), nth * n_ + block * block_ + j0 * columns_, j0};
  }
  // Row j's twiddles are root(M)^(j' c), j' its bit-reversed index: bases[i] = root(M)^+-j'.
  void rowBases(const RowGroup& g, bool inverse, double* bases) const {
    const VectorPrime& vp = vectorPrimes()[static_cast<std::size_t>(g.q)];
    u64 w = vp.root(block_);
    if (inverse) w = vp.power(w, block_ - 1);
    for (std::size_t i = 0; i < kVectorLanes; ++i) {
      bases[i] = vp.value(vp.power(w, bitReversed(g.j0 + i, rowBits_)));
    }
  }
  void rowsForward(const RowGroup& g, const double* rows, double* points) const {
    const VectorPrime& vp = vectorPrimes()[static_cast<std::size_t>(g.q)];
    double bases[kVectorLanes];
    rowBases(g, false, bases);
    fma::rowsIn(vp.modulus, rows, columns_, bases, points);
    fma::passes(vp.modulus, vp.fwd.data(), points, columns_, false);
  }

  // Up to this many columns to a task: rows of a few neighbouring cache lines each.
  static constexpr std::size_t kColumnGroups = 4;

  // The column transforms with the step across the blocks (forward before, back after), each
  // task the same columns of every block: each group of 8 columns side by side; with
  // `fromLimbs` their values come from the inputs' limbs rather than from x.
  void columns(std::initializer_list<Input> inputs, bool inverse, bool fromLimbs,
               ThreadBudget& budget, int most, Primes primes) const {
    if (fromLimbs && (bits_ != 32 || negacyclic_)) {
      // Wider coefficients are laid out in x in their order first; read in the columns' order
      // from the limbs, as the halves are, they cost more (10^6 places on 15 threads took 0.90
      // of the time with halves that way, 0.73 laid out first; on one thread 1.00 and 0.96).
      const std::size_t pieces = (n_ + kStretch - 1) / kStretch;
      runChunks(budget, most, inputs.size() * pieces, [&](std::size_t task) {
        const Input& in = inputs.begin()[task / pieces];
        const std::size_t first = task % pieces * kStretch;
        const std::size_t count = std::min(kStretch, n_ - first);
        fma::unpack(in.a, in.na, bits_, first, count, in.x + first,
                    primes.count == 2 ? in.x + n_ + first : nullptr);
        if (!negacyclic_) return;
        for (int nth = 0; nth < primes.count; ++nth) {
          weigh(primes.first + nth, in.x + static_cast<std::size_t>(nth) * n_, first, count, false);
        }
      });
      fromLimbs = false;
    }
    // Scratch of at most 256 KiB a block, each group's passes in 128 KiB where the columns allow.
    std::size_t groups = std::clamp<std::size_t>((std::size_t{1} << 15) / (kVectorLanes * rows_), 1,
                                                 std::min(kColumnGroups, columns_ / kVectorLanes));
    std::size_t tasks = columns_ / (kVectorLanes * groups);
    std::size_t each = static_cast<std::size_t>(primes.count) * tasks;
    std::size_t room = kVectorLanes * rows_ * groups;  // one block's
    Scratch rooms(room * blocks_);
    runChunks(budget, most, inputs.size() * each, [&](std::size_t task) {
      const Input& in = inputs.begin()[task / each];
      std::size_t t = task % each;
      const std::size_t nth = t / tasks;
      const auto q = static_cast<std::size_t>(primes.first) + nth;
      const VectorPrime& vp = vectorPrimes()[q];
      std::size_t column = t % tasks * kVectorLanes * groups;
      double* x = in.x + nth * n_;
      Scratch::Lease lease(rooms);
      double* scratch = lease.get();
      auto transform = [&] {
        for (std::size_t b = 0; b < blocks_; ++b) {
          for (std::size_t g = 0; g < groups; ++g) {
            fma::passes(vp.modulus, inverse ? vp.inv.data() : vp.fwd.data(),
                        scratch + b * room + g * kVectorLanes * rows_, rows_, inverse);
          }
        }
      };
      for (std::size_t b = 0; b < blocks_; ++b) {
        fma::columnsIn(fromLimbs ? in.a : nullptr, in.na, x, b * block_ + column, columns_, rows_,
                       groups, scratch + b * room);
      }
      if (inverse) transform();
      if (blocks_ > 1) across(q, column, groups, scratch, inverse);
      if (!inverse) transform();
      for (std::size_t b = 0; b < blocks_; ++b) {
        fma::columnsOut(scratch + b * room, b * block_ + column, columns_, rows_, groups, x);
      }
    });
  }

  // The step across the blocks on the columns [column, column + 8 groups) of every block in
  // scratch: point n = r C + c has the twiddles root(N)^(+-n k), from their values at row 0 on
  // by root(N)^(+-C k) a row.
  void across(std::size_t q, std::size_t column, std::size_t groups, double* scratch,
              bool inverse) const {
    const VectorPrime& vp = vectorPrimes()[q];
    u64 w = vp.root(n_);
    if (inverse) w = vp.power(w, n_ - 1);
    std::vector<double> start(groups * 2 * (blocks_ - 1) * 4);
    double step[4];
    for (unsigned k = 1; k < blocks_; ++k) {
      u64 wk = vp.power(w, k);
      step[k - 1] = vp.value(vp.power(wk, columns_));
      for (std::size_t h = 0; h < 2 * groups; ++h) {
        for (std::size_t j = 0; j < 4; ++j) {
          start[(h * (blocks_ - 1) + k - 1) * 4 + j] = vp.value(vp.power(wk, column + 4 * h + j));
        }
      }
    }
    fma::acrossColumns(vp.modulus, scratch, rows_, groups, blocks_,
                       inverse ? smallInverse_[q].data() : small_[q].data(), start.data(), step,
                       inverse);
  }

  // points x[first, first + count) of prime q (a stretch at most kStretch long) times
  // psi^(+-i), i the point's index.
  void weigh(int q, double* x, std::size_t first, std::size_t count, bool inverse) const {
    const VectorPrime& vp = vectorPrimes()[static_cast<std::size_t>(q)];
    const Weights& w = weights_[static_cast<std::size_t>(q)];
    const double at = vp.value(vp.power(inverse ? w.psiInverse : w.psi, first));
    fma::pointwise(vp.modulus, x + first, inverse ? w.inverse.data() : w.forward.data(), count, at);
  }

  std::size_t n_;
  unsigned bits_;  // of a coefficient
  bool negacyclic_;
  std::size_t block_, rows_, columns_;
  unsigned blocks_, rowBits_;
  std::array<double, kVectorPrimes> scale_{};
  std::array<std::array<double, 5>, kVectorPrimes> small_{}, smallInverse_{};
  struct Weights {
    u64 psi, psiInverse;
    std::vector<double> forward, inverse;  // psi^j and psi^-j for j below kStretch
  };
  std::array<Weights, kVectorPrimes> weights_{};
};

// The processor runs the kernel in doubles: asked once, before any of it is reached.
bool processorHasVectorKernel() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return has;
}

}  // namespace

std::size_t vectorTransformLength(std::size_t coefficients) {
  std::size_t best = 0;
  for (std::size_t m : {1u, 3u, 5u}) {
    std::size_t n = kVectorShortestBlock;
    while (n * m < coefficients) n *= 2;
    if (n > (std::size_t{1} << kVectorMaxLog)) continue;
    if (best == 0 || n * m < best) best = n * m;
  }
  return best;
}

// The widest coefficients (in bits) whose cyclic convolutions of `length` points stay below p0 p1:
// length (2^b - 1)^2 < p0 p1; at most 48, where the inputs stop being values below p.
unsigned vectorCoefficientBits(std::size_t length) {
  length = std::max<std::size_t>(length, 1);  // no transform: capacity 0 all the same
  unsigned bits = 48;
  while (bits > 1) {
    const u128 largest = (u128{1} << bits) - 1;
    if (largest * largest <= (kVectorModulusProduct - 1) / length) break;
    --bits;
  }
  return bits;
}

std::size_t vectorCapacity(std::size_t length) {
  return length * vectorCoefficientBits(length) / 64;
}

std::size_t vectorLengthFor(std::size_t limbs) {
  // The capacity grows with the length (a length 1.2 times as long loses at most one bit), so the
  // first that holds the limbs is the shortest.
  std::size_t length = vectorTransformLength((64 * limbs + 47) / 48);
  while (length != 0 && vectorCapacity(length) < limbs) length = vectorTransformLength(length + 1);
  return length;
}

bool vectorKernel() { return processorHasVectorKernel() && !testHooks().plainTransforms.load(); }

namespace {

// Either kernel's transforms, as the plans and the pieces use them: the length that holds a
// product of `limbs` limbs, the limbs a length holds, and a transform of a length made ready for
// products of up to `limbs` limbs.
struct PlainKernel {
  using Kind = Transform;
  static std::size_t lengthFor(std::size_t limbs) { return transformLength(limbs - 1); }
  static std::size_t capacity(std::size_t length) { return length + 1; }
  static std::unique_ptr<Transform> make(std::size_t length, std::size_t /*limbs*/) {
    auto t = std::make_unique<Transform>(shapeOf(length));
    t->prepare();
    return t;
  }
};

struct VectorKernel {
  using Kind = VectorTransform;
  static std::size_t lengthFor(std::size_t limbs) { return vectorLengthFor(limbs); }
  static std::size_t capacity(std::size_t length) { return vectorCapacity(length); }
  static std::unique_ptr<VectorTransform> make(std::size_t length, std::size_t limbs) {
    return std::make_unique<VectorTransform>(length, limbs);
  }
};

// One length for the whole product, or the longer factor cut into pieces for a shorter length
// with b's transform made once: of the lengths from the one that holds a piece as long as b up
// to the whole product's, the one whose transforms (b's once, every piece's forth and back)
// cost least, at L log L each. Pieces a few times b's length win once a is much longer than b;
// they also keep the memory to that of a piece.
template <class Kernel>
TransformPlan planOf(std::size_t na, std::size_t nb) {
  if (na < nb) std::swap(na, nb);
  std::size_t whole = Kernel::lengthFor(na + nb);
  auto cost = [](std::size_t transforms, std::size_t length) {
    return static_cast<double>(transforms) * static_cast<double>(length) *
           static_cast<double>(log2Of(length));
  };
  TransformPlan best{whole, na};
  double bestCost = whole == 0 ? 0 : cost(3, whole);
  // A product too long for one transform (whole == 0) is planned in pieces all the same.
  for (std::size_t length = Kernel::lengthFor(2 * nb);
       length != 0 && (whole == 0 || length < whole);
       length = Kernel::lengthFor(Kernel::capacity(length) + 1)) {
    std::size_t step = Kernel::capacity(length) - nb;
    std::size_t pieces = (na + step - 1) / step;
    double c = cost(2 * pieces + 1, length);
    if (best.length == 0 || c < bestCost) {
      best = {length, step};
      bestCost = c;
    }
  }
  return best;
}

template <class Kernel>
bool fitsOf(std::size_t na, std::size_t nb) {
  if (na == 0 || nb == 0) return false;
  return Kernel::lengthFor(na + nb) != 0 || Kernel::lengthFor(2 * std::min(na, nb)) != 0;
}

// r[0, na + nb) := a b, a cut into pieces of pieceLimbs, with b's transform in y: still to be
// made (with the first piece's, its rows in the point-wise step) when b is given, else whole.
template <class T>
void piecewise(mp_limb_t* r, const mp_limb_t* a, std::size_t na, const mp_limb_t* b, std::size_t nb,
               const T& transform, typename T::Word* y, std::size_t pieceLimbs,
               ThreadBudget& budget, int most) {
  Buffer<typename T::Word> x(transform.words());
  std::vector<mp_limb_t> part;
  bool yRows = b != nullptr;
  for (std::size_t at = 0; at < na; at += pieceLimbs) {
    std::size_t n = std::min(pieceLimbs, na - at);
    if (at == 0 && b != nullptr) {
      transform.forward({{x.data.get(), a, n}, {y, b, nb}}, false, budget, most);
    } else {
      transform.forward({{x.data.get(), a + at, n}}, false, budget, most);
    }
    transform.product(x.data.get(), y, yRows, at + n < na, budget, most);
    yRows = false;  // the rows of y are done with the first piece
    if (at == 0) {
      transform.join(r, x.data.get(), n + nb, budget, most);
      continue;
    }
    part.resize(n + nb);
    transform.join(part.data(), x.data.get(), n + nb, budget, most);
    // The part overlaps what is there by nb limbs (the top of the previous one) and extends it.
    mp_limb_t carry = mpn_add_n(r + at, r + at, part.data(), static_cast<mp_size_t>(nb));
    mpn_add_1(r + at + nb, part.data() + nb, static_cast<mp_size_t>(n), carry);
  }
}

// --- Products in two wrapped halves. ---
//
// With N half the length of the whole product's transforms, b the width of its coefficients
// and M = N b (a multiple of 64), a b < 2^(2M) - 1 = (2^M - 1)(2^M + 1): the product is fixed
// by its residues modulo 2^M - 1, a cyclic convolution of N points (x = 2^b, x^N = 1), and
// modulo 2^M + 1, a negacyclic one (x^N = -1). The two take half the room of the whole
// product's transforms, one after the other in the same buffers, and only the first's result
// (M bits, in the product's own room) is held while the second runs. b holds for the negacyclic
// convolution's signed coefficients, whose magnitudes reach N (2^b - 1)^2, as it held the whole
// product's.

// Limbs to a chunk of the linear steps below, which run on the product's threads.
constexpr std::size_t kLimbChunk = std::size_t{1} << 11;

// out[0, nx) := x + y, or x - y, y of ny <= nx limbs, in chunks whose carries are brought on in
// order after; returns what passes the top (-1 for a borrow). out may be x or y.
i128 addInChunks(mp_limb_t* out, const mp_limb_t* x, std::size_t nx, const mp_limb_t* y,
                 std::size_t ny, bool subtract, ThreadBudget& budget, int most) {
  const std::size_t chunks = (nx + kLimbChunk - 1) / kLimbChunk;
  std::vector<mp_limb_t> carries(chunks);
  runChunks(budget, most, chunks, [&](std::size_t c) {
    const std::size_t lo = c * kLimbChunk, hi = std::min(nx, lo + kLimbChunk);
    const std::size_t mid = std::clamp(ny, lo, hi);
    mp_limb_t carry = 0;
    if (mid > lo) {
      const auto n = static_cast<mp_size_t>(mid - lo);
      carry = subtract ? mpn_sub_n(out + lo, x + lo, y + lo, n)
                       : mpn_add_n(out + lo, x + lo, y + lo, n);
    }
    if (hi > mid) {
      const auto n = static_cast<mp_size_t>(hi - mid);
      carry = subtract ? mpn_sub_1(out + mid, x + mid, n, carry)
                       : mpn_add_1(out + mid, x + mid, n, carry);
    }
    carries[c] = carry;
  });
  i128 over = 0;
  for (std::size_t c = 0; c < chunks; ++c) {
    if (carries[c] != 0)
      over += addAt(out, std::min(nx, (c + 1) * kLimbChunk), nx, subtract ? -1 : 1);
  }
  return over;
}

// v[0, n) := v / 2, rounded down, in chunks: each chunk's top bit from the first limb of the
// next, taken before any moves.
void halveInChunks(mp_limb_t* v, std::size_t n, ThreadBudget& budget, int most) {
  const std::size_t chunks = (n + kLimbChunk - 1) / kLimbChunk;
  std::vector<mp_limb_t> firsts(chunks);
  for (std::size_t c = 0; c < chunks; ++c) firsts[c] = v[c * kLimbChunk];
  runChunks(budget, most, chunks, [&](std::size_t c) {
    const std::size_t lo = c * kLimbChunk, hi = std::min(n, lo + kLimbChunk);
    mpn_rshift(v + lo, v + lo, static_cast<mp_size_t>(hi - lo), 1);
    if (c + 1 < chunks) v[hi - 1] |= firsts[c + 1] << 63;
  });
}

// r[0, m) + carry 2^M modulo 2^M - 1 (M = 64 m), into r[0, m) (2^M - 1 may stand for 0).
void wrapMinusOne(mp_limb_t* r, std::size_t m, i128 carry) {
  // The first round leaves a carry of at most one, the second none.
  while (carry != 0) carry = addAt(r, 0, m, carry);
}

// r[0, m) + carry 2^M modulo 2^M + 1, |carry| < 2^126 < 2^M, into r[0, m] in [0, 2^M]: r[m] is
// 1 for 2^M alone.
void wrapPlusOne(mp_limb_t* r, std::size_t m, i128 carry) {
  r[m] = 0;
  // r - carry, then the c 2^M that passes the top, c in {-1, 0, 1}, taken as -c.
  const i128 c = addAt(r, 0, m, -carry);
  if (c == 0 || addAt(r, 0, m, -c) == 0) return;
  // r - 1 from 0, or r + 1 from 2^M - 1: 2^M either way.
  std::fill(r, r + m, mp_limb_t{0});
  r[m] = 1;
}

// r[0, limbs) := the number below 2^(2M) - 1, m < limbs <= 2m, that is u = r[0, m) modulo
// 2^M - 1 and v modulo 2^M + 1 (v[0, m] in [0, 2^M], taken for the work): u + (2^M - 1) h with
// h = (u - v) / 2 modulo 2^M + 1, as 2^M - 1 is -2 there. A number that does not fit in
// `limbs` is a fault.
void joinHalves(mp_limb_t* r, std::size_t limbs, mp_limb_t* v, std::size_t m, ThreadBudget& budget,
                int most) {
  // u - v = (u - v_lo) - v[m] 2^M, u - v_lo = d - borrow 2^M: d + borrow + v[m] modulo 2^M + 1,
  // in [0, 2^M] (v[m] is 1 only with v_lo = 0, when there is no borrow).
  const mp_limb_t top = v[m];
  const i128 borrow = -addInChunks(v, r, m, v, m, true, budget, most);
  v[m] = 0;
  addAt(v, 0, m + 1, borrow + top);
  // Halved modulo the odd 2^M + 1: an odd d as d + 2^M + 1, at most 2^(M+1) + 1.
  if ((v[0] & 1) != 0) {
    addAt(v, 0, m + 1, 1);
    v[m] += 1;
  }
  halveInChunks(v, m + 1, budget, most);
  // h = v in [0, 2^M]: u + (2^M - 1) h = (u - h_lo) + (h - h[m]) 2^M, and u - h_lo = D - b1 2^M
  // with D the low limbs: the high ones are h - h[m] - b1.
  const mp_limb_t hTop = v[m];
  const i128 b1 = -addInChunks(r, r, m, v, m, true, budget, most);
  addAt(v, 0, m + 1, -(b1 + hTop));
  const std::size_t high = limbs - m;
  runChunks(budget, most, (high + kLimbChunk - 1) / kLimbChunk, [&](std::size_t c) {
    const std::size_t lo = c * kLimbChunk, hi = std::min(high, lo + kLimbChunk);
    std::copy(v + lo, v + hi, r + m + lo);
  });
  if (!std::all_of(v + high, v + m + 1, [](mp_limb_t w) { return w == 0; })) {
    throw CheckFailed("transform: wrapped halves longer than their product");
  }
}

// One wrapped product of n points into out[0, m): the factors' transforms (one prime after the
// other when onePrime, as the whole product would), their point-wise product and the join;
// returns what passes the top. a, of na <= m limbs, may be b (a square: y is not used).
i128 wrappedProduct(const VectorTransform& t, double* xp, double* yp, std::size_t n, bool square,
                    bool onePrime, const mp_limb_t* a, std::size_t na, const mp_limb_t* b,
                    std::size_t nb, mp_limb_t* out, std::size_t m, ThreadBudget& budget, int most) {
  if (square) {
    t.forward({{xp, a, na}}, false, budget, most);
    t.product(xp, xp, false, false, budget, most);
  } else if (onePrime) {
    for (int q = 0; q < kVectorPrimes; ++q) {
      const Primes one{q, 1};
      double* xq = xp + static_cast<std::size_t>(q) * n;
      t.forward({{xq, a, na}, {yp, b, nb}}, false, budget, most, one);
      t.product(xq, yp, true, false, budget, most, one);
    }
  } else {
    t.forward({{xp, a, na}, {yp, b, nb}}, false, budget, most);
    t.product(xp, yp, true, false, budget, most);
  }
  return t.join(out, xp, m, budget, most);
}

// r[0, na + nb) := a b, na >= nb, through two wrapped halves of `half` points each, where the
// whole product takes 2 half points: so m = M / 64 < na + nb <= 2m, b fits in m limbs and a, if
// longer, is brought below 2^M +- 1 first (r may not overlap a or b).
void wrappedMul(mp_limb_t* r, const mp_limb_t* a, std::size_t na, const mp_limb_t* b,
                std::size_t nb, std::size_t half, ThreadBudget& budget, int most) {
  const unsigned bits = vectorCoefficientBits(2 * half);
  const std::size_t m = half * bits / 64;
  if (m >= na + nb || na + nb > 2 * m || nb > m) {
    throw std::logic_error("transform: wrapped halves of the wrong length");
  }
  const bool square = a == b && na == nb;
  const bool onePrime = !square && half >= tuning::kVectorOnePrimePoints;
  // The room of both halves, made once: v holds a brought below 2^M +- 1 while a half's
  // transforms are made, then the second half's result. With no a to fold, the second half's
  // result is written in y's room, whose points are of no use once the transforms' product is
  // made (its m + 1 limbs fit: b < 64).
  const bool fold = na > m;
  const bool ownRoom = fold || square;
  Buffer<double> x(kVectorPrimes * half), y(square ? 0 : onePrime ? half : kVectorPrimes * half);
  if (!ownRoom && m + 1 > half) throw std::logic_error("transform: no room for a wrapped half");
  Buffer<mp_limb_t> v(ownRoom ? m + 1 : 0);
  mp_limb_t* vp = ownRoom ? v.data.get() : reinterpret_cast<mp_limb_t*>(y.data.get());
  const mp_limb_t* fa = fold ? vp : a;
  const std::size_t fna = fold ? m : na;
  auto product = [&](bool negacyclic, mp_limb_t* out) {
    const VectorTransform t(half, VectorTransform::Wrapped{bits, negacyclic});
    return wrappedProduct(t, x.data.get(), y.data.get(), half, square, onePrime, fa, fna, b, nb,
                          out, m, budget, most);
  };
  // a modulo 2^M - 1: a_lo + a_hi, a carry past the top brought round (once: the sum is then
  // below 2^M).
  if (fold) wrapMinusOne(vp, m, addInChunks(vp, a, m, a + m, na - m, false, budget, most));
  wrapMinusOne(r, m, product(false, r));
  // a modulo 2^M + 1: a_lo - a_hi, a borrow as 2^M = -1, so + 1; only 2^M - 1 + 1 passes the
  // top again, and stands for 2^M = -1.
  bool minusOne = false;
  if (fold && addInChunks(vp, a, m, a + m, na - m, true, budget, most) != 0) {
    minusOne = addAt(vp, 0, m, 1) != 0;
  }
  if (!minusOne) {
    wrapPlusOne(vp, m, product(true, vp));
  } else if (mpn_zero_p(b, static_cast<mp_size_t>(nb)) != 0) {  // (never a square: na <= m)
    std::fill(vp, vp + m + 1, mp_limb_t{0});
  } else {
    // -b = 2^M + 1 - b, b below 2^M.
    std::fill(vp, vp + m + 1, mp_limb_t{0});
    vp[0] = 1;
    vp[m] = 1;
    mpn_sub(vp, vp, static_cast<mp_size_t>(m + 1), b, static_cast<mp_size_t>(nb));
  }
  joinHalves(r, na + nb, vp, m, budget, most);
}

}  // namespace

mp_bitcnt_t mulModMersenne(BigInt& r, mpz_srcptr a, mpz_srcptr b, mp_bitcnt_t atLeast,
                           ThreadBudget& budget, int most) {
  if (!vectorKernel()) return 0;
  const std::size_t na = mpz_size(a), nb = mpz_size(b);
  const std::size_t limbs =
      std::max({static_cast<std::size_t>((atLeast + 63) / 64), na, nb, std::size_t{1}});
  const std::size_t n = vectorLengthFor(limbs);
  if (n == 0) return 0;
  // A cyclic convolution of n points of b-bit coefficients is the product modulo
  // x^n - 1 = 2^(n b) - 1 at x = 2^b, and vectorCoefficientBits(n) bounds its coefficients.
  const unsigned bits = vectorCoefficientBits(n);
  // x^n - 1 is 2^M - 1 only for M = n b exactly: every length is a multiple of 64.
  if (n % 64 != 0) throw std::logic_error("transform: a cyclic length not a multiple of 64");
  const std::size_t m = n * bits / 64;
  BigInt out;
  if (na != 0 && nb != 0) {
    const bool square = a == b;
    const bool onePrime = !square && n >= tuning::kVectorOnePrimePoints;
    Buffer<double> x(kVectorPrimes * n), y(square ? 0 : onePrime ? n : kVectorPrimes * n);
    const VectorTransform t(n, VectorTransform::Wrapped{bits, false});
    mp_limb_t* rp = mpz_limbs_write(out, static_cast<mp_size_t>(m));
    wrapMinusOne(rp, m,
                 wrappedProduct(t, x.data.get(), y.data.get(), n, square, onePrime,
                                mpz_limbs_read(a), na, mpz_limbs_read(b), nb, rp, m, budget, most));
    mpz_limbs_finish(out, static_cast<mp_size_t>(m));
  }
  r.swap(out);
  return 64 * static_cast<mp_bitcnt_t>(m);
}

namespace {

std::size_t wrappedPoints() {
  const std::size_t hook = testHooks().wrappedPoints.load();
  return hook != 0 ? hook : tuning::kVectorWrappedPoints;
}

template <class Kernel>
void mulLimbsBy(mp_limb_t* r, const mp_limb_t* a, std::size_t na, const mp_limb_t* b,
                std::size_t nb, ThreadBudget& budget, int most) {
  using Word = typename Kernel::Kind::Word;
  bool square = a == b && na == nb;
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  TransformPlan plan =
      square ? TransformPlan{Kernel::lengthFor(2 * na), na} : planOf<Kernel>(na, nb);
  if constexpr (std::is_same_v<Kernel, VectorKernel>) {
    // In one piece, and long enough that its halves are transforms of our lengths.
    if (plan.pieceLimbs >= na && plan.length >= wrappedPoints() && plan.length % 2 == 0 &&
        vectorTransformLength(plan.length / 2) == plan.length / 2) {
      wrappedMul(r, a, na, b, nb, plan.length / 2, budget, most);
      return;
    }
  }
  auto transform = Kernel::make(plan.length, square ? 2 * na : plan.pieceLimbs + nb);
  if (square) {
    Buffer<Word> x(transform->words());
    transform->forward({{x.data.get(), a, na}}, false, budget, most);
    transform->product(x.data.get(), x.data.get(), false, false, budget, most);
    transform->join(r, x.data.get(), 2 * na, budget, most);
    return;
  }
  if constexpr (std::is_same_v<Kernel, VectorKernel>) {
    if (plan.pieceLimbs >= na && plan.length >= tuning::kVectorOnePrimePoints) {
      // One prime after the other, b's points made again for the second in the room of the
      // first's: three buffers of N doubles instead of four, for the same passes.
      const std::size_t n = plan.length;
      Buffer<Word> x(transform->words()), y(n);
      for (int q = 0; q < kVectorPrimes; ++q) {
        const Primes one{q, 1};
        double* xq = x.data.get() + static_cast<std::size_t>(q) * n;
        transform->forward({{xq, a, na}, {y.data.get(), b, nb}}, false, budget, most, one);
        transform->product(xq, y.data.get(), true, false, budget, most, one);
      }
      transform->join(r, x.data.get(), na + nb, budget, most);
      return;
    }
  }
  Buffer<Word> y(transform->words());
  piecewise(r, a, na, b, nb, *transform, y.data.get(), plan.pieceLimbs, budget, most);
}

// A factor's transform kept, with the pieces the other factors are cut into.
template <class Kernel>
struct Kept {
  std::unique_ptr<typename Kernel::Kind> transform;
  Buffer<typename Kernel::Kind::Word> data;
  std::size_t pieceLimbs;

  Kept(mpz_srcptr b, std::size_t length, ThreadBudget& budget, int most)
      : transform(Kernel::make(length, Kernel::capacity(length))),
        data(transform->words()),
        pieceLimbs(Kernel::capacity(length) - mpz_size(b)) {
    transform->forward({{data.data.get(), mpz_limbs_read(b), mpz_size(b)}}, true, budget, most);
  }
  void multiply(mp_limb_t* r, const mp_limb_t* a, std::size_t na, std::size_t nb,
                ThreadBudget& budget, int most) const {
    piecewise(r, a, na, nullptr, nb, *transform, data.data.get(), pieceLimbs, budget, most);
  }
};

}  // namespace

TransformPlan transformPlan(std::size_t na, std::size_t nb) {
  return vectorKernel() ? planOf<VectorKernel>(na, nb) : planOf<PlainKernel>(na, nb);
}

bool transformFits(std::size_t na, std::size_t nb) {
  return vectorKernel() ? fitsOf<VectorKernel>(na, nb) : fitsOf<PlainKernel>(na, nb);
}

void transformMulLimbs(mp_limb_t* r, const mp_limb_t* a, std::size_t na, const mp_limb_t* b,
                       std::size_t nb, ThreadBudget& budget, int most) {
  if (vectorKernel()) {
    mulLimbsBy<VectorKernel>(r, a, na, b, nb, budget, most);
  } else {
    mulLimbsBy<PlainKernel>(r, a, na, b, nb, budget, most);
  }
}

struct TransformedFactor::State {
  std::size_t limbs = 0;
  int sign = 1;
  // b transformed by one kernel or the other; neither when b goes to GMP.
  std::optional<Kept<PlainKernel>> plain;
  std::optional<Kept<VectorKernel>> vector;
  BigInt copy;  // b itself, for GMP's products when the transform does not fit
};

namespace {

void mulMagnitudes(BigInt& r, mpz_srcptr a, mpz_srcptr b, bool negative, ThreadBudget& budget,
                   int most) {
  std::size_t na = mpz_size(a), nb = mpz_size(b);
  BigInt product;
  mp_limb_t* rp = mpz_limbs_write(product, static_cast<mp_size_t>(na + nb));
  transformMulLimbs(rp, mpz_limbs_read(a), na, mpz_limbs_read(b), nb, budget, most);
  mpz_limbs_finish(product, static_cast<mp_size_t>(na + nb));
  if (negative) mpz_neg(product, product);
  r.swap(product);
}

}  // namespace

void transformMul(BigInt& r, mpz_srcptr a, mpz_srcptr b, ThreadBudget& budget, int most) {
  std::size_t na = mpz_size(a), nb = mpz_size(b);
  if (!transformFits(na, nb)) {
    mpz_mul(r, a, b);
    return;
  }
  mulMagnitudes(r, a, b, (mpz_sgn(a) < 0) != (mpz_sgn(b) < 0), budget, most);
}

TransformedFactor::TransformedFactor(mpz_srcptr b, ThreadBudget& budget, int most)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.limbs = mpz_size(b);
  s.sign = mpz_sgn(b) < 0 ? -1 : 1;
  bool vector = vectorKernel();
  std::size_t length = s.limbs == 0 ? 0
                       : vector     ? VectorKernel::lengthFor(2 * s.limbs)
                                    : PlainKernel::lengthFor(2 * s.limbs);
  if (length == 0) {
    mpz_set(s.copy, b);
  } else if (vector) {
    s.vector.emplace(b, length, budget, most);
  } else {
    s.plain.emplace(b, length, budget, most);
  }
}

TransformedFactor::~TransformedFactor() = default;
TransformedFactor::TransformedFactor(TransformedFactor&&) noexcept = default;
TransformedFactor& TransformedFactor::operator=(TransformedFactor&&) noexcept = default;

std::size_t TransformedFactor::limbs() const { return state_->limbs; }

void TransformedFactor::multiplyLimbs(mp_limb_t* r, const mp_limb_t* a, std::size_t na,
                                      ThreadBudget& budget, int most) const {
  const State& s = *state_;
  if (s.vector) {
    s.vector->multiply(r, a, na, s.limbs, budget, most);
  } else if (s.plain) {
    s.plain->multiply(r, a, na, s.limbs, budget, most);
  } else {
    const mp_limb_t* b = mpz_limbs_read(s.copy);
    if (na >= s.limbs) {
      mpn_mul(r, a, static_cast<mp_size_t>(na), b, static_cast<mp_size_t>(s.limbs));
    } else {
      mpn_mul(r, b, static_cast<mp_size_t>(s.limbs), a, static_cast<mp_size_t>(na));
    }
  }
}

void TransformedFactor::multiply(BigInt& r, mpz_srcptr a, ThreadBudget& budget, int most) const {
  const State& s = *state_;
  std::size_t na = mpz_size(a);
  bool kept = s.vector || s.plain;
  if (na == 0 || !kept) {
    if (kept) {
      mpz_set_ui(r, 0);
    } else {
      mpz_mul(r, a, s.copy);
    }
    return;
  }
  BigInt product;
  mp_limb_t* rp = mpz_limbs_write(product, static_cast<mp_size_t>(na + s.limbs));
  multiplyLimbs(rp, mpz_limbs_read(a), na, budget, most);
  mpz_limbs_finish(product, static_cast<mp_size_t>(na + s.limbs));
  if ((mpz_sgn(a) < 0) != (s.sign < 0)) mpz_neg(product, product);
  r.swap(product);
}

}  // namespace engine::detail
