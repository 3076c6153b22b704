#!/usr/bin/env bash
# Runs scripts/run-fuzzers in a tree of its own against stand-in fuzz targets,
# one for each road a target can take: each gets a result line, the run's
# status says whether any broke, and a run leaves the committed corpus and
# crash inputs as they were (what it finds waits in the build folder until a
# merge adds it). A target that ignores its time limit is stopped at its
# deadline and reported broken; a chatty target's log is capped. Inputs older
# than the run (committed ones, or an earlier run's) are no crash of it; a
# build folder named like a target (fuzz_*_autogen, executable as folders
# are) is not run. Seconds that are not a positive whole number are refused,
# and `make fuzz` asks the runner about them before it installs or builds
# anything. A target without a committed corpus runs without one and leaves
# no folder for it.
set -uo pipefail
# Output is matched from here-strings: piped into grep -q, a writer still
# writing when grep has its line dies of SIGPIPE, and pipefail fails the check.
script="$1"
work=$(mktemp -d)
# A runner that fails here may leave a stand-in behind; none outlives the test.
cleanup() {
  local left
  left=$(pgrep -f "$work/bin/")
  [ -z "$left" ] || kill -KILL $left 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# The machine's time scale (ZP_TIME_SCALE, else the load per core rounded up):
# the deadlines below stretch with it.
scale="${ZP_TIME_SCALE:-$(awk -v n="$(nproc)" '{ print int($1 / n) + 1 }' /proc/loadavg)}"

mkdir -p "$work/scripts" "$work/bin/fuzz_stub_autogen" "$work/empty"
cp "$script" "$work/scripts/run-fuzzers"
# The stand-in behaves as its name says:
#   ok        runs cleanly and finds nothing; its merge adds one input
#   finds     runs cleanly and finds one input
#   silent    fails without saving an input (cannot start, or killed)
#   crashall  breaks on every input: saves one and fails
#   vanish    runs cleanly but its found folder goes (a runner step fails)
#   hang      ignores its time limit
#   stubborn  ignores its time limit and the signal to stop
#   chatty    writes 5 MB before its statistics
#   mergefail its merge fails
#   mergehang its merge never ends
#   fresh     has no committed corpus and runs cleanly
# Like libFuzzer, it fails on a corpus folder that is not there. A merge also drops a committed input from the folder it writes, which the
# runner must not carry over.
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
for d in "${dirs[@]}"; do
  [ -d "$d" ] || { echo "ERROR: The required directory \"$d\" does not exist"; exit 1; }
done
hang() {
  [ "$1" = stubborn ] && trap '' TERM
  exec -a "$0-hung" sleep 1000
}
if [ -n "$merge" ]; then
  case "$name" in
    mergefail) exit 1 ;;
    mergehang) hang "$name" ;;
  esac
  rm -f "${dirs[0]}/found1"
  echo merged >"${dirs[0]}/merged-input"
  exit 0
fi
case "$name" in
  silent) echo "stat::number_of_executed_units: 5"; exit 1 ;;
  crashall) echo "stat::number_of_executed_units: 5"; echo broke >"${prefix}crash-new"; exit 1 ;;
  finds) echo new >"${dirs[0]}/new-input" ;;
  vanish) rm -rf "${dirs[0]}" ;;
  hang | stubborn) hang "$name" ;;
  chatty) echo "first line"; yes 'a chatty line' | head -c 5000000; echo ;;
esac
echo "stat::number_of_executed_units: 5"
exit 0
STUB
chmod +x "$work/bin/stand-in"
names=(ok finds silent crashall vanish hang stubborn chatty mergefail mergehang fresh)
for n in "${names[@]}"; do ln -s stand-in "$work/bin/fuzz_$n"; done

# Each target's committed corpus: a seed and two found inputs. The ok target
# has an older crash input, crashall a committed one; silent has none, so its
# crash folder goes.
reset() {
  rm -rf "$work/fuzz" "$work/build"
  for n in "${names[@]}"; do
    [ "$n" = fresh ] && continue
    mkdir -p "$work/fuzz/corpus/$n"
    for i in seed_a found1 found2; do echo "$i" >"$work/fuzz/corpus/$n/$i"; done
  done
  mkdir -p "$work/fuzz/crashes/ok" "$work/fuzz/crashes/crashall"
  echo old >"$work/fuzz/crashes/ok/crash-old"
  touch -d '2000-01-01' "$work/fuzz/crashes/ok/crash-old"
  echo kept >"$work/fuzz/crashes/crashall/crash-committed"
}
# The committed tree's files and their contents.
tree() { (cd "$work/fuzz" && find . -type f -exec md5sum {} + | sort); }
corpus() { ls "$work/fuzz/corpus/$1" 2>/dev/null | tr '\n' ' '; }
# The runner under a ceiling, so that a runner that waits for ever fails here.
runner() { timeout -k 5 $((120 * scale)) bash "$work/scripts/run-fuzzers" "$@"; }
found="$work/build/fuzz-work/found"
log='\(log: [^)]*/build/fuzz-work/[a-z]*\.log\)$'

# Seconds that are not a positive whole number: a usage line, status 2, and
# nothing runs.
reset
for s in 0 -3 junk "" 1.5 " 5" 07 1000000000; do
  out=$(runner "$work/bin" "$s" ok 2>&1)
  got=$?
  [ "$got" -eq 2 ] || fail "seconds '$s': status $got, not 2: $out"
  [[ ${out%%$'\n'*} == "usage: run-fuzzers "* ]] || fail "seconds '$s': no usage line: $out"
  grep -q '^== ' <<<"$out" && fail "seconds '$s': a target ran: $out"
done
out=$(runner "$work/bin" 2>&1)
[ $? -eq 2 ] || fail "no seconds: not refused with status 2: $out"
[ -d "$work/build/fuzz-work" ] && fail "a refused run left a work folder"

# `make fuzz` checks the seconds first: a value refused (quotes and all)
# gives the usage line and a failure before the set-up script or cmake runs;
# one taken (or the default) goes on to them and reaches the runner. The
# Makefile runs in the test's tree, with stand-ins for both.
cp "$(dirname "$script")/../Makefile" "$work/Makefile"
mkdir -p "$work/stubs"
printf '#!/usr/bin/env bash\necho ran >>"%s/setup-ran"\n' "$work" >"$work/scripts/setup"
printf '#!/usr/bin/env bash\necho ran >>"%s/cmake-ran"\n' "$work" >"$work/stubs/cmake"
chmod +x "$work/stubs/cmake"
bad_values=(0 "1'" '1"' '$(echo 5)' '`echo 5`' "" "1 2" "5; true" 1000000000)
for s in "${bad_values[@]}"; do
  rm -f "$work/setup-ran" "$work/cmake-ran"
  out=$(cd "$work" && PATH="$work/stubs:$PATH" timeout $((60 * scale)) make --no-print-directory fuzz FUZZ_SECONDS="$s" 2>&1)
  [ $? -ne 0 ] || fail "make fuzz, seconds '$s': not refused: $out"
  [[ ${out%%$'\n'*} == "usage: run-fuzzers "* ]] || fail "make fuzz, seconds '$s': no usage line first: $out"
  [ -e "$work/setup-ran" ] && fail "make fuzz, seconds '$s': the set-up ran before the refusal"
  [ -e "$work/cmake-ran" ] && fail "make fuzz, seconds '$s': cmake ran before the refusal"
done
for s in 7 default; do
  rm -f "$work/setup-ran" "$work/cmake-ran"
  given=("FUZZ_SECONDS=$s")
  [ "$s" = default ] && given=()
  out=$(cd "$work" && env -u FUZZ_SECONDS PATH="$work/stubs:$PATH" timeout $((60 * scale)) \
    make --no-print-directory fuzz "${given[@]}" 2>&1)
  [ -e "$work/setup-ran" ] && [ -e "$work/cmake-ran" ] || fail "make fuzz, seconds $s: did not go on to build: $out"
  # No targets were built here: the runner, given the seconds, says so.
  grep -q '^run-fuzzers: no fuzz targets in build/fuzz/fuzz' <<<"$out" || fail "make fuzz, seconds $s: the runner did not run: $out"
done
rm -rf "$work/build"

# target | status | its result line | whether the committed tree stays
nothing="0 crashes, nothing new $log"
cases=(
  "ok|0|^== ok: 5 runs, $nothing|stays"
  "finds|0|^== finds: 5 runs, 0 crashes, 1 new inputs wait in $found/finds \(run-fuzzers --merge, make fuzz-merge\) $log|stays"
  "silent|1|^== silent: broke \(fuzzer status 1, no input saved\); 5 runs, nothing new $log|stays"
  "crashall|1|^== crashall: broke \(fuzzer status 1, saved: $work/fuzz/crashes/crashall/crash-new\); 5 runs, nothing new $log|changes"
  "vanish|1|^== vanish: broke \(the runner stopped before its result\) $log|stays"
  "hang|1|^== hang: broke \(fuzzer past its deadline of [0-9]+ s, stopped, no input saved\); \?? runs, nothing new $log|stays"
  "stubborn|1|^== stubborn: broke \(fuzzer past its deadline of [0-9]+ s, stopped, no input saved\); \?? runs, nothing new $log|stays"
  "fresh|0|^== fresh: 5 runs, $nothing|stays"
  "chatty|0|^== chatty: 5 runs, $nothing|stays"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name want line stays <<<"$c"
  reset
  before=$(tree)
  out=$(FUZZ_MARGIN=$((2 * scale)) runner "$work/bin" 1 "$name" 2>&1)
  got=$?
  [ "$got" -eq "$want" ] || fail "$name: status $got, not $want: $out"
  grep -qE "$line" <<<"$out" || fail "$name: no result line /$line/: $out"
  [ "$stays" = changes ] || [ "$(tree)" = "$before" ] || fail "$name: the run changed the committed tree: $(diff <(echo "$before") <(tree))"
  [ -d "$work/fuzz/corpus/fresh" ] && fail "$name: the run made a corpus folder for a target without one"
  if [ "$want" -ne 0 ]; then
    grep -q "^run-fuzzers: 1 of 1 targets broke:" <<<"$out" || fail "$name: the run does not say it broke: $out"
    grep -q "^  $name (" <<<"$out" || fail "$name: the broken target is not named: $out"
  fi
done
[ -f "$work/fuzz/crashes/crashall/crash-committed" ] || fail "the committed regression input went"
pgrep -f "$work/bin/" >/dev/null && fail "a stopped stand-in is still running: $(pgrep -af "$work/bin/")"

# The chatty target's log keeps its head and its tail, with a note between.
chatty="$work/build/fuzz-work/chatty.log"
size=$(stat -c %s "$chatty")
[ "$size" -lt 2200000 ] || fail "the chatty target's log is not capped: $size bytes"
[ "$(head -1 "$chatty")" = "first line" ] || fail "the capped log lost its head"
grep -q '^\[run-fuzzers: output left out here; ' "$chatty" || fail "the capped log does not say what it left out"

# A merge adds the found inputs to the committed corpus, which keeps every
# committed input, and empties the found folder; a target with nothing found
# keeps its corpus; a merge that fails or passes its deadline keeps both.
reset
mkdir -p "$found/ok" "$found/mergefail" "$found/mergehang"
for n in ok mergefail mergehang; do echo new >"$found/$n/new-input"; done
before=$(tree)
out=$(FUZZ_MARGIN=$((2 * scale)) runner --merge "$work/bin" ok finds mergefail mergehang fresh 2>&1)
[ $? -eq 1 ] || fail "a merge with broken targets did not end with status 1: $out"
[ "$(corpus ok)" = "found1 found2 merged-input seed_a " ] || fail "ok: corpus after the merge '$(corpus ok)'"
[ -d "$found/ok" ] && fail "ok: the merged inputs still wait"
grep -q "^== ok: 1 of 1 found inputs added to fuzz/corpus/ok " <<<"$out" || fail "ok: no merge line: $out"
grep -q "^== finds: nothing found to merge; fuzz/corpus/finds stays$" <<<"$out" || fail "finds: no line: $out"
[ -d "$work/fuzz/corpus/fresh" ] && fail "fresh: a merge with nothing found made a corpus folder"
grep -qE "^== mergefail: broke \(merge status 1\); fuzz/corpus/mergefail stays, 1 found inputs wait" <<<"$out" \
  || fail "mergefail: no line: $out"
grep -qE "^== mergehang: broke \(merge past its deadline of [0-9]+ s, stopped\); fuzz/corpus/mergehang stays" <<<"$out" \
  || fail "mergehang: no line: $out"
for n in mergefail mergehang; do [ -f "$found/$n/new-input" ] || fail "$n: the found input went"; done
[ "$(diff <(echo "$before") <(tree) | grep -c '^[<>]')" -eq 1 ] \
  || fail "the merge changed more than the one added input: $(diff <(echo "$before") <(tree))"
grep -q '^run-fuzzers: 2 of 5 targets broke:' <<<"$out" || fail "a merge does not count the broken targets: $out"

# All at once, several at a time: every target has one result line.
reset
out=$(FUZZ_MARGIN=$((2 * scale)) FUZZ_JOBS=4 runner "$work/bin" 1 2>&1) && fail "a run with broken targets succeeded: $out"
for n in "${names[@]}"; do
  [ "$(grep -c "^== $n: " <<<"$out")" -eq 1 ] || fail "$n has not one result line in a full run: $out"
done
grep -q '^run-fuzzers: 5 of 11 targets broke:' <<<"$out" || fail "a full run does not count the broken targets: $out"
[ -d "$work/fuzz/corpus/fresh" ] && fail "a full run made a corpus folder for a target without one"
grep -q 'autogen' <<<"$out" && fail "a folder was run as a target: $out"

# Targets that are not there: nothing runs.
reset
out=$(runner "$work/bin" 1 ok nosuch 2>&1) && fail "a run naming a missing target succeeded: $out"
grep -q '^run-fuzzers: no target fuzz_nosuch' <<<"$out" || fail "the missing target is not named: $out"
grep -q '^== ok' <<<"$out" && fail "a target ran beside a missing one: $out"
out=$(runner "$work/bin" 1 stub_autogen 2>&1) && fail "a folder named as a target was run: $out"
out=$(runner "$work/empty" 1 2>&1) && fail "a run without targets succeeded: $out"
grep -q '^run-fuzzers: no fuzz targets in ' <<<"$out" || fail "a run without targets does not say so: $out"

[ "$failures" -eq 0 ] && echo "run-fuzzers: all checks passed"
exit "$failures"
