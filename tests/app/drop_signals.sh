#!/usr/bin/env bash
# Files dragged onto the real program from another program (the drag source)
# while it runs on its own X server; while the dialog the drop raised is up,
# the program gets the signals a session sends at log-out or a terminal sends.
# Each run must end as closing the window does: status 0, the settings
# written, the instance socket removed.
#   1. The Replace question of a crystal dropped on the pattern, with SIGTERM,
#      SIGHUP, SIGINT, and SIGTERM then SIGHUP.
#   2. The alert for a damaged picture, and the question before 21 files.
#   3. A changed crystal: the signal asks to save it first; No ends in order.
#      With the drop's own question to save it up, the signal waits for the
#      answer; No ends in order.
#   4. A crystal dropped on the stereogram half asks the same Replace question.
#   5. Under a window manager (openbox): the Replace question of a drop,
#      SIGTERM.
#   6. The program asks the source for the files once a drag: a source
#      starved of the processor that answers within the toolkit's wait is
#      taken and asks to replace; SIGTERM. A source that never answers and a
#      file deleted before the drop are refused, each with its alert in the
#      window, and the program goes on.
# Each case starts the program afresh. A part runs some of them, each part
# well within its own time on a loaded machine: "signals" 1 with SIGTERM and
# SIGHUP, "paired" 1 with SIGINT and with SIGTERM then SIGHUP, "dialogs" 2,
# "changed" 3 and 3b, "places" 4 and 5, "late" 6; none runs all of them.
# The drag source ends with 0 only when the program finished the drop
# (XdndFinished) and took the files.
# Usage: drop_signals.sh <program> <crystal file> <drag source> <crystal to drop>
#                        [signals|paired|dialogs|changed|places|late] [screenshot]
set -uo pipefail
exe="$1"; crystal="$2"; dragger="$3"; dropped="$4"; part="${5:-}"; keep="${6:-}"
label="drop signals${part:+ ($part)}"
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool import
case "$part" in
  "" | signals) zp_start_x 191 ;;
  dialogs) zp_start_x 201 ;;
  changed) zp_start_x 195 ;;
  paired) zp_start_x 197 ;;
  places) zp_start_x 205 ;;
  late) zp_start_x 209 ;;
  *) echo "$label: the part is 'signals', 'paired', 'dialogs', 'changed', 'places' or 'late'"; exit 1 ;;
esac
name=$(basename "$crystal"); name="${name%.*}"
store="$XDG_CONFIG_HOME/zephyrolancia/registry/HKEY_CURRENT_USER.txt"
export ZEPHYROLANCIA_REPORT_FIRST_PAINT=1

socket_of() { ls "$run"/*/"$1"-*.sock 2>/dev/null; }
has_socket() { [ -n "$(socket_of "$pid")" ]; }
# Starts the program on the crystal: sets pid and wid once it listens and
# has painted its pattern.
start() { # <log name>
  "$exe" "$crystal" >"$work/$1.log" 2>&1 &
  pid=$!; zp_track "$pid"
  wid=$(zp_window "$pid" ": $name\$") || fail "$1: the program shows no window"
  zp_wait_until 30 grep -q "first pattern painted" "$work/$1.log"
  zp_wait_until 10 has_socket || fail "$1: the program made no socket"
}
# Drags the files from the drag source onto the window, at a fraction of its
# width (in hundredths) and half its height, with the pointer as a hand moves
# it, and releases the button once the program said it would take the drop
# (after running $before_release); sets drag_pid. Options of the drag source
# go before the files.
before_release=:
drag_onto() { # <where, hundredths of the width> [--late <seconds> | --silent] <file>...
  local at="$1" did i tx ty
  shift
  "$dragger" "$@" >"$work/drag.log" 2>&1 &
  drag_pid=$!; zp_track "$drag_pid"
  did=$(zp_window "$drag_pid" '^drag source$') || fail "the drag source shows no window"
  xdotool windowmove --sync "$did" 1100 900 2>/dev/null || xdotool windowmove "$did" 1100 900
  zp_nap 0.5
  xdotool mousemove --window "$did" 80 50
  zp_nap 0.3
  xdotool mousedown 1
  zp_nap 0.5
  eval "$(xdotool getwindowgeometry --shell "$wid" | sed 's/^/MAIN_/')"
  tx=$((MAIN_X + MAIN_WIDTH * at / 100)); ty=$((MAIN_Y + MAIN_HEIGHT / 2))
  zp_move_in_steps 1180 950 "$tx" "$ty"
  xdotool mousemove $((tx + 5)) $((ty + 5))
  zp_nap 0.8
  zp_wait_until 30 grep -q "accepted" "$work/drag.log" || fail "the program never said it would take the drag"
  $before_release
  xdotool mouseup 1
}
# How often the program asked the drag source for the files, once it ended.
asked() { sed -n 's/^drag source: asked \([0-9]*\) times$/\1/p' "$work/drag.log"; }
# The program finished the drop and took its files: the drag source ends with 0.
drop_taken() { # <what>
  zp_expect_exit "$drag_pid" "the drag source of $1 (the drop was not taken)" 30
}
# Whether a part of the cases is run.
wanted() { [ -z "$part" ] || [ "$part" = "$1" ]; }
ended_in_order() { # <what>
  zp_expect_exit "$pid" "$1" 20
  [ -z "$(socket_of "$pid")" ] || fail "$1: the socket was left behind"
  [ -f "$store" ] || fail "$1: the settings were not written"
}
# Sends the signals, one right after the other.
signal() { # <what> <signal>...
  local what="$1"
  shift
  rm -f "$store"
  for sig in "$@"; do kill -"$sig" "$pid" || fail "$what: the program was gone before SIG$sig"; done
}

# 1. The Replace question, with each signal a session or terminal sends.
for signals in TERM HUP INT "TERM HUP"; do
  case "$signals" in TERM | HUP) wanted signals || continue ;; *) wanted paired || continue ;; esac
  what="SIG${signals// / then SIG} during the Replace question of a drop"
  start replace
  drag_onto 25 "$dropped"
  zp_window "$pid" '^Replace$' >/dev/null || fail "$what: the drop asked nothing"
  drop_taken "$what"
  if [ "$signals" = TERM ] && [ -n "$keep" ]; then
    import -window root "$work/replace.png" && cp "$work/replace.png" "${keep%.png}-replace.png"
  fi
  # shellcheck disable=SC2086
  signal "$what" $signals
  ended_in_order "$what"
  echo "drop signals: $what ended the program in order"
done

# 2. The alert for a damaged picture; the question before 21 files.
damaged="$work/damaged.png"
echo "not a picture at all" >"$damaged"
many=()
for i in $(seq -w 1 21); do cp "$dropped" "$work/many-$i.qvdf"; many+=("$work/many-$i.qvdf"); done
wanted dialogs && while IFS='|' read -r what title files; do
  start alert
  # shellcheck disable=SC2086
  drag_onto 25 $files
  zp_window "$pid" "^$title\$" >/dev/null || fail "$what: no '$title' came up"
  drop_taken "$what"
  signal "$what" TERM
  ended_in_order "SIGTERM during $what"
  echo "drop signals: SIGTERM during $what ended the program in order"
done <<EOF
the alert for a damaged picture dropped|File Input Error|$damaged
the question before 21 dropped files|Opening Many Files|${many[*]}
EOF

# 3. A changed crystal: the signal asks to save it first, and No ends in order.
if wanted changed; then
  start changed
  zp_keys "$wid" Right
  zp_keys "$wid" Right
  drag_onto 25 "$dropped"
  zp_window "$pid" '^Replace$' >/dev/null || fail "the drop on the changed crystal asked nothing"
  drop_taken "the drop on the changed crystal"
  signal "SIGTERM over the Replace question of a changed crystal" TERM
  q=$(zp_window "$pid" '^Zephyrolancia$') || fail "SIGTERM did not ask to save the changed crystal"
  zp_nap 0.3
  zp_keys "$q" alt+n
  ended_in_order "the program (No to the question SIGTERM asked over the drop's Replace question)"
  echo "drop signals: SIGTERM over a drop's Replace question asked to save the changed crystal; No ended it in order"
fi

# 3b. The drop's own question to save the changed crystal (Replace answered
# with OK): the signal leaves it to the user; No replaces the crystal, and
# the program then ends in order.
if wanted changed; then
what="SIGTERM during the drop's question to save the changed crystal"
start saving
zp_keys "$wid" Right
zp_keys "$wid" Right
drag_onto 25 "$dropped"
r=$(zp_window "$pid" '^Replace$') || fail "the drop on the changed crystal asked nothing"
drop_taken "the drop on the changed crystal"
zp_nap 0.3
zp_keys "$r" Return
q=$(zp_window "$pid" '^Zephyrolancia$') || fail "replacing the changed crystal did not ask to save it"
signal "$what" TERM
zp_nap 1
kill -0 "$pid" 2>/dev/null || fail "$what: the program ended with the question unanswered"
zp_search --all --onlyvisible --pid "$pid" --name '^Zephyrolancia$' >/dev/null || fail "$what: the question went unanswered"
zp_keys "$q" alt+n
ended_in_order "$what (answered No)"
echo "drop signals: $what waited for the answer; No ended the program in order"
fi
if wanted places; then

  # 4. The stereogram half of the window takes a drop too.
  start stereogram
  drag_onto 85 "$dropped"
  zp_window "$pid" '^Replace$' >/dev/null || fail "a crystal dropped on the stereogram asked nothing"
  drop_taken "the drop on the stereogram"
  signal "SIGTERM during the Replace question of a drop on the stereogram" TERM
  ended_in_order "SIGTERM during the Replace question of a drop on the stereogram"
  echo "drop signals: a crystal dropped on the stereogram asked to replace; SIGTERM ended the program in order"

  # 5. The same under a window manager, which frames and places the windows.
  zp_start_wm
  start managed
  drag_onto 25 "$dropped"
  zp_window "$pid" '^Replace$' >/dev/null || fail "under openbox the drop asked nothing"
  drop_taken "the drop under openbox"
  signal "SIGTERM during the Replace question under openbox" TERM
  ended_in_order "SIGTERM during the Replace question under openbox"
  echo "drop signals: under openbox SIGTERM during a drop's Replace question ended the program in order"
fi
wanted late || exit 0

# 6. The list of files is asked for once a drag, and the toolkit waits for it
# once (5 s): a source that answers within the wait is taken. The source
# answers 2 s after the drop, not 2 s after the request reached it: a request
# slow to come on a loaded machine shortens the source's delay rather than
# lengthening the program's wait.
start late
drag_onto 25 --late 2 "$dropped"
zp_window "$pid" '^Replace$' >/dev/null || fail "the drop from a source that answered late asked nothing"
drop_taken "the drop from a source that answered late"
[ "$(asked)" = 1 ] || fail "the program asked the late source $(asked) times for the files, not once"
signal "SIGTERM during the Replace question of a drop from a late source" TERM
ended_in_order "SIGTERM during the Replace question of a drop from a late source"
echo "drop signals: a drop whose files' names came 2 s after it, asked for once, asked to replace; SIGTERM ended the program in order"

# A source that never answers: asked once, the drop refused and said in the
# window. A file deleted between the drag and the drop: refused and named.
alert_gone() { ! zp_search --all --onlyvisible --pid "$pid" --name "^$title\$" >/dev/null; }
alert_focused() {
  xdotool windowfocus "$alert" 2>/dev/null
  [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$alert" ]
}
start silent
for road in silent gone; do
  if [ "$road" = silent ]; then
    what="the drop from a source that never answered"; title="Error Opening Files"
    drag_onto 25 --silent "$dropped"
  else
    what="the drop of a file deleted before it"; title="Error Opening File"
    cp "$dropped" "$work/vanishing.qvdf"
    before_release="rm -f $work/vanishing.qvdf"
    drag_onto 25 "$work/vanishing.qvdf"
    before_release=:
  fi
  alert=$(zp_window "$pid" "^$title\$") || fail "$what said nothing in the window"
  zp_wait_until 30 zp_ended "$drag_pid" || fail "the drag source of $what did not end"
  wait "$drag_pid"; zp_untrack "$drag_pid"
  grep -q "^drag source: refused$" "$work/drag.log" || fail "$what was not refused to the source: $(cat "$work/drag.log")"
  [ "$(asked)" = 1 ] || fail "the program asked the source of $what $(asked) times for the files, not once"
  zp_search --all --onlyvisible --pid "$pid" --name '^Replace$' >/dev/null && fail "$what asked to replace"
  # Answered once the alert holds the keyboard focus.
  zp_wait_until 10 alert_focused || fail "the alert of $what never took the keyboard focus"
  xdotool key --clearmodifiers Return
  zp_wait_until 20 alert_gone || fail "the alert of $what did not close"
  echo "drop signals: $what was asked for once, refused and said in the window"
done
signal "SIGTERM after the refused drops" TERM
ended_in_order "SIGTERM after the refused drops"
echo "drop signals: SIGTERM after the refused drops ended the program in order"
