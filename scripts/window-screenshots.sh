#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Looks at the window as a person meets it: on a virtual X server with a window manager (openbox),
# after a run of 1,000 places, at 463, 630, 631 and 800 pixels wide, with each context menu open
# (the view's also from the keyboard), each message box, the find, go-to and statistics dialogs,
# the save dialog (in a German locale, as a German user has it), under a dark desktop theme (GTK's Adwaita dark through Qt's
# GTK platform theme) and at QT_SCALE_FACTOR=2. Writes PNG files into the output folder.
# Needs xvfb, openbox, xdotool and imagemagick (scripts/setup-debian.sh), and for the dark theme
# qt6-gtk-platformtheme.
# Usage: scripts/window-screenshots.sh [build dir] [output folder] [display number]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-screenshots}
display=:${3:-98}
mkdir -p "$out"

Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
program=
wm=
trap 'kill $program $wm $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

window=
start() {
  env LANG=de_DE.UTF-8 "$@" "$build/bin/pi-rechner" >/dev/null 2>&1 &
  program=$!
  window=
  for _ in $(seq 50); do
    window=$(xdotool search --onlyvisible --pid "$program" --name "Pi - " 2>/dev/null | head -1) &&
      [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "the window did not open" >&2; exit 1; }
  sleep 0.5
}
stop() {
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  program=
}

# The window with its frame and what is around it: the screen cut to the window and a margin.
shoot() {
  local name=$1 margin=${2:-0}
  sleep 0.4
  local frame x y w h
  frame=$(xdotool getwindowgeometry --shell "$window")
  eval "$frame"
  x=$((X - 8 - margin)); y=$((Y - 40 - margin)); w=$((WIDTH + 16 + 2 * margin)); h=$((HEIGHT + 50 + 2 * margin))
  ((x < 0)) && x=0
  ((y < 0)) && y=0
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/$name.png"
}
shoot_screen() {
  sleep 0.4
  import -window root "$out/$1.png"
}

# The places field has the focus and its text selected: typing replaces it; Tab reaches the
# button, Enter presses it.
compute() {
  xdotool windowactivate --sync "$window"
  xdotool key --window "$window" ctrl+a
  xdotool type --delay 20 "$1"
  xdotool key --delay 50 Tab Return
  sleep 1
}

start
compute 1000
for width in 463 630 631 800; do
  # The program takes the outer width as the client width plus 8.
  xdotool windowsize --sync "$window" $((width - 8)) 284
  shoot "width-$width"
done
xdotool windowsize --sync "$window" 455 284
sleep 0.5

# Points in the window's own coordinates.
at() { xdotool mousemove --window "$window" "$1" "$2"; }
menu() {
  local name=$1 dx=$2 dy=$3
  at "$dx" "$dy"
  xdotool click 3
  shoot_screen "menu-$name"
  xdotool key Escape
  sleep 0.3
}
menu view 200 200     # PopupMenu1
menu grouping 148 100 # PopupMenu2
menu file 380 100     # PopupMenu3
menu places 200 76    # Qt's edit menu

# The view's menu from the keyboard opens with its first item highlighted.
at 200 200
xdotool click 1
xdotool key shift+F10
shoot_screen menu-view-keyboard
xdotool key Escape
sleep 0.3

# Find, twice the same digits: the second goes on to the next hit.
at 200 200
xdotool click 1
xdotool key ctrl+f
sleep 0.5
xdotool type --delay 20 "99"
xdotool key Return Return
shoot_screen find-dialog
xdotool key Escape
sleep 0.3

# Go to a place beyond the last: refused with a word.
at 200 200
xdotool click 1
xdotool key ctrl+g
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 20 "1000001"
xdotool key Return
shoot_screen goto-refused
xdotool key Escape
sleep 0.3

# The statistics, by the menu item's access key.
at 200 200
xdotool click 3
sleep 0.5
xdotool key t
sleep 0.5
shoot_screen statistics
xdotool key Escape
sleep 0.3

# The plain box: one digit per line; the error box: places that are no number.
at 148 100
xdotool click --repeat 3 1
xdotool type "1"
at 330 76
xdotool click 1
shoot_screen box-plain
xdotool key Return
sleep 0.3
at 148 100
xdotool click --repeat 3 1
xdotool type "50"
at 200 76
xdotool click --repeat 3 1
xdotool type "abc"
at 330 76
xdotool click 1
shoot_screen box-error
xdotool key Return
sleep 0.3

# The save dialog, by a double click on the file name field.
at 380 100
xdotool click --repeat 2 --delay 80 1
sleep 1
shoot_screen save-dialog
xdotool key Escape
stop

if [ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platformthemes/libqgtk3.so ]; then
  start env QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark
  compute 1000
  shoot dark-463
  menu dark-grouping 148 100
  at 380 100
  xdotool click --repeat 2 --delay 80 1
  sleep 1
  shoot_screen dark-save-dialog
  xdotool key Escape
  stop
fi

start env QT_SCALE_FACTOR=2
compute 1000
shoot scale-2
stop
echo "screenshots in $out"
