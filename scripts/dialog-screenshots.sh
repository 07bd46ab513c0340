#!/bin/sh
# Grabs the editor's small windows under Xvfb into build/screenshots/ (build first: cmake --build build).
set -e
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/dialog_screenshots "$out"
