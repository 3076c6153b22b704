#!/usr/bin/env bash
# Builds scripts/guide-pdf.cpp and prints the user guide (resources/help) into
# "resources/Zephyrolancia User's Guide.pdf", which the Help menu's User's
# Guide opens. Run it again after the guide's pages change.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
c++ -std=c++20 -O1 -fPIC "$here/scripts/guide-pdf.cpp" -o "$work/guide-pdf" $(pkg-config --cflags --libs Qt6Widgets Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/guide-pdf" "$here/resources/help" "$here/resources/Zephyrolancia User's Guide.pdf"
