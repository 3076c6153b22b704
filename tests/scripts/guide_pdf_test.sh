#!/usr/bin/env bash
# Makes the user's guide PDF twice from the same pages, in two time zones, and
# checks that the bytes are the same and that the document's date is the
# pages' last commit (when the tree is a git checkout); then once more on a
# disk that fills up part way (a file-size limit), which is said and leaves
# the earlier document whole.
set -uo pipefail
script="$1"
top=$(cd "$(dirname "$script")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset SOURCE_DATE_EPOCH
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
for zone in America/New_York Asia/Tokyo; do
  TZ=$zone GUIDE_PDF_BUILD="$work/build" bash "$script" "$work/$(basename "$zone").pdf" >/dev/null \
    || fail "the guide was not made in $zone"
done
cmp -s "$work/New_York.pdf" "$work/Tokyo.pdf" \
  || fail "the same pages made different bytes: $(cmp -l "$work/New_York.pdf" "$work/Tokyo.pdf" | wc -l) differ"
if when=$(git -C "$top" log -1 --format=%ct -- resources/help 2>/dev/null) && [ -n "$when" ]; then
  want="/CreationDate (D:$(date -u -d "@$when" +%Y%m%d%H%M%S)Z)"
  grep -aqF "$want" "$work/Tokyo.pdf" || fail "the document's date is not the pages' last commit: $(grep -ao '/CreationDate ([^)]*)' "$work/Tokyo.pdf")"
fi
cp "$work/Tokyo.pdf" "$work/kept.pdf"
if (trap '' XFSZ; ulimit -f 16; GUIDE_PDF_BUILD="$work/build" bash "$script" "$work/kept.pdf") >/dev/null 2>"$work/full.err"; then
  fail "a write that failed part way was not said"
fi
grep -q "cannot write" "$work/full.err" || fail "no line says the write failed: $(cat "$work/full.err")"
cmp -s "$work/Tokyo.pdf" "$work/kept.pdf" || fail "a failed write cut the earlier document to $(stat -c %s "$work/kept.pdf") bytes"
[ -z "$(find "$work" -maxdepth 1 -name '*kept*' ! -name kept.pdf)" ] || fail "a failed write left files beside the document"
[ "$failures" -eq 0 ] && echo "guide PDF: made twice, the same bytes; a failed write keeps the old one"
exit "$failures"
