#!/bin/sh
# Grabs the whole editor under Xvfb into build/screenshots/ (build first: cmake --build build): an opened
# design with a selected text object and its property page and the layer list (editor_text.png), the
# photo column over a folder of generated photos (editor_photos.png) and the top menu's preview of every page
# beside the editor (editor_preview.png).
set -e
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1600x1200x24" build/tests/editor_screenshot "$out"
