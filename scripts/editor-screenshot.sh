#!/bin/sh
# Grabs the whole editor under Xvfb (build first: cmake --build build), as the maximised main window holds it
# on a screen of 1920 x 1080 and on a laptop's 1366 x 768, into build/screenshots/<size>/: an opened design
# with a selected text object and its property page and the layer list (editor_text.png), the photo column
# over a folder of generated photos with the layer panel collapsed (editor_photos.png) and the top menu's
# preview of every page beside the editor (editor_preview.png).
set -e
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
for size in 1920x1080 1366x768; do
  mkdir -p "$out/$size"
  xvfb-run -a -s "-screen 0 ${size}x24" build/tests/editor_screenshot "$out/$size"
done
