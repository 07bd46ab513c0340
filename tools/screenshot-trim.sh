#!/usr/bin/env bash
# Builds the trim-dialog screenshot program and saves the dialog over a generated photo, taken under Xvfb,
# as build/trim-dialog.png.
# Usage: tools/screenshot-trim.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cmake --build "$build" -j3 --target trim_shot
out="$build/trim-dialog.png"
rm -f "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" "$build/tests/trim_shot" "$out"
test -s "$out"
echo "screenshot: $out"
