#!/usr/bin/env bash
# Print runs of the real program on its own X server. Those that cannot print
# each show their alert, and whether the alert is answered or the run is ended
# by SIGTERM while it is up, the run ends with status 1 and standard error
# holds the one line that says why, naming the file or the printer. No print
# server is reachable, which the lines say. The last runs go while
# a copy with an empty window runs, which a print run does not hand itself to.
# Runs to a printer (the printer stand-in as the print server, under openbox)
# print every file they can read, in order, ask nothing, show the alert of
# each file they cannot read and go on once it is answered, and end with
# status 1 when a file was not printed, else 0; standard error holds the
# program's own lines only, and a small picture makes a small job. A job the
# print server does not take (a queue refusing jobs, a server that stops) is
# a file not printed, said in an alert and a line naming the file and queue.
# File > Print to a server that falls silent at the job waits without running
# the keys typed meanwhile, and Stop ends the wait with an alert; so does the
# print dialog's OK on a server that stopped while the dialog was open.
# A part runs some of them (each within its own time on a loaded machine):
# "files" and "printers" the runs by themselves, "beside" those beside the
# copy, "printed" those to a printer; without a part, all but those to a
# printer.
# Usage: print_runs.sh <program> <crystal file> [files|printers|beside] [<folder for the screenshots>]
#        print_runs.sh <program> <crystal file> printed <printer stand-in> <second crystal file>
set -uo pipefail
exe="$1"; crystal="$2"; part="${3:-}"; keep="${4:-}"
case "$part" in files | printers | beside | "") ;; printed) keep="" ;; *) keep="$part"; part="" ;; esac
label="print runs${part:+ ($part)}"
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool import
case "$part" in
  "" | files) zp_start_x 231 ;;
  printers) zp_start_x 233 ;;
  beside) zp_start_x 235 ;;
  printed) zp_start_x 237 ;;
esac
wanted() { [ -z "$part" ] || [ "$part" = "$1" ]; }
export CUPS_SERVER="$work/no-cups.sock"

mkdir -p "$work/empty" "$work/three"
# Crystal files cut short: read as crystal files and found damaged.
head -c 200 "$crystal" >"$work/damaged.qvdf"
head -c 200 "$crystal" >"$work/three/a-broken.qvdf"
cp "$crystal" "$work/three/b.qvdf"
cp "$crystal" "$work/three/c.qvdf"

# The alert of a run: its one visible window with a title (the main window of
# a print run is never shown).
alert_of() { # <pid>
  local w end=$((SECONDS + 1 + 30 * $(zp_scale)))
  while :; do
    zp_find --all --onlyvisible --pid "$1" --name '.' 2>/dev/null
    for w in $zp_found; do
      echo "$w"; return 0
    done
    kill -0 "$1" 2>/dev/null || return 1
    [ "$SECONDS" -lt "$end" ] || return 1
    zp_nap 0.1
  done
}

n=0
# <how the alert ends: key or term> <what the line names> <what> <arguments...>
# (lines naming several things: their texts joined by '|', one line each, in order)
road() {
  local how="$1" said="$2" what="$3"; shift 3
  n=$((n + 1))
  "$exe" "$@" >"$work/run$n.out" 2>"$work/run$n.log" &
  local pid=$! alert rc lines
  zp_track "$pid"
  alert=$(alert_of "$pid") || fail "the print run $what shows no alert"
  local title; title=$(xdotool getwindowname "$alert")
  if [ -n "$keep" ]; then mkdir -p "$keep"; zp_shot root "$keep/print-run-$n.png"; fi
  if [ "$how" = key ]; then zp_keys "$alert" Return; else kill -TERM "$pid"; fi
  zp_wait_until 10 zp_ended "$pid"
  kill -0 "$pid" 2>/dev/null && fail "the print run $what did not end after its alert ($how)"
  wait "$pid"; rc=$?; zp_untrack "$pid"
  [ "$rc" -eq 1 ] || fail "the print run $what ended with status $rc"
  local texts i=0 line; IFS='|' read -ra texts <<<"$said"
  lines=$(grep -c '^Zephyrolancia : \[' "$work/run$n.log")
  [ "$lines" -eq "${#texts[@]}" ] || fail "the print run $what wrote $lines alert lines on standard error"
  while IFS= read -r line; do
    case "$line" in *"${texts[$i]}"*) ;; *) fail "the print run $what does not name '${texts[$i]}' on standard error: $(cat "$work/run$n.log")" ;; esac
    i=$((i + 1))
  done < <(grep '^Zephyrolancia : \[' "$work/run$n.log")
  echo "$label: $what: alert '$title' ($how), status 1, line: $(grep '^Zephyrolancia : \[' "$work/run$n.log")"
}

if wanted files; then
road key "missing.qvdf" "of a file that does not exist" --print "$work/missing.qvdf"
road term "damaged.qvdf" "of a damaged crystal file" --print "$work/damaged.qvdf"
road key "no file in it to print" "of an empty folder" --print "$work/empty"
road term "a-broken.qvdf|b.qvdf' on the printer 'default'; files not printed: 2." "of a folder of three, the first damaged" --print "$work/three"
fi
if wanted printers; then
road term "the print server did not answer" "with no print server" --print "$crystal"
road key "NoSuchPrinter" "to a printer that does not exist" --print-to "$crystal" NoSuchPrinter
fi
if [ "$part" = printed ]; then
standin="$4"; second="$5"
zp_need openbox convert
zp_start_wm
cp "$crystal" "$work/Quartz.qvdf"
cp "$second" "$work/Rutile.qvdf"
# Two pictures told apart on the page by their sizes, and one cut short.
convert -size 64x48 xc:darkcyan "$work/wide.png"
convert -size 40x30 xc:darkcyan "$work/small.png"
head -c 60 "$work/wide.png" >"$work/cut.png"
# What each job shows of its file, in order: a crystal's name (the job is
# named after its file), or the size of
# the one picture on its page; and that no picture's job is large (a 64 x 48
# picture is 12 KB; rendered into the page first it made 1.7 MB).
printed_of() { # <jobs folder>
  local n name bytes size shown=""
  while IFS=$'\t' read -r n name bytes; do
    case "$name" in
      Quartz.qvdf | Rutile.qvdf) shown="$shown ${name%.qvdf}" ;;
      *)
        size=$(grep -aoE '/Width [0-9]+|/Height [0-9]+' "$1/job-$n.pdf" | head -n 2 | awk '{print $2}' | paste -sd x)
        [ "$bytes" -lt 204800 ] || fail "a picture's job is $bytes bytes"
        shown="$shown picture-$size" ;;
    esac
  done <"$1/jobs.txt"
  echo "${shown# }"
}

# Answers each window the run <pid> shows, a file's alert (a question would
# wait for ever), until the run ends; `alerts` counts them. With a name, a
# screenshot of each is kept.
answer_alerts() { # <pid> <what> [<screenshot name>]
  local pid="$1" what="$2" shot="${3:-}" w title end=$((SECONDS + 1 + 120 * $(zp_scale)))
  alerts=0
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || fail "the print run $what did not end: $(cat "$work/run$n.log")"
    zp_find --all --onlyvisible --pid "$pid" --name '.' 2>/dev/null
    for w in $zp_found; do
      title=$(xdotool getwindowname "$w" 2>/dev/null) || continue
      [ "$title" = Replace ] && fail "the print run $what asked whether to replace"
      alerts=$((alerts + 1))
      if [ -n "$keep" ] && [ -n "$shot" ]; then mkdir -p "$keep"; zp_shot root "$keep/$shot-$alerts.png"; fi
      zp_keys "$w" Return
      zp_wait_until 10 bash -c "! xdotool getwindowname $w >/dev/null 2>&1 || \
        ! xwininfo -id $w 2>/dev/null | grep -q IsViewable" || fail "the alert of the print run $what stays"
    done
    zp_nap 0.1
  done
}

n=0
# <what> <status> <files named in alerts, in order> <what is printed, in order> <arguments...>
printed() {
  local what="$1" status="$2" named="$3" expect="$4"; shift 4
  n=$((n + 1))
  local jobs="$work/jobs-$n" sock="$work/printer-$n.sock" printer
  "$standin" "$sock" "$jobs" >"$work/printer-$n.out" &
  printer=$!; zp_track "$printer"
  zp_wait_until 10 grep -q ready "$work/printer-$n.out" || fail "the printer stand-in did not listen"
  # The leak checker's list of the suppressions it used is not the program's.
  CUPS_SERVER="$sock" LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0" \
    "$exe" "$@" >"$work/run$n.out" 2>"$work/run$n.log" &
  local pid=$! alerts
  zp_track "$pid"
  answer_alerts "$pid" "$what"
  wait "$pid"; local rc=$?; zp_untrack "$pid"
  kill "$printer"; wait "$printer" 2>/dev/null; zp_untrack "$printer"
  [ "$rc" -eq "$status" ] || fail "the print run $what ended with status $rc: $(cat "$work/run$n.log")"
  # Each alert came with its line, the program's own; no other line.
  local lines said
  lines=$(grep -c . "$work/run$n.log")
  said=$(grep '^Zephyrolancia : \[' "$work/run$n.log" | sed -E 's/^Zephyrolancia : \[[^]]*\] : ([^:]*):.*/\1/' | paste -sd ' ')
  [ "$said" = "$named" ] || fail "the print run $what named '$said', not '$named': $(cat "$work/run$n.log")"
  [ "$lines" -eq "$(echo "$named" | wc -w)" ] || fail "the print run $what wrote other lines: $(cat "$work/run$n.log")"
  [ "$alerts" -eq "$(echo "$named" | wc -w)" ] || fail "the print run $what showed $alerts alerts for '$named'"
  local shown; shown=$(printed_of "$jobs")
  [ "$shown" = "$expect" ] || fail "the print run $what printed '$shown', not '$expect'"
  echo "$label: $what: status $rc, printed '$shown'${named:+, alerts for '$named'}"
}

printed "of two crystals and two pictures" 0 "" "Quartz Rutile picture-64x48 picture-40x30" \
  --print "$work/Quartz.qvdf" "$work/Rutile.qvdf" "$work/wide.png" "$work/small.png"
printed "of good, bad, good" 1 "damaged.qvdf cut.png" "Quartz picture-64x48 Rutile" \
  --print "$work/Quartz.qvdf" "$work/damaged.qvdf" "$work/wide.png" "$work/cut.png" "$work/Rutile.qvdf"

# A job the print server does not take (a queue refusing jobs, a server that
# stops mid-run) is a file not printed: its alert and line name the file and
# the queue, the files a stopped run leaves are counted in an alert of their
# own, and the run ends with status 1.
# <what> <how the stand-in fails> <what is printed> <what each line says, in order>... -- <arguments...>
not_taken() {
  local what="$1" how="$2" expect="$3"; shift 3
  local said=()
  while [ "$1" != -- ]; do said+=("$1"); shift; done
  shift
  n=$((n + 1))
  local jobs="$work/jobs-$n" sock="$work/printer-$n.sock" printer
  # shellcheck disable=SC2086 # the stand-in's options, split on purpose
  "$standin" "$sock" "$jobs" $how >"$work/printer-$n.out" &
  printer=$!; zp_track "$printer"
  zp_wait_until 10 grep -q ready "$work/printer-$n.out" || fail "the printer stand-in did not listen"
  CUPS_SERVER="$sock" LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0" \
    "$exe" "$@" >"$work/run$n.out" 2>"$work/run$n.log" &
  local pid=$! alerts
  zp_track "$pid"
  answer_alerts "$pid" "$what" "not-taken-$n"
  wait "$pid"; local rc=$?; zp_untrack "$pid"
  kill "$printer" 2>/dev/null; wait "$printer" 2>/dev/null; zp_untrack "$printer"
  [ "$rc" -eq 1 ] || fail "the print run $what ended with status $rc: $(cat "$work/run$n.log")"
  local lines i=0 line
  lines=$(grep -c . "$work/run$n.log")
  [ "$lines" -eq "${#said[@]}" ] || fail "the print run $what wrote $lines lines, not ${#said[@]}: $(cat "$work/run$n.log")"
  [ "$alerts" -eq "${#said[@]}" ] || fail "the print run $what showed $alerts alerts, not ${#said[@]}"
  while IFS= read -r line; do
    case "$line" in
      "Zephyrolancia : ["*"${said[$i]}"*) ;;
      *) fail "the print run $what wrote '$line', not '${said[$i]}'" ;;
    esac
    i=$((i + 1))
  done <"$work/run$n.log"
  local shown=""
  [ -f "$jobs/jobs.txt" ] && shown=$(printed_of "$jobs")
  [ "$shown" = "$expect" ] || fail "the print run $what printed '$shown', not '$expect'"
  echo "$label: $what: status 1, printed '$shown', $alerts alerts: $(paste -sd '|' "$work/run$n.log")"
}

not_taken "to a queue refusing jobs" --refuse "" \
  "Quartz.qvdf' could not be printed on the printer 'StandIn': the print server did not take the job: Destination \"StandIn\" is not accepting jobs" \
  "Quartz.qvdf' on the printer 'StandIn'; files not printed after it: 1" \
  -- --print "$work/Quartz.qvdf" "$work/Rutile.qvdf"
not_taken "to a server that stops at the second file" "--stop-after 1" "Quartz" \
  "Rutile.qvdf' could not be printed on the printer 'StandIn': the print server did not answer" \
  "Rutile.qvdf' on the printer 'StandIn'; files not printed after it: 3" \
  -- --print "$work/Quartz.qvdf" "$work/Rutile.qvdf" "$work/wide.png" "$work/small.png" "$work/Quartz.qvdf"

# window_with_printer HOW...: a stand-in printer started with HOW (its pid in
# `printer`), and the program on Quartz printing to it with a wait that does
# not run out (its pid in `pid`, its window in `wid`). With --never-connect
# the stand-in names the address to use.
window_with_printer() {
  n=$((n + 1))
  "$standin" "$work/printer-$n.sock" "$work/jobs-$n" "$@" >"$work/printer-$n.out" &
  printer=$!; zp_track "$printer"
  zp_wait_until 10 grep -q ready "$work/printer-$n.out" || fail "the printer stand-in did not listen"
  local server="$work/printer-$n.sock"
  [ "${1:-}" = --never-connect ] && server="$(awk '{ print $2 }' "$work/printer-$n.out")"
  CUPS_SERVER="$server" ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS=600000 \
    LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0" \
    "$exe" "$work/Quartz.qvdf" >"$work/run$n.out" 2>"$work/run$n.log" &
  pid=$!; zp_track "$pid"
  wid=$(zp_window "$pid" ": Quartz\$") || fail "File > Print: the crystal's window did not show"
}

# File > Print from the window to a server that falls silent at the job. The
# keys of another view, typed as a hand types from the print dialog's OK
# until the wait shows, are not run inside the print: they wait, and the
# wait, once shown, holds them as any modal window does. Stop ends the wait,
# which an alert says; the window is as it was.
window_with_printer --silent-at-job
title=$(xdotool getwindowname "$wid")
zp_keys "$wid" ctrl+p
dialog=$(zp_window "$pid" "^Print\$") || fail "Ctrl+P showed no print dialog"
zp_keys "$dialog" Return
# other_window: a visible window of the program besides its main window and
# the print dialog, in `other`.
other_window() {
  local w
  other=""
  zp_find --all --onlyvisible --pid "$pid" --name '.' 2>/dev/null
  for w in $zp_found; do
    [ "$w" = "$wid" ] || [ "$w" = "$dialog" ] || other=$w
  done
  [ -n "$other" ]
}
typed=0
for _ in $(seq 1 $((100 * $(zp_scale)))); do
  other_window && break
  xdotool key ctrl+2; typed=$((typed + 1))
  zp_nap 0.1
done
[ -n "$other" ] || fail "File > Print to a silent server shows no wait"
[ "$typed" -gt 0 ] || fail "the wait showed before any key was typed"
zp_nap "$(zp_scale)" # for a key on its way
now=$(xdotool getwindowname "$wid")
[ "$now" = "$title" ] || fail "a key typed while the print waited ran inside it: the window shows '$now', not '$title'"
wait_shown=$other
if [ -n "$keep" ]; then mkdir -p "$keep"; zp_shot root "$keep/print-waits.png"; fi
zp_keys "$wait_shown" Escape
zp_wait_until 30 bash -c "! xwininfo -id $wait_shown 2>/dev/null | grep -q IsViewable" || fail "Escape did not stop the wait"
zp_wait_until 30 other_window || fail "the stopped print shows no alert"
if [ -n "$keep" ]; then mkdir -p "$keep"; zp_shot root "$keep/print-stopped.png"; fi
zp_keys "$other" Return
zp_wait_until 10 bash -c "! xwininfo -id $other 2>/dev/null | grep -q IsViewable" || fail "the alert of the stopped print stays"
now=$(xdotool getwindowname "$wid")
[ "$now" = "$title" ] || fail "the keys typed while the print waited ran after it: the window shows '$now', not '$title'"
zp_keys "$wid" ctrl+w
zp_expect_exit "$pid" "the window printed from (after Close)"
kill "$printer" 2>/dev/null; wait "$printer" 2>/dev/null; zp_untrack "$printer"
echo "$label: File > Print to a silent server: $typed keys typed before the wait showed, none run; stopped, and said"

# File > Print with the print dialog open when the server stops (SIGSTOP: it
# takes connections and answers nothing). The dialog's OK asks the server
# first, within a wait that shows and that Escape stops; Qt's own question
# of the printer chosen, which would wait for ever, is never asked. An alert
# says the print was stopped, the window answers, and the server, let go,
# prints nothing.
window_with_printer
zp_keys "$wid" ctrl+p
dialog=$(zp_window "$pid" "^Print\$") || fail "Ctrl+P showed no print dialog"
kill -STOP "$printer"
zp_keys "$dialog" Return
zp_wait_until 30 other_window || fail "OK in the print dialog on a stopped server shows no wait"
wait_shown=$other
if [ -n "$keep" ]; then mkdir -p "$keep"; zp_shot root "$keep/print-dialog-waits.png"; fi
zp_keys "$wait_shown" Escape
# alert_window: a visible window besides the main one, the dialog and the wait.
alert_window() {
  local w
  alert=""
  zp_find --all --onlyvisible --pid "$pid" --name '.' 2>/dev/null
  for w in $zp_found; do
    [ "$w" = "$wid" ] || [ "$w" = "$dialog" ] || [ "$w" = "$wait_shown" ] || alert=$w
  done
  [ -n "$alert" ]
}
zp_wait_until 30 alert_window || fail "the print stopped in the print dialog shows no alert"
if [ -n "$keep" ]; then mkdir -p "$keep"; zp_shot root "$keep/print-dialog-stopped.png"; fi
zp_keys "$alert" Return
kill -CONT "$printer"
zp_keys "$wid" ctrl+w
zp_expect_exit "$pid" "the window printed from (after the stopped print dialog)"
kill "$printer" 2>/dev/null; wait "$printer" 2>/dev/null; zp_untrack "$printer"
[ -e "$work/jobs-$n/jobs.txt" ] && fail "the print stopped in the print dialog printed: $(cat "$work/jobs-$n/jobs.txt")"
echo "$label: File > Print with the dialog open when the server stopped: OK waited, Escape stopped it, said; nothing printed"

# File > Print to a server whose connection never completes (a firewall that
# drops packets): the connect itself waits with Stop, Escape ends it at once
# with an alert, and no dialog of Qt's, which would wait again, opens.
window_with_printer --never-connect
zp_keys "$wid" ctrl+p
dialog=none
zp_wait_until 30 other_window || fail "File > Print to a server that never connects shows no wait"
wait_shown=$other
if [ -n "$keep" ]; then mkdir -p "$keep"; zp_shot root "$keep/print-connect-waits.png"; fi
zp_keys "$wait_shown" Escape
zp_wait_until 10 alert_window || fail "the stopped connect shows no alert"
[ "$(xdotool getwindowname "$alert")" = Print ] && fail "a print dialog opened after the stopped connect"
zp_keys "$alert" Return
zp_keys "$wid" ctrl+w
zp_expect_exit "$pid" "the window printed from (after the stopped connect)"
kill "$printer" 2>/dev/null; wait "$printer" 2>/dev/null; zp_untrack "$printer"
echo "$label: File > Print to a server that never connects: the connect waited with Stop, Escape ended it, said"
exit 0
fi

wanted beside || exit 0

# With a copy running whose window is empty, a print run still prints by
# itself, so that it can end with its own result: the same alert, status and
# line, and the running copy keeps its empty window.
"$exe" >"$work/empty-copy.log" 2>&1 &
copy=$!; zp_track "$copy"
wid=$(zp_window "$copy" "Untitled") || fail "a start without a file shows no empty window"
road key "NoSuchPrinter" "to a printer that does not exist, beside an empty copy" --print-to "$crystal" NoSuchPrinter
road term "missing.qvdf" "of a file that does not exist, beside an empty copy" --print "$work/missing.qvdf"
case "$(xdotool getwindowname "$wid" 2>/dev/null)" in
  *Untitled*) ;;
  *) fail "the running copy's window shows '$(xdotool getwindowname "$wid" 2>/dev/null)' after the print runs" ;;
esac
zp_keys "$wid" ctrl+w
zp_expect_exit "$copy" "the empty copy (after Close)"
echo "$label: print runs beside an empty copy printed by themselves; the copy kept its empty window"
