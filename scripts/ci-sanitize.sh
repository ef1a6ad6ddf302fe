#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI stage: the whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
# Any report of either, or a leak found by LeakSanitizer, fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-asan}
jobs=${JOBS:-$(nproc)}

# GCC's maybe-uninitialized analysis gives false alarms on instrumented code (inside libstdc++'s
# regex here); the normal build keeps the warning.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPI_SANITIZE=ON -DPI_BUILD_GUI=ON \
  -DPI_BUILD_TESTS=ON -DCMAKE_CXX_FLAGS=-Wno-maybe-uninitialized
cmake --build "$build" -j"$jobs"

# No leak suppressions: the window tests under Qt offscreen come out clean without any.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600
