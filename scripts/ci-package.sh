#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI stage: builds the Debian package (with its own run of the tests), checks it with lintian,
# unpacks it into a scratch folder and runs the packaged pi-digits from there.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${DIST_DIR:-dist}
rm -rf "$out"
bash scripts/build-deb.sh "$out"
deb=$(ls "$out"/pi-rechner_*_*.deb | grep -v dbgsym)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
expected=$'3.\r\n14159 26535\r\n'
actual=$("$root/usr/bin/pi-digits" 10; echo x)
if [[ "${actual%x}" != "$expected" ]]; then
  echo "the packaged pi-digits 10 printed: ${actual%x}" >&2
  exit 1
fi
echo "packaged pi-digits 10: ok ($deb)"
