#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the screenshots in docs/: the window after a run of 1,000 places, at the width it opens with
# (463 outer, 455 client) and at 800 wide. Needs xvfb, xdotool and imagemagick
# (apt-get install xvfb xdotool imagemagick) and a built program.
# Usage: docs/make-screenshots.sh [build dir] [display number]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
display=:${2:-97}

Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $program $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1

"$build/bin/pi-rechner" >/dev/null 2>&1 &
program=$!
window=
for _ in $(seq 50); do
  window=$(xdotool search --pid "$program" --name "Pi - " 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the window did not open" >&2; exit 1; }
sleep 0.5

shoot() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"
}

# Places field: select its text and type 1000; then press the compute button.
xdotool mousemove --window "$window" 200 75 click --repeat 3 1
xdotool type --delay 20 1000
xdotool mousemove --window "$window" 330 75 click 1
sleep 1
# A click into the view gives it the focus and the caret.
xdotool mousemove --window "$window" 200 200 click 1
sleep 0.3
shoot docs/window-463.png

# There is no window manager, so the client is the whole window: 800 outer is 792 client.
xdotool windowsize "$window" 792 400
sleep 1
shoot docs/window-800.png
