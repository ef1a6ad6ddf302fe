#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages pi-digits_<version>_<arch>.deb (the command line) and
# pi-rechner_<version>_<arch>.deb (the window) into dist/ (or the folder given), from the files
# git tracks, in a scratch copy so that no build folder of the developer's gets into them, and
# checks them with lintian. Needs the build dependencies: bash scripts/setup-debian.sh test
# installs them. DEB_BUILD_OPTIONS=nocheck skips the package's own run of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-dist}" && cd "${1:-dist}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Open to all like any build folder: the package's tests run a built program as another user.
chmod 755 "$work"
mkdir "$work/pi-rechner"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$work/pi-rechner"
(cd "$work/pi-rechner" && dpkg-buildpackage -us -uc -b -j"$(nproc)")
mv "$work"/*.deb "$out"/
debs=("$out"/pi-digits_*.deb "$out"/pi-rechner_*.deb)
# Every tag but the informational ones fails the build.
lintian -I --pedantic --fail-on error,warning,pedantic "${debs[@]}"
ls "${debs[@]}"
