#!/usr/bin/env bash
# The real program on its own X server exports its stereogram from the
# stereogram's Action menu (opened with a click, the items chosen with keys)
# and its pattern from File > Export (keys): the dialogs propose the
# crystal's name with " Stereogram" or " Image", and each SVG is as large as
# the pixel export of the same drawing; the stereogram's holds its whole
# plotting square, moved to the square's corner once.
# Usage: stereogram_export.sh <program> <crystal file> [<folder for the screenshots>]
set -uo pipefail
exe="$1"; crystal="$2"; keep="${3:-}"
label="stereogram export"
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool import identify convert
zp_start_x 121

name=$(basename "$crystal"); name="${name%.*}"
shot() { # <window> <name>
  zp_shot "$1" "$work/$2.png" || fail "no screenshot $2"
  [ -n "$keep" ] && mkdir -p "$keep" && cp "$work/$2.png" "$keep/$2.png"
  return 0
}

# The file dialogs open in the documents folder.
mkdir -p "$HOME/Documents"
"$exe" "$crystal" >"$work/app.log" 2>&1 &
app_pid=$!; zp_track "$app_pid"
wid=$(zp_window "$app_pid" ": $name\$") || fail "the program shows no window titled '...: $name'"
xdotool windowsize --sync "$wid" 1000 720 2>/dev/null || xdotool windowsize "$wid" 1000 720
zp_nap 1.5

# The Action button ends the row of buttons under the stereogram's drawing
# area, at the pane's right: down a column near the window's right edge, the
# drawing area's white ends where the row begins. A loaded machine may take a
# while to draw the window the first time: the search is repeated until the
# white area stands, up to half a minute (times the machine's time scale).
find_action() {
  local bottom end=$((SECONDS + 1 + 30 * $(zp_scale)))
  while [ "$SECONDS" -lt "$end" ]; do
    shot "$wid" window
    read -r W H < <(identify -format '%w %h' "$work/window.png")
    action_x=$((W - 12))
    # The longest stretch of white rows (the net's labels at the rim break it
    # for a few rows only) ends at the drawing area's bottom.
    bottom=$(convert "$work/window.png" -crop "1x${H}+${action_x}+0" +repage -depth 8 txt:- |
      awk -F'[,:]' 'NR > 1 && /#FFFFFF/ { y = $2
                    if (!started || y - last > 20) { start = y; started = 1 }
                    last = y
                    if (last - start > best) { best = last - start; end = last } }
                    END { if (best > 100) print end }')
    if [ -n "$bottom" ] && [ $((bottom + 16)) -lt "$H" ]; then
      action_y=$((bottom + 16))
      return 0
    fi
    zp_nap 0.5
  done
  return 1
}

# Opens the Action menu with a click and chooses an item counted from the
# menu's end with Up (1 the last item), then Return.
choose_action() { # <items from the end>
  xdotool mousemove --window "$wid" "$action_x" "$action_y" click 1
  zp_nap 0.7
  for _ in $(seq 1 "$1"); do xdotool key --clearmodifiers Up; zp_nap 0.1; done
  xdotool key --clearmodifiers Return
}

find_action || fail "the stereogram's drawing area was not found in the window"

# Waits for an export of that name, non-empty.
exported() { # <file>
  zp_wait_until 5 test -s "$1" && return 0
  fail "no '$(basename "$1")' was written: $(ls "$HOME/Documents")"
}
# The SVG is as large as the picture: its view box is the picture's size.
same_size() { # <svg> <picture>
  local size viewbox
  size=$(identify -format '%wx%h' "$2")
  viewbox=$(grep -o 'viewBox="[^"]*"' "$1" | head -n 1)
  [ "$viewbox" = "viewBox=\"0 0 ${size%x*} ${size#*x}\"" ] ||
    fail "the $viewbox of '$(basename "$1")' is not the size of '$(basename "$2")', $size"
  [ -n "$keep" ] && cp "$1" "$2" "$keep/"
  echo "stereogram export: '$(basename "$1")' ($viewbox) and '$(basename "$2")' ($size)"
}

# The stereogram's Export Vector Graphics (the last item): Return on the
# proposed name.
choose_action 1
did=$(zp_window "$app_pid" '^Export to SVG vector graphics:$') ||
  fail "Export Vector Graphics shows no export dialog"
zp_nap 0.5
shot root vector-dialog
zp_keys "$did" Return
svg="$HOME/Documents/$name Stereogram.svg"
exported "$svg"

# Its Export Pixel Graphics (the item before), as PNG: the type follows the
# typed name.
choose_action 2
zp_window "$app_pid" '^Export to Image file:$' >/dev/null || fail "Export Pixel Graphics shows no export dialog"
zp_nap 0.5
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$name Stereogram.png"
xdotool key --clearmodifiers Return
png="$HOME/Documents/$name Stereogram.png"
exported "$png"

# The stereogram is square, and its drawing is moved to the plotting
# square's corner once: one translation, not the square's offset twice.
same_size "$svg" "$png"
size=$(identify -format '%wx%h' "$png")
[ "${size%x*}" = "${size#*x}" ] || fail "the stereogram's pixel export $size is not square"
offsets=$(grep -o 'transform="matrix(1,0,0,1,[^"]*)"' "$svg" | sort -u | grep -v 'matrix(1,0,0,1,0,0)')
[ "$(echo "$offsets" | grep -c .)" -eq 1 ] ||
  fail "the stereogram's SVG moves its drawing by other than one offset: $(echo $offsets)"

# The pattern's File > Export > Vector Graphics... and Pixel Graphics...
# from the keyboard, the same way.
zp_keys "$wid" alt+f
zp_nap 0.5
xdotool key --clearmodifiers e
zp_nap 0.5
xdotool key --clearmodifiers v
did=$(zp_window "$app_pid" '^Export to SVG vector graphics:$') || fail "Export > Vector Graphics... shows no export dialog"
zp_nap 0.5
zp_keys "$did" Return
pattern_svg="$HOME/Documents/$name Image.svg"
exported "$pattern_svg"
zp_keys "$wid" alt+f
zp_nap 0.5
xdotool key --clearmodifiers e
zp_nap 0.5
xdotool key --clearmodifiers p
zp_window "$app_pid" '^Export to Image file:$' >/dev/null || fail "Export > Pixel Graphics... shows no export dialog"
zp_nap 0.5
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$name Image.png"
xdotool key --clearmodifiers Return
pattern_png="$HOME/Documents/$name Image.png"
exported "$pattern_png"
same_size "$pattern_svg" "$pattern_png"
shot "$wid" window-after

zp_keys "$wid" ctrl+shift+w
zp_expect_exit "$app_pid" "the program (after Close)"
echo "stereogram export: closed cleanly"
