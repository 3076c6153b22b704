#!/usr/bin/env bash
# A window place stored on a larger screen: opening a crystal fits the window
# to the screen, which changes nothing of the crystal, so closing it asks
# nothing; a resize by the user still makes closing ask. Those runs have no
# session bus, and leave none behind (the bus library would start one for
# the X display at Qt's first question to it). Without a display
# (`make run` through scripts/run-program, the offscreen platform) SIGTERM and
# Ctrl+C (SIGINT) end the program, whatever place was stored.
# Usage: stored_place.sh <program> <crystal file>
set -uo pipefail
exe="$1"; crystal="$2"
label="stored place"
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool dbus-launch
zp_start_x 201
name=$(basename "$crystal"); name="${name%.*}"
run_program="$here/../../scripts/run-program"
export CUPS_SERVER="$work/no-cups.sock"
export ZEPHYROLANCIA_REPORT_FIRST_PAINT=1
store="$XDG_CONFIG_HOME/zephyrolancia/registry/HKEY_CURRENT_USER.txt"
# 2000 by 1500 at the origin: larger than this server's 1280 by 1024 screen
# and than the offscreen platform's. (A set without its version is not read.)
stored_place() {
  mkdir -p "$(dirname "$store")"
  printf '%s\n' '; Zephyrolancia settings store: HKEY_CURRENT_USER' '' \
    '[Software\Quorvandelix Software\Zelta\Preferences]' \
    '"PrefsVersion"=hex:05,00,00,00' \
    '"MainFrameRect"=hex:00,00,00,00,00,00,00,00,d0,07,00,00,dc,05,00,00' '' '; end' >"$store"
}
questions() { zp_search --all --onlyvisible --pid "$1" --name '^Zephyrolancia$' 2>/dev/null | wc -l; }
size_of() { xdotool getwindowgeometry "$1" 2>/dev/null | sed -n 's/.*Geometry: //p'; }
painted() { # <log>
  for _ in $(seq 1 600); do grep -q "first pattern painted" "$1" && return 0; zp_nap 0.1; done
  return 1
}
# Starts the program on the crystal in the stored place: sets pid and wid,
# once the window was fitted to the screen.
opened() { # <log name>
  stored_place
  "$exe" "$crystal" >"$work/$1.log" 2>&1 &
  pid=$!; zp_track "$pid"
  wid=$(zp_window "$pid" ": $name\$") || fail "$1: the program shows no window"
  painted "$work/$1.log" || fail "$1: no pattern painted"
  local w h
  for _ in $(seq 1 100); do
    IFS=x read -r w h <<<"$(size_of "$wid")"
    [ -n "$w" ] && [ "$w" -le 1280 ] && [ "$h" -le 1024 ] && return 0
    zp_nap 0.1
  done
  fail "$1: the window of $(size_of "$wid") was not fitted to the 1280x1024 screen"
}

# 1. Fitted at opening: Close asks nothing.
opened fitted
zp_keys "$wid" ctrl+w
for _ in $(seq 1 100); do
  [ "$(questions "$pid")" -eq 0 ] || fail "closing the crystal fitted to the screen asked to save it"
  kill -0 "$pid" 2>/dev/null || break
  zp_nap 0.1
done
zp_expect_exit "$pid" "the program (Close after the fit)" 30
echo "$label: fitted to the screen at opening, the crystal closed without a question"

# 2. Resized by the user afterwards: Close asks.
opened resized
xdotool windowsize "$wid" 900 700
for _ in $(seq 1 100); do [ "$(size_of "$wid")" = 900x700 ] && break; zp_nap 0.1; done
[ "$(size_of "$wid")" = 900x700 ] || fail "the window did not take the user's size ($(size_of "$wid"))"
zp_keys "$wid" ctrl+w
q=$(zp_window "$pid" '^Zephyrolancia$') || fail "closing the crystal resized by the user asked nothing"
zp_keys "$q" alt+n
zp_expect_exit "$pid" "the program (No to the question after the user's resize)" 30
echo "$label: resized by the user, closing asked to save; No ended it"

# No bus left by those runs: a bus started for them has their home in its
# environment (other tests' buses have theirs).
buses=""
for p in $(pgrep -x 'dbus-daemon|dbus-launch' 2>/dev/null); do
  mapfile -d '' environment <"/proc/$p/environ" 2>/dev/null || continue
  for e in "${environment[@]}"; do [ "$e" = "HOME=$HOME" ] && buses="$buses $p" && break; done
done
if [ -n "$buses" ]; then
  kill $buses 2>/dev/null
  fail "the runs without a session bus left bus processes behind:$buses"
fi
echo "$label: the runs without a session bus left no bus behind"

# 3. `make run` without a display: the offscreen platform, and signals end it.
for sig in TERM INT; do
  stored_place
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM bash "$run_program" "$exe" "$crystal" \
    >"$work/offscreen-$sig.out" 2>"$work/offscreen-$sig.log" &
  pid=$!; zp_track "$pid"
  painted "$work/offscreen-$sig.log" || fail "offscreen: no pattern painted"
  grep -q "offscreen platform" "$work/offscreen-$sig.out" || fail "run-program did not choose the offscreen platform"
  kill -"$sig" "$pid"
  zp_expect_exit "$pid" "the program run without a display (SIG$sig)" 30
  ! grep -q "not saved" "$work/offscreen-$sig.log" || fail "offscreen SIG$sig: $(grep "not saved" "$work/offscreen-$sig.log")"
  echo "$label: without a display SIG$sig ended the program, nothing left unsaved"
done
