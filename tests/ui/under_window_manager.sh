#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command on a virtual X server of its own, under openbox, with xdotool at hand for keys the
# window manager answers. Where one of the three is missing it says which and exits 77, which
# CTest counts as skipped.
# Usage: under_window_manager.sh COMMAND [ARGUMENT...]
set -u
for tool in Xvfb openbox xdotool xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/setup-debian.sh test installs it)"
    exit 77
  fi
done
work=$(mktemp -d) || exit 1
xvfb=
wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# The server picks a free display and writes its number once it takes connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "the virtual X server did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
DISPLAY=:$(cat "$work/display")
export DISPLAY QT_QPA_PLATFORM=xcb
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
# A window shown before openbox manages the screen is taken over while it maps, and under load
# its first exposure can come late or not at all: start the command once openbox has said on the
# root window that it runs (it names its check window there), within 30 s.
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "openbox did not take the screen within 30 s:" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi
"$@"
