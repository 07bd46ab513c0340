#!/usr/bin/env bash
# Starts the demo shop and Quillon under Xvfb and saves a picture of the screen, showing the main window
# with the shop's log-in page, as build/quillon-login.png.
#   tools/screenshot.sh [build folder]        (default: build; Quillon must be built there)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
exe="$build/shell/Quillon"
[ -x "$exe" ] || { echo "build Quillon first: cmake --build $build --target Quillon" >&2; exit 1; }
out="$build/quillon-login.png"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

python3 tools/demo-shop/shop.py --port 0 --store "$work/store" >"$work/shop.out" &
pids+=($!)
for _ in $(seq 1 100); do port=$(awk '/^PORT /{print $2; exit}' "$work/shop.out" 2>/dev/null || true); [ -n "${port:-}" ] && break; sleep 0.1; done
[ -n "${port:-}" ] || { echo "the demo shop did not start" >&2; exit 1; }

# Xvfb picks a free display number itself and writes it to the file.
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
display=:$(head -n1 "$work/display" | tr -d '[:space:]')

# A home of its own, so the picture shows a first start and no settings of this machine are touched.
env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    DISPLAY="$display" QT_QPA_PLATFORM=xcb QN_CONFIG_SERVER="http://127.0.0.1:$port" \
    "$exe" >"$work/quillon.log" 2>&1 &
pids+=($!)

log="$work/home/.local/share/Pelworth/Provider/Quillon/log.txt"
for _ in $(seq 1 300); do grep -q 'Web:Navi.Complete' "$log" 2>/dev/null && break; sleep 0.1; done
grep -q 'Web:Navi.Complete' "$log" 2>/dev/null || { echo "the log-in page did not load" >&2; cat "$work/quillon.log" >&2; exit 1; }
sleep 2 # let the page paint
mkdir -p "$build"
import -display "$display" -window root "$out"
echo "saved $out"
