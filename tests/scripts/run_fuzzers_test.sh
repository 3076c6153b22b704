#!/usr/bin/env bash
# Runs scripts/run-fuzzers in a tree of its own against stand-in fuzz targets,
# one for each road a target can take: each gets a result line, the run's
# status says whether any broke, and only a clean target's merge replaces its
# committed corpus. Inputs older than the run (committed ones, or an earlier
# run's) are no crash of it; a build folder named like a target
# (fuzz_*_autogen, executable as folders are) is not run.
set -uo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

mkdir -p "$work/scripts" "$work/bin/fuzz_stub_autogen" "$work/empty"
cp "$script" "$work/scripts/run-fuzzers"
# The stand-in behaves as its name says:
#   ok        runs cleanly; its merge keeps the seed and one new input
#   silent    fails without saving an input (cannot start, or killed)
#   crashall  breaks on every input: saves one and fails; its merge keeps
#             nothing beyond the seeds
#   mergefail runs cleanly, but its merge fails
#   vanish    runs cleanly but its corpus folder goes (a runner step fails)
cat >"$work/bin/stand-in" <<'STUB'
#!/usr/bin/env bash
name=$(basename "$0"); name=${name#fuzz_}
merge="" prefix="" dirs=()
for a in "$@"; do
  case "$a" in
    -merge=1) merge=1 ;;
    -artifact_prefix=*) prefix=${a#*=} ;;
    -*) ;;
    *) dirs+=("$a") ;;
  esac
done
if [ -n "$merge" ]; then
  case "$name" in
    mergefail) exit 1 ;;
    crashall) exit 0 ;;
  esac
  echo found >"${dirs[0]}/merged-input"
  exit 0
fi
echo "stat::number_of_executed_units: 5"
case "$name" in
  silent) exit 1 ;;
  crashall) echo broke >"${prefix}crash-new"; exit 1 ;;
  vanish) rm -rf "${dirs[1]}" ;;
esac
exit 0
STUB
chmod +x "$work/bin/stand-in"
names=(ok silent crashall mergefail vanish)
for n in "${names[@]}"; do ln -s stand-in "$work/bin/fuzz_$n"; done

# Each target's committed corpus: a seed and two found inputs. The ok target
# has an older crash input, crashall a committed one; silent has none, so its
# crash folder goes.
reset() {
  rm -rf "$work/fuzz"
  for n in "${names[@]}"; do
    mkdir -p "$work/fuzz/corpus/$n"
    for i in seed_a found1 found2; do echo "$i" >"$work/fuzz/corpus/$n/$i"; done
  done
  mkdir -p "$work/fuzz/crashes/ok" "$work/fuzz/crashes/crashall"
  echo old >"$work/fuzz/crashes/ok/crash-old"
  touch -d '2000-01-01' "$work/fuzz/crashes/ok/crash-old"
  echo kept >"$work/fuzz/crashes/crashall/crash-committed"
}
corpus() { ls "$work/fuzz/corpus/$1" 2>/dev/null | tr '\n' ' '; }
committed="found1 found2 seed_a "
log='\(log: [^)]*/build/fuzz-work/[a-z]*\.log\)$'

# target | status | its result line | its corpus afterwards ("-": not checked)
cases=(
  "ok|0|^== ok: 5 runs, 2 inputs kept, 0 crashes $log|merged-input seed_a "
  "silent|1|^== silent: broke \(fuzzer status 1, no input saved\); 5 runs, 3 inputs kept as committed $log|$committed"
  "crashall|1|^== crashall: broke \(fuzzer status 1, saved: $work/fuzz/crashes/crashall/crash-new\); 5 runs, 3 inputs kept as committed $log|$committed"
  "mergefail|1|^== mergefail: broke \(merge status 1\); 5 runs, 3 inputs kept as committed $log|$committed"
  "vanish|1|^== vanish: broke \(the runner stopped before its result\) $log|-"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name want line want_corpus <<<"$c"
  reset
  out=$(bash "$work/scripts/run-fuzzers" "$work/bin" 1 "$name" 2>&1)
  got=$?
  [ "$got" -eq "$want" ] || fail "$name: status $got, not $want: $out"
  echo "$out" | grep -qE "$line" || fail "$name: no result line /$line/: $out"
  [ "$want_corpus" = - ] || [ "$(corpus "$name")" = "$want_corpus" ] \
    || fail "$name: corpus '$(corpus "$name")', not '$want_corpus'"
  if [ "$want" -ne 0 ]; then
    echo "$out" | grep -q "^run-fuzzers: 1 of 1 targets broke:" || fail "$name: the run does not say it broke: $out"
    echo "$out" | grep -q "^  $name (" || fail "$name: the broken target is not named: $out"
  fi
done
[ -f "$work/fuzz/crashes/crashall/crash-committed" ] || fail "the committed regression input went"
[ -d "$work/fuzz/crashes/silent" ] && fail "an empty crash folder stays"

# All at once, several at a time: every target has one result line.
reset
out=$(FUZZ_JOBS=3 bash "$work/scripts/run-fuzzers" "$work/bin" 1 2>&1) && fail "a run with broken targets succeeded: $out"
for n in "${names[@]}"; do
  [ "$(echo "$out" | grep -c "^== $n: ")" -eq 1 ] || fail "$n has not one result line in a full run: $out"
done
echo "$out" | grep -q '^run-fuzzers: 4 of 5 targets broke:' || fail "a full run does not count the broken targets: $out"
echo "$out" | grep -q 'autogen' && fail "a folder was run as a target: $out"

# Targets that are not there: nothing runs.
reset
out=$(bash "$work/scripts/run-fuzzers" "$work/bin" 1 ok nosuch 2>&1) && fail "a run naming a missing target succeeded: $out"
echo "$out" | grep -q '^run-fuzzers: no target fuzz_nosuch' || fail "the missing target is not named: $out"
echo "$out" | grep -q '^== ok' && fail "a target ran beside a missing one: $out"
out=$(bash "$work/scripts/run-fuzzers" "$work/bin" 1 stub_autogen 2>&1) && fail "a folder named as a target was run: $out"
out=$(bash "$work/scripts/run-fuzzers" "$work/empty" 1 2>&1) && fail "a run without targets succeeded: $out"
echo "$out" | grep -q '^run-fuzzers: no fuzz targets in ' || fail "a run without targets does not say so: $out"

[ "$failures" -eq 0 ] && echo "run-fuzzers: all checks passed"
exit "$failures"
