#!/usr/bin/env bash
# Two copies of the real program on an X server of their own, each with its
# help viewer: a viewer moved near its main window's edge settles against it
# (not with Shift held); a viewer moved in one copy is followed by the other
# copy's; Ctrl+W and Escape typed in a viewer close the viewer and leave the
# crystal's window.
# Usage: palettes.sh <program> <crystal file> <second crystal file>
set -uo pipefail
exe="$1"; crystal="$2"; second="$3"
label=palettes
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool
zp_start_x 131

help_title='^Zephyrolancia Help$'
# "X Y W H" of a window.
geom() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}
# Waits (5 s) until a window's geometry is the one given ("X Y" or "X Y W H").
settles_at() {
  local fields=1-4
  [ "$(echo "$2" | wc -w)" -eq 2 ] && fields=1-2
  for _ in $(seq 1 50); do
    [ "$(geom "$1" | cut -d' ' -f$fields)" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
visible() { xdotool search --all --onlyvisible --pid "$1" --name "$2" >/dev/null 2>&1; }

name1=$(basename "$crystal"); name1="${name1%.*}"
"$exe" "$crystal" >"$work/first.log" 2>&1 &
first=$!; zp_track "$first"
wid1=$(zp_window "$first" ": $name1\$") || fail "the first copy shows no window"
xdotool windowsize --sync "$wid1" 700 500 2>/dev/null || xdotool windowsize "$wid1" 700 500
xdotool windowmove --sync "$wid1" 100 100 2>/dev/null || xdotool windowmove "$wid1" 100 100
settles_at "$wid1" "100 100 700 500" || fail "the main window is at $(geom "$wid1"), not 100 100 700 500"
zp_keys "$wid1" F1
help1=$(zp_window "$first" "$help_title") || fail "F1 shows no help viewer"
xdotool windowsize "$help1" 400 300
settles_at "$help1" "$(geom "$help1" | cut -d' ' -f1,2) 400 300" || fail "the help viewer keeps $(geom "$help1")"
sleep 0.5

# Snapping: 3 pixels right of the main window's right edge (800) it settles
# against it; inside the top left corner it lines up with both edges; with
# Shift held it stays where it was put.
xdotool windowmove "$help1" 803 150
settles_at "$help1" "800 150 400 300" || fail "moved 3 px off the main window's edge, the viewer is at $(geom "$help1")"
echo "palettes: the viewer snapped to the main window's right edge"
xdotool windowmove "$help1" 102 103
settles_at "$help1" "100 100 400 300" || fail "moved near the main window's corner, the viewer is at $(geom "$help1")"
echo "palettes: the viewer snapped into the main window's corner"
xdotool keydown shift
xdotool windowmove "$help1" 803 150
sleep 1
xdotool keyup shift
[ "$(geom "$help1")" = "803 150 400 300" ] || fail "with Shift held the viewer moved to $(geom "$help1")"
echo "palettes: with Shift held the viewer stays where it was put"

# A second copy (the first shows a crystal, so it runs by itself) with its
# own viewer. A copy's palettes show while it is the active program: the
# viewer moved in one copy is where the other copy shows its own when that
# copy is active again.
name2=$(basename "$second"); name2="${name2%.*}"
"$exe" "$second" >"$work/second.log" 2>&1 &
other=$!; zp_track "$other"
wid2=$(zp_window "$other" ": $name2\$") || fail "the second copy shows no window"
xdotool windowsize --sync "$wid2" 700 500 2>/dev/null || xdotool windowsize "$wid2" 700 500
xdotool windowmove --sync "$wid2" 100 100 2>/dev/null || xdotool windowmove "$wid2" 100 100
zp_keys "$wid2" F1
help2=$(zp_window "$other" "$help_title") || fail "F1 shows no help viewer in the second copy"
# Moves a copy's viewer while that copy is active, then makes the other copy
# active: its viewer must show at the same place.
moved_follows() {
  local from_main="$1" from_help="$2" from_pid="$3" to_main="$4" to_help="$5" to_pid="$6" x="$7" y="$8"
  xdotool windowfocus --sync "$from_main" 2>/dev/null || xdotool windowfocus "$from_main"
  for _ in $(seq 1 30); do visible "$from_pid" "$help_title" && break; sleep 0.1; done
  xdotool windowmove "$from_help" "$x" "$y"
  settles_at "$from_help" "$x $y" || fail "the moved viewer did not stay at $x $y: $(geom "$from_help")"
  sleep 0.5
  xdotool windowfocus --sync "$to_main" 2>/dev/null || xdotool windowfocus "$to_main"
  for _ in $(seq 1 30); do visible "$to_pid" "$help_title" && break; sleep 0.1; done
  visible "$to_pid" "$help_title" || fail "the other copy's viewer did not show again with its copy"
  settles_at "$to_help" "$x $y" || fail "the other copy's viewer did not follow to $x $y: $(geom "$to_help")"
}
moved_follows "$wid1" "$help1" "$first" "$wid2" "$help2" "$other" 300 640
echo "palettes: the second copy's viewer followed the first's"
moved_follows "$wid2" "$help2" "$other" "$wid1" "$help1" "$first" 420 660
echo "palettes: the first copy's viewer followed the second's"

# Keys typed in a viewer: Ctrl+W and Escape close the viewer; the crystal's
# window stays, its copy runs on.
for key in ctrl+w Escape; do
  visible "$first" "$help_title" || zp_keys "$wid1" F1
  for _ in $(seq 1 30); do visible "$first" "$help_title" && break; sleep 0.1; done
  zp_keys "$help1" "$key"
  for _ in $(seq 1 30); do visible "$first" "$help_title" || break; sleep 0.1; done
  visible "$first" "$help_title" && fail "$key in the help viewer left it open"
  sleep 0.5
  kill -0 "$first" 2>/dev/null || fail "$key in the help viewer ended the program"
  visible "$first" ": $name1\$" || fail "$key in the help viewer closed the crystal's window"
  echo "palettes: $key closed the help viewer and left the crystal's window"
done

# Both copies end by their own Close Without Saving (after a change of mode,
# so that there is something to leave unsaved).
zp_keys "$wid1" ctrl+2
zp_keys "$wid1" ctrl+shift+w
zp_expect_exit "$first" "the first copy"
xdotool windowfocus --sync "$wid2" 2>/dev/null || xdotool windowfocus "$wid2"
sleep 0.5
zp_keys "$wid2" ctrl+2
zp_keys "$wid2" ctrl+shift+w
zp_expect_exit "$other" "the second copy"
echo "palettes: both copies closed cleanly"
