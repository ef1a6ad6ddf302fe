// SPDX-License-Identifier: MIT
// The Newton quotient and root beside GMP's mpz_tdiv_qr and mpz_sqrtrem, in the shapes the engine
// uses: a 2L-limb dividend by an L-limb divisor, the root of a 2L-limb number, and the root of
// 10005 4^(64 L), as the engine takes it (r10005). The two run in
// turn, R rounds; the table gives the median of each and the median of the pairwise ratios
// (Newton / GMP; below 1 Newton is faster), so that load on a shared machine falls on both.
//
//   newton-bench [--limbs 10000,100000,...] [--threads 1,15] [--rounds 3] [--op
//   div|root|r10005|all]
//                [--base LIMBS]
//
// --base sets the size below which the Newton steps leave the reciprocal to GMP (the engine's,
// kNewtonBaseLimbs, by default).

#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "engine/big_int.h"
#include "engine/fork_join.h"
#include "engine/newton.h"
#include "engine/tuning.h"

namespace {

using engine::detail::BigInt;
using engine::detail::ThreadBudget;
namespace tuning = engine::detail::tuning;

std::vector<long> listOf(const char* text) {
  std::vector<long> values;
  for (const char* p = text; *p != '\0';) {
    char* end = nullptr;
    values.push_back(std::strtol(p, &end, 10));
    if (end == p) break;
    p = *end == ',' ? end + 1 : end;
  }
  return values;
}

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall time; on one thread the process's processor time, which the other programs of a shared
// machine disturb less (the kept workers sleep meanwhile).
double secondsOf(long threads, const std::function<void()>& run) {
  if (threads == 1) {
    double start = cpuSeconds();
    run();
    return cpuSeconds() - start;
  }
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void report(const char* op, long limbs, long threads, const std::vector<double>& gmp,
            const std::vector<double>& newton) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < gmp.size(); ++i) ratios.push_back(newton[i] / gmp[i]);
  std::printf("| %-6s | %9ld | %2ld | %10.4f | %10.4f | %5.2f |\n", op, limbs, threads, median(gmp),
              median(newton), median(ratios));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> limbsList = {10'000, 100'000, 1'000'000, 10'000'000};
  std::vector<long> threadsList = {1, 15};
  long rounds = 3;
  std::string op = "all";
  long base = static_cast<long>(tuning::kNewtonBaseLimbs);
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--limbs") == 0) {
      limbsList = listOf(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      threadsList = listOf(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--rounds") == 0) {
      rounds = std::atol(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--op") == 0) {
      op = argv[i + 1];
    } else if (std::strcmp(argv[i], "--base") == 0) {
      base = std::atol(argv[i + 1]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  long most = *std::max_element(threadsList.begin(), threadsList.end());
  if (most > 1) engine::detail::Workers::reserve(static_cast<unsigned>(most - 1));

  gmp_randstate_t random;
  gmp_randinit_mt(random);
  gmp_randseed_ui(random, 161803);
  std::printf("| op     |     limbs | th |    GMP (s) | Newton (s) | ratio |\n");
  std::printf("| ------ | --------- | -- | ---------- | ---------- | ----- |\n");
  for (long limbs : limbsList) {
    auto bits = static_cast<mp_bitcnt_t>(limbs) * GMP_NUMB_BITS;
    BigInt n, d, q, r, expectedQ, expectedR;
    mpz_urandomb(n, random, 2 * bits);
    mpz_setbit(n, 2 * bits - 1);
    mpz_urandomb(d, random, bits);
    mpz_setbit(d, bits - 1);
    for (long threads : threadsList) {
      auto extra = static_cast<unsigned>(threads - 1);
      if (op == "div" || op == "all") {
        std::vector<double> gmp, newton;
        for (long round = 0; round < rounds; ++round) {
          gmp.push_back(secondsOf(threads, [&] { mpz_tdiv_qr(expectedQ, expectedR, n, d); }));
          newton.push_back(secondsOf(threads, [&] {
            ThreadBudget budget(extra);
            engine::detail::newtonDivRem(q, r, n, d, budget,
                                         static_cast<mp_bitcnt_t>(base) * GMP_NUMB_BITS);
          }));
          if (mpz_cmp(q, expectedQ) != 0 || mpz_cmp(r, expectedR) != 0) {
            std::fprintf(stderr, "wrong quotient at %ld limbs\n", limbs);
            return 1;
          }
        }
        report("div", limbs, threads, gmp, newton);
      }
      for (bool short10005 : {false, true}) {
        if (op != (short10005 ? "r10005" : "root") && op != "all") continue;
        BigInt radicand;
        if (short10005) {
          mpz_set_ui(radicand, 10005);
          mpz_mul_2exp(radicand, radicand, 2 * bits);
        } else {
          mpz_set(radicand, n);
        }
        std::vector<double> gmp, newton;
        for (long round = 0; round < rounds; ++round) {
          gmp.push_back(secondsOf(threads, [&] { mpz_sqrtrem(expectedQ, expectedR, radicand); }));
          newton.push_back(secondsOf(threads, [&] {
            ThreadBudget budget(extra);
            engine::detail::newtonSqrtRem(q, r, radicand, budget,
                                          static_cast<mp_bitcnt_t>(base) * GMP_NUMB_BITS);
          }));
          if (mpz_cmp(q, expectedQ) != 0 || mpz_cmp(r, expectedR) != 0) {
            std::fprintf(stderr, "wrong root at %ld limbs\n", limbs);
            return 1;
          }
        }
        report(short10005 ? "r10005" : "root", limbs, threads, gmp, newton);
      }
    }
  }
  gmp_randclear(random);
  return 0;
}
