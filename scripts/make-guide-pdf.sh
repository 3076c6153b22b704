#!/usr/bin/env bash
# Builds scripts/guide-pdf.cpp and prints the user guide (resources/help) into
# "resources/Zephyrolancia User's Guide.pdf", which the Help menu's User's
# Guide opens. Run it again after the guide's pages change. The same pages
# make the same bytes: the document's date is that of the pages' last commit
# (or SOURCE_DATE_EPOCH, when given).
#   make-guide-pdf.sh [output PDF]
# GUIDE_PDF_BUILD: a folder to build the program in and keep it, reused while
# it is newer than its source (for a test that makes the guide twice).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
guide="$here/resources/Zephyrolancia User's Guide.pdf"
out="${1:-$guide}"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct -- resources/help 2>/dev/null || true)
  [ -n "$SOURCE_DATE_EPOCH" ] || unset SOURCE_DATE_EPOCH
fi
export SOURCE_DATE_EPOCH
if [ -n "${GUIDE_PDF_BUILD:-}" ]; then
  work="$GUIDE_PDF_BUILD"
  mkdir -p "$work"
else
  work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fi
if [ ! "$work/guide-pdf" -nt "$here/scripts/guide-pdf.cpp" ]; then
  c++ -std=c++20 -O1 -fPIC "$here/scripts/guide-pdf.cpp" -o "$work/guide-pdf" $(pkg-config --cflags --libs Qt6Widgets Qt6Gui)
fi
QT_QPA_PLATFORM=offscreen "$work/guide-pdf" "$here/resources/help" "$out"
