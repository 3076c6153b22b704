#!/usr/bin/env bash
# The real program on its own X server: started without a file it shows an
# empty window; a second start with a crystal hands the file over and ends at
# once, and the running program shows the crystal in its window; then the
# program's own Close ends it cleanly (the file is unchanged). The same in
# runtime folders of 120 and 200 bytes. A first start whose own file cannot be
# read, its alert up, takes no file: the second start shows its crystal itself.
# Usage: second_start.sh <program> <crystal file>
set -uo pipefail
exe="$1"; crystal="$2"
label="second start"
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool
zp_start_x 151

name=$(basename "$crystal"); name="${name%.*}"

# <runtime folder>: one round of first start, hand-over and Close.
hand_over() {
  export XDG_RUNTIME_DIR="$1"
  local first_pid second_pid wid title count leftover
  "$exe" >"$work/first.log" 2>&1 &
  first_pid=$!; zp_track "$first_pid"
  wid=$(zp_window "$first_pid" "Untitled") || fail "the first start shows no empty window"
  echo "second start: empty window $wid titled '$(xdotool getwindowname "$wid")'"

  "$exe" "$crystal" >"$work/second.log" 2>&1 &
  second_pid=$!; zp_track "$second_pid"
  zp_expect_exit "$second_pid" "the second start" 30

  names_crystal() { title=$(xdotool getwindowname "$wid" 2>/dev/null); case "$title" in *": $name") return 0 ;; esac; return 1; }
  zp_wait_until 20 names_crystal
  case "$title" in
    *": $name") echo "second start: the running program shows '$title'" ;;
    *) fail "the running program's window is titled '$title', not naming $name" ;;
  esac
  count=$(zp_search --onlyvisible --name "$name\$" 2>/dev/null | wc -l)
  [ "$count" -eq 1 ] || fail "$count windows show $name"

  zp_keys "$wid" ctrl+w
  zp_expect_exit "$first_pid" "the program (after Close)"
  leftover=$(find "$work/tmp" -maxdepth 1 -name 'zephyrolancia-*' | wc -l)
  [ "$leftover" -eq 0 ] || fail "the program left its temporary folder behind"
  leftover=$(find "$1" -name '*.sock' | wc -l)
  [ "$leftover" -eq 0 ] || fail "the program left its socket behind"
  echo "second start: closed cleanly"
}

hand_over "$run"
# Runtime folders too long for a socket's address, as a system may give.
for bytes in 120 200; do
  folder=$(zp_runtime_of_length "$bytes") || fail "no runtime folder of $bytes bytes"
  echo "second start: in a runtime folder of $bytes bytes"
  hand_over "$folder"
done

# A first start on a file it cannot read: while its alert is up its window is
# empty but it is about to end, so a second start keeps its crystal and shows
# it in a window of its own.
export XDG_RUNTIME_DIR="$run"
printf 'these are notes, not a crystal\n' >"$work/notes.qvdf"
"$exe" "$work/notes.qvdf" >"$work/failing.log" 2>&1 &
failing_pid=$!; zp_track "$failing_pid"
alert=$(zp_window "$failing_pid" '^Unsupported Format$') || fail "the unreadable file shows no alert"
"$exe" "$crystal" >"$work/second.log" 2>&1 &
second_pid=$!; zp_track "$second_pid"
shown=""
shows_crystal() { shown=$(zp_search --onlyvisible --name ": $name\$" 2>/dev/null | head -n 1); [ -n "$shown" ]; }
zp_wait_until 30 shows_crystal ||
  fail "the crystal of a start beside a failing one opened nowhere (second start $(kill -0 "$second_pid" 2>/dev/null && echo running || echo ended))"
owner=$(xdotool getwindowpid "$shown" 2>/dev/null)
[ "$owner" = "$second_pid" ] || fail "the crystal shows in process $owner, not in the second start $second_pid"
zp_keys "$alert" Return
zp_wait_until 10 zp_ended "$failing_pid" || fail "the start on the unreadable file did not end after its alert"
wait "$failing_pid"; rc=$?; zp_untrack "$failing_pid"
[ "$rc" -ne 0 ] || fail "the start on the unreadable file ended with status 0"
shows_crystal || fail "the crystal's window went with the failing start"
zp_keys "$shown" ctrl+w
zp_expect_exit "$second_pid" "the second start (after Close)"
echo "second start: beside a start whose file failed (status $rc) the crystal showed in its own window"
