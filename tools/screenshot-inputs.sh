#!/usr/bin/env bash
# Builds the control gallery and saves a screenshot of it, taken under Xvfb, as build/input-controls.png.
# Usage: tools/screenshot-inputs.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cmake --build "$build" -j3 --target control_gallery
out="$build/input-controls.png"
rm -f "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/control_gallery" "$out"
test -s "$out"
echo "screenshot: $out"
