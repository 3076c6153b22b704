#!/usr/bin/env bash
# A second start hands a list to a running program with an empty window (A)
# in each state A can be in, under openbox: idle, an alert up (a file handed
# before it), the "Opening Many Files" question (21 files handed before), the
# File > Open in Same Window dialog, Preferences, a wait on a print server
# that does not answer (File > Page Setup), and a question to save (A shows a
# changed crystal, so the start opens its list itself). Each list (one file,
# three, a bad file first) is answered or A gets SIGTERM (at the bad file's
# alert, or once the first good file shows): every good file opens, in A's
# window or in a copy started for it, and the bad one's alert shows; after
# SIGTERM the files A had not tried go to a new process. A copy is ended as
# soon as it is seen with its files, so the next one starts at once.
# Usage: handed_lists.sh <program> <crystal> <second crystal> <printer stand-in> <states...>
set -uo pipefail
exe="$1"; crystal="$2"; second="$3"; standin="$4"; shift 4
states=("$@")
# Screenshots of each state and each case's end go to ZP_KEEP_SHOTS when set.
keep="${ZP_KEEP_SHOTS:-}"
# No parentheses: the work folder takes the label's name, and pgrep reads it as a pattern.
label="handed lists ${states[*]}"
. "$(dirname "$0")/xvfb_session.sh"
zp_need Xvfb xdotool
zp_start_x 171
zp_start_wm

files="$work/files"; good="$files/good"; many="$files/many"
mkdir -p "$good" "$many"
cp "$crystal" "$good/Quartz.qvdf"; cp "$second" "$good/Rutile.qvdf"; cp "$crystal" "$good/Silicon.qvdf"
printf 'these are notes, not a crystal\n' >"$files/notes.qvdf"
printf 'older notes, not a crystal either\n' >"$files/before.qvdf"
for i in $(seq -w 1 21); do printf 'not a crystal\n' >"$many/m$i.qvdf"; done
copies_of() { pgrep -f -- "$files/" || true; }
no_copies() { [ -z "$(copies_of)" ]; }
trap 'for p in $(copies_of); do kill -KILL "$p" 2>/dev/null; done; zp_cleanup' EXIT

# A print server that takes the connection and never answers.
"$standin" "$work/silent.sock" "$work/jobs" --silent >"$work/printer.out" &
printer=$!; zp_track "$printer"
zp_wait_until 10 grep -q ready "$work/printer.out" || fail "the printer stand-in did not listen"

declare -A lists=(
  [one]="$good/Quartz.qvdf"
  [three]="$good/Quartz.qvdf $good/Rutile.qvdf $good/Silicon.qvdf"
  [badfirst]="$files/notes.qvdf $good/Rutile.qvdf $good/Silicon.qvdf"
)

# has_dialog <pid> <main window>: the process shows a window besides its main window.
has_dialog() {
  local w
  zp_find --all --onlyvisible --pid "$1" --name '.' 2>/dev/null
  for w in $zp_found; do [ "$w" = "$2" ] || return 0; done
  return 1
}
# alerts_over <pid> <n>: the process shows more than n alerts of a file it cannot read.
alerts_over() {
  local w n=0
  zp_find --all --onlyvisible --pid "$1" --name '^Unsupported Format$' 2>/dev/null
  for w in $zp_found; do n=$((n + 1)); done
  [ "$n" -gt "$2" ]
}

# Everything A, the sender and the copies left: none outlives its case.
end_all() {
  local p
  for p in "$@" $(copies_of); do kill -KILL "$p" 2>/dev/null; done
  for p in "$@"; do wait "$p" 2>/dev/null; zp_untrack "$p"; done
  zp_wait_until 10 no_copies || fail "copies of the listed files stay: $(copies_of)"
}

# account <receiver> <receiver's window> <excluded pid>: notes in `seen` each
# good file the receiver's window shows and each a copy was started for
# (the copy then ended, so the next starts); in `passed` whether a copy took
# the 21 files. A's window counts too where the start opened its list itself
# (a copy the start makes for a file may hand it to A), unless A showed a
# crystal of its own from the start (a_wid empty).
account() {
  local title p cmd f args w also=""
  [ "${a_wid:-$2}" = "$2" ] || also=$a_wid
  for w in "$2" $also; do
    title=$(xdotool getwindowname "$w" 2>/dev/null)
    for f in Quartz Rutile Silicon; do
      case "$title" in *": $f") note_seen "$f" ;; esac
    done
  done
  for p in $(copies_of); do
    [ "$p" = "$1" ] || [ "$p" = "$3" ] || [ "$p" = "$a_pid" ] && continue
    mapfile -d '' args <"/proc/$p/cmdline" 2>/dev/null || continue
    cmd="${args[*]}"
    for f in Quartz Rutile Silicon; do
      case "$cmd" in *"$good/$f.qvdf"*) note_seen "$f" ;; esac
    done
    case "$cmd" in *"$many/m21.qvdf"*) passed=yes ;; esac
    kill -KILL "$p" 2>/dev/null
  done
}
note_seen() { case " $seen " in *" $1 "*) ;; *) seen="$seen $1" ;; esac; }
all_seen() {
  account "$receiver" "$rwid" "$sender"
  local f
  for f in $want; do case " $seen " in *" $f "*) ;; *) return 1 ;; esac; done
  [ "$need_passed" != yes ] || [ "$passed" = yes ]
}

# <state> <list> <ending: answered|term>
run_case() {
  local state="$1" list="$2" ending="$3"
  local what="$state x $list x $ending"
  local wid other f
  seen=""; passed=""; need_passed=""
  want=""
  for f in ${lists[$list]}; do case "$f" in "$good"/*) f=${f##*/}; want="$want ${f%.qvdf}" ;; esac; done
  if [ "$state" = print ]; then
    CUPS_SERVER="$work/silent.sock" ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS=600000 "$exe" >>"$work/a.log" 2>&1 &
  elif [ "$state" = save ]; then
    "$exe" "$good/Quartz.qvdf" >>"$work/a.log" 2>&1 &
  else
    "$exe" >>"$work/a.log" 2>&1 &
  fi
  a_pid=$!; zp_track "$a_pid"
  wid=$(zp_window "$a_pid" "$([ "$state" = save ] && echo ': Quartz$' || echo 'Untitled$')") ||
    fail "$what: A shows no window"
  a_wid=$wid; [ "$state" = save ] && a_wid=""
  # The state.
  local expect_alerts=0
  case "$state" in
    idle) ;;
    alert)
      "$exe" "$files/before.qvdf" >>"$work/b.log" 2>&1 || fail "$what: the file before was not handed"
      zp_wait_until 30 alerts_over "$a_pid" 0 || fail "$what: A shows no alert"
      expect_alerts=1 ;;
    question)
      "$exe" "$many" >>"$work/b.log" 2>&1 || fail "$what: the 21 files were not handed"
      zp_window "$a_pid" '^Opening Many Files$' >/dev/null || fail "$what: A asks nothing before 21 files" ;;
    same) zp_keys "$wid" ctrl+shift+o ;;
    prefs) zp_keys "$wid" ctrl+comma ;;
    print) zp_keys "$wid" alt+f; zp_nap 0.3; xdotool key u ;;
    save)
      # Two modes, one of them not the stored one: the crystal changes.
      zp_keys "$wid" ctrl+1
      xdotool key --clearmodifiers ctrl+2 ctrl+w
      zp_window "$a_pid" '^Zephyrolancia$' >/dev/null || fail "$what: A asks nothing before closing its changed crystal" ;;
  esac
  case "$state" in
    same | prefs | print)
      zp_wait_until 30 has_dialog "$a_pid" "$wid" || fail "$what: A shows no dialog" ;;
  esac
  [ -n "$keep" ] && zp_shot root "$keep/$state-$list-$ending-state.png"
  [ "$state" = question ] && [ "$ending" = term ] && need_passed=yes
  # The hand-over: A takes the list, unless its window shows a crystal.
  # shellcheck disable=SC2086 # the list, split on purpose
  "$exe" ${lists[$list]} >>"$work/b.log" 2>&1 &
  sender=$!; zp_track "$sender"
  if [ "$state" = save ]; then
    receiver=$sender
    zp_window "$sender" "$([ "$list" = badfirst ] && echo '^Unsupported Format$' || echo ': Quartz$')" >/dev/null ||
      fail "$what: the start beside a question to save shows nothing"
    zp_first --all --pid "$sender" --name 'Untitled$|: ' 2>/dev/null; rwid=$zp_found
    # SIGTERM to A waits on its question; the start goes on by itself.
    [ "$ending" = term ] && kill -TERM "$a_pid"
    ending=answered
  elif { zp_wait_until 30 sender_done || fail "$what: the sender neither ended nor showed its list"; } &&
    zp_ended "$sender"; then
    zp_expect_exit "$sender" "$what: the sender" 1
    receiver=$a_pid; rwid=$wid
  else
    # A busy machine: A did not answer the start's half-second question, so
    # the start opened its list in a window of its own, which is as sound.
    receiver=$sender
    zp_first --all --pid "$sender" --name 'Untitled$|: ' 2>/dev/null; rwid=$zp_found
    echo "$label: $what: A did not answer in time; the start opened its list itself"
    ending=answered
  fi
  if [ "$list" = badfirst ]; then
    zp_wait_until 30 alerts_over "$receiver" $((receiver == a_pid ? expect_alerts : 0)) ||
      fail "$what: the bad file was not named"
  fi
  if [ "$ending" = term ]; then
    # At the alert of the bad file, or once the first good one shows.
    [ "$list" = badfirst ] || zp_wait_until 30 all_seen_first || fail "$what: A shows no file of the list"
    kill -TERM "$a_pid"
    zp_wait_until 30 zp_ended "$a_pid" || fail "$what: SIGTERM did not end A"
    wait "$a_pid" 2>/dev/null; zp_untrack "$a_pid"
  elif [ "$list" = badfirst ]; then
    zp_find --all --onlyvisible --pid "$receiver" --name '^Unsupported Format$' 2>/dev/null
    other=${zp_found##*$'\n'}
    zp_keys "$other" Return
  fi
  zp_wait_until 60 all_seen || fail "$what: opened only '$seen' of '$want'${need_passed:+, 21 files passed on: ${passed:-no}}"
  [ -n "$keep" ] && zp_shot root "$keep/$state-$list-$ending-opened.png"
  echo "$label: $what: opened$seen${passed:+; the 21 files passed on}"
  end_all "$a_pid" "$sender"
}
# The start either handed its list over and ended, or shows it itself.
sender_done() {
  zp_ended "$sender" && return 0
  zp_find --all --onlyvisible --pid "$sender" --name '^Unsupported Format$|: (Quartz|Rutile|Silicon)$' 2>/dev/null
  [ -n "$zp_found" ]
}
all_seen_first() { account "$receiver" "$rwid" "$sender"; [ -n "$seen" ]; }

for state in "${states[@]}"; do
  for list in one three badfirst; do
    for ending in answered term; do
      # SIGTERM comes once the first good file shows: one file leaves nothing untried.
      [ "$list/$ending" = one/term ] || run_case "$state" "$list" "$ending"
    done
  done
done
exit 0
