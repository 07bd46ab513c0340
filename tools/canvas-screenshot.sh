#!/bin/sh
# Shows the editor canvas, set up as the editor form sets it, with a page of every object kind under Xvfb
# and saves build/screenshots/canvas.png.
set -e
cd "$(dirname "$0")/.."
cmake --build build --target canvas_screenshot -j4
mkdir -p build/screenshots
xvfb-run -a -s "-screen 0 1600x1000x24" build/tests/canvas_screenshot build/screenshots/canvas.png
echo build/screenshots/canvas.png
