# Sourced by the scripts that drive the real program on an X server of their
# own. Set `label` (the name in messages) first, then:
#   zp_need <tool>...       stop when a tool is missing
#   zp_start_x <first n>    start Xvfb on the first free display from :n, make
#                           the private folders ($work, $run) and export them
#   zp_track <pid>          a process to end when the script ends
#   zp_scale                the machine's time scale (below): a whole
#                           number, 1 on a quiet machine
#   zp_wait_until <seconds> <command>...
#                           run the command every 0.1 s until it succeeds;
#                           false once seconds x zp_scale have passed
#   zp_nap <seconds>        sleep, without starting a process (after zp_start_x)
#   zp_find <xdotool search arguments>
#                           the windows found, a line each, in zp_found
#                           (zp_search prints them; zp_first keeps the first)
#   zp_window <pid> <title> the visible window of a process whose title
#                           matches (a regular expression), within 30 s (x
#                           zp_scale); on failure nothing, and the reason on
#                           standard error
#   zp_keys <window> <keys> focus a window and type keys into it
#   zp_expect_exit <pid> <what> [<seconds>]
#                           wait (10 s unless told, x zp_scale) for a tracked
#                           process to end; it must end with status 0
#   zp_shot <window|root> <file>
#                           a screenshot, whole: written under another name,
#                           read back, renamed; taken again while unreadable
#   zp_shot_coloured <window|root> <file> <colours> [<seconds>]
#                           a screenshot with at least that many colours,
#                           taken again until it has them (5 s unless told, x
#                           zp_scale); false if it never does
#   zp_start_wm             start openbox on the display (after zp_start_x)
#                           and wait until it manages windows
#   zp_frame <window>       "X Y W H" of a window's frame on the screen (its
#                           own geometry without a window manager)
#   zp_drag <window> <dx> <dy> [title|alt]
#                           drag a window with the real pointer: pressed on
#                           its title bar (the default) or with Alt held
#                           inside it, moved by dx,dy in steps, released
#   fail <text>             say what went wrong, show every log in $work, stop
# Scripts running at the same time start their search at different numbers.
#
# Every wait polls for the state it needs; its ceiling (the time after which
# the state counts as never reached) is the time a quiet machine needs with a
# wide margin, times the machine's time scale. The scale is ZP_TIME_SCALE when
# set, else the load average per core rounded up (at least 1), the larger of
# its value when the script started and when the wait begins: on a machine
# kept busy by other work everything takes that many times as long, and a
# test fails only when the program never gets there.
#
# A wait's turns start no process of their own beyond what the state needs
# (no sleep, grep or awk): with every test polling on a busy machine, a
# process started ten times a second by each script cost as much CPU as the
# programs under test.

work=""; run=""; xvfb_pid=""; wm_pid=""; tracked=""
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

zp_cores=$(nproc 2>/dev/null || echo 1)
# The load average per core, rounded up, at least 1, in zp_scale_now. The
# load is read in hundredths ("2.07" is 207).
zp_load_scale() {
  local load whole part
  read -r load _ </proc/loadavg
  whole=${load%%.*}; part=${load#*.}; part=${part:0:2}
  [ "$load" = "$whole" ] && part=0
  load=$((10#$whole * 100 + 10#${part:-0} * (${#part} == 1 ? 10 : 1)))
  zp_scale_now=$(((load + 100 * zp_cores - 1) / (100 * zp_cores)))
  [ "$zp_scale_now" -ge 1 ] || zp_scale_now=1
}
zp_load_scale
zp_scale_at_start=$zp_scale_now

# The scale in zp_scale_now, without a subshell; zp_scale prints it.
zp_scale_get() {
  if [ -n "${ZP_TIME_SCALE:-}" ]; then zp_scale_now=$ZP_TIME_SCALE; return; fi
  zp_load_scale
  [ "$zp_scale_now" -gt "$zp_scale_at_start" ] || zp_scale_now=$zp_scale_at_start
}
zp_scale() { zp_scale_get; echo "$zp_scale_now"; }

# A read that times out on a pipe nobody writes to: opened for reading and
# writing, it never ends early, and it is closed again (no program the
# script starts inherits it).
zp_nap() {
  if [ -p "${run:-}/nap" ]; then
    read -r -t "$1" _ <>"$run/nap"
  else
    sleep "$1"
  fi
  return 0
}

zp_wait_until() {
  zp_scale_get
  local end=$((SECONDS + 1 + $1 * zp_scale_now))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    zp_nap 0.1
  done
}

zp_cleanup() {
  # SIGKILL: SIGTERM would close the program in order (asking to save a
  # modified crystal) while the X server below goes away.
  for pid in $tracked; do kill -KILL "$pid" 2>/dev/null; done
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$wm_pid" ] && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
  [ -n "$work" ] && rm -rf "$work"
  [ -n "$run" ] && rm -rf "$run"
}
trap zp_cleanup EXIT

fail() {
  echo "$label: $*"
  for log in "$work"/*.log; do
    [ -f "$log" ] || continue
    case "$log" in */xvfb.log) continue ;; esac
    sed "s/^/  $(basename "$log" .log): /" "$log"
  done
  exit 1
}

zp_need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$label: $tool is missing (scripts/setup installs it)"; exit 1; }
  done
}

zp_track() { tracked="$tracked $1"; }
zp_untrack() { tracked=" $tracked "; tracked=${tracked// $1 / }; }

# xdotool's search walks the whole window tree and ends with an X error when
# a window in it goes away meanwhile (a dialog closing, a window manager taking
# a frame down): such a search is made again, not taken for "none found".
# With --pid and --name give --all too: else a window matching either is taken.
zp_find() {
  local err="${work:-/tmp}/search.$BASHPID.err" said status
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    zp_found=$(xdotool search "$@" 2>"$err")
    status=$?
    said=""
    read -r -d '' said <"$err"
    [[ $'\n'$said == *$'\nX Error'* ]] || break
    zp_nap 0.05
  done
  # Kept in $work, which goes at the end; one in /tmp goes now.
  [ -n "$work" ] || rm -f "$err"
  return "$status"
}
zp_search() {
  zp_find "$@"
  local status=$?
  [ -n "$zp_found" ] && echo "$zp_found"
  return "$status"
}
zp_first() {
  zp_find "$@"
  local status=$?
  zp_found=${zp_found%%$'\n'*}
  return "$status"
}

zp_window() {
  local scale end
  zp_scale_get; scale=$zp_scale_now; end=$((SECONDS + 1 + 30 * scale))
  while :; do
    zp_first --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null
    [ -n "$zp_found" ] && { echo "$zp_found"; return 0; }
    kill -0 "$1" 2>/dev/null || { echo "$label: process $1 ended before its window appeared" >&2; return 1; }
    [ "$SECONDS" -lt "$end" ] || break
    zp_nap 0.1
  done
  echo "$label: process $1 shows no window titled '$2' within $((30 * scale)) s" >&2
  return 1
}

zp_keys() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  xdotool key --clearmodifiers "$2"
}

zp_ended() { ! kill -0 "$1" 2>/dev/null; }

zp_expect_exit() {
  local rc
  zp_wait_until "${3:-10}" zp_ended "$1" || fail "$2 did not end"
  wait "$1"; rc=$?
  zp_untrack "$1"
  [ "$rc" -eq 0 ] || fail "$2 ended with status $rc"
}

zp_start_x() {
  mkdir -p "${ZP_TEST_TMP:-/tmp}"
  work=$(mktemp -d "${ZP_TEST_TMP:-/tmp}/${label// /-}-XXXXXX")
  # Socket paths are short (108 bytes): the runtime folder lives in /tmp.
  run=$(mktemp -d /tmp/zprun-XXXXXX)
  chmod 700 "$run"
  mkfifo "$run/nap"
  mkdir -p "$work/config" "$work/data" "$work/tmp" "$work/home"
  # A free display: no lock file and no socket for it. Scripts starting at
  # the same moment may pick the same one: the loser's Xvfb ends, and it
  # takes the next.
  local display="" n end
  for n in $(seq "$1" 250); do
    [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ] || continue
    # -noreset: the server would otherwise reset when its last client leaves,
    # and a program starting in that moment could not connect.
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    zp_scale_get; end=$((SECONDS + 1 + 10 * zp_scale_now))
    until [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$SECONDS" -ge "$end" ]; do
      zp_nap 0.1
    done
    # The lock file names the server that won.
    if [ -e "/tmp/.X11-unix/X$n" ] && [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xvfb_pid" ]; then
      display=":$n"; break
    fi
    kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=""
  done
  [ -n "$display" ] || fail "Xvfb started on no display from :$1"
  export DISPLAY="$display"
  export LSAN_OPTIONS="suppressions=$here/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  # A home of its own too: the program writes its crash report under the
  # user's documents, and a report left by one run would greet the next.
  export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$run" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
  export HOME="$work/home"
  export QT_QPA_PLATFORM=xcb
  unset DBUS_SESSION_BUS_ADDRESS
}

# zp_runtime_of_length <bytes>: a private runtime folder of exactly that many
# bytes inside $run (a system may give one longer than a socket's address
# holds); its path on standard output.
zp_runtime_of_length() {
  local path="$run/$1" part
  mkdir -m 700 "$path" || return 1
  while [ "${#path}" -lt "$1" ]; do
    part=$(( $1 - ${#path} - 1 )); [ "$part" -gt 60 ] && part=60
    [ $(( $1 - ${#path} - 1 - part )) -eq 1 ] && part=$((part - 1))
    path="$path/$(printf 'r%.0s' $(seq 1 "$part"))"
    mkdir -m 700 "$path" || return 1
  done
  echo "$path"
}

zp_start_wm() {
  zp_need openbox xprop xwininfo
  # Its own configuration folder is empty: the system's defaults apply
  # (title bar drags, Alt+drag anywhere in a window).
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  zp_scale_get
  local end=$((SECONDS + 1 + 10 * zp_scale_now))
  while :; do
    [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *'window id'* ]] && return 0
    kill -0 "$wm_pid" 2>/dev/null || fail "openbox did not start on $DISPLAY"
    [ "$SECONDS" -lt "$end" ] || break
    zp_nap 0.1
  done
  fail "openbox did not take the display in time"
}

# A screenshot is read by other tools at once: it is written under a name of
# its own and renamed only once it reads back (a reader never meets half a
# file, nor one import left short when the server was slow to answer).
zp_shot() {
  local part="${2%.*}.part.${2##*.}"
  for _ in 1 2 3 4 5; do
    if import -window "$1" "$part" 2>>"$work/import.err" &&
      identify -format '%w' "$part" >/dev/null 2>>"$work/import.err"; then
      mv -f "$part" "$2" && return 0
    fi
    zp_nap 0.2
  done
  rm -f "$part"
  echo "$label: no readable screenshot of $1 ($(tail -n 1 "$work/import.err" 2>/dev/null))" >&2
  return 1
}

# A window may show before its first paint, most of all on a busy machine:
# a screenshot short of colours is taken again until the ceiling. A window
# that stays blank still fails.
zp_shot_colours_ok() { # <file> <colours>
  [ "$(identify -format '%k' "$1" 2>/dev/null || echo 0)" -ge "$2" ] 2>/dev/null
}
zp_shot_coloured() {
  zp_scale_get
  local end=$((SECONDS + 1 + ${4:-5} * zp_scale_now))
  while :; do
    zp_shot "$1" "$2" || return 1
    zp_shot_colours_ok "$2" "$3" && return 0
    [ "$SECONDS" -lt "$end" ] || return 1
    zp_nap 0.3
  done
}

# The window manager's frame extents of a window: "left right top bottom".
zp_frame_extents() {
  local e
  e=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ',')
  [ -n "$e" ] && echo "$e" || echo "0 0 0 0"
}

# "X Y W H" of a window's client area on the screen (xdotool's position is
# off by the frame's offset once a window manager has reparented it).
zp_client() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}

zp_frame() {
  local x y w h l r t b
  read -r x y w h <<<"$(zp_client "$1")"
  read -r l r t b <<<"$(zp_frame_extents "$1")"
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

# zp_move_in_steps <from x> <from y> <to x> <to y>: the pointer moved in
# eight steps, as a hand moves it during a drag between programs (a drop
# target sees the drag enter and move, not only jump).
zp_move_in_steps() {
  local i
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $(($1 + ($3 - $1) * i / 8)) $(($2 + ($4 - $2) * i / 8))
    zp_nap 0.15
  done
}

zp_drag() {
  local window="$1" dx="$2" dy="$3" how="${4:-title}"
  local X Y WIDTH HEIGHT l r t b px py i
  read -r X Y WIDTH HEIGHT <<<"$(zp_client "$window")"
  read -r l r t b <<<"$(zp_frame_extents "$window")"
  px=$((X + WIDTH / 2))
  if [ "$how" = alt ]; then
    py=$((Y + HEIGHT / 2))
  else
    [ "$t" -gt 0 ] || fail "window $window has no title bar to drag"
    py=$((Y - t / 2))
  fi
  xdotool mousemove "$px" "$py"
  zp_nap 0.2
  [ "$how" = alt ] && xdotool keydown alt
  xdotool mousedown 1
  zp_nap 0.2
  # In steps, as a hand moves: a window manager starts a move only once the
  # pointer has travelled a few pixels with the button down.
  for i in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove "$((px + dx * i / 10))" "$((py + dy * i / 10))"
    zp_nap 0.05
  done
  zp_nap 0.2
  xdotool mouseup 1
  [ "$how" = alt ] && xdotool keyup alt
  zp_nap 0.1
}
