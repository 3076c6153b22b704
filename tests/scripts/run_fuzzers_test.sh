#!/usr/bin/env bash
# Runs scripts/run-fuzzers in a tree of its own against a stand-in fuzz
# target: the committed regression inputs in fuzz/crashes/ are no crash of
# this run, one the run writes is and fails the run, as does a fuzzer that
# ends in failure; a build folder named like a target (fuzz_*_autogen,
# executable as folders are) is not run.
set -uo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

mkdir -p "$work/scripts" "$work/fuzz/crashes/stub" "$work/bin/fuzz_stub_autogen"
cp "$script" "$work/scripts/run-fuzzers"
echo kept >"$work/fuzz/crashes/stub/crash-committed"
# The stand-in: runs, with CRASH set writes an input that broke it, and with
# FAIL set ends in failure without writing one.
cat >"$work/bin/fuzz_stub" <<'STUB'
#!/usr/bin/env bash
for a in "$@"; do
  case "$a" in
    -artifact_prefix=*) prefix=${a#*=} ;;
    -merge=1) exit 0 ;;
  esac
done
echo "stat::number_of_executed_units: 5"
[ -n "${CRASH:-}" ] && echo broke >"${prefix}crash-new"
[ -n "${FAIL:-}" ] && exit 1
exit 0
STUB
chmod +x "$work/bin/fuzz_stub"

out=$(bash "$work/scripts/run-fuzzers" "$work/bin" 1 2>&1) || fail "a clean run failed: $out"
echo "$out" | grep -q '^== stub: 5 runs, .* 0 crashes' || fail "a clean run reports crashes: $out"
echo "$out" | grep -q 'autogen' && fail "a folder was run as a target: $out"
out=$(CRASH=1 bash "$work/scripts/run-fuzzers" "$work/bin" 1 2>&1) && fail "a run that crashed succeeded: $out"
echo "$out" | grep -q '^== stub: 5 runs, .* 1 crashes' || fail "the crash this run wrote is not counted once: $out"
echo "$out" | grep -q '^run-fuzzers: 1 of 1 targets broke' || fail "a run that crashed does not say so: $out"
out=$(bash "$work/scripts/run-fuzzers" "$work/bin" 1 2>&1) || fail "a clean run after a crash failed: $out"
out=$(FAIL=1 bash "$work/scripts/run-fuzzers" "$work/bin" 1 2>&1) && fail "a run whose fuzzer failed succeeded: $out"
echo "$out" | grep -q 'stub (0 crashes, fuzzer status 1)' || fail "the failed fuzzer is not named: $out"
[ -f "$work/fuzz/crashes/stub/crash-committed" ] || fail "the committed regression input went"
out=$(bash "$work/scripts/run-fuzzers" "$work/bin" 1 stub_autogen 2>&1) && fail "a folder named as a target was run: $out"

[ "$failures" -eq 0 ] && echo "run-fuzzers: all checks passed"
exit "$failures"
