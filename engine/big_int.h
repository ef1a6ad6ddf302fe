// SPDX-License-Identifier: MIT
#pragma once

#include <gmp.h>

#include <utility>

namespace engine::detail {

// Owns one mpz_t, so every exit path (also an exception from std::bad_alloc) clears it.
class BigInt {
 public:
  BigInt() { mpz_init(v_); }
  explicit BigInt(unsigned long x) { mpz_init_set_ui(v_, x); }
  BigInt(const BigInt&) = delete;
  BigInt& operator=(const BigInt&) = delete;
  BigInt(BigInt&& other) noexcept {
    mpz_init(v_);
    mpz_swap(v_, other.v_);
  }
  BigInt& operator=(BigInt&& other) noexcept {
    mpz_swap(v_, other.v_);
    return *this;
  }
  ~BigInt() { mpz_clear(v_); }

  mpz_ptr get() { return v_; }
  mpz_srcptr get() const { return v_; }
  operator mpz_ptr() { return v_; }
  operator mpz_srcptr() const { return v_; }
  void swap(BigInt& other) noexcept { mpz_swap(v_, other.v_); }

 private:
  mpz_t v_;
};

}  // namespace engine::detail
