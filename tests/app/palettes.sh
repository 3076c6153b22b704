#!/usr/bin/env bash
# Copies of the real program on an X server of their own, each with its help
# viewer: a viewer moved near its main window's edge settles against it (not
# with Shift held); a viewer moved in one copy is followed by the others',
# and the copy that moved it keeps it where it was put; Ctrl+W and Escape
# typed in a viewer close the viewer and leave the crystal's window; started
# again, a copy shows the viewer where it was last put.
# With a window manager (openbox, metacity and icewm in the tests, xfwm4
# for checks by hand) the X server has one, as a desktop has: the windows
# open with their frames on the screen, and the viewer is dragged with the
# pointer, by its title bar and with the window manager's move key held (Alt,
# Super under metacity). Three copies run then, and the last drag puts the
# viewer partly off the screen: every copy shows it at one place, the user's,
# or where a window manager that keeps the windows it shows wholly on the
# screen (metacity) puts it; the place stored is the user's either way.
# Then the viewer is moved by the keys (Alt+F7, the arrows, Return): it stays
# shown while the window manager holds the keyboard, no arrow reaches the
# program, and every copy shows it where the keys put it; a keyboard move
# given up (Escape) leaves the place stored the user's.
# The window manager's layouts (under openbox, and in the part "states" with
# two copies only, under icewm): maximised (both ways or one way only,
# openbox) or full screen, the viewer's place stays the user's in every copy
# and in the store; iconified, the viewer or the main window comes back with the other.
# In the part "half" (openbox, two copies) the viewer maximised one way only
# is moved the other way, by a drag and by the keys: that move is the user's,
# kept in its copy and followed by the other and by the store.
# The copies find each other in a runtime folder too long for a socket's
# address, as a system may give: 120 bytes, and 200 under a window manager.
# Usage: palettes.sh <program> <crystal file> <second crystal file> [openbox|metacity|icewm|xfwm4 [states|half]]
set -uo pipefail
exe="$1"; crystal="$2"; second="$3"; wm="${4:-}"; part="${5:-}"
label=palettes${wm:+ ($wm${part:+, $part})}
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool xprop xwininfo
[ -n "$wm" ] && zp_need import compare
samples=$(dirname "$second")
# looks <n>: the numbers of n looks for a state, times the machine's scale.
looks() { seq 1 $(($1 * $(zp_scale))); }
# The runs may go at the same time: each starts its search for a display at
# a number of its own.
case "$wm" in
  openbox) zp_start_x 141 ;;
  metacity) zp_start_x 151 ;;
  icewm) zp_start_x 161 ;;
  xfwm4) zp_start_x 171 ;;
  "") zp_start_x 131 ;;
  *) echo "$label: no such window manager here: $wm"; exit 1 ;;
esac
# The window manager's key that moves a window dragged anywhere in it.
move_key=alt
if [ "$wm" = openbox ]; then
  # Openbox binds no key to a move or to iconifying by default; Alt+F7 and
  # Alt+F9 do them as under metacity and icewm (the system's settings
  # otherwise).
  mkdir -p "$XDG_CONFIG_HOME/openbox"
  keys='<keybind key="A-F7"><action name="Move"/></keybind><keybind key="A-F9"><action name="Iconify"/></keybind>'
  sed "s|</keyboard>|$keys</keyboard>|" /etc/xdg/openbox/rc.xml >"$XDG_CONFIG_HOME/openbox/rc.xml"
  grep -q 'key="A-F7"' "$XDG_CONFIG_HOME/openbox/rc.xml" || fail "no openbox settings to bind Alt+F7 in"
  zp_start_wm
elif [ -n "$wm" ]; then
  zp_need "$wm"
  # Their settings are their defaults (no settings daemon here); xfwm4 reads
  # them over a session bus.
  case "$wm" in
    metacity) move_key=super; metacity --replace --sm-disable >"$work/wm.log" 2>&1 & ;;
    icewm) icewm >"$work/wm.log" 2>&1 & ;;
    xfwm4) NO_AT_BRIDGE=1 dbus-run-session -- xfwm4 --sm-client-disable >"$work/wm.log" 2>&1 & ;;
  esac
  wm_pid=$!
  # The bus ends with xfwm4: the one to end at the close is xfwm4.
  if [ "$wm" = xfwm4 ]; then
    for _ in $(looks 100); do
      child=$(pgrep -P "$wm_pid" -x xfwm4) && { wm_pid=$child; break; }
      zp_nap 0.1
    done
  fi
  for _ in $(looks 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm_pid" 2>/dev/null || fail "$wm did not start on $DISPLAY"
    zp_nap 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "$wm did not take the display in time"
fi
bytes=120; [ -n "$wm" ] && bytes=200
XDG_RUNTIME_DIR=$(zp_runtime_of_length "$bytes") || fail "no runtime folder of $bytes bytes"
export XDG_RUNTIME_DIR

help_title='^Zephyrolancia Help$'
# Starting a process is dear here (tens of milliseconds of CPU each), so the
# waits below nap without one (zp_nap) and ask the X server once a look.
# look <window>: the client area's "X Y W H" on the screen into cx cy cw ch,
# and whether the window is mapped and viewable into shown (1 or 0).
look() {
  local line
  cx=""; cy=""; cw=""; ch=""; shown=0
  while read -r line; do
    case "$line" in
      "Absolute upper-left X:"*) cx=${line##* } ;;
      "Absolute upper-left Y:"*) cy=${line##* } ;;
      "Width:"*) cw=${line##* } ;;
      "Height:"*) ch=${line##* } ;;
      "Map State: IsViewable") shown=1 ;;
    esac
  done < <(xwininfo -id "$1" 2>/dev/null)
}
# The window manager's frame extents of a window into el er et eb (left,
# right, top, bottom), asked until it has some: a frame keeps its margins.
declare -A extents=()
extents_of() {
  if [ -z "$wm" ]; then el=0; er=0; et=0; eb=0; return; fi
  if [ -z "${extents[$1]:-}" ]; then
    read -r el er et eb <<<"$(zp_frame_extents "$1")"
    [ "$el $er $et $eb" = "0 0 0 0" ] && return
    extents[$1]="$el $er $et $eb"
  fi
  read -r el er et eb <<<"${extents[$1]}"
}
# A window's frame on the screen (the window itself without a window
# manager) into fx fy fw fh; frame prints "X Y W H".
frame_of() {
  look "$1"
  extents_of "$1"
  fx=$((cx - el)); fy=$((cy - et)); fw=$((cw + el + er)); fh=$((ch + et + eb))
}
frame() { frame_of "$1"; echo "$fx $fy $fw $fh"; }
# The states below are polled for, with generous ceilings (20 s on a quiet
# machine, times zp_scale): on a loaded machine the program and the window
# manager may take their time.
# Waits until a window's frame stands at "X Y", or is "X Y W H".
frame_at() {
  local want
  read -ra want <<<"$2"
  for _ in $(looks 100); do
    frame_of "$1"
    if [ "${#want[@]}" -eq 4 ]; then [ "$fx $fy $fw $fh" = "$2" ] && return 0
    else [ "$fx $fy" = "$2" ] && return 0; fi
    zp_nap 0.2
  done
  return 1
}
# Waits until a window's client area has the size "W H".
sized() {
  for _ in $(looks 100); do
    look "$1"
    [ "$cw $ch" = "$2" ] && return 0
    zp_nap 0.2
  done
  return 1
}
# Waits until a window shows, or with "not" until it does not.
shows() {
  for _ in $(looks 100); do
    look "$1"
    if [ "${2:-}" = not ]; then [ "$shown" = 0 ] && return 0
    else [ "$shown" = 1 ] && return 0; fi
    zp_nap 0.2
  done
  return 1
}
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; }
# Waits until a window's frame has stopped moving: its "X Y" in fx fy.
frame_still() {
  local last=""
  for _ in $(looks 60); do
    frame_of "$1"
    [ "$fx $fy" = "$last" ] && return 0
    last="$fx $fy"
    zp_nap 0.3
  done
  return 1
}
# Drags a window by dx,dy with the real pointer: pressed on its title bar
# 60 pixels from the client area's left end ("title"), or with the window
# manager's move key held 60 pixels inside it ("key"), moved in steps as a
# hand moves, released after a last small move: a window manager that holds
# a window at an edge for a moment lets go on a move past that moment. One
# xdotool run does it all.
drag_by() {
  local window="$1" dx="$2" dy="$3" how="$4" px py i steps=()
  look "$window"
  extents_of "$window"
  px=$((cx + 60))
  if [ "$how" = key ]; then py=$((cy + 60)); else
    [ "$et" -gt 0 ] || fail "window $window has no title bar to drag"
    py=$((cy - et / 2))
  fi
  for i in 1 2 3 4 5 6 7 8 9 10; do
    steps+=(mousemove "$((px + dx * i / 10))" "$((py + dy * i / 10))" sleep 0.05)
  done
  if [ "$how" = key ]; then
    xdotool mousemove "$px" "$py" sleep 0.2 keydown "$move_key" mousedown 1 sleep 0.2 "${steps[@]}" sleep 0.3 \
      mousemove "$((px + dx))" "$((py + dy + 1))" sleep 0.05 mousemove "$((px + dx))" "$((py + dy))" sleep 0.2 \
      mouseup 1 keyup "$move_key"
  else
    xdotool mousemove "$px" "$py" sleep 0.2 mousedown 1 sleep 0.2 "${steps[@]}" sleep 0.3 \
      mousemove "$((px + dx))" "$((py + dy + 1))" sleep 0.05 mousemove "$((px + dx))" "$((py + dy))" sleep 0.2 \
      mouseup 1
  fi
  zp_nap 0.1
}

# The place of the viewer in the program's store ("HelpWinRect": left, top,
# right and bottom, 32-bit little-endian each) as "left top"; nothing
# before it is stored.
store="$XDG_CONFIG_HOME/zephyrolancia/registry/HKEY_CURRENT_USER.txt"
stored_place() {
  local bytes
  read -ra bytes <<<"$(sed -n 's/^"HelpWinRect"=hex://p' "$store" 2>/dev/null | tr ',' ' ')"
  [ "${#bytes[@]}" -eq 16 ] || return 0
  echo "$((0x${bytes[3]}${bytes[2]}${bytes[1]}${bytes[0]})) $((0x${bytes[7]}${bytes[6]}${bytes[5]}${bytes[4]}))"
}
stored_at() { [ "$(stored_place)" = "$1" ]; }

# The copies: their processes, main windows and viewers, by number.
pids=(); mains=(); helps=()
# start_copy <crystal file>: the next copy, showing its viewer (F1).
start_copy() {
  local n=${#pids[@]} name pid main help
  name=$(basename "$1"); name="${name%.*}"
  "$exe" "$1" >"$work/copy$n.log" 2>&1 &
  pid=$!; zp_track "$pid"
  main=$(zp_window "$pid" ": $name\$") || fail "copy $n shows no window"
  pids+=("$pid"); mains+=("$main")
  if [ "$n" -eq 0 ] && [ -z "${restarted:-}" ]; then
    # A fresh home: the first placement shows the whole frame, title bar
    # included.
    zp_nap 0.5
    on_screen "$(frame "$main")" || fail "the main window opens with its frame off the screen: $(frame "$main")"
    echo "palettes: the main window opened with its frame on the screen"
  fi
  # Apart, so that each copy's windows can be told from the others'.
  xdotool windowsize --sync "$main" 700 500 2>/dev/null || xdotool windowsize "$main" 700 500
  xdotool windowmove --sync "$main" $((100 + 150 * n)) $((100 + 50 * n)) 2>/dev/null ||
    xdotool windowmove "$main" $((100 + 150 * n)) $((100 + 50 * n))
  zp_keys "$main" F1
  help=$(zp_window "$pid" "$help_title") || fail "F1 shows no help viewer in copy $n"
  helps+=("$help")
}
# "X Y W H" of a frame lies wholly on the 1280 x 1024 screen.
on_screen() {
  local x y w h
  read -r x y w h <<<"$1"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 1024 ]
}
# Makes copy n the active program; its viewer shows again.
activate() {
  focus "${mains[$1]}"
  shows "${helps[$1]}" || fail "copy $1's viewer did not show again with its copy"
}
# The viewer's frame "X Y W H" fitted onto the screen, as a window manager
# that keeps the windows it shows wholly on the screen puts it.
fitted() {
  local x y w h
  read -r x y w h <<<"$1"
  [ $((x + w)) -gt 1280 ] && x=$((1280 - w))
  [ $((y + h)) -gt 1024 ] && y=$((1024 - h))
  echo "$x $y"
}

start_copy "$crystal"
help1=${helps[0]}; wid1=${mains[0]}; first=${pids[0]}
zp_nap 0.5
on_screen "$(frame "$help1")" || fail "the help viewer opens with its frame off the screen: $(frame "$help1")"
echo "palettes: the help viewer opened with its frame on the screen"
if [ -z "$wm" ]; then
  frame_at "$wid1" "100 100 700 500" || fail "the main window is at $(frame "$wid1"), not 100 100 700 500"
fi
# Sized by program, as a tool does: while a palette just shown settles, a
# window manager's change that no button drives is put back, so the size is
# asked again until it holds.
for _ in 1 2 3; do
  xdotool windowsize "$help1" 400 300
  sized "$help1" "400 300" && break
done
sized "$help1" "400 300" || fail "the help viewer keeps its size: $(frame "$help1") (its frame)"
zp_nap 0.5

# Under the window manager the user drags the viewer with the pointer, by
# its title bar and with the move key held anywhere in it; released 3 pixels
# off the main window's frame it settles against it.
if [ -n "$wm" ] && [ -z "$part" ]; then
  read -r mx my mw mh <<<"$(frame "$wid1")"
  read -r hx hy hw hh <<<"$(frame "$help1")"
  # Away from every edge first (the screen's too, to which some window
  # managers snap), then by the title bar near the main window's right edge.
  drag_by "$help1" $((mx + mw + 40 - hx)) $((my + 80 - hy)) title
  frame_at "$help1" "$((mx + mw + 40)) $((my + 80))" ||
    fail "dragged by its title bar, the viewer's frame is at $(frame "$help1"), not $((mx + mw + 40)) $((my + 80))"
  echo "palettes: the viewer follows a drag of its title bar"
  drag_by "$help1" -37 20 title
  frame_at "$help1" "$((mx + mw)) $((my + 100))" ||
    fail "released 3 px off the main window, the viewer's frame is at $(frame "$help1"), not $((mx + mw)) $((my + 100))"
  echo "palettes: the viewer dragged by its title bar snapped to the main window's frame"
  # With the move key held the window manager starts the move a few pixels
  # into the drag: the frame ends within those of the pointer's travel.
  drag_by "$help1" 40 40 key
  frame_still "$help1"
  ax=$fx; ay=$fy
  [ $((ax - mx - mw - 40)) -ge -4 ] && [ $((ax - mx - mw - 40)) -le 4 ] &&
    [ $((ay - my - 140)) -ge -4 ] && [ $((ay - my - 140)) -le 4 ] ||
    fail "dragged with $move_key held, the viewer's frame is at $(frame "$help1"), not near $((mx + mw + 40)) $((my + 140))"
  echo "palettes: the viewer follows a drag with $move_key held"
  drag_by "$help1" $((mx + mw + 3 - ax)) $((my + 100 - ay)) key
  for _ in $(looks 100); do
    frame_of "$help1"
    [ "$fx" = "$((mx + mw))" ] && break
    zp_nap 0.2
  done
  [ "$fx" = "$((mx + mw))" ] ||
    fail "dragged with $move_key held near the main window, the viewer's frame is at $(frame "$help1"), not against $((mx + mw))"
  echo "palettes: the viewer dragged with $move_key held near the main window snapped to its frame"
  kill -0 "$first" 2>/dev/null || fail "the first copy ended while its viewer was dragged"
  frame_still "$help1"
  snapped="$fx $fy"
fi

# Snapping: 3 pixels right of the main window's right edge (800) it settles
# against it; inside the top left corner it lines up with both edges; with
# Shift held it stays where it was put.
if [ -z "$wm" ]; then
  xdotool windowmove "$help1" 803 150
  frame_at "$help1" "800 150 400 300" || fail "moved 3 px off the main window's edge, the viewer is at $(frame "$help1")"
  echo "palettes: the viewer snapped to the main window's right edge"
  xdotool windowmove "$help1" 102 103
  frame_at "$help1" "100 100 400 300" || fail "moved near the main window's corner, the viewer is at $(frame "$help1")"
  echo "palettes: the viewer snapped into the main window's corner"
  # The program reads Shift once the move has ended, a quarter of a second
  # after the last move it saw: Shift is held until the program has seen
  # the move (idle, it stores the viewer's place) and for a while after,
  # longer on a busy machine.
  xdotool keydown shift windowmove "$help1" 803 150
  if ! zp_wait_until 20 stored_at "803 150"; then
    xdotool keyup shift
    fail "the program did not take the move of its viewer to 803 150 (it stores $(stored_place))"
  fi
  zp_nap "$(zp_scale)"
  xdotool keyup shift
  frame_at "$help1" "803 150 400 300" || fail "with Shift held the viewer moved to $(frame "$help1")"
  echo "palettes: with Shift held the viewer stays where it was put"
fi

# A second copy (the first shows a crystal, so it runs by itself) with its
# own viewer. A copy's palettes show while it is the active program: the
# viewer moved in one copy is where the others show their own when each is
# active again, and where the copy that moved it shows it when it is active
# again, whatever the margins of the window manager's frame.
start_copy "$second"
# Moves copy n's viewer while that copy is active, to x,y (partly off the
# screen too); then makes each other copy active, and the mover again: each
# viewer shows at the place expected ("X Y"; the one the viewer was moved to
# unless given) at its size. With a window manager the viewer is dragged by
# its title bar.
moved_follows() {
  local from="$1" x="$2" y="$3" want="${4:-$2 $3}" i
  activate "$from"
  zp_nap 0.3
  if [ -n "$wm" ]; then
    # A viewer just shown may still be on its way to its place (it goes
    # there again once the window manager has framed it): the drag starts
    # where it stands.
    frame_at "${helps[$from]}" "$(stored_place)" ||
      fail "copy $from's viewer is at $(frame "${helps[$from]}"), not at its place in the store, $(stored_place)"
    frame_of "${helps[$from]}"
    drag_by "${helps[$from]}" $((x - fx)) $((y - fy)) title
  else
    xdotool windowmove "${helps[$from]}" "$x" "$y"
  fi
  frame_at "${helps[$from]}" "$x $y" || fail "the moved viewer did not stay at $x $y: $(frame "${helps[$from]}")"
  zp_nap 0.5
  for i in "${!pids[@]}"; do
    [ "$i" = "$from" ] && continue
    shows_at "$i" "$want" "after copy $from's was moved to $x $y"
  done
  shows_at "$from" "$want" "back in its copy, after it was moved to $x $y"
}
# shows_at <copy> <"X Y"> <when>: made active, the copy shows its viewer
# there, at its size.
shows_at() {
  activate "$1"
  frame_at "${helps[$1]}" "$2" || fail "copy $1's viewer is at $(frame "${helps[$1]}"), not $2, $3"
  look "${helps[$1]}"
  [ "$cw $ch" = "400 300" ] || fail "copy $1's viewer changed size: $cw x $ch"
  zp_nap 0.5
}
if [ -n "$wm" ] && [ -z "$part" ]; then
  shows_at 0 "$snapped" "where it snapped, once its copy is active again"
  echo "palettes: the snapped viewer stood where it snapped when its copy was active again"
fi
if [ -z "$part" ]; then
  moved_follows 0 300 420
  echo "palettes: the second copy's viewer followed the first's, and the first's stayed"
fi
moved_follows 1 450 480
echo "palettes: the first copy's viewer followed the second's, and the second's stayed"
last="450 480"

# Under a window manager a third copy, whose viewer opens where the others'
# stand; the viewer dragged partly off the screen there.
if [ -n "$wm" ] && [ -z "$part" ]; then
  start_copy "$samples/Silicon.qvdf"
  frame_at "${helps[2]}" "450 480" || fail "the third copy's viewer opens at $(frame "${helps[2]}"), not 450 480"
  echo "palettes: the third copy's viewer opened where the others' stand"
  moved_follows 2 300 420
  echo "palettes: with three copies the others' viewers followed the third's, and the third's stayed"
  # Partly off the screen's bottom right corner: a place only the user can
  # choose. Every copy shows the viewer at one place; metacity fits a window
  # it shows again onto the screen, the mover's too, and none of that is
  # taken for a move of the user's.
  frame_of "${helps[0]}"
  size="$fw $fh"
  want="1130 860"
  [ "$wm" = metacity ] && want=$(fitted "1130 860 $size")
  moved_follows 0 1130 860 "$want"
  echo "palettes: the viewer dragged partly off the screen stands at $want in every copy"
  # And again, with the copies in another order.
  shows_at 2 "$want" "in a second round"
  shows_at 1 "$want" "in a second round"
  shows_at 0 "$want" "in a second round"
  last="1130 860"

  # A keyboard move given up: Alt+F7 and the arrows, then Escape puts the
  # viewer back where it stood (where metacity fitted it), and the place
  # stored stays the user's, partly off the screen.
  # key_move_begun <arrow>: a keyboard move of the first copy's viewer
  # begun (Alt+F7) and one arrow typed; waits until the viewer has left the
  # place it stood at. F7 is held until the arrow has gone: the window
  # manager's grab of Alt+F7 takes the keyboard at once, so no key reaches
  # the program before the move has begun, however slow the window manager
  # is to begin it.
  key_move_begun() {
    local from
    frame_of "$help1"
    from="$fx $fy"
    xdotool keydown alt keydown F7 keyup alt key "$1" keyup F7
    for _ in $(looks 100); do
      frame_of "$help1"
      [ "$fx $fy" != "$from" ] && return 0
      zp_nap 0.2
    done
    fail "Alt+F7 and $1 did not move the viewer: $(frame "$help1")"
  }
  # Begun once the viewer stands still, and once as soon as it shows again
  # with its copy, while the program is still putting it at its place
  # (metacity refuses that place for a while); either way the move given up
  # takes nothing.
  for when in "standing still" "just shown"; do
    if [ "$when" = "just shown" ]; then
      activate 1
      activate 0
      xdotool windowactivate "$help1"
      frame_at "$help1" "$want" || fail "copy 0's viewer is at $(frame "$help1"), not $want, shown again"
      frame_of "$help1"
    else
      xdotool windowactivate --sync "$help1" 2>/dev/null || xdotool windowactivate "$help1"
      frame_still "$help1" || fail "the first copy's viewer does not stand still: $(frame "$help1")"
    fi
    held="$fx $fy"
    key_move_begun Left
    zp_nap 0.4
    xdotool key Up
    zp_nap 0.4
    xdotool key Escape
    frame_at "$help1" "$held" || fail "a keyboard move given up ($when) left the viewer at $(frame "$help1"), not $held"
    shows_at 1 "$want" "after a keyboard move in the first copy was given up ($when)"
    shows_at 0 "$want" "back in its copy, after a keyboard move was given up ($when)"
    zp_wait_until 10 stored_at "$last" ||
      fail "after a keyboard move was given up ($when) the store holds $(stored_place), not $last"
    echo "palettes: a keyboard move given up ($when) left the viewer at $held and the place stored at $last"
  done

  # The keyboard move, below the first copy's window so that its pattern
  # can be looked at: the arrows would turn the crystal if they reached the
  # program.
  xdotool windowactivate --sync "$wid1" 2>/dev/null || xdotool windowactivate "$wid1"
  shows "$help1" || fail "the first copy's viewer did not show with its copy"
  read -r mx my mw mh <<<"$(frame "$wid1")"
  # Halfway between the first and the second copy's bottom edges (50
  # pixels apart), away from every edge where openbox would stop it.
  kx=300; ky=$((my + mh + 25))
  frame_of "$help1"
  drag_by "$help1" $((kx - fx)) $((ky - fy)) title
  frame_at "$help1" "$kx $ky" || fail "the viewer dragged to $kx $ky is at $(frame "$help1")"
  xdotool windowactivate --sync "$help1" 2>/dev/null || xdotool windowactivate "$help1"
  # pattern <name>: the first copy's window as it shows once it stands
  # still (two looks alike).
  pattern() {
    zp_shot "$wid1" "$work/$1.png" || fail "no screenshot of the first copy's window"
    for _ in $(looks 30); do
      zp_nap 0.2
      zp_shot "$wid1" "$work/$1.next.png" || fail "no screenshot of the first copy's window"
      [ "$(compare -metric AE "$work/$1.png" "$work/$1.next.png" null: 2>&1)" = 0 ] && return 0
      mv -f "$work/$1.next.png" "$work/$1.png"
    done
    fail "the first copy's window does not stand still"
  }
  changed() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1; } # <shot> <shot>: pixels
  pattern unmoved
  key_move_begun Right
  step=$((fx - kx))
  [ "$step" -gt 0 ] || fail "Alt+F7 and Right did not move the viewer: $(frame "$help1")"
  # Paced as a hand types, past the moment the program would take the
  # window manager's grab for the user's leaving it.
  for key in Right Right Down; do
    zp_nap 0.4
    xdotool key "$key"
  done
  zp_nap 0.4
  xdotool key Return
  want="$((kx + 3 * step)) $((ky + step))"
  frame_at "$help1" "$want" || fail "moved by the keys, the viewer's frame is at $(frame "$help1"), not $want"
  look "$help1"
  [ "$shown" = 1 ] || fail "the viewer moved by the keys was hidden"
  pattern moved
  turned=$(changed unmoved moved)
  # What one arrow typed into the program changes, looked at as above (the
  # viewer active again): the keyboard move's picture must not change at all.
  zp_keys "$wid1" Right
  xdotool windowactivate --sync "$help1" 2>/dev/null || xdotool windowactivate "$help1"
  pattern arrow
  arrow=$(changed moved arrow)
  [ "$arrow" -gt 0 ] 2>/dev/null || fail "one arrow typed into the program changed nothing ($arrow): no stray arrow could be seen"
  [ "$turned" = 0 ] || fail "the arrows of the keyboard move reached the program: $turned pixels of its window changed (one arrow: $arrow)"
  echo "palettes: the viewer moved by the keys stands at $want, and no arrow reached the program (one arrow changes $arrow pixels)"
  zp_wait_until 20 stored_at "$want" || fail "the program did not take the keyboard move to $want (it stores $(stored_place))"
  shows_at 1 "$want" "after the first copy's was moved by the keys"
  shows_at 2 "$want" "after the first copy's was moved by the keys"
  shows_at 0 "$want" "back in its copy, after it was moved by the keys"
  echo "palettes: every copy's viewer followed the keyboard move"
  last="$want"
fi

# The window manager's layouts are states of the viewer, never its place:
# maximised (a double click on its title bar, openbox), maximised one way
# only (the middle and the right button on openbox's maximise button) or
# full screen (Alt+F11, icewm; icewm maximises no tool window, openbox has
# no key for full screen). With the other copy looked at meanwhile, where
# the viewer stands at the user's place, a normal window, and the store
# holding that place, the viewer is laid out so again in its copy; restored
# the same way, it stands at the user's place in every copy.
has_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q "_NET_WM_STATE_$2"; }
lacks_state() { ! has_state "$@"; }
# "Normal" or "Iconic" (nothing for a window withdrawn).
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/^[[:space:]]*window state: //p'; }
is_wm_state() { [ "$(wm_state "$1")" = "$2" ]; }
gone_from_view() { ! is_wm_state "$1" Normal; } # iconified, or withdrawn as its copy hides it
# toggle_layout <how>: the first copy's viewer laid out by the window
# manager, and back: "title" a double click on its title bar, "button:<n>"
# a click of button n on openbox's maximise button (the second from the
# frame's right end, its middle 27 pixels from that end under openbox's
# default theme), "key:<keys>" the keys typed in it.
toggle_layout() {
  look "$help1"
  extents_of "$help1"
  case "$1" in
    title) xdotool mousemove $((cx + 60)) $((cy - et / 2)) click --repeat 2 --delay 100 1 ;;
    button:*) xdotool mousemove $((cx + cw + er - 27)) $((cy - et / 2)) click "${1#button:}" ;;
    key:*)
      # The keys go to the active window: the viewer, clicked on its title
      # bar, once it stays active (the window manager may hand the focus
      # back to the main window it had a moment before).
      xdotool mousemove $((cx + 60)) $((cy - et / 2)) click 1
      for _ in $(looks 50); do
        zp_nap 0.2
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$help1" ] || continue
        zp_nap 0.2
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$help1" ] && break
      done
      xdotool key "${1#key:}"
      ;;
  esac
}
# layout_round <how> <state> <what> [<state it lacks>]: the viewer laid out
# and restored as above.
layout_round() {
  local how="$1" atom="$2" what="$3" other="${4:-}" place at laid
  activate 0
  frame_still "$help1" || fail "the first copy's viewer does not stand still: $(frame "$help1")"
  frame_of "$help1"
  place="$fx $fy $fw $fh"; at="$fx $fy"
  toggle_layout "$how"
  zp_wait_until 20 has_state "$help1" "$atom" ||
    fail "the viewer did not become $what: $(frame "$help1"); active $(xdotool getactivewindow 2>/dev/null), viewer $help1, main $wid1 $(xprop -id "$wid1" _NET_WM_STATE)"
  [ -z "$other" ] || lacks_state "$help1" "$other" || fail "the viewer became $other too, not only $what"
  frame_still "$help1"
  laid=$(frame "$help1")
  [ "$laid" != "$place" ] || fail "the $what viewer stayed at $place"
  shows_at 1 "$at" "while the first copy's was $what"
  lacks_state "${helps[1]}" "$atom" || fail "copy 1's viewer became $what with the first copy's"
  stored_at "$at" || fail "while the viewer was $what the store holds $(stored_place), not $at"
  activate 0
  zp_wait_until 20 has_state "$help1" "$atom" || fail "back in its copy the viewer is no longer $what: $(frame "$help1")"
  frame_at "$help1" "$laid" || fail "back in its copy the $what viewer is at $(frame "$help1"), not $laid"
  toggle_layout "$how"
  zp_wait_until 20 lacks_state "$help1" "$atom" || fail "the viewer stays $what"
  frame_at "$help1" "$place" || fail "restored from $what, the viewer is at $(frame "$help1"), not $place"
  shows_at 1 "$at" "after the first copy's was restored from $what"
  shows_at 0 "$at" "back in its copy, restored from $what"
  zp_wait_until 10 stored_at "$at" || fail "after the viewer was $what the store holds $(stored_place), not $at"
  echo "palettes: $what and restored, the viewer stands at the user's place $at in every copy and in the store"
  last="$at"
}
# Maximised one way only, the viewer is the user's to move the other way
# (openbox): dragged that way by its title bar, then moved by the keys
# (Alt+F7, two arrows, Return), it stays where each move put it when its
# copy is active again, the other copy shows it there as a normal window
# at the user's place, and the store holds that place; restored, it stands
# there at its normal size.
# half_round <button> <state> <what> <the free way: x or y>
half_round() {
  local button="$1" atom="$2" what="$3" way="$4" nx ny nw nh lx ly dx=0 dy=0 arrow step how want
  activate 0
  frame_still "$help1" || fail "the first copy's viewer does not stand still: $(frame "$help1")"
  frame_of "$help1"
  nx=$fx; ny=$fy; nw=$fw; nh=$fh
  toggle_layout "button:$button"
  zp_wait_until 20 has_state "$help1" "$atom" || fail "the viewer did not become $what: $(frame "$help1")"
  frame_still "$help1"
  if [ "$way" = x ]; then dx=-150; arrow=Left; else dy=120; arrow=Up; fi
  for how in drag keys; do
    frame_of "$help1"
    lx=$fx; ly=$fy
    if [ "$how" = drag ]; then
      drag_by "$help1" "$dx" "$dy" title
      want="$((lx + dx)) $((ly + dy))"
    else
      xdotool windowactivate --sync "$help1" 2>/dev/null || xdotool windowactivate "$help1"
      # F7 held until the arrow has gone, as in the keyboard moves above.
      xdotool keydown alt keydown F7 keyup alt key "$arrow" keyup F7
      for _ in $(looks 100); do
        frame_of "$help1"
        [ "$fx $fy" != "$lx $ly" ] && break
        zp_nap 0.2
      done
      step=$(((fx - lx) + (fy - ly)))
      [ "$step" != 0 ] || fail "Alt+F7 and $arrow did not move the $what viewer: $(frame "$help1")"
      zp_nap 0.4
      xdotool key "$arrow"
      zp_nap 0.4
      xdotool key Return
      if [ "$way" = x ]; then want="$((lx + 2 * step)) $ly"; else want="$lx $((ly + 2 * step))"; fi
    fi
    frame_at "$help1" "$want" || fail "moved by $how, the $what viewer's frame is at $(frame "$help1"), not $want"
    has_state "$help1" "$atom" || fail "moved by $how, the viewer is no longer $what"
    frame_still "$help1"
    laid=$(frame "$help1")
    # The place: the free way where the user put it, the other as it was.
    if [ "$way" = x ]; then at="$fx $ny"; else at="$nx $fy"; fi
    shows_at 1 "$at" "after the first copy's $what viewer was moved by $how"
    zp_wait_until 10 stored_at "$at" || fail "after the $what viewer was moved by $how the store holds $(stored_place), not $at"
    activate 0
    frame_at "$help1" "$laid" || fail "moved by $how while $what, back in its copy the viewer is at $(frame "$help1"), not $laid"
    has_state "$help1" "$atom" || fail "back in its copy the viewer is no longer $what"
    echo "palettes: $what and moved by $how, the viewer stayed at $laid in its copy, and at $at in the other copy and the store"
  done
  toggle_layout "button:$button"
  zp_wait_until 20 lacks_state "$help1" "$atom" || fail "the viewer stays $what"
  read -r ax ay <<<"$at"
  frame_at "$help1" "$ax $ay $nw $nh" || fail "restored from $what, the viewer is at $(frame "$help1"), not $ax $ay $nw $nh"
  shows_at 1 "$at" "after the first copy's was restored from $what"
  shows_at 0 "$at" "back in its copy, restored from $what"
  echo "palettes: restored from $what, the viewer stands at the user's place $at in every copy"
  last="$at"
}
if [ "$wm" = openbox ] && [ "$part" = half ]; then
  half_round 2 MAXIMIZED_VERT "maximised vertically" x
  half_round 3 MAXIMIZED_HORZ "maximised horizontally" y
elif [ "$wm" = openbox ]; then
  layout_round title MAXIMIZED_VERT maximised
  layout_round button:2 MAXIMIZED_VERT "maximised vertically" MAXIMIZED_HORZ
  layout_round button:3 MAXIMIZED_HORZ "maximised horizontally" MAXIMIZED_VERT
elif [ "$part" = states ]; then
  layout_round key:alt+F11 FULLSCREEN full-screen
fi
if { [ "$wm" = openbox ] && [ -z "$part" ]; } || [ "$part" = states ]; then
  # Iconified by the window manager's key (Alt+F9), the viewer (openbox
  # iconifies a transient's group with it; icewm iconifies no tool window)
  # or the main window, then the main window activated as a task bar does
  # (_NET_ACTIVE_WINDOW): it comes back Normal and stays so, with its viewer
  # shown.
  iconified=(main); [ "$wm" = openbox ] && iconified=(viewer main)
  for which in "${iconified[@]}"; do
    activate 0
    window=$wid1; [ "$which" = viewer ] && window=$help1
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowactivate "$window"
    xdotool key alt+F9
    zp_wait_until 20 gone_from_view "$window" || fail "Alt+F9 did not iconify the $which: $(wm_state "$window")"
    shows "$help1" not || fail "the viewer still shows with the $which iconified"
    xdotool windowactivate "$wid1"
    zp_wait_until 20 is_wm_state "$wid1" Normal || fail "activated, the main window stays $(wm_state "$wid1")"
    shows "$help1" || fail "the viewer did not show again with its main window ($(wm_state "$help1"))"
    is_wm_state "$wid1" Normal || fail "the main window went $(wm_state "$wid1") again as its viewer showed"
    frame_at "$help1" "$last" || fail "the viewer came back at $(frame "$help1"), not $last"
    echo "palettes: with its $which iconified and the main window activated, both came back Normal"
  done
fi

# Keys typed in a viewer: Ctrl+W and Escape close the viewer; the crystal's
# window stays, its copy runs on.
activate 0
[ -z "$part" ] && for key in ctrl+w Escape; do
  look "$help1"
  [ "$shown" = 1 ] || zp_keys "$wid1" F1
  shows "$help1" || fail "F1 did not show the viewer again"
  zp_keys "$help1" "$key"
  shows "$help1" not || fail "$key in the help viewer left it open"
  zp_nap 0.5
  kill -0 "$first" 2>/dev/null || fail "$key in the help viewer ended the program"
  look "$wid1"
  [ "$shown" = 1 ] || fail "$key in the help viewer closed the crystal's window"
  echo "palettes: $key closed the help viewer and left the crystal's window"
done

# Every copy ends by its own Close Without Saving (after a change of mode, so
# that there is something to leave unsaved).
for i in "${!pids[@]}"; do
  focus "${mains[$i]}"
  zp_nap 0.5
  zp_keys "${mains[$i]}" ctrl+2
  zp_keys "${mains[$i]}" ctrl+shift+w
  zp_expect_exit "${pids[$i]}" "copy $i" 30
done
echo "palettes: every copy closed cleanly"

# The place stored is the user's: the last one a viewer was moved to, never
# one the window manager chose.
stored=$(stored_place)
[ -n "$stored" ] || fail "the store holds no place of the viewer"
[ "$stored" = "$last" ] || fail "the place stored is '$stored', not $last"
echo "palettes: the place stored is the one the viewer was last moved to"

# Started again, the viewer comes back where it was last put, at its size
# (under metacity, partly off the screen, where metacity fits it). The
# part "states" has shown that with the store.
[ -n "$part" ] && exit 0
pids=(); mains=(); helps=(); restarted=1
start_copy "$crystal"
want=$last
[ "$wm" = metacity ] && want=$(fitted "$last $size")
frame_at "${helps[0]}" "$want" || fail "the viewer comes back at $(frame "${helps[0]}"), not $want"
sized "${helps[0]}" "400 300" || fail "the viewer comes back at the size $(frame "${helps[0]}") (its frame)"
echo "palettes: started again, the viewer came back where it was put, at its size"
