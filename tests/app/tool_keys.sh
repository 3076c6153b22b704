#!/usr/bin/env bash
# The keys a screen tool's menu shows, typed through the X server into the
# real program: View > Show Ruler from the keyboard, then Shift+F7 (Vertical),
# F7 (Horizontal), F8 (opacity) and Ctrl+Shift+Right (a division) each change
# the ruler's drawing on the pattern; after a drag across the stereogram the
# ruler's keys still act on it.
# Usage: tool_keys.sh <program> <crystal file> [<screenshot to keep>]
set -uo pipefail
exe="$1"; crystal="$2"; keep="${3:-}"
label=tool-keys
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool import identify convert
zp_start_x 241

name=$(basename "$crystal"); name="${name%.*}"
"$exe" "$crystal" >"$work/app.log" 2>&1 &
app_pid=$!; zp_track "$app_pid"
wid=$(zp_window "$app_pid" ": $name\$") || fail "the program shows no window titled '...: $name'"
xdotool windowsize "$wid" 1200 800
zp_nap 1
eval "$(xdotool getwindowgeometry --shell "$wid")"

region() { # <shot> <geometry>: a checksum of that part of the window
  convert "$1" -crop "$2" +repage "$work/region.png" && identify -format '%#' "$work/region.png"
}
# The pattern pane: the window's left half, below the toolbar, above the info bar.
pattern="$((WIDTH / 2 - 20))x$((HEIGHT - 240))+10+110"
shot() { zp_nap 0.7; zp_shot "$wid" "$work/$1.png" || fail "no screenshot $1"; }

# A click on the pattern gives it the keys; Show Ruler (Alt+V, R) selects it.
xdotool mousemove --window "$wid" $((WIDTH / 8)) $((HEIGHT / 4)) click 1
zp_nap 0.5
# (A busy machine may take a while to open the menu.)
zp_keys "$wid" alt+v
zp_nap 1.5
xdotool key --clearmodifiers r
zp_nap 1
shot ruler0
prev=ruler0; n=0
for key in shift+F7 F7 F8 ctrl+shift+Right; do
  n=$((n + 1))
  xdotool key --clearmodifiers "$key"
  shot "ruler$n"
  [ "$(region "$work/$prev.png" "$pattern")" != "$(region "$work/ruler$n.png" "$pattern")" ] ||
    fail "$key left the ruler's drawing as it was"
  echo "tool-keys: $key changed the ruler's drawing"
  prev="ruler$n"
done
[ -n "$keep" ] && cp "$work/$prev.png" "$keep"

# A drag across the stereogram (the window's right half) turns the crystal
# and takes the focus; Shift+F7 still turns the ruler upright.
xdotool mousemove --window "$wid" $((WIDTH * 3 / 4)) $((HEIGHT / 2)) mousedown 1
for i in 1 2 3 4 5; do xdotool mousemove --window "$wid" $((WIDTH * 3 / 4 + 6 * i)) $((HEIGHT / 2 + 3 * i)); zp_nap 0.05; done
xdotool mouseup 1
shot dragged
xdotool key --clearmodifiers shift+F7
shot after
[ "$(region "$work/dragged.png" "$pattern")" != "$(region "$work/after.png" "$pattern")" ] ||
  fail "after a drag in the stereogram, Shift+F7 left the ruler as it was"
echo "tool-keys: after a drag in the stereogram the ruler's key still acts"

zp_keys "$wid" ctrl+shift+w
zp_expect_exit "$app_pid" "the program (after Close Without Saving)"
echo "tool-keys: closed cleanly"
