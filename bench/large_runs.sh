#!/bin/bash
# SPDX-License-Identifier: MIT
# The large runs of the command line: wall time and peak resident memory of one whole process
# for each size, pi-digits on all cores and on one, beside Arb (bench/arb_digits.cpp) on all
# cores and on one, MPFR (bench/mpfr_digits.cpp, one thread) and Debian's pi (one thread), and
# whether their digits agree. One run each: at these sizes a run takes seconds to minutes and
# varies by a few per cent.
#
#   bench/large_runs.sh [BUILD_DIR] [PLACES...]      (defaults: build, 10000000 100000000)
#
# Needs a build with -DPI_BUILD_BENCH=ON (for mpfr-digits, and arb-digits where libflint-arb-dev
# is installed), GNU time (apt-get install time) and, for the comparison with it, Debian's pi
# (apt-get install pi). SKIP="pi mpfr arb" leaves any of them out. PEER=PROGRAM adds a program
# run as `PROGRAM PLACES THREADS` on all cores and on one (a newer library built elsewhere).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(10000000 100000000)
skip=" ${SKIP:-} "

ours="$build/bin/pi-digits"
mpfr="$build/bin/mpfr-digits"
arb="$build/bin/arb-digits"
peer="${PEER:-}"
cores=$(nproc)
[[ -x "$ours" ]] || { echo "$ours is not built" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "GNU time is missing (apt-get install time)" >&2; exit 1; }
[[ -x "$mpfr" ]] || { echo "no $mpfr (configure with -DPI_BUILD_BENCH=ON): MPFR left out" >&2; skip+=" mpfr "; }
[[ -x "$arb" ]] || { echo "no $arb (libflint-arb-dev and -DPI_BUILD_BENCH=ON): Arb left out" >&2; skip+=" arb "; }
[[ -z "$peer" || -x "$peer" ]] || { echo "PEER=$peer is not a program" >&2; exit 1; }
command -v pi >/dev/null || { echo "Debian's pi is missing (apt-get install pi): left out" >&2; skip+=" pi "; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# run NAME PLACES COMMAND...: one run, its digits kept as "3" and the decimals alone.
run() {
  local name="$1" places="$2"
  shift 2
  local stats
  stats=$( { /usr/bin/time -f '%e %M' "$@" | tr -d ' \r\n.' | head -c $((places + 1)) >"$work/$name"; } 2>&1 | tail -1)
  local seconds kib
  read -r seconds kib <<<"$stats"
  printf '%-22s %12s %10.2f s %10.1f MiB\n' "$name" "$places" "$seconds" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
printf '%-22s %12s %12s %14s\n' "program" "places" "wall time" "peak memory"
for places in "${sizes[@]}"; do
  run "pi-digits, all cores" "$places" "$ours" "$places"
  run "pi-digits, one thread" "$places" "$ours" --threads 1 "$places"
  if [[ "$skip" != *" arb "* ]]; then
    run "Arb, all cores" "$places" "$arb" "$places" "$cores"
    run "Arb, one thread" "$places" "$arb" "$places" 1
  fi
  if [[ -n "$peer" ]]; then
    run "$(basename "$peer"), all cores" "$places" "$peer" "$places" "$cores"
    run "$(basename "$peer"), one thread" "$places" "$peer" "$places" 1
  fi
  [[ "$skip" == *" mpfr "* ]] || run "MPFR" "$places" "$mpfr" "$places"
  # pi counts the leading 3 among its digits.
  [[ "$skip" == *" pi "* ]] || run "pi" "$places" pi $((places + 1))
  agree="pi-digits on one thread"
  cmp -s "$work/pi-digits, all cores" "$work/pi-digits, one thread" || agree="NOT $agree"
  for file in "$work"/*; do
    other=$(basename "$file")
    [[ "$other" == pi-digits* ]] && continue
    if cmp -s "$work/pi-digits, all cores" "$work/$other"; then agree+=", $other"; else agree+=", NOT $other"; fi
  done
  echo "digits at $places places agree with: $agree"
  rm -f "$work"/*
done
