#!/usr/bin/env bash
# The real program on its own X server: started without a file it shows an
# empty window; a second start with a crystal hands the file over and ends at
# once, and the running program shows the crystal in its window; then the
# program's own Close ends it cleanly (the file is unchanged).
# Usage: second_start.sh <program> <crystal file>
set -uo pipefail
exe="$1"; crystal="$2"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "second start: $tool is missing (scripts/setup installs it)"; exit 1; }
done

mkdir -p "${ZP_TEST_TMP:-/tmp}"
work=$(mktemp -d "${ZP_TEST_TMP:-/tmp}/second-XXXXXX")
# Socket paths are short (108 bytes): the runtime folder lives in /tmp.
run=$(mktemp -d /tmp/zprun-XXXXXX)
xvfb_pid=""; first_pid=""; second_pid=""
cleanup() {
  [ -n "$second_pid" ] && kill "$second_pid" 2>/dev/null
  [ -n "$first_pid" ] && kill "$first_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work" "$run"
}
trap cleanup EXIT
fail() {
  echo "second start: $*"
  for log in first second; do
    [ -f "$work/$log.log" ] && sed "s/^/  $log: /" "$work/$log.log"
  done
  exit 1
}

display=""
for n in $(seq 151 250); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || fail "no free X display number"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start on $display"
  sleep 0.1
done
export DISPLAY="$display"
mkdir -p "$work/config" "$work/data" "$work/tmp"
chmod 700 "$run"
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$run" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
export QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS

"$exe" >"$work/first.log" 2>&1 &
first_pid=$!
wid=""
for _ in $(seq 1 300); do
  wid=$(xdotool search --onlyvisible --pid "$first_pid" --name "Untitled" 2>/dev/null | head -n 1)
  [ -n "$wid" ] && break
  kill -0 "$first_pid" 2>/dev/null || fail "the first start ended before its window appeared"
  sleep 0.1
done
[ -n "$wid" ] || fail "the first start shows no empty window within 30 s"
echo "second start: empty window $wid titled '$(xdotool getwindowname "$wid")'"

name=$(basename "$crystal"); name="${name%.*}"
"$exe" "$crystal" >"$work/second.log" 2>&1 &
second_pid=$!
for _ in $(seq 1 300); do
  kill -0 "$second_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$second_pid" 2>/dev/null && fail "the second start did not end"
wait "$second_pid"; rc=$?
second_pid=""
[ "$rc" -eq 0 ] || fail "the second start ended with status $rc"

for _ in $(seq 1 200); do
  title=$(xdotool getwindowname "$wid" 2>/dev/null)
  case "$title" in *": $name") break ;; esac
  sleep 0.1
done
case "$title" in
  *": $name") echo "second start: the running program shows '$title'" ;;
  *) fail "the running program's window is titled '$title', not naming $name" ;;
esac
count=$(xdotool search --onlyvisible --name "$name\$" 2>/dev/null | wc -l)
[ "$count" -eq 1 ] || fail "$count windows show $name"

xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
xdotool key --clearmodifiers ctrl+w
for _ in $(seq 1 100); do
  kill -0 "$first_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$first_pid" 2>/dev/null && fail "the program did not end after Close"
wait "$first_pid"; rc=$?
first_pid=""
[ "$rc" -eq 0 ] || fail "the program ended with status $rc"
leftover=$(find "$work/tmp" -maxdepth 1 -name 'zephyrolancia-*' | wc -l)
[ "$leftover" -eq 0 ] || fail "the program left its temporary folder behind"
echo "second start: closed cleanly"
