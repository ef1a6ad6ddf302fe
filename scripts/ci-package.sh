#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI stage: builds the two Debian packages (with their own run of the tests), checks them with
# lintian, unpacks them into a scratch folder and runs the packaged programs from there.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${DIST_DIR:-dist}
rm -rf "$out"
bash scripts/build-deb.sh "$out"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() {
  echo "packaged: $*" >&2
  exit 1
}
for package in pi-digits pi-rechner; do
  deb=$(ls "$out/${package}"_*_*.deb | grep -v dbgsym)
  dpkg -x "$deb" "$root"
  echo "$package: $(dpkg-deb -f "$deb" Depends)"
done
# The command line needs no Qt.
if dpkg-deb -f "$out"/pi-digits_*_*.deb Depends | grep -q qt; then
  fail "pi-digits depends on Qt"
fi
digits="$root/usr/bin/pi-digits"
[[ "$("$digits" -p 20)" == 3.14159265358979323846 ]] || fail "pi-digits -p 20 printed $("$digits" -p 20)"
actual=$("$digits" --crlf 10; echo x)
[[ "${actual%x}" == $'3.\r\n14159 26535\r\n' ]] || fail "pi-digits --crlf 10 printed ${actual%x}"
[[ -f "$root/usr/share/man/de/man1/pi-digits.1.gz" && -f "$root/usr/share/man/man1/pi-rechner.1.gz" ]] ||
  fail "manual pages missing"
[[ -f "$root/usr/share/bash-completion/completions/pi-digits" ]] || fail "no bash completion"
"$root/usr/bin/pi-rechner" --version | grep -q '^pi-rechner (Pi-Rechner) ' || fail "pi-rechner --version"
status=0
QT_QPA_PLATFORM=offscreen timeout 5 "$root/usr/bin/pi-rechner" 2>/dev/null || status=$?
[[ $status -eq 124 ]] || fail "pi-rechner ended by itself offscreen (exit $status)"
echo "packaged pi-digits and pi-rechner: ok"
