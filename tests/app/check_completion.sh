#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of pi-digits, called as bash calls it: the words of the line, the cursor in
# the last one, and what it offers. Called with the completion file.
set -u
source "$1"
status=0
expect() {
  local want=$1
  shift
  COMP_WORDS=(pi-digits "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _pi_digits
  local got="${COMPREPLY[*]}"
  if [[ $got != "$want" ]]; then
    echo "pi-digits $*: offered '$got', expected '$want'" >&2
    status=1
  fi
}
expect "--per-line= --plain" --p
expect "--crlf" --cr
expect "--help" 10 --he
expect "5 3 none" --group ""
expect "none" -g n
expect "5 3 none" --group =
expect "3" --group = 3
expect "" -l ""
expect "" --find ""
# Options only where a dash begins the word: a count of places is the user's to type.
expect "" ""
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" && touch pi.txt && expect "pi.txt" -o p && expect "pi.txt" --output = p
exit $status
