#!/usr/bin/env bash
# The real program on its own X server, closed by SIGTERM and SIGHUP as a
# session closes it at log-out, while the question to save or a start-up
# alert is up; the question is answered with keys, as a user answers it.
#   1. Close, Cancel; then each signal asks again, shown; No ends in order.
#   2. A signal while the question of the user's own Close is up waits for
#      the answer; No ends in order.
#   3. Two copies with changed crystals, both signalled: each asks; No ends each.
#   4. A signal while a start-up alert is up ends the run with a failure status.
#   5. ("print" only, under openbox, the printer stand-in as the print
#      server) A signal during a print run of six files, before its first
#      job or after its second, ends it in order: the job on its way is sent
#      whole, no other, the files left are counted on standard error, no
#      alert waits, and the status is 1.
# A part names the cases to run (each within its own time on a loaded
# machine): "asked" runs 1 and 2, "copies" 3, "startup" 4, "print" 5; none
# runs 1 to 4.
# Usage: close_signals.sh <program> <crystal file> [asked|copies|startup]
#        close_signals.sh <program> <crystal file> print <printer stand-in>
set -uo pipefail
exe="$1"; crystal="$2"; part="${3:-}"
label="close signals${part:+ ($part)}"
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool
case "$part" in
  "" | asked) zp_start_x 181 ;;
  copies) zp_start_x 185 ;;
  startup) zp_start_x 187 ;;
  print) zp_start_x 189 ;;
  *) echo "$label: the part is 'asked', 'copies', 'startup' or 'print'"; exit 1 ;;
esac
wanted() { [ -z "$part" ] || [ "$part" = "$1" ]; }

# 5. Print runs.
if [ "$part" = print ]; then
  standin="$4"
  zp_need openbox
  zp_start_wm
  mkdir -p "$work/six"
  for i in 1 2 3 4 5 6; do cp "$crystal" "$work/six/f$i.qvdf"; done
  # Whether process <pid> handles signal <number>.
  catches() { # <pid> <signal number>
    local mask; mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
    [ -n "$mask" ] && [ $(((0x$mask >> ($2 - 1)) & 1)) -eq 1 ]
  }
  jobs_kept() { if [ -f "$1/jobs.txt" ]; then grep -c . "$1/jobs.txt"; else echo 0; fi; }
  n=0
  while read -r sig number after; do
    n=$((n + 1))
    jobs="$work/jobs-$n"; sock="$work/printer-$n.sock"
    "$standin" "$sock" "$jobs" >"$work/printer-$n.out" &
    printer=$!; zp_track "$printer"
    zp_wait_until 10 grep -q ready "$work/printer-$n.out" || fail "the printer stand-in did not listen"
    CUPS_SERVER="$sock" LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0" \
      "$exe" --print "$work/six" >"$work/print-$n.out" 2>"$work/print-$n.log" &
    pid=$!; zp_track "$pid"
    ready() { catches "$pid" "$number" && [ "$(jobs_kept "$jobs")" -ge "$after" ]; }
    zp_wait_until 120 ready || fail "SIG$sig: the run never came to $after jobs"
    kill -"$sig" "$pid"
    zp_wait_until 60 zp_ended "$pid" || fail "SIG$sig after $after jobs: the run did not end"
    wait "$pid"; rc=$?; zp_untrack "$pid"
    kill "$printer" 2>/dev/null; wait "$printer" 2>/dev/null; zp_untrack "$printer"
    printed=$(jobs_kept "$jobs")
    [ "$rc" -eq 1 ] || fail "SIG$sig after $after jobs: the run ended with status $rc"
    [ "$printed" -ge "$after" ] && [ "$printed" -le $((after + 1)) ] ||
      fail "SIG$sig after $after jobs: $printed jobs were printed"
    lines=$(grep -c . "$work/print-$n.log")
    # Between two files the run ends with one line; amid a job (the signal
    # came once the run was past the jobs the script saw) the job is stopped
    # and named first, then the run's end counts the files after it. A job
    # whose cancel found no answer in time may still print, and be kept.
    if [ "$lines" -eq 1 ]; then
      grep -qF "f$((printed + 1)).qvdf' on the printer 'StandIn'; files not printed: $((6 - printed))." "$work/print-$n.log" ||
        fail "SIG$sig after $after jobs: the files left are not counted: $(cat "$work/print-$n.log")"
    elif [ "$lines" -eq 2 ]; then
      k=$((printed + 1))
      grep -qF "f$printed.qvdf' could not be printed on the printer 'StandIn': the wait for the print server was stopped; it may still print: job $printed" \
        "$work/print-$n.log" && k=$printed
      grep -qF "f$k.qvdf' could not be printed on the printer 'StandIn': the wait for the print server was stopped" "$work/print-$n.log" &&
        grep -qF "f$k.qvdf' on the printer 'StandIn'; files not printed after it: $((6 - k))" "$work/print-$n.log" ||
        fail "SIG$sig after $after jobs: the stopped job or the files after it are not said: $(cat "$work/print-$n.log")"
    else
      fail "SIG$sig after $after jobs: $lines lines on standard error"
    fi
    echo "close signals: SIG$sig after $after jobs of six: $printed printed, status 1: $(cat "$work/print-$n.log")"
  done <<EOF
TERM 15 2
HUP 1 0
EOF
  exit 0
fi
name=$(basename "$crystal"); name="${name%.*}"
# No print server: the system offers no printer.
export CUPS_SERVER="$work/no-cups.sock"
store="$XDG_CONFIG_HOME/zephyrolancia/registry/HKEY_CURRENT_USER.txt"
export ZEPHYROLANCIA_REPORT_FIRST_PAINT=1

# The visible questions of a process (the question box is titled by the program).
questions() { zp_search --all --onlyvisible --pid "$1" --name '^Zephyrolancia$' 2>/dev/null | wc -l; }
no_question() { [ "$(questions "$1")" -eq 0 ]; }
question_gone() { # <pid> <what>
  zp_wait_until 10 no_question "$1" || fail "$2: the question stayed up"
}
# Starts the program on the crystal and changes it (two turns): sets pid and wid.
changed_window() { # <log name>
  "$exe" "$crystal" >"$work/$1.log" 2>&1 &
  pid=$!; zp_track "$pid"
  wid=$(zp_window "$pid" ": $name\$") || fail "$1: the program shows no window"
  # Keys before the first paint may go before the window takes them.
  zp_wait_until 30 grep -q "first pattern painted" "$work/$1.log"
  zp_keys "$wid" Right
  zp_keys "$wid" Right
}
socket_of() { ls "$run"/*/"$1"-*.sock 2>/dev/null; }
# Waits for the socket of a process (the program listens once its window is up).
has_socket() { [ -n "$(socket_of "$1")" ]; }
wait_socket() {
  zp_wait_until 10 has_socket "$1" || fail "process $1 made no socket"
}
ended_in_order() { # <pid> <what>: status 0, settings written, socket removed
  zp_expect_exit "$1" "$2"
  [ -z "$(socket_of "$1")" ] || fail "$2: the socket was left behind"
  [ -f "$store" ] || fail "$2: the settings were not written"
}

# 1. Close, Cancel, then signals.
if wanted asked; then
changed_window cancelled
wait_socket "$pid"
zp_keys "$wid" ctrl+w
q=$(zp_window "$pid" '^Zephyrolancia$') || fail "Close asked nothing for the changed crystal"
zp_keys "$q" Escape
question_gone "$pid" "Escape"
rm -f "$store"
for sig in TERM HUP; do
  kill -"$sig" "$pid"
  q=$(zp_window "$pid" '^Zephyrolancia$') || fail "SIG$sig after a cancelled question asked nothing"
  [ "$(questions "$pid")" -eq 1 ] || fail "SIG$sig: $(questions "$pid") questions"
  [ "$sig" = HUP ] && break
  zp_keys "$q" Escape
  question_gone "$pid" "Cancel after SIG$sig"
  zp_nap 0.3
  kill -0 "$pid" 2>/dev/null || fail "the program ended although the question to SIG$sig was cancelled"
done
zp_keys "$q" alt+n
ended_in_order "$pid" "the program (No to the question SIGHUP asked)"
echo "close signals: after a cancelled question SIGTERM and SIGHUP each asked again; No ended it in order"

# 2. A signal while the question of the user's own Close is up.
changed_window waiting
wait_socket "$pid"
zp_keys "$wid" ctrl+w
q=$(zp_window "$pid" '^Zephyrolancia$') || fail "Close asked nothing for the changed crystal"
rm -f "$store"
kill -TERM "$pid"
kill -HUP "$pid"
zp_nap 0.5
kill -0 "$pid" 2>/dev/null || fail "signals while the question was up ended the program at once"
[ "$(questions "$pid")" -eq 1 ] || fail "signals while the question was up: $(questions "$pid") questions"
zp_keys "$q" alt+n
ended_in_order "$pid" "the program (No to its own question, signalled meanwhile)"
echo "close signals: SIGTERM and SIGHUP while the question was up waited for the answer; No ended it in order"
fi

# 3. Two copies, both signalled.
if wanted copies; then
changed_window first; first=$pid
changed_window second; second=$pid
wait_socket "$first"; wait_socket "$second"
rm -f "$store"
kill -TERM "$first" "$second"
for p in "$first" "$second"; do
  q=$(zp_window "$p" '^Zephyrolancia$') || fail "SIGTERM asked process $p nothing"
  zp_keys "$q" alt+n
  ended_in_order "$p" "process $p (No to the question SIGTERM asked)"
done
echo "close signals: two copies signalled together each asked; No ended each in order"
fi
wanted startup || exit 0

# 4. Start-up alerts.
while IFS='|' read -r what title args; do
  # shellcheck disable=SC2086
  "$exe" $args >"$work/startup.log" 2>&1 &
  pid=$!; zp_track "$pid"
  zp_window "$pid" "^$title\$" >/dev/null || fail "$what: no alert '$title'"
  kill -TERM "$pid"
  zp_wait_until 30 zp_ended "$pid"
  kill -0 "$pid" 2>/dev/null && fail "$what: SIGTERM during the start-up alert did not end the run"
  wait "$pid"; rc=$?; zp_untrack "$pid"
  [ "$rc" -ne 0 ] && [ "$rc" -lt 128 ] || fail "$what: the run ended with status $rc"
  [ -z "$(socket_of "$pid")" ] || fail "$what: the socket was left behind"
  echo "close signals: SIGTERM during the alert of $what ended the run with status $rc"
done <<EOF
a print run to a missing printer|Printing Failed|--print-to $crystal NoSuchPrinter
a print run with no printer|Printing Failed|--print $crystal
a file that does not exist|Error Opening File|$work/missing.qvdf
EOF
