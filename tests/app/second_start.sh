#!/usr/bin/env bash
# The real program on its own X server: started without a file it shows an
# empty window; a second start with a crystal hands the file over and ends at
# once, and the running program shows the crystal in its window; then the
# program's own Close ends it cleanly (the file is unchanged). The same in
# runtime folders of 120 and 200 bytes. A first start whose own file cannot be
# read, its alert up, takes no file: the second start shows its crystal itself.
# first: under metacity, a second start hands the running program's empty
# window files of which the first cannot be opened: its alert, once answered,
# leaves the next file in that window and the one after it in a copy; ended
# by SIGTERM while that alert is up, the program passes the files not yet
# tried to a new process, which shows them.
# Usage: second_start.sh <program> <crystal file> [first]
set -uo pipefail
exe="$1"; crystal="$2"; part="${3:-}"
label="second start${part:+ ($part)}"
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool
zp_start_x 151

if [ "$part" = first ]; then
  zp_need metacity xprop
  metacity --replace --sm-disable >"$work/wm.log" 2>&1 &
  wm_pid=$!
  has_wm() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  zp_wait_until 10 has_wm || fail "metacity did not take the display"
  export XDG_RUNTIME_DIR="$run"
  files="$work/files"; mkdir -p "$files"
  trap 'for p in $(pgrep -f -- "$files/"); do kill -KILL "$p" 2>/dev/null; done; zp_cleanup' EXIT
  printf 'these are notes, not a crystal\n' >"$files/a.qvdf"
  cp "$crystal" "$files/b.qvdf"; cp "$crystal" "$files/c.qvdf"
  shows() { zp_search --onlyvisible --name ": $1\$" >/dev/null 2>&1; }
  # <what>: a running program with an empty window, given a, b and c by a
  # second start that ends at once; sets first_pid, wid and alert.
  handed() {
    "$exe" >"$work/$1-first.log" 2>&1 &
    first_pid=$!; zp_track "$first_pid"
    wid=$(zp_window "$first_pid" "Untitled") || fail "$1: the first start shows no empty window"
    "$exe" "$files/a.qvdf" "$files/b.qvdf" "$files/c.qvdf" >"$work/$1-second.log" 2>&1 &
    local second=$!; zp_track "$second"
    zp_expect_exit "$second" "$1: the second start" 30
    alert=$(zp_window "$first_pid" '^Unsupported Format$') || fail "$1: the running program shows no alert for a.qvdf"
  }

  handed answered
  zp_keys "$alert" Return
  zp_wait_until 30 shows b || fail "answered: b.qvdf opened in no window"
  case "$(xdotool getwindowname "$wid" 2>/dev/null)" in
    *": b") ;;
    *) fail "answered: the running program's window shows '$(xdotool getwindowname "$wid" 2>/dev/null)', not b" ;;
  esac
  zp_wait_until 60 shows c || fail "answered: c.qvdf opened in no window"
  echo "second start ($part): after the alert of a.qvdf the running program shows b; c opened in a copy"
  kill -KILL "$first_pid" $(pgrep -f -- "$files/") 2>/dev/null
  wait "$first_pid" 2>/dev/null; zp_untrack "$first_pid"
  zp_wait_until 10 bash -c "! pgrep -f -- '$files/' >/dev/null" || fail "the copies of b and c did not go"

  handed signalled
  kill -TERM "$first_pid"
  zp_wait_until 30 zp_ended "$first_pid" || fail "signalled: SIGTERM during the alert did not end the program"
  zp_untrack "$first_pid"
  zp_wait_until 60 shows b || fail "signalled: b.qvdf, not yet tried at the end, opened in no window"
  zp_wait_until 60 shows c || fail "signalled: c.qvdf, not yet tried at the end, opened in no window"
  echo "second start ($part): SIGTERM during the alert of a.qvdf ended the program; b and c opened in new processes"
  exit 0
fi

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
  zp_find --onlyvisible --name "$name\$" 2>/dev/null
  count=0; for _ in $zp_found; do count=$((count + 1)); done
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
shows_crystal() { zp_first --onlyvisible --name ": $name\$" 2>/dev/null; shown=$zp_found; [ -n "$shown" ]; }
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
