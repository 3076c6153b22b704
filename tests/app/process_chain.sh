#!/usr/bin/env bash
# Files each opened in a copy of the program of its own, with a screen.
# many: more than 20 files on the command line: "Opening Many Files" is
# answered Continue; the first file opens in the program's window and each
# other in a copy of its own, started only once the copy before it shows its
# window. Checked as the copies come: when a copy is first seen, the one
# started before it already shows a window (copies started at once would all
# be seen before any window). 21 files are the fewest that ask: 20 copies,
# each started with the sanitizers; a copy is ended once the next has been
# seen, so that two or three run at a time.
# unreadable: a folder of four with an unreadable file in the middle: its
# copy's alert is up while the next copy starts, and that copy still shows its
# own file; every readable file opens in a window.
# first: under openbox, a folder whose first file cannot be opened: its alert
# comes from the program itself, and once answered the next file opens in the
# program's window, still empty, and the one after it in a copy; then a list
# of three files none of which can be opened: an alert for each, and the
# program ends with status 1.
# Usage: process_chain.sh <program> <crystal file> many|unreadable|first [screenshot]
set -uo pipefail
exe="$1"; crystal="$2"; part="$3"; keep="${4:-}"
label="process chain $part"
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool import identify
zp_start_x 213
many="$work/many"
mkdir -p "$many"
# Every copy goes at the end, also those started after a failure was seen.
trap 'for p in $(pgrep -f -- "$many/c[0-9]+[.]qvdf"); do kill -KILL "$p" 2>/dev/null; done; zp_cleanup' EXIT

if [ "$part" = first ]; then
  zp_need openbox
  zp_start_wm
  printf 'these are notes, not a crystal\n' >"$many/c1.qvdf"
  for i in 2 3; do cp "$crystal" "$many/c$i.qvdf"; done
  "$exe" "$many" >"$work/program.log" 2>&1 &
  pid=$!; zp_track "$pid"
  alert=$(zp_window "$pid" '^Unsupported Format$') || fail "the unreadable first file shows no alert"
  [ -n "$keep" ] && zp_shot root "$keep"
  zp_keys "$alert" Return
  zp_window "$pid" ": c2\$" >/dev/null || fail "c2.qvdf did not open in the program's window after the alert"
  shows_c3() { zp_search --onlyvisible --name ": c3\$" >/dev/null 2>&1; }
  zp_wait_until 60 shows_c3 || fail "c3.qvdf opened in no window"
  copy=$(pgrep -f -- "$many/c3[.]qvdf" | head -n 1)
  [ -n "$copy" ] && [ "$copy" != "$pid" ] || fail "c3.qvdf is not shown by a copy of its own"
  echo "process chain: after the alert of the unreadable first file, c2 opened in the program's window and c3 in a copy"

  # None can be opened: one alert each, in turn, then the start fails.
  bad="$work/bad"; mkdir -p "$bad"
  printf 'notes\n' >"$bad/a.qvdf"
  : >"$bad/b.qvdf"
  head -c 200 "$crystal" >"$bad/c.qvdf"
  "$exe" "$bad/a.qvdf" "$bad/b.qvdf" "$bad/c.qvdf" >"$work/bad.log" 2>&1 &
  pid=$!; zp_track "$pid"
  alerts=0
  while kill -0 "$pid" 2>/dev/null && [ "$alerts" -lt 4 ]; do
    zp_first --all --onlyvisible --pid "$pid" --name '.' 2>/dev/null; w=$zp_found
    if [ -z "$w" ]; then zp_nap 0.1; continue; fi
    alerts=$((alerts + 1))
    zp_keys "$w" Return
    gone() { ! xwininfo -id "$w" 2>/dev/null | grep -q IsViewable; }
    zp_wait_until 10 gone || fail "alert $alerts stays after Return"
  done
  zp_wait_until 30 zp_ended "$pid" || fail "the start on three unreadable files did not end after $alerts alerts"
  wait "$pid"; rc=$?; zp_untrack "$pid"
  [ "$alerts" -eq 3 ] || fail "three unreadable files showed $alerts alerts"
  [ "$rc" -eq 1 ] || fail "the start on three unreadable files ended with status $rc"
  echo "process chain: three unreadable files, an alert each, then status 1"
  exit 0
fi

if [ "$part" = unreadable ]; then
  for i in 1 2 4; do cp "$crystal" "$many/c$i.qvdf"; done
  printf 'these are notes, not a crystal\n' >"$many/c3.qvdf"
  "$exe" "$many" >"$work/program.log" 2>&1 &
  pid=$!; zp_track "$pid"
  copy_of() { pgrep -f -- "$many/c$1[.]qvdf" | head -n 1; }
  alert_up() { bad=$(copy_of 3) && [ -n "$bad" ] && zp_first --all --onlyvisible --pid "$bad" --name '^Unsupported Format$' && alert=$zp_found && [ -n "$alert" ]; }
  zp_wait_until 60 alert_up || fail "the copy of the unreadable file shows no alert"
  zp_track "$bad"
  # Each readable file in a visible window, while the alert is still up.
  for i in 1 2 4; do
    shows() { zp_search --onlyvisible --name ": c$i\$" >/dev/null 2>&1; }
    zp_wait_until 60 shows || fail "c$i.qvdf opened in no window (its copy: $(copy_of "$i" || echo none))"
  done
  [ -n "$keep" ] && zp_shot root "$keep"
  zp_keys "$alert" Return
  zp_wait_until 10 zp_ended "$bad" || fail "the copy of the unreadable file did not end after its alert"
  echo "process chain: c1, c2 and c4 each opened in a window; the unreadable c3 alerted in its own copy"
  exit 0
fi

for i in $(seq -w 1 21); do cp "$crystal" "$many/c$i.qvdf"; done
copies_total=20

"$exe" "$many" >"$work/program.log" 2>&1 &
pid=$!; zp_track "$pid"
q=$(zp_window "$pid" '^Opening Many Files$') || fail "21 files asked nothing"
# A question not yet painted takes no keys yet.
zp_shot_coloured "$q" "$work/question.png" 3 || fail "the question stays blank"
[ -n "$keep" ] && cp "$work/question.png" "$keep"
# Cancel is the default button; Continue is the one before it.
zp_keys "$q" shift+Tab
xdotool key space

# The copies' command lines name their files.
start_of() { awk '{ sub(/^.*\) /, ""); print $20 }' "/proc/$1/stat" 2>/dev/null; }
shows_window() { zp_search --all --onlyvisible --pid "$1" --name '.' >/dev/null 2>&1; }
copies=()
declare -A seen
last_new=$SECONDS
while [ "${#copies[@]}" -lt "$copies_total" ]; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended with ${#copies[@]} copies started"
  # New copies in the order they started.
  new=$(for p in $(pgrep -f -- "$many/c[0-9]+[.]qvdf"); do
          [ -n "${seen[$p]:-}" ] || echo "$(start_of "$p") $p"
        done | sort -n | awk '{ print $2 }')
  # Tracked first: a failure ends every copy seen.
  for p in $new; do seen[$p]=1; zp_track "$p"; done
  for p in $new; do
    if [ "${#copies[@]}" -gt 0 ]; then
      before="${copies[-1]}"
      shows_window "$before" ||
        fail "copy $((${#copies[@]} + 1)) (process $p) started before copy ${#copies[@]} (process $before) showed its window"
      # Seen: it may go, which leaves the program's waiting as it was.
      kill -KILL "$before" 2>/dev/null
    fi
    copies+=("$p")
    last_new=$SECONDS
  done
  # The program waits at most 30 s for a window; a copy starts in a few.
  [ $((SECONDS - last_new)) -lt $((60 * $(zp_scale))) ] || fail "no new copy in $((60 * $(zp_scale))) s after ${#copies[@]}"
  zp_nap 0.1
done
! grep -q "has shown no window" "$work/program.log" || fail "a copy was waited for until the ceiling: $(grep "has shown no window" "$work/program.log")"
echo "process chain: 20 copies started one after another, each once the one before showed its window"
