#!/usr/bin/env bash
# File-type registration as the desktop's own tools see it, in folders of the
# test's own. For the user (`--register --HKCU`): desktop-file-validate
# accepts the entry, which starts the program by its path (it is not on
# PATH), xdg-mime names our types for the sample crystals by their content
# (copied without their extensions) and our entry as their default, and
# unregistering leaves the folders as they were, the program's settings gone
# too. Installing: staged (DESTDIR), exactly the program, its data and the
# desktop's plain files, no cache and no default; in place, the same files
# and the caches the system's tools make from them, the types then known by
# content and our entry offered for them, still with no default set.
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
  echo "$label: $2: the entry is valid, ${#expected[@]} samples known by content, our entry opens them"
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
  export XDG_DATA_DIRS="$work/none" XDG_CONFIG_DIRS="$work/none" PATH=/usr/bin:/bin
  "$program" --register --HKCU '--DefTypes=*' >"$work/run.log" 2>&1 ||
    { cat "$work/run.log"; fail "the user's registration failed"; }
  entry="$work/user/data/applications/zephyrolancia.desktop"
  check "$entry" "for the user"
  path=$(readlink -f "$program") # quoted when it holds a blank
  grep -qxF -e "Exec=$path %F" -e "Exec=\"$path\" %F" "$entry" ||
    { grep Exec= "$entry"; fail "for the user: the entry does not start $path"; }
  [ -f "$work/user/config/zephyrolancia/registry/HKEY_CURRENT_USER.txt" ] || fail "the run kept no settings"
  "$program" --unregister --HKCU >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "the user's unregistration failed"; }
) || exit 1
[ "$(snapshot "$work/user")" = "$user_before" ] || { diff <(echo "$user_before") <(snapshot "$work/user"); fail "unregistering left the user's folders changed"; }
echo "$label: for the user: the entry starts the program by its path; unregistering restored the folders"

# What installing must write: the program, its data, and the desktop's files.
source_dir=$(cd "$here/../.." && pwd)
plain_files="bin/zephyrolancia
share/applications/zephyrolancia.desktop
share/icons/hicolor/scalable/apps/zephyrolancia.svg
share/mime/packages/zephyrolancia.xml"
expected_files() { { echo "$plain_files"; (cd "$source_dir/resources" &&
  find ASF.dat "Zephyrolancia User's Guide.pdf" sounds samples help -type f | sed 's|^|share/zephyrolancia/|'); } | sort; }
# <root> <what>: the plain files are the sources themselves.
same_as_sources() {
  cmp -s "$1/share/applications/zephyrolancia.desktop" "$source_dir/resources/desktop/zephyrolancia.desktop" &&
  cmp -s "$1/share/mime/packages/zephyrolancia.xml" "$source_dir/resources/desktop/zephyrolancia.xml" &&
  cmp -s "$1/share/icons/hicolor/scalable/apps/zephyrolancia.svg" "$source_dir/resources/logo/zephyrolancia.svg" ||
    fail "$2: an installed desktop file differs from its source"
  grep -q '^MimeType=application/x-zephyrolancia-crystal;' "$1/share/applications/zephyrolancia.desktop" ||
    fail "$2: the installed entry names no types"
}

# Staged for a package: exactly those files, nothing generated.
stage="$work/stage"
DESTDIR="$stage" "$cmake" --install "$build" --prefix /opt/zp >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "installing into a staging folder failed"; }
(cd "$stage/opt/zp" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/staged.txt"
diff <(expected_files) "$work/staged.txt" || fail "staged: the installed files are not exactly the program, its data and the desktop's files"
[ "$(find "$stage" -mindepth 1 -maxdepth 1)" = "$stage/opt" ] || fail "staged: files outside the prefix"
sed "s|^\($stage\)\{0,1\}/opt/zp/||" "$build/install_manifest.txt" | sort | diff <(expected_files) - ||
  fail "staged: the install manifest lists other files"
same_as_sources "$stage/opt/zp" staged
desktop-file-validate "$stage/opt/zp/share/applications/zephyrolancia.desktop" || fail "staged: the entry is refused"
echo "$label: staged: exactly the program, its data and the desktop's plain files"

# In place: the same files, and the caches the system's tools make of them.
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "installing failed"; }
diff <(expected_files) <(sort "$build/install_manifest.txt" | sed "s|^$prefix/||") ||
  fail "installed: the install manifest lists other files"
same_as_sources "$prefix" installed
[ -s "$prefix/share/mime/mime.cache" ] || fail "installed: the type database was not refreshed"
grep -q 'application/x-zephyrolancia-session=zephyrolancia.desktop;' "$prefix/share/applications/mimeinfo.cache" ||
  fail "installed: the desktop database was not refreshed"
if command -v gtk-update-icon-cache >/dev/null; then
  [ -s "$prefix/share/icons/hicolor/icon-theme.cache" ] || fail "installed: the icon cache was not refreshed"
fi
defaults=$(find "$prefix" -name 'mimeapps.list' -o -name 'defaults.list')
[ -z "$defaults" ] || fail "installed: a default application was set: $defaults"
(
  export XDG_DATA_HOME="$work/none" XDG_CONFIG_HOME="$work/none"
  export XDG_DATA_DIRS="$prefix/share" XDG_CONFIG_DIRS="$work/none"
  check "$prefix/share/applications/zephyrolancia.desktop" "installed"
) || exit 1
echo "$label: installed: the caches refreshed, no default set"
