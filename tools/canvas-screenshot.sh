#!/bin/sh
# Shows the editor canvas with a page of every object kind under Xvfb and saves build/canvas.png.
set -e
cd "$(dirname "$0")/.."
cmake --build build --target canvas_screenshot -j4
xvfb-run -a -s "-screen 0 1600x1000x24" build/tests/canvas_screenshot build/canvas.png
echo build/canvas.png
