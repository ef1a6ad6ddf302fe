#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (run as root, or with sudo on PATH).
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-translations-l10n
  libgmp-dev libmpfr-dev
  libgtest-dev libbenchmark-dev
  fonts-liberation2 fonts-dejavu-core
  desktop-file-utils
  groff-base man-db
  locales libc-l10n
  clang libclang-rt-14-dev clang-format
  # A virtual X server for the tests that need X11, and the window manager and tools with which
  # scripts/window-screenshots.sh looks at the window.
  xvfb xauth openbox xdotool imagemagick
)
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
