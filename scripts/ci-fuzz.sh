#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI stage: builds the libFuzzer targets with clang and runs each for a bounded time, starting
# from the corpus kept in fuzz/corpus/. A crash or a mismatch with the models fails the stage and
# leaves the input that shows it in the build folder; turn it into a test in the
# fuzz_regressions_test.cpp of its subject's folder under tests/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-fuzz}
jobs=${JOBS:-$(nproc)}
seconds=${FUZZ_SECONDS:-15}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPI_FUZZ=ON \
  -DPI_BUILD_GUI=OFF -DPI_BUILD_TESTS=OFF
cmake --build "$build" -j"$jobs" --target fuzz_parse_int fuzz_layout fuzz_compute fuzz_field_commands

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in parse_int layout compute field_commands; do
  # New inputs go to a scratch folder; the checked-in corpus stays as it is.
  work="$build/fuzz-run/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "== fuzz_$target for ${seconds} s"
  if ! "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
      "$work/corpus" "fuzz/corpus/$target" >"$work/log" 2>&1; then
    status=1
    tail -n 40 "$work/log"
    echo "fuzz_$target failed; the input is in $work/artifacts/"
  else
    grep -E '^stat::number_of_executed_units|^Done' "$work/log" || true
  fi
done
exit "$status"
