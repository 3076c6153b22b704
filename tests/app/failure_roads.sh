#!/usr/bin/env bash
# The real program on its own X server where a file cannot be used: a print
# run to a printer that does not exist shows one alert and ends with a
# failure status; a damaged picture named on the command line shows one alert
# and the window stays until the program's own Close ends it cleanly.
# Usage: failure_roads.sh <program> <crystal file> [<folder for the screenshots>]
set -uo pipefail
exe="$1"; crystal="$2"; keep="${3:-}"
label="failure roads"
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool import identify convert
zp_start_x 171

# An alert box is titled by its alert. The search matches a stale icon name
# too, so the title itself is compared.
alert_count() { # <pid> <title>
  local n=0 w
  zp_find --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null
  for w in $zp_found; do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$2" ] && n=$((n + 1))
  done
  echo "$n"
}
# A window not yet painted is taken again (and takes no keys yet); one that
# stays blank fails.
shot() { # <window> <name>
  zp_shot_coloured "$1" "$work/$2-window.png" 3
  zp_shot_coloured root "$work/$2.png" 3 || [ -f "$work/$2.png" ] || fail "no screenshot $2"
  [ -n "$keep" ] && mkdir -p "$keep" && cp "$work/$2.png" "$keep/$2.png"
  zp_shot_colours_ok "$work/$2.png" 3 || fail "screenshot $2 is blank"
}

# 1. A print run to a printer that does not exist.
"$exe" --print-to "$crystal" NoSuchPrinter >"$work/print.log" 2>&1 &
pid=$!; zp_track "$pid"
alert=$(zp_window "$pid" '^Printing Failed$') || fail "the print run shows no alert"
zp_nap 0.5
n=$(alert_count "$pid" 'Printing Failed')
[ "$n" -eq 1 ] || fail "the print run shows $n alerts"
shot "$alert" print-alert
zp_keys "$alert" Return
zp_wait_until 10 zp_ended "$pid"
kill -0 "$pid" 2>/dev/null && fail "the print run did not end after its alert"
wait "$pid"; rc=$?; zp_untrack "$pid"
[ "$rc" -ne 0 ] || fail "the print run that printed nothing ended with status 0"
echo "failure roads: the print run to NoSuchPrinter alerted once and ended with status $rc"

# 2. A damaged picture named on the command line.
convert -size 64x48 xc:orange "$work/good.png" || fail "no picture made"
head -c 60 "$work/good.png" >"$work/damaged.png"
"$exe" "$work/damaged.png" >"$work/picture.log" 2>&1 &
pid=$!; zp_track "$pid"
alert=$(zp_window "$pid" '^File Input Error$') || fail "the damaged picture shows no alert"
zp_nap 0.5
shot "$alert" picture-alert
zp_keys "$alert" Return
zp_nap 2
kill -0 "$pid" 2>/dev/null || fail "the program ended after the damaged picture"
n=$(alert_count "$pid" 'File Input Error')
[ "$n" -eq 0 ] || { import -window root "$work/again.png"; [ -n "$keep" ] && cp "$work/again.png" "$keep/"; fail "the damaged picture was reported again ($n)"; }
wid=$(zp_window "$pid" 'Untitled') || fail "the window did not stay"
shot "$wid" picture-window
echo "failure roads: the damaged picture alerted once; the window '$(xdotool getwindowname "$wid")' stays"
zp_keys "$wid" ctrl+w
zp_expect_exit "$pid" "the program (after Close)"
echo "failure roads: closed cleanly"
