#!/bin/bash
# SPDX-License-Identifier: MIT
# Times the whole process of `pi-digits 1000000` against Debian's `pi 1000001` (the same
# 1,000,000 decimals), in turns, output to /dev/null, on all cores and on one core, and prints
# the ratios. Falls back to the engine's own driver when pi-digits is not built.
#
#   bench/compare_pi.sh [BUILD_DIR] [ROUNDS]      (defaults: build, 7)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-7}"
places=1000000

if [[ -x "$build/bin/pi-digits" ]]; then
  ours=("$build/bin/pi-digits" "$places")
elif [[ -x "$build/bin/engine-digits" ]]; then
  ours=("$build/bin/engine-digits" "$places")
else
  echo "neither $build/bin/pi-digits nor $build/bin/engine-digits is built" >&2
  exit 1
fi
theirs=(pi $((places + 1)))
if ! command -v pi >/dev/null; then
  echo "Debian's pi program is missing (apt-get install pi)" >&2
  exit 1
fi

# Wall seconds of one run of "$@", output discarded.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# compare LABEL PREFIX...: runs ours and theirs in turns under the prefix command.
compare() {
  local label="$1"
  shift
  local ourTimes=() theirTimes=()
  for ((i = 0; i < rounds; i++)); do
    ourTimes+=("$(seconds "$@" "${ours[@]}")")
    theirTimes+=("$(seconds "$@" "${theirs[@]}")")
  done
  local a b
  a=$(printf '%s\n' "${ourTimes[@]}" | median)
  b=$(printf '%s\n' "${theirTimes[@]}" | median)
  printf '%-10s %s %.3f s   pi %.3f s   ratio %.3f   (median of %d turns)\n' \
    "$label" "$(basename "${ours[0]}")" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')" "$rounds"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
compare "all cores" env
compare "one core" taskset -c 0

peak() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
echo "peak memory: $(basename "${ours[0]}") $(peak "${ours[@]}") KB, pi $(peak "${theirs[@]}") KB"
echo "digits agree: $(cmp -s <("${ours[@]}" | tr -d ' \r\n.' | head -c $((places + 1))) \
  <("${theirs[@]}" | tr -d ' \r\n.' | head -c $((places + 1))) && echo yes || echo NO)"
