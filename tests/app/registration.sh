#!/usr/bin/env bash
# File-type registration as the desktop's own tools see it, in folders of the
# test's own: for the user (`--register --HKCU`) and system-wide (installing
# the build into a prefix registers it there). Each time desktop-file-validate
# accepts the entry, xdg-mime names our types for the sample crystals by their
# content (copied without their extensions) and names our entry as their
# default application; unregistering leaves the folders as they were.
# Usage: registration.sh <cmake> <build folder> <samples folder>
set -uo pipefail
cmake="$1"; build="$2"; samples="$3"
label=registration
for tool in desktop-file-validate xdg-mime mimetype update-mime-database; do
  command -v "$tool" >/dev/null || { echo "$label: $tool is missing (scripts/setup installs it)"; exit 1; }
done
mkdir -p "${ZP_TEST_TMP:-/tmp}"
work=$(mktemp -d "${ZP_TEST_TMP:-/tmp}/$label-XXXXXX")
# Socket paths are short (108 bytes): the runtime folder lives in /tmp.
run=$(mktemp -d /tmp/zprun-XXXXXX)
trap 'rm -rf "$work" "$run"' EXIT
fail() { echo "$label: $*"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)

# The files below a folder with their contents' checksums.
snapshot() { (cd "$1" && find . -mindepth 1 | sort | while read -r f; do
  if [ -f "$f" ]; then echo "$f $(md5sum <"$f" | cut -c1-32)"; else echo "$f"; fi
done); }

mkdir -p "$work/files"
declare -A expected=()
for f in "$samples"/*.qvdf "$samples"/*.qvd5; do
  base=$(basename "$f")
  cp "$f" "$work/files/${base%.*}"
  case "$f" in
    *.qvdf) expected[${base%.*}]=application/x-zephyrolancia-crystal ;;
    *.qvd5) expected[${base%.*}]=application/x-zephyrolancia-crystal5 ;;
  esac
done

# <entry> <what>: the desktop's tools, with the settings folders as exported.
check() {
  desktop-file-validate "$1" >"$work/validate.log" 2>&1 || { cat "$work/validate.log"; fail "$2: the desktop entry is refused"; }
  grep -q . "$work/validate.log" && { cat "$work/validate.log"; fail "$2: desktop-file-validate has remarks"; }
  for name in "${!expected[@]}"; do
    got=$(xdg-mime query filetype "$work/files/$name")
    [ "$got" = "${expected[$name]}" ] || fail "$2: $name (no extension) is '$got', not ${expected[$name]}"
  done
  for type in crystal crystal5 session; do
    got=$(xdg-mime query default "application/x-zephyrolancia-$type")
    [ "$got" = zephyrolancia.desktop ] || fail "$2: the default of $type files is '$got'"
  done
  echo "$label: $2: the entry is valid, ${#expected[@]} samples known by content, defaults ours"
}

unset XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS DISPLAY
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$run"
export LSAN_OPTIONS="suppressions=$here/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
program="$build/app/zephyrolancia"

# For the user.
mkdir -p "$work/user/data" "$work/user/config" "$work/none"
user_before=$(snapshot "$work/user")
(
  export XDG_DATA_HOME="$work/user/data" XDG_CONFIG_HOME="$work/user/config"
  export XDG_DATA_DIRS="$work/none" XDG_CONFIG_DIRS="$work/none"
  "$program" --register --HKCU '--DefTypes=*' >"$work/run.log" 2>&1 ||
    { cat "$work/run.log"; fail "the user's registration failed"; }
  check "$work/user/data/applications/zephyrolancia.desktop" "for the user"
  "$program" --unregister --HKCU >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "the user's unregistration failed"; }
) || exit 1
rm -rf "$work/user/config/zephyrolancia" # the program keeps its settings there too
[ "$(snapshot "$work/user")" = "$user_before" ] || { diff <(echo "$user_before") <(snapshot "$work/user"); fail "unregistering left the user's folders changed"; }
echo "$label: for the user: unregistering restored the folders"

# System-wide, by installing.
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "installing failed"; }
(cd "$prefix" && { echo share; find bin share/zephyrolancia; } | sort) >"$work/installed.txt"
(
  export XDG_DATA_HOME="$work/none" XDG_CONFIG_HOME="$work/none"
  export XDG_DATA_DIRS="$prefix/share" XDG_CONFIG_DIRS="$work/none"
  check "$prefix/share/applications/zephyrolancia.desktop" "installed"
  XDG_CONFIG_DIRS="$prefix/share/applications" XDG_CONFIG_HOME="$work/settings" \
    "$prefix/bin/zephyrolancia" --unregister >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "unregistering the installed program failed"; }
) || exit 1
(cd "$prefix" && find . -mindepth 1 | sed 's|^\./||' | sort) >"$work/left.txt"
diff "$work/installed.txt" "$work/left.txt" ||
  fail "unregistering the installed program left more than the program and its data"
echo "$label: installed: unregistering left only the program and its data"
