#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI stage: the tests labelled tsan (the engine's, the compute command's and pi-digits') under
# ThreadSanitizer. The series, the
# division and the conversion share their threads through the engine's own pool and budget; a
# race there would show as a wrong digit only now and then, so every report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-tsan}
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPI_TSAN=ON -DPI_BUILD_GUI=OFF \
  -DPI_BUILD_TESTS=ON
cmake --build "$build" -j"$jobs" --target engine_test engine_shapes_test pi_reference \
  compute_tests pi_digits_cli_test pi-digits

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# Every thread count of the shape tests: most of the time goes to GMP, which is not
# instrumented, so the stage costs about twice the plain run.
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 1200 -L tsan
