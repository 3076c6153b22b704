#!/usr/bin/env bash
# Runs scripts/run-benchmarks over a folder laid out as a build leaves it:
# stand-in programs among the folders automoc makes (bench_*_autogen, which
# pass -x) and other files. Every program runs, in turn, even after one that
# failed; nothing else is run; the run's status and last lines say which failed.
set -uo pipefail
# Output is matched from here-strings: piped into grep -q, a writer still
# writing when grep has its line dies of SIGPIPE, and pipefail fails the check.
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

bin="$work/bin"
mkdir -p "$bin/bench_alpha_autogen" "$bin/bench_beta_autogen/include" "$bin/empty"
# A stand-in notes its name and arguments; bench_broken fails.
stand_in() {
  printf '#!/usr/bin/env bash\necho "ran %s $*" >>"%s/ran"\nexit %s\n' "$1" "$work" "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}
stand_in bench_alpha 0
stand_in bench_broken 3
stand_in bench_gamma 0
echo 'not a program' >"$bin/bench_notes.txt"
ln -s bench_gamma "$bin/bench_link"

out=$(bash "$script" "$bin" 2>&1)
status=$?
ran=$(cat "$work/ran" 2>/dev/null)
want="ran bench_alpha --benchmark_counters_tabular=true
ran bench_broken --benchmark_counters_tabular=true
ran bench_gamma --benchmark_counters_tabular=true
ran bench_gamma --benchmark_counters_tabular=true"
[ "$ran" = "$want" ] || fail "not every program ran once, in turn: '$ran'"
[ "$status" -eq 1 ] || fail "status $status with a failed program, not 1: $out"
grep -q 'autogen\|notes' <<<"$out" && fail "a folder or a plain file was run: $out"
grep -q '^run-benchmarks: 1 of 4 benchmark programs failed:$' <<<"$out" || fail "the failure is not counted: $out"
grep -q '^  bench_broken (status 3)$' <<<"$out" || fail "the failed program is not named: $out"
for b in bench_alpha bench_broken bench_gamma bench_link; do
  grep -q "^== $b\$" <<<"$out" || fail "$b has no heading: $out"
done

# All programs pass: status 0.
rm -f "$bin/bench_broken" "$work/ran"
out=$(bash "$script" "$bin" 2>&1) || fail "a run whose programs all passed failed: $out"

# A folder without programs (no benchmarks built) is a failure, said.
out=$(bash "$script" "$bin/empty" 2>&1) && fail "a run without programs succeeded: $out"
grep -q '^run-benchmarks: no benchmark programs in ' <<<"$out" || fail "a run without programs does not say so: $out"

[ "$failures" -eq 0 ] && echo "run-benchmarks: all checks passed"
exit "$failures"
