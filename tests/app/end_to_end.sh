#!/usr/bin/env bash
# The real program on its own X server: it opens a sample crystal in its main
# window, the window is found by its title, a screenshot shows it is not
# blank, the keys and the wheel turn the crystal, the Magnification menu
# zooms, a picture and a second crystal dragged together from another program
# onto the pattern open (the questions answered with clicks), a pixel export
# saves under the name it proposes, the help viewer stays when clicked and
# follows the application's activation, and the program's own Close command
# ends it cleanly. Each part starts the program afresh and stays well inside
# a test's time on a loaded machine:
#   window   the title, the screenshot, the seven modes
#   turns    the keys and the wheel
#   magnify  the Magnification menu
#   drop     the drag of a picture and a crystal onto the pattern
#   export   the pixel export, the help viewer, Close
# No part runs them all, one after the other.
# (xdotool cannot start a drag between programs: the drag source, a small
# test program, does when pressed, and xdotool moves the pointer.)
# Usage: end_to_end.sh <program> <crystal file> <drag source> <crystal to drop>
#                      [window|turns|magnify|drop|export] [<screenshot to keep>]
set -uo pipefail
exe="$1"; crystal="$2"; dragger="$3"; dropped="$4"; part="${5:-}"; keep="${6:-}"
case "$part" in *.png) keep="$part"; part="" ;; esac
label="end-to-end${part:+ ($part)}"
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool xmessage import identify convert
case "$part" in
  "" | window) zp_start_x 91 ;;
  turns) zp_start_x 95 ;;
  magnify) zp_start_x 97 ;;
  drop) zp_start_x 99 ;;
  export) zp_start_x 103 ;;
  *) echo "$label: the part is 'window', 'turns', 'magnify', 'drop' or 'export'"; exit 1 ;;
esac
wanted() { [ -z "$part" ] || [ "$part" = "$1" ]; }

name=$(basename "$crystal"); name="${name%.*}"
# The file dialogs open in the documents folder.
mkdir -p "$HOME/Documents"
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
# (A busy machine may take a while to paint it first.)
if wanted window; then
zp_shot_coloured "$wid" "$work/shot.png" 2 || [ -f "$work/shot.png" ] || fail "no screenshot"
colours=$(identify -format '%k' "$work/shot.png")
[ -n "$keep" ] && cp "$work/shot.png" "$keep"
size=$(identify -format '%wx%h' "$work/shot.png")
echo "end-to-end: screenshot $size with $colours colours"
[ "${colours:-0}" -ge 2 ] || fail "the window is blank"
w=${size%x*}; h=${size#*x}
[ "$w" -ge 400 ] && [ "$h" -ge 300 ] || fail "window $size is below 400 x 300"
fi

# Clicks a button of a dialog, as the pointer would: the buttons are found in a
# screenshot of the dialog by their frames' sides, the columns of its bottom
# band that hold an unbroken run of 18 or more pixels darker than any face
# (labels and icons are less tall).
# A dialog just shown may not be painted yet: its screenshot is taken again
# until the buttons show.
# Usage: zp_click_button <window> <button, from 1 at the left> <buttons there>
zp_click_button() {
  local end=$((SECONDS + 1 + 5 * $(zp_scale)))
  until zp_find_button "$@"; do
    [ "$SECONDS" -lt "$end" ] || { echo "end-to-end: button sides found: $(echo $sides)" >&2; return 1; }
    zp_nap 0.3
  done
  xdotool mousemove --window "$1" $(((left + right) / 2)) "$y" click 1
}
zp_find_button() {
  local shot="$work/dialog-$1.png" w h band=46 top
  sides=""
  zp_shot "$1" "$shot" || return 1
  read -r w h < <(identify -format '%w %h' "$shot")
  top=$((h - band))
  # Each side as "first last middle-row" (columns 1 to 3 pixels apart are one side).
  sides=$(convert "$shot" -crop "${w}x${band}+0+${top}" +repage -alpha off -colorspace Gray -depth 8 txt:- |
    awk -F'[,:() ]+' -v top="$top" '
      NR > 1 { x = $1; y = $2
               if ($3 < 215) { if (run[x] == 0) from[x] = y; run[x]++
                               if (run[x] > best[x]) { best[x] = run[x]; mid[x] = int((from[x] + y) / 2) } }
               else run[x] = 0
               if (x > width) width = x }
      END { for (x = 0; x <= width; x++) {
              if (best[x] < 18) continue
              if (n && x - last > 3) { print first, last, top + row; n = 0 }
              if (!n) { first = x; row = mid[x] }
              last = x; n = 1 }
            if (n) print first, last, top + row }')
  [ "$(echo "$sides" | grep -c .)" -eq $(($3 * 2)) ] || return 1
  read -r left _ y < <(echo "$sides" | sed -n "$(($2 * 2 - 1))p")
  read -r _ right _ < <(echo "$sides" | sed -n "$(($2 * 2))p")
}

region() { # <shot> <geometry>: a checksum of that part of the window
  convert "$1" -crop "$2" +repage -format '%#' info:
}
regions() { # <shot> <geometry>...: the checksums of those parts, one line
  local f="$1" g args=()
  shift
  for g in "$@"; do args+=('(' -clone 0 -crop "$g" +repage ')'); done
  [ "$#" -gt 0 ] && args+=(-delete 0)
  convert "$f" "${args[@]}" -format '%# ' info:
}
# settled_shot <file> <shot before> <geometry>...: a screenshot of the main
# window taken once each region differs from the shot before and the regions
# have stopped changing (two shots in a row alike): the keys, the wheel or
# the menu have all been taken and drawn. Without regions the whole window
# is compared. On a ceiling's end the last shot stays for the checks to judge.
settled_shot() {
  local file="$1" before="$2" end=$((SECONDS + 1 + 5 * $(zp_scale))) last="" now was a b i changed
  local part="${1%.*}.part.png" tries=0
  shift 2
  was=$(regions "$before" "$@")
  while :; do
    # The regions' checksums read the shot back whole (zp_shot's check, one
    # tool start less on a busy machine).
    import -window "$wid" "$part" 2>>"$work/import.err" && now=$(regions "$part" "$@" 2>>"$work/import.err") &&
      mv -f "$part" "$file" || {
      tries=$((tries + 1)); [ "$tries" -lt 5 ] || fail "no screenshot $(basename "$file")"
      zp_nap 0.2; continue
    }
    changed=1
    read -ra a <<<"$was"; read -ra b <<<"$now"
    for i in $(seq 0 $(($# - 1))); do [ "${a[$i]}" != "${b[$i]}" ] || changed=0; done
    [ "$changed" = 1 ] && [ "$now" = "$last" ] && return 0
    [ "$SECONDS" -lt "$end" ] || return 0
    last="$now"
    zp_nap 0.2
  done
}

# The seven diffraction modes by their keys (Ctrl+1 to Ctrl+7): each picture
# is not blank and differs from every other.
if wanted window; then
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
sums=""
for mode in 1 2 3 4 5 6 7; do
  xdotool key --clearmodifiers "ctrl+$mode"
  # A busy machine may take a while to draw the new mode.
  end=$((SECONDS + 1 + 5 * $(zp_scale)))
  while :; do
    zp_nap 0.3
    zp_shot "$wid" "$work/mode$mode.png" || fail "no screenshot of mode $mode"
    sum=$(identify -format '%#' "$work/mode$mode.png")
    case " $sums " in *" $sum "*) ;; *) zp_shot_colours_ok "$work/mode$mode.png" 3 && break ;; esac
    [ "$SECONDS" -lt "$end" ] || break
  done
  [ -n "$keep" ] && cp "$work/mode$mode.png" "${keep%.png}-mode$mode.png"
  n=$(identify -format '%k' "$work/mode$mode.png")
  [ "${n:-0}" -ge 3 ] || fail "mode $mode (Ctrl+$mode) shows a blank pattern"
  case " $sums " in *" $sum "*) fail "mode $mode (Ctrl+$mode) looks the same as an earlier mode" ;; esac
  sums="$sums $sum"
  echo "end-to-end: mode $mode with $n colours"
done
fi
[ "$part" = window ] && exit 0

# Turning the crystal in the Laue front-plate mode, where every turn moves the
# spots (a lattice mode off a zone axis may show the origin alone). With the
# pattern pane clicked, the arrow keys turn it by the tilt step (Shift about
# the beam) and the wheel by half a degree a notch (Shift about the beam).
# Each turn moves the spots and the info bar's rotation counter; the strip's
# right part holds the counter, and nothing else there follows a turn.
# (The other parts start here too: the pane clicked, the window's size set.)
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
xdotool key --clearmodifiers ctrl+5
xdotool windowsize "$wid" 1200 800
zp_wait_until 10 eval '[ "$(xdotool getwindowgeometry "$wid" | sed -n "s/.*Geometry: //p")" = 1200x800 ]' ||
  fail "the window did not take the size 1200 x 800"
eval "$(xdotool getwindowgeometry --shell "$wid")"
pattern="$((WIDTH / 2))x$((HEIGHT - 200))+0+100"
counter="$((WIDTH - 300))x22+300+$((HEIGHT - 24))"
strip="$((WIDTH / 2))x22+0+$((HEIGHT - 24))"
# The mode and the size drawn: the window stops changing.
zp_shot "$wid" "$work/start.png" || fail "no screenshot before the start"
settled_shot "$work/settled.png" "$work/start.png"
xdotool mousemove --window "$wid" $((WIDTH / 4)) $((HEIGHT / 2)) click 1
zp_nap 0.3
if wanted turns; then
zp_shot "$wid" "$work/turn0.png" || fail "no screenshot before turning"
for _ in 1 2 3 4 5; do xdotool key --clearmodifiers Up shift+Up; done
settled_shot "$work/turn1.png" "$work/turn0.png" "$pattern" "$counter"
for _ in 1 2 3 4; do xdotool keydown shift click 5 keyup shift; done
settled_shot "$work/turn2.png" "$work/turn1.png" "$pattern" "$counter"
[ -n "$keep" ] && cp "$work/turn2.png" "${keep%.png}-turned.png"
for step in "keys 0 1" "wheel 1 2"; do
  set -- $step
  [ "$(region "$work/turn$2.png" "$pattern")" != "$(region "$work/turn$3.png" "$pattern")" ] ||
    fail "turning with the $1 left the pattern as it was"
  [ "$(region "$work/turn$2.png" "$counter")" != "$(region "$work/turn$3.png" "$counter")" ] ||
    fail "turning with the $1 left the rotation counter as it was"
  echo "end-to-end: the $1 turned the pattern and the counter"
done
fi

# Diffract > Magnification from the keyboard: the 300 preset, then Zoom In.
# Each changes the pattern and the info bar's magnification caption (the
# strip's left part; the counter on its right does not follow a zoom).
magnify() { # <name> <keys in the submenu>
  zp_keys "$wid" alt+d
  zp_nap 0.5
  xdotool key --clearmodifiers m
  zp_nap 0.5
  if [ -n "$keep" ]; then
    zp_shot root "$work/$1-menu.png" || fail "no screenshot of the open menu"
    cp "$work/$1-menu.png" "${keep%.png}-$1-menu.png"
  fi
  xdotool key --clearmodifiers $2
  settled_shot "$work/$1.png" "$work/$3.png" "$pattern" "$strip"
  [ -n "$keep" ] && cp "$work/$1.png" "${keep%.png}-$1.png"
}
if wanted magnify; then
settled_shot "$work/mag0.png" "$work/settled.png"
# The submenu opens on "Set Scale..."; the presets follow it, then the zooms.
magnify mag1 "Down Down Down Return" mag0
magnify mag2 "Down Down Down Down Down Down Return" mag1
for step in "preset 0 1" "zoom-in 1 2"; do
  set -- $step
  [ "$(region "$work/mag$2.png" "$pattern")" != "$(region "$work/mag$3.png" "$pattern")" ] ||
    fail "Magnification $1 left the pattern as it was"
  [ "$(region "$work/mag$2.png" "$strip")" != "$(region "$work/mag$3.png" "$strip")" ] ||
    fail "Magnification $1 left the info bar's magnification as it was"
  echo "end-to-end: Magnification $1 changed the pattern and the info bar"
done
fi

# A picture and a second crystal dragged together from another program onto
# the pattern: the drop highlight shows while the pointer is over it; the
# picture opens behind the pattern without a question; the crystal asks
# whether to replace the first (a click on OK) and whether to save the changed
# one (a click on No); the window then names the new crystal and draws it over
# the picture. The drag source ends with the drop's result.
dropname=$(basename "$dropped"); dropname="${dropname%.*}"
if wanted drop; then
# Alone, the part first changes the crystal as the turns above do.
if [ -n "$part" ]; then
  zp_shot "$wid" "$work/unturned.png" || fail "no screenshot before turning"
  for _ in 1 2 3; do xdotool key --clearmodifiers Up; done
  settled_shot "$work/turned.png" "$work/unturned.png" "$pattern"
fi
picture="$work/photo.png"
convert -size 400x300 gradient:'#2050a0-#f0c040' "$picture" || fail "no picture to drop"
"$dragger" "$picture" "$dropped" >"$work/drag.log" 2>&1 &
drag_pid=$!; zp_track "$drag_pid"
did=$(zp_window "$drag_pid" '^drag source$') || fail "the drag source shows no window"
xdotool windowmove --sync "$did" 1100 900 2>/dev/null || xdotool windowmove "$did" 1100 900
zp_shot "$wid" "$work/drop0.png" || fail "no screenshot before the drop"
xdotool mousemove --window "$did" 80 50
zp_nap 0.3
xdotool mousedown 1
zp_nap 0.5
eval "$(xdotool getwindowgeometry --shell "$wid" | sed 's/^/MAIN_/')"
# From the source to the middle of the pattern pane in steps, as a hand would.
tx=$((MAIN_X + WIDTH / 4)); ty=$((MAIN_Y + HEIGHT / 2))
zp_move_in_steps 1180 950 "$tx" "$ty"
xdotool mousemove $((tx + 5)) $((ty + 5))
settled_shot "$work/drop1.png" "$work/drop0.png" "$pattern"
[ -n "$keep" ] && cp "$work/drop1.png" "${keep%.png}-dragging.png"
[ "$(region "$work/drop0.png" "$pattern")" != "$(region "$work/drop1.png" "$pattern")" ] ||
  fail "the pattern shows no drop highlight while a crystal is dragged over it"
xdotool mouseup 1
rid=$(zp_window "$app_pid" '^Replace$') || fail "the drop asked nothing before replacing the crystal"
zp_shot root "$work/replace.png" || fail "no screenshot of the replace question"
[ -n "$keep" ] && cp "$work/replace.png" "${keep%.png}-replace-question.png"
zp_click_button "$rid" 1 3 || fail "the replace question shows no three buttons"
# The turns and modes changed the first crystal: it asks to save them first.
sid=$(zp_window "$app_pid" '^Zephyrolancia$') ||
  fail "the click on OK left the replace question up, or the replace lost the changed crystal without asking to save it"
zp_shot root "$work/save.png" || fail "no screenshot of the save question"
[ -n "$keep" ] && cp "$work/save.png" "${keep%.png}-save-question.png"
zp_click_button "$sid" 2 3 || fail "the save question shows no three buttons"
titled_dropped() { case "$(xdotool getwindowname "$wid" 2>/dev/null)" in *": $dropname") return 0 ;; esac; return 1; }
zp_wait_until 10 titled_dropped
title=$(xdotool getwindowname "$wid")
case "$title" in
  *": $dropname") echo "end-to-end: the dropped crystal opened, window titled '$title'" ;;
  *) fail "after the drop the window is titled '$title', not '...: $dropname' (did the clicks reach the questions?)" ;;
esac
zp_expect_exit "$drag_pid" "the drag source (the drop was not taken)"
settled_shot "$work/drop2.png" "$work/drop0.png" "$pattern"
[ -n "$keep" ] && cp "$work/drop2.png" "${keep%.png}-dropped.png"
[ "$(region "$work/drop0.png" "$pattern")" != "$(region "$work/drop2.png" "$pattern")" ] ||
  fail "the pattern did not change after $dropname was dropped on it"
# The picture lies behind the pattern: its colours show in the pattern pane.
convert "$work/drop2.png" -crop "$pattern" +repage -fuzz 12% -fill black -opaque '#2050a0' -fill black \
  -opaque '#f0c040' -fill white +opaque black -format '%[fx:mean]' info: >"$work/picture.txt" 2>/dev/null
covered=$(cat "$work/picture.txt")
awk -v c="$covered" 'BEGIN { exit !(c < 0.995) }' || fail "the dropped picture does not show behind the pattern"
echo "end-to-end: $dropname dropped on the pattern replaced the crystal, over the dropped picture"
# The new crystal turns like the first (and the turn gives Close Without
# Saving below a change to drop).
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
for _ in 1 2 3; do xdotool key --clearmodifiers Up; done
settled_shot "$work/drop3.png" "$work/drop2.png" "$pattern"
[ "$(region "$work/drop2.png" "$pattern")" != "$(region "$work/drop3.png" "$pattern")" ] ||
  fail "the dropped crystal did not turn with the keys"
fi

# File > Export > Pixel Graphics... from the keyboard: the dialog proposes the
# crystal's name with the selected type's extension, and Return saves the
# picture under that name. (Alone, the part exports the first crystal, turned
# first so that Close Without Saving below has a change to drop.)
wanted export || exit 0
if [ -n "$part" ]; then
  dropname="$name"
  zp_shot "$wid" "$work/unturned.png" || fail "no screenshot before turning"
  for _ in 1 2 3; do xdotool key --clearmodifiers Up; done
  settled_shot "$work/turned.png" "$work/unturned.png" "$pattern"
fi
zp_keys "$wid" alt+f
zp_nap 0.5
xdotool key --clearmodifiers e
zp_nap 0.5
xdotool key --clearmodifiers p
eid=$(zp_window "$app_pid" '^Export to Image file:$') || fail "Export > Pixel Graphics... shows no export dialog"
zp_shot root "$work/export.png" || fail "no screenshot of the export dialog"
[ -n "$keep" ] && cp "$work/export.png" "${keep%.png}-export.png"
zp_keys "$eid" Return
# The first type offered (no type was used before) is BMP.
exported="$HOME/Documents/$dropname Image.bmp"
zp_wait_until 5 test -s "$exported"
[ -s "$exported" ] ||
  fail "Return in the export dialog saved no '$(basename "$exported")' in the documents folder: $(ls "$HOME/Documents")"
zp_search --all --onlyvisible --pid "$app_pid" --name '^Export to' >/dev/null 2>&1 &&
  fail "the export dialog stayed up after Return (its proposed name was refused)"
format=$(identify -format '%m' "$exported" 2>&1)
case "$format" in BMP*) ;; *) fail "the export is no BMP picture: $format" ;; esac
echo "end-to-end: exported '$(basename "$exported")' ($(identify -format '%m %wx%h' "$exported")) under the proposed name"

# Help (F1) opens the help viewer, a window of its own; a click into it
# leaves it shown. When another program takes the focus the viewer goes with
# the application, and comes back when the main window has the focus again.
help_visible() { zp_search --all --onlyvisible --pid "$app_pid" --name '^Zephyrolancia Help$' >/dev/null 2>&1; }
zp_keys "$wid" F1
hid=$(zp_window "$app_pid" '^Zephyrolancia Help$') || fail "F1 shows no help viewer"
eval "$(xdotool getwindowgeometry --shell "$hid" | sed 's/^/HELP_/')"
for _ in 1 2; do
  xdotool mousemove --window "$hid" $((HELP_WIDTH / 2)) $((HELP_HEIGHT - 40)) click 1
  zp_nap 0.8
  help_visible || fail "a click into the help viewer hid it"
done
[ "$(xdotool getwindowfocus)" = "$hid" ] || echo "end-to-end: (the click left the focus on $(xdotool getwindowfocus))"
zp_shot root "$work/help.png" || fail "no screenshot of the help viewer"
[ -n "$keep" ] && cp "$work/help.png" "${keep%.png}-help.png"
echo "end-to-end: the help viewer stays shown when clicked"
xmessage -geometry +900+800 "another program" >"$work/xmessage.log" 2>&1 &
other=$!; zp_track "$other"
other_window() { zp_first --onlyvisible --class Xmessage 2>/dev/null; oid=$zp_found; [ -n "$oid" ]; }
oid=""
zp_wait_until 10 other_window
[ -n "$oid" ] || fail "the other program shows no window"
xdotool windowfocus --sync "$oid" 2>/dev/null || xdotool windowfocus "$oid"
help_hidden() { ! help_visible; }
zp_wait_until 3 help_hidden
help_visible && fail "the help viewer stayed while another program had the focus"
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
zp_wait_until 3 help_visible
help_visible || fail "the help viewer did not come back with the application"
kill "$other" 2>/dev/null; wait "$other" 2>/dev/null; zp_untrack "$other"
echo "end-to-end: the help viewer hides and shows with the application"

# The modes changed the session: the program's own Close Without Saving
# (Ctrl+Shift+W), then a clean exit.
zp_keys "$wid" ctrl+shift+w
zp_expect_exit "$app_pid" "the program (after Close)"
echo "end-to-end: closed cleanly"
