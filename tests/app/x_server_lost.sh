#!/usr/bin/env bash
# The X server goes away under the running program (a session's server ends,
# a remote display is cut): the toolkit ends the process with status 1. It
# ends without a sanitizer's report (the status thread once ran on into
# static destruction) and takes its instance socket with it.
# Usage: x_server_lost.sh <program> <crystal file>
set -uo pipefail
exe="$1"; crystal="$2"
label="X server lost"
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool
zp_start_x 211
name=$(basename "$crystal"); name="${name%.*}"
export CUPS_SERVER="$work/no-cups.sock"
export ZEPHYROLANCIA_REPORT_FIRST_PAINT=1
# An exit from the middle of the run leaves the font cache that Qt frees at an
# orderly close: that library's blocks are no leak of the program's.
{ cat "$here/lsan-suppressions.txt"; echo "leak:libfontconfig.so"; } >"$work/lsan-suppressions.txt"
export LSAN_OPTIONS="suppressions=$work/lsan-suppressions.txt"
socket_of() { ls "$run"/*/"$1"-*.sock 2>/dev/null; }
has_socket() { [ -n "$(socket_of "$pid")" ]; }

"$exe" "$crystal" >"$work/program.log" 2>&1 &
pid=$!; zp_track "$pid"
zp_window "$pid" ": $name\$" >/dev/null || fail "the program shows no window"
zp_wait_until 30 grep -q "first pattern painted" "$work/program.log" || fail "no pattern painted"
zp_wait_until 10 has_socket || fail "the program made no socket"

kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=""
zp_wait_until 30 zp_ended "$pid" || fail "the program ran on without its X server"
wait "$pid"; rc=$?; zp_untrack "$pid"
if grep -qE "runtime error|Sanitizer|==[0-9]+==" "$work/program.log"; then
  fail "the sanitizers reported an error as the program ended"
fi
[ "$rc" -eq 1 ] || fail "the program ended with status $rc, not the toolkit's 1"
[ -z "$(socket_of "$pid")" ] || fail "the socket was left behind: $(socket_of "$pid")"
echo "$label: the program ended with status 1, nothing reported, its socket removed"
