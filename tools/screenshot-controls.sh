#!/usr/bin/env bash
# Shows the drawn controls (a skinned scroll bar over a memo and on its own, the palette list with 40
# generated pictures under two titles, the page strip with 12 pages) under Xvfb and saves a picture of the
# window as build/controls.png.
#   tools/screenshot-controls.sh [build folder]        (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target controls_showcase >/dev/null
exe="$build/tests/controls_showcase"
[ -x "$exe" ] || { echo "controls_showcase was not built in $build" >&2; exit 1; }
out="$build/controls.png"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to the file.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
display=:$(head -n1 "$work/display" | tr -d '[:space:]')

env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    DISPLAY="$display" QT_QPA_PLATFORM=xcb "$exe" "$out"
echo "saved $out"
