// SPDX-License-Identifier: MIT
#pragma once

// Tests of products on each transform kernel: the one in doubles (skipped where the processor
// lacks AVX2 and FMA) and the 64-bit one, forced by the test hook.

#include <gtest/gtest.h>

#include <string>

#include "engine/test_hooks.h"
#include "engine/transform_mul.h"

enum class TransformKernel { Doubles, Plain };

class OnTransformKernel : public testing::TestWithParam<TransformKernel> {
 protected:
  void SetUp() override {
    engine::detail::testHooks().plainTransforms = GetParam() == TransformKernel::Plain;
    if (doubles() && !engine::detail::vectorKernel()) {
      GTEST_SKIP() << "no AVX2 and FMA on this processor";
    }
  }
  void TearDown() override { engine::detail::testHooks().plainTransforms = false; }
  static bool doubles() { return GetParam() == TransformKernel::Doubles; }
};

inline const auto kBothTransformKernels =
    testing::Values(TransformKernel::Doubles, TransformKernel::Plain);

inline std::string transformKernelName(const testing::TestParamInfo<TransformKernel>& kernel) {
  return kernel.param == TransformKernel::Doubles ? "Doubles" : "Plain";
}
