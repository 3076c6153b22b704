#!/usr/bin/env bash
# Print runs of the real program on its own X server that cannot print: each
# shows its alert, and whether the alert is answered or the run is ended by
# SIGTERM while it is up, the run ends with status 1 and standard error holds
# the one line that says why, naming the file or the printer. No print server
# is reachable, so the system offers no printer. The last runs go while a copy
# with an empty window runs, which a print run does not hand itself to.
# A part runs some of them (each within its own time on a loaded machine):
# "files" and "printers" the runs by themselves, "beside" those beside the
# copy; none runs all.
# Usage: print_runs.sh <program> <crystal file> [files|printers|beside] [<folder for the screenshots>]
set -uo pipefail
exe="$1"; crystal="$2"; part="${3:-}"; keep="${4:-}"
case "$part" in files | printers | beside | "") ;; *) keep="$part"; part="" ;; esac
label="print runs${part:+ ($part)}"
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool import
case "$part" in
  "" | files) zp_start_x 231 ;;
  printers) zp_start_x 233 ;;
  beside) zp_start_x 235 ;;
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
    for w in $(zp_search --all --onlyvisible --pid "$1" --name '.' 2>/dev/null); do
      echo "$w"; return 0
    done
    kill -0 "$1" 2>/dev/null || return 1
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

n=0
# <how the alert ends: key or term> <what the line names> <what> <arguments...>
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
  lines=$(grep -c '^Zephyrolancia : \[' "$work/run$n.log")
  [ "$lines" -eq 1 ] || fail "the print run $what wrote $lines alert lines on standard error"
  grep '^Zephyrolancia : \[' "$work/run$n.log" | grep -qF -- "$said" ||
    fail "the print run $what does not name '$said' on standard error: $(cat "$work/run$n.log")"
  echo "$label: $what: alert '$title' ($how), status 1, line: $(grep '^Zephyrolancia : \[' "$work/run$n.log")"
}

if wanted files; then
road key "missing.qvdf" "of a file that does not exist" --print "$work/missing.qvdf"
road term "damaged.qvdf" "of a damaged crystal file" --print "$work/damaged.qvdf"
road key "no file in it to print" "of an empty folder" --print "$work/empty"
road term "a-broken.qvdf" "of a folder of three, the first damaged" --print "$work/three"
fi
if wanted printers; then
road term "this system offers no printer" "with no printer" --print "$crystal"
road key "NoSuchPrinter" "to a printer that does not exist" --print-to "$crystal" NoSuchPrinter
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
