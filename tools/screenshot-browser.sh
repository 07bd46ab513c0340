#!/usr/bin/env bash
# Builds the browser screenshot program and saves the photo browser over 40 generated photos, taken under
# Xvfb, as build/photo-browser.png.
# Usage: tools/screenshot-browser.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cmake --build "$build" -j3 --target browser_gallery
out="$build/photo-browser.png"
rm -f "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" "$build/tests/browser_gallery" "$out"
test -s "$out"
echo "screenshot: $out"
