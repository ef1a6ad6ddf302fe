// SPDX-License-Identifier: MIT
#include "engine/parallel_mul.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/residues.h"
#include "engine/test_hooks.h"
#include "engine/transform_mul.h"
#include "engine/tuning.h"

namespace engine::detail {

void parallelMul(BigInt& r, const BigInt& a, const BigInt& b, ThreadBudget& budget, int most) {
  std::size_t na = mpz_size(a), nb = mpz_size(b);
  int threads = std::min(budget.available() + 1, most);
  std::size_t shorter = std::min(na, nb);
  bool transforms = false;
  if (vectorKernel()) {
    // Faster than GMP on one thread from kVectorLimbs: threads that come free join it.
    transforms = shorter >= tuning::kVectorLimbs ||
                 (shorter >= tuning::kVectorThreadedLimbs && threads >= tuning::kVectorThreads);
  } else {
    // The largest products take the transforms in a run of many threads even when few are free
    // (or `most` lets them take few) at the start: threads that come free during it join it,
    // where GMP's product would keep one.
    bool joined =
        shorter >= tuning::kTransformJoinLimbs && budget.size() + 1 >= tuning::kTransformThreads;
    transforms =
        shorter >= tuning::kTransformLimbs && (threads >= tuning::kTransformThreads || joined);
  }
  if (transforms && transformFits(na, nb)) {
    BigInt product;
    transformMul(product, a, b, budget, most);
    if (auto fault = testHooks().productFault.load()) fault(product);
    // The transforms, their joining and their carries are ours, not GMP's.
    Residues::get().checkProduct(product, a, b, budget, "transform product");
    r.swap(product);
    return;
  }
  if (shorter < tuning::kGridLimbs || threads < tuning::kGridThreads) {
    mpz_mul(r, a, b);
    return;
  }
  // A grid of ka x kb pieces, the longer factor cut into more of them, about as many pieces as
  // threads.
  bool aLonger = na >= nb;
  auto small = static_cast<std::size_t>(std::sqrt(static_cast<double>(threads)));
  std::size_t large = static_cast<std::size_t>(threads) / small;
  std::size_t ka = aLonger ? large : small, kb = aLonger ? small : large;
  std::size_t sa = (na + ka - 1) / ka, sb = (nb + kb - 1) / kb;
  ka = (na + sa - 1) / sa;
  kb = (nb + sb - 1) / sb;

  const mp_limb_t* ap = mpz_limbs_read(a);
  const mp_limb_t* bp = mpz_limbs_read(b);
  std::vector<BigInt> products(ka * kb);
  forEachIndex(budget, 0, products.size(), [&](std::size_t t) {
    std::size_t i = t / kb, j = t % kb;
    mpz_t pa, pb;
    mpz_roinit_n(pa, ap + i * sa, static_cast<mp_size_t>(std::min(sa, na - i * sa)));
    mpz_roinit_n(pb, bp + j * sb, static_cast<mp_size_t>(std::min(sb, nb - j * sb)));
    // GMP takes factors at the same address for one number squared: in a square the pieces that
    // start at the same limb but end apart are two numbers, one of them copied.
    if (mpz_limbs_read(pa) == mpz_limbs_read(pb) && mpz_size(pa) != mpz_size(pb)) {
      BigInt copy;
      mpz_set(copy, pb);
      mpz_mul(products[t], pa, copy);
      return;
    }
    mpz_mul(products[t], pa, pb);
  });

  BigInt sum;
  std::size_t n = na + nb;
  mp_limb_t* sp = mpz_limbs_write(sum, static_cast<mp_size_t>(n));
  std::fill(sp, sp + n, mp_limb_t{0});
  for (std::size_t t = 0; t < products.size(); ++t) {
    std::size_t offset = (t / kb) * sa + (t % kb) * sb;
    auto size = static_cast<mp_size_t>(mpz_size(products[t]));
    if (size == 0) continue;
    mpn_add(sp + offset, sp + offset, static_cast<mp_size_t>(n - offset),
            mpz_limbs_read(products[t]), size);
  }
  mpz_limbs_finish(sum, static_cast<mp_size_t>(n));
  if ((mpz_sgn(a.get()) < 0) != (mpz_sgn(b.get()) < 0)) mpz_neg(sum, sum);
  // The grid's offsets and carries are ours, not GMP's.
  Residues::get().checkProduct(sum, a, b, budget, "grid product");
  r.swap(sum);
}

}  // namespace engine::detail
