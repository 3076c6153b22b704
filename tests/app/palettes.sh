#!/usr/bin/env bash
# Two copies of the real program on an X server of their own, each with its
# help viewer: a viewer moved near its main window's edge settles against it
# (not with Shift held); a viewer moved in one copy is followed by the other
# copy's; Ctrl+W and Escape typed in a viewer close the viewer and leave the
# crystal's window.
# With "openbox" the X server has a window manager, as a desktop has: the
# windows open with their frames on the screen, and the viewer is dragged with
# the pointer, by its title bar and with Alt held.
# The copies find each other in a runtime folder too long for a socket's
# address, as a system may give: 120 bytes, and 200 under the window manager.
# Usage: palettes.sh <program> <crystal file> <second crystal file> [openbox]
set -uo pipefail
exe="$1"; crystal="$2"; second="$3"; wm="${4:-}"
label=palettes${wm:+ ($wm)}
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool xprop xwininfo
# The two runs may go at the same time: each starts its search for a display
# at a number of its own.
if [ "$wm" = openbox ]; then zp_start_x 141; else zp_start_x 131; fi
[ "$wm" = openbox ] && zp_start_wm
bytes=120; [ "$wm" = openbox ] && bytes=200
XDG_RUNTIME_DIR=$(zp_runtime_of_length "$bytes") || fail "no runtime folder of $bytes bytes"
export XDG_RUNTIME_DIR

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
visible() { zp_search --all --onlyvisible --pid "$1" --name "$2" >/dev/null 2>&1; }

name1=$(basename "$crystal"); name1="${name1%.*}"
"$exe" "$crystal" >"$work/first.log" 2>&1 &
first=$!; zp_track "$first"
wid1=$(zp_window "$first" ": $name1\$") || fail "the first copy shows no window"
# "X Y W H" of a frame lies on the 1280 x 1024 screen.
on_screen() {
  local x y w h
  read -r x y w h <<<"$1"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 1024 ]
}
# A fresh home: the first placement shows the whole frame, title bar included.
sleep 0.5
on_screen "$(zp_frame "$wid1")" || fail "the main window opens with its frame off the screen: $(zp_frame "$wid1")"
echo "palettes: the main window opened with its frame on the screen"
zp_keys "$wid1" F1
help1=$(zp_window "$first" "$help_title") || fail "F1 shows no help viewer"
sleep 0.5
on_screen "$(zp_frame "$help1")" || fail "the help viewer opens with its frame off the screen: $(zp_frame "$help1")"
echo "palettes: the help viewer opened with its frame on the screen"
xdotool windowsize --sync "$wid1" 700 500 2>/dev/null || xdotool windowsize "$wid1" 700 500
xdotool windowmove --sync "$wid1" 100 100 2>/dev/null || xdotool windowmove "$wid1" 100 100
if [ -z "$wm" ]; then
  settles_at "$wid1" "100 100 700 500" || fail "the main window is at $(geom "$wid1"), not 100 100 700 500"
fi
xdotool windowsize "$help1" 400 300
settles_at "$help1" "$(geom "$help1" | cut -d' ' -f1,2) 400 300" || fail "the help viewer keeps $(geom "$help1")"
sleep 0.5

# Under the window manager the user drags the viewer with the pointer, by
# its title bar and with Alt held anywhere in it; released 3 pixels off the
# main window's frame it settles against it.
frame_at() { # <window> <"X Y"> within 5 s
  for _ in $(seq 1 50); do
    [ "$(zp_frame "$1" | cut -d' ' -f1,2)" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
if [ -n "$wm" ]; then
  read -r mx my mw mh <<<"$(zp_frame "$wid1")"
  read -r hx hy hw hh <<<"$(zp_frame "$help1")"
  # Away from every edge first, then by the title bar near the main window's
  # right edge.
  zp_drag "$help1" $((mx + mw + 60 - hx)) $((my + 80 - hy))
  frame_at "$help1" "$((mx + mw + 60)) $((my + 80))" ||
    fail "dragged by its title bar, the viewer's frame is at $(zp_frame "$help1"), not $((mx + mw + 60)) $((my + 80))"
  echo "palettes: the viewer follows a drag of its title bar"
  zp_drag "$help1" -57 20
  frame_at "$help1" "$((mx + mw)) $((my + 100))" ||
    fail "released 3 px off the main window, the viewer's frame is at $(zp_frame "$help1"), not $((mx + mw)) $((my + 100))"
  echo "palettes: the viewer dragged by its title bar snapped to the main window's frame"
  # With Alt held the window manager starts the move a few pixels into the
  # drag: the frame ends within those of the pointer's travel.
  zp_drag "$help1" 80 40 alt
  read -r ax ay _ <<<"$(zp_frame "$help1")"
  [ $((ax - mx - mw - 80)) -ge -4 ] && [ $((ax - mx - mw - 80)) -le 4 ] &&
    [ $((ay - my - 140)) -ge -4 ] && [ $((ay - my - 140)) -le 4 ] ||
    fail "dragged with Alt held, the viewer's frame is at $(zp_frame "$help1"), not near $((mx + mw + 80)) $((my + 140))"
  echo "palettes: the viewer follows an Alt+drag"
  zp_drag "$help1" $((mx + mw + 3 - ax)) $((my + 100 - ay)) alt
  for _ in $(seq 1 50); do
    read -r ax ay _ <<<"$(zp_frame "$help1")"
    [ "$ax" = "$((mx + mw))" ] && break
    sleep 0.1
  done
  [ "$ax" = "$((mx + mw))" ] ||
    fail "Alt+dragged near the main window, the viewer's frame is at $(zp_frame "$help1"), not against $((mx + mw))"
  echo "palettes: the viewer Alt+dragged near the main window snapped to its frame"
  kill -0 "$first" 2>/dev/null || fail "the first copy ended while its viewer was dragged"
fi

# Snapping: 3 pixels right of the main window's right edge (800) it settles
# against it; inside the top left corner it lines up with both edges; with
# Shift held it stays where it was put.
if [ -z "$wm" ]; then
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
fi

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
  local from_main="$1" from_help="$2" from_pid="$3" to_main="$4" to_help="$5" to_pid="$6" x="$7" y="$8" fx fy
  xdotool windowfocus --sync "$from_main" 2>/dev/null || xdotool windowfocus "$from_main"
  for _ in $(seq 1 30); do visible "$from_pid" "$help_title" && break; sleep 0.1; done
  sleep 0.3
  if [ -n "$wm" ]; then
    # By the title bar, to put the frame at x,y.
    read -r fx fy _ <<<"$(zp_frame "$from_help")"
    zp_drag "$from_help" $((x - fx)) $((y - fy))
    frame_at "$from_help" "$x $y" || fail "the dragged viewer did not stay at $x $y: $(zp_frame "$from_help")"
  else
    xdotool windowmove "$from_help" "$x" "$y"
    settles_at "$from_help" "$x $y" || fail "the moved viewer did not stay at $x $y: $(geom "$from_help")"
  fi
  sleep 0.5
  xdotool windowfocus --sync "$to_main" 2>/dev/null || xdotool windowfocus "$to_main"
  for _ in $(seq 1 30); do visible "$to_pid" "$help_title" && break; sleep 0.1; done
  visible "$to_pid" "$help_title" || fail "the other copy's viewer did not show again with its copy"
  if [ -n "$wm" ]; then
    frame_at "$to_help" "$x $y" || fail "the other copy's viewer did not follow to $x $y: $(zp_frame "$to_help")"
  else
    settles_at "$to_help" "$x $y" || fail "the other copy's viewer did not follow to $x $y: $(geom "$to_help")"
  fi
  # Its size too, exactly; and the copy that moved its own keeps it there.
  [ "$(geom "$to_help" | cut -d' ' -f3,4)" = "400 300" ] || fail "the other copy's viewer changed size: $(geom "$to_help")"
  sleep 0.5
  xdotool windowfocus --sync "$from_main" 2>/dev/null || xdotool windowfocus "$from_main"
  for _ in $(seq 1 30); do visible "$from_pid" "$help_title" && break; sleep 0.1; done
  sleep 0.5
  if [ -n "$wm" ]; then
    frame_at "$from_help" "$x $y" || fail "back in its copy, the moved viewer is at $(zp_frame "$from_help"), not $x $y"
  else
    settles_at "$from_help" "$x $y 400 300" || fail "back in its copy, the moved viewer is at $(geom "$from_help"), not $x $y"
  fi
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

# Started again, the viewer comes back where it was last put, at its size.
"$exe" "$crystal" >"$work/third.log" 2>&1 &
third=$!; zp_track "$third"
wid3=$(zp_window "$third" ": $name1\$") || fail "the copy started again shows no window"
zp_keys "$wid3" F1
help3=$(zp_window "$third" "$help_title") || fail "F1 shows no help viewer in the copy started again"
frame_at "$help3" "420 660" || fail "the viewer comes back at $(zp_frame "$help3"), not 420 660"
for _ in $(seq 1 50); do
  [ "$(zp_client "$help3" | cut -d' ' -f3,4)" = "400 300" ] && break
  sleep 0.1
done
[ "$(zp_client "$help3" | cut -d' ' -f3,4)" = "400 300" ] || fail "the viewer comes back at the size $(zp_client "$help3")"
echo "palettes: started again, the viewer came back where it was put, at its size"
