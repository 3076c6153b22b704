#!/usr/bin/env bash
# Runs scripts/setup against stand-ins for dpkg-query, apt-get, sudo and id,
# so that what it would install is checked without touching the machine.
set -uo pipefail
setup="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The package list of the script under test.
mapfile -t all < <(sed -n '/^packages=(/,/^)/p' "$setup" | sed '1d;$d' | tr -s ' ' '\n' | sed '/^$/d')
[ ${#all[@]} -gt 5 ] || { echo "FAIL: could not read the package list of $setup"; exit 1; }

make_stubs() { # $1: folder; $2: file listing the packages to report installed; $3: uid
  local bin="$1"
  mkdir -p "$bin"
  # Like the real one: known packages are listed, unknown ones make it exit 1.
  cat > "$bin/dpkg-query" <<STUB
#!/usr/bin/env bash
status=0
declare -A present
while read -r p; do present[\$p]=1; done < "$2"
for a in "\$@"; do
  case "\$a" in -*|'\${'*) continue ;; esac
  if [ -n "\${present[\$a]:-}" ]; then
    echo "\$a install ok installed"
  else
    echo "dpkg-query: no packages found matching \$a" >&2
    status=1
  fi
done
exit \$status
STUB
  cat > "$bin/apt-get" <<STUB
#!/usr/bin/env bash
echo "apt-get \$*" >> "$bin/../calls"
echo "Reading package lists... (apt noise)"
if [ -e "$bin/../apt-fails" ] && [ "\$1" = install ]; then echo "E: Unable to locate package (apt error)" >&2; exit 100; fi
STUB
  cat > "$bin/sudo" <<STUB
#!/usr/bin/env bash
echo "sudo" >> "$bin/../calls"
exec "\$@"
STUB
  cat > "$bin/id" <<STUB
#!/usr/bin/env bash
echo $3
STUB
  chmod +x "$bin"/*
}

run_case() { # $1: name; $2: uid; then the packages reported missing
  local name="$1" uid="$2"
  shift 2
  local dir="$work/$name"
  mkdir -p "$dir"
  : > "$dir/calls"
  printf '%s\n' "${all[@]}" | grep -vxF -f <(printf '%s\n' "$@" "#none#") > "$dir/present"
  make_stubs "$dir/bin" "$dir/present" "$uid"
  [ "$name" = apt-fails ] && : > "$dir/apt-fails"
  PATH="$dir/bin:$PATH" bash "$setup" > "$dir/out" 2> "$dir/err"
  echo $? > "$dir/rc"
  echo "$dir"
}

# Everything present: nothing is called and nothing is printed.
dir=$(run_case present 1000)
[ "$(cat "$dir/rc")" = 0 ] || fail "all present: exit status $(cat "$dir/rc")"
[ ! -s "$dir/calls" ] || fail "all present: called $(tr '\n' ';' < "$dir/calls")"
[ ! -s "$dir/out" ] && [ ! -s "$dir/err" ] || fail "all present: printed '$(cat "$dir/out" "$dir/err")'"

# Some missing, as an ordinary user: sudo, one update, one install of exactly those.
missing=(poppler-utils "${all[1]}" "${all[${#all[@]}-1]}")
dir=$(run_case missing 1000 "${missing[@]}")
[ "$(cat "$dir/rc")" = 0 ] || fail "missing: exit status $(cat "$dir/rc"): $(cat "$dir/err")"
installs=$(grep -c '^apt-get .*install' "$dir/calls")
[ "$installs" = 1 ] || fail "missing: $installs install calls"
installed=$(grep '^apt-get .*install' "$dir/calls" | tr ' ' '\n' | grep -v '^-' | sed '1,2d' | sort)
expected=$(printf '%s\n' "${missing[@]}" | sort -u)
[ "$installed" = "$expected" ] || fail "missing: installed '$(echo $installed)', expected '$(echo $expected)'"
grep -q '^apt-get .*update' "$dir/calls" || fail "missing: no package list update"
grep -qx sudo "$dir/calls" || fail "missing: an ordinary user did not go through sudo"
[ "$(wc -l < "$dir/out")" = 1 ] || fail "missing: printed '$(cat "$dir/out")' instead of one line"
for p in "${missing[@]}"; do
  grep -qw -- "$p" "$dir/out" || fail "missing: the line does not name $p"
done
grep -q 'apt noise' "$dir/out" "$dir/err" && fail "missing: apt's own output reached the user"

# As root: no sudo.
dir=$(run_case root 0 poppler-utils)
[ "$(cat "$dir/rc")" = 0 ] || fail "root: exit status $(cat "$dir/rc")"
grep -qx sudo "$dir/calls" && fail "root: went through sudo"
grep -q '^apt-get .*install.* poppler-utils$' "$dir/calls" || fail "root: did not install poppler-utils"

# The installer fails: setup fails too and shows what apt said.
dir=$(run_case apt-fails 0 poppler-utils)
[ "$(cat "$dir/rc")" != 0 ] || fail "apt fails: setup reported success"
grep -q 'apt error' "$dir/err" || fail "apt fails: apt's message was not shown"

[ $failures -eq 0 ] && echo "setup test: all cases passed"
exit $((failures > 0))
