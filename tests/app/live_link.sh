#!/usr/bin/env bash
# Two copies of the real program on their own X server, both showing one
# crystal; the second is started with "-QVS=" (a new session) and "-QVW=" (the
# first's window). Turning the crystal with the keys in either window turns it
# in the other: afterwards both patterns are the same picture again. Both then
# close cleanly. Once in a runtime folder of 120 bytes and once in one of 200,
# both too long for a socket's address, as a system may give (the tests of
# the link's processes cover a short one).
# Usage: live_link.sh <program> <crystal file> [<folder for the screenshots>]
set -uo pipefail
exe="$1"; crystal="$2"; keep="${3:-}"
label=live-link
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool import identify convert
zp_start_x 211
name=$(basename "$crystal"); name="${name%.*}"

# The pattern of a window, kept as a picture.
shot() { # <window> <name>
  zp_shot "$1" "$work/$2.png" || fail "no screenshot $2"
  [ -n "$keep" ] && cp "$work/$2.png" "$keep/$label-$round-$2.png"
  convert "$work/$2.png" -crop "$pattern" +repage "$work/$2-pattern.png" || fail "cannot crop $2"
}
# How many pixels of two patterns differ by more than 5 %: float rounding of
# one orientation reached by different roads may shade a faint spot apart.
differ() { compare -metric AE -fuzz 5% "$work/$1-pattern.png" "$work/$2-pattern.png" null: 2>&1; }
alike() { [ "$(differ "$1" "$2")" -lt 100 ] 2>/dev/null; }

# <window> <other> <what>: the keys turn the crystal in one window; the other
# follows, so both patterns change and are the same picture again.
turn() {
  shot "$1" "$3-was"
  xdotool mousemove --window "$1" $((WIDTH / 4)) $((HEIGHT / 2)) click 1
  zp_nap 0.3
  for _ in 1 2 3 4 5; do xdotool key --clearmodifiers Up shift+Up; done
  local end=$((SECONDS + 1 + 10 * $(zp_scale)))
  while :; do
    zp_nap 0.2
    shot "$1" "$3"; shot "$2" "$3-other"
    ! alike "$3" "$3-was" && alike "$3" "$3-other" && break
    [ "$SECONDS" -lt "$end" ] || break
  done
  alike "$3" "$3-was" && fail "the keys did not turn the crystal in the $3 window"
  alike "$3" "$3-other" || fail "turning the $3 window did not turn the other one with it ($(differ "$3" "$3-other") pixels differ)"
  echo "$label ($round): turning the $3 window turned the other with it ($(differ "$3-was" "$3") pixels moved)"
}

for round in 120 200; do
  XDG_RUNTIME_DIR=$(zp_runtime_of_length "$round") || fail "no runtime folder of $round bytes"
  export XDG_RUNTIME_DIR

  "$exe" "$crystal" >"$work/first.log" 2>&1 &
  first=$!; zp_track "$first"
  wa=$(zp_window "$first" ": $name\$") || fail "the first copy shows no window"
  "$exe" "$crystal" "-QVS=$(cat /proc/sys/kernel/random/uuid)" "-QVW=$(printf '%x' "$first")" >"$work/second.log" 2>&1 &
  second=$!; zp_track "$second"
  wb=$(zp_window "$second" ": $name\$") || fail "the second copy shows no window"
  echo "$label ($round): windows $wa (process $first) and $wb (process $second)"

  # Side by side, one size, both in the Laue front-plate mode (Ctrl+5), where
  # every turn moves the spots.
  xdotool windowsize "$wa" 630 640 windowmove "$wa" 0 0
  xdotool windowsize "$wb" 630 640 windowmove "$wb" 640 0
  for w in "$wa" "$wb"; do zp_keys "$w" ctrl+5; done
  zp_nap 1
  eval "$(xdotool getwindowgeometry --shell "$wa")"
  # The pattern: the window's left half below the toolbars, above the info bar.
  pattern="$((WIDTH / 2))x$((HEIGHT - 200))+0+100"
  shot "$wa" before; shot "$wb" before-second
  alike before before-second || fail "the two windows differ before any turn ($(differ before before-second) pixels)"

  turn "$wa" "$wb" first
  turn "$wb" "$wa" second

  # Close Without Saving (Ctrl+Shift+W) in each, then clean exits.
  zp_keys "$wa" ctrl+shift+w
  zp_expect_exit "$first" "the first copy (after Close)"
  zp_keys "$wb" ctrl+shift+w
  zp_expect_exit "$second" "the second copy (after Close)"
  [ "$(find "$XDG_RUNTIME_DIR" -name '*.sock' | wc -l)" -eq 0 ] || fail "a copy left its socket behind"
  echo "$label ($round): both closed cleanly"
done
