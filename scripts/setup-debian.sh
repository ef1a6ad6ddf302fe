#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what a command needs on Debian 12 (as root, or with sudo on PATH):
#   setup-debian.sh run    building and running the window and pi-digits
#   setup-debian.sh test   the above, and the tests, sanitizers, fuzzers, screenshots and package
#   setup-debian.sh bench  the above, and the peers the benchmarks time beside (bench/)
# Installed packages are skipped; the package lists are fetched only when something is missing.
set -euo pipefail
mode=${1:-test}
run=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-translations-l10n
  libgmp-dev
  fonts-liberation2 fonts-dejavu-core
)
test=(
  libmpfr-dev libgtest-dev libbenchmark-dev
  desktop-file-utils appstream
  groff-base man-db
  locales libc-l10n
  clang libclang-rt-14-dev clang-format
  # A virtual X server for the tests that need X11, and the window manager and tools with which
  # scripts/window-screenshots.sh looks at the window; xprop tells when the window manager is up.
  xvfb xauth openbox xdotool x11-utils imagemagick
  # The package build and CI take the files git tracks.
  debhelper dpkg-dev lintian git
)
bench=(libflint-arb-dev pi time)
case "$mode" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  bench) packages=("${run[@]}" "${test[@]}" "${bench[@]}") ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# pi-digits gives the system's reasons for an error in German through the C library's
# translations, which need a German UTF-8 locale (it has the same words built in for the common
# errors, so nothing depends on this).
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true
fi
