#!/usr/bin/env bash
# The real program on its own X server: it opens a sample crystal in its main
# window, the window is found by its title, a screenshot shows it is not
# blank, the keys and the wheel turn the crystal, and the program's own Close
# command ends it cleanly.
# Usage: end_to_end.sh <program> <crystal file> [<screenshot to keep>]
set -uo pipefail
exe="$1"; crystal="$2"; keep="${3:-}"
label=end-to-end
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool import identify convert
zp_start_x 91

name=$(basename "$crystal"); name="${name%.*}"
"$exe" "$crystal" >"$work/app.log" 2>&1 &
app_pid=$!; zp_track "$app_pid"

# The window, by the crystal's name in its title.
wid=$(zp_window "$app_pid" ": $name\$") || fail "the program shows no window titled '...: $name'"
title=$(xdotool getwindowname "$wid")
case "$title" in
  *": $name") echo "end-to-end: window $wid titled '$title'" ;;
  *) fail "title '$title' does not name $name" ;;
esac

# Not blank: the panes' background and the stereogram's place differ.
sleep 0.5
import -window "$wid" "$work/shot.png" || fail "no screenshot"
[ -n "$keep" ] && cp "$work/shot.png" "$keep"
colours=$(identify -format '%k' "$work/shot.png")
size=$(identify -format '%wx%h' "$work/shot.png")
echo "end-to-end: screenshot $size with $colours colours"
[ "${colours:-0}" -ge 2 ] || fail "the window is blank"
w=${size%x*}; h=${size#*x}
[ "$w" -ge 400 ] && [ "$h" -ge 300 ] || fail "window $size is below 400 x 300"

# The seven diffraction modes by their keys (Ctrl+1 to Ctrl+7): each picture
# is not blank and differs from every other.
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
sums=""
for mode in 1 2 3 4 5 6 7; do
  xdotool key --clearmodifiers "ctrl+$mode"
  sleep 0.7
  import -window "$wid" "$work/mode$mode.png" || fail "no screenshot of mode $mode"
  [ -n "$keep" ] && cp "$work/mode$mode.png" "${keep%.png}-mode$mode.png"
  n=$(identify -format '%k' "$work/mode$mode.png")
  [ "${n:-0}" -ge 3 ] || fail "mode $mode (Ctrl+$mode) shows a blank pattern"
  sum=$(identify -format '%#' "$work/mode$mode.png")
  case " $sums " in *" $sum "*) fail "mode $mode (Ctrl+$mode) looks the same as an earlier mode" ;; esac
  sums="$sums $sum"
  echo "end-to-end: mode $mode with $n colours"
done

# Turning the crystal in the Laue front-plate mode, where every turn moves the
# spots (a lattice mode off a zone axis may show the origin alone). With the
# pattern pane clicked, the arrow keys turn it by the tilt step (Shift about
# the beam) and the wheel by half a degree a notch (Shift about the beam).
# Each turn moves the spots and the info bar's rotation counter; the strip's
# right part holds the counter, and nothing else there follows a turn.
xdotool key --clearmodifiers ctrl+5
xdotool windowsize "$wid" 1200 800
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove --window "$wid" $((WIDTH / 4)) $((HEIGHT / 2)) click 1
sleep 0.7
region() { # <shot> <geometry>: a checksum of that part of the window
  convert "$1" -crop "$2" +repage "$work/region.png" && identify -format '%#' "$work/region.png"
}
pattern="$((WIDTH / 2))x$((HEIGHT - 200))+0+100"
counter="$((WIDTH - 300))x22+300+$((HEIGHT - 24))"
import -window "$wid" "$work/turn0.png" || fail "no screenshot before turning"
for _ in 1 2 3 4 5; do xdotool key --clearmodifiers Up shift+Up; done
sleep 0.7
import -window "$wid" "$work/turn1.png" || fail "no screenshot after the keys"
for _ in 1 2 3 4; do xdotool keydown shift click 5 keyup shift; done
sleep 0.7
import -window "$wid" "$work/turn2.png" || fail "no screenshot after the wheel"
[ -n "$keep" ] && cp "$work/turn2.png" "${keep%.png}-turned.png"
for step in "keys 0 1" "wheel 1 2"; do
  set -- $step
  [ "$(region "$work/turn$2.png" "$pattern")" != "$(region "$work/turn$3.png" "$pattern")" ] ||
    fail "turning with the $1 left the pattern as it was"
  [ "$(region "$work/turn$2.png" "$counter")" != "$(region "$work/turn$3.png" "$counter")" ] ||
    fail "turning with the $1 left the rotation counter as it was"
  echo "end-to-end: the $1 turned the pattern and the counter"
done

# The modes changed the session: the program's own Close Without Saving
# (Ctrl+Shift+W), then a clean exit.
zp_keys "$wid" ctrl+shift+w
zp_expect_exit "$app_pid" "the program (after Close)"
echo "end-to-end: closed cleanly"
