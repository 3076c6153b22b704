#!/usr/bin/env bash
# Takes the user guide's screenshots from the built program on an X server of
# its own and writes them, small, into resources/help/images/.
# Usage: scripts/help-screenshots.sh <program> [<crystal file>]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exe="$1"; crystal="${2:-$here/resources/samples/Quartz.qvdf}"
out="$here/resources/help/images"
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "help-screenshots: $tool is missing"; exit 1; }
done
work=$(mktemp -d); xvfb_pid=""; app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
display=""
for n in $(seq 151 250); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY="$display"
mkdir -p "$work/config" "$work/run" "$work/data" "$out"
chmod 700 "$work/run"
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" \
  QT_QPA_PLATFORM=xcb "$exe" "$crystal" >"$work/app.log" 2>&1 &
app_pid=$!
name=$(basename "$crystal"); name="${name%.*}"
wid=""
for _ in $(seq 1 300); do
  wid=$(xdotool search --onlyvisible --name ": $name\$" 2>/dev/null | head -n 1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "help-screenshots: no window"; cat "$work/app.log"; exit 1; }
xdotool windowsize --sync "$wid" 1000 640 2>/dev/null || xdotool windowsize "$wid" 1000 640
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
sleep 1.5

# Small PNGs: scaled down and reduced to a palette.
shrink() { convert "$1" -resize "$2" -colors 128 -strip "PNG8:$3"; }
shot() { import -window "$wid" "$work/$1.png"; }

shot main
shrink "$work/main.png" 640x "$out/MainWindow.png"
# The stereogram pane: the right third of the window.
w=$(identify -format '%w' "$work/main.png"); h=$(identify -format '%h' "$work/main.png")
convert "$work/main.png" -gravity East -crop "$((w * 36 / 100))x${h}+0+0" +repage "$work/stereo.png"
shrink "$work/stereo.png" 320x "$out/Stereogram.png"
for pair in "1 ModeReciprocal" "4 ModeTEM" "5 ModeLaue"; do
  set -- $pair
  xdotool key --clearmodifiers "ctrl+$1"
  sleep 1.2
  shot "mode$1"
  # The pattern pane only: the left part of the window.
  convert "$work/mode$1.png" -gravity West -crop "$((w * 62 / 100))x${h}+0+0" +repage "$work/pattern$1.png"
  shrink "$work/pattern$1.png" 480x "$out/$2.png"
done
xdotool key --clearmodifiers ctrl+shift+w || true
ls -l "$out"
