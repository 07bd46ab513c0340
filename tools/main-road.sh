#!/usr/bin/env bash
# The main road end to end, with the real Quillon under Xvfb against the demo shop: log in, open the photo
# book from the shop page, check the canvas shows it (pixels of the picture), add a page through the
# editor's page bar, let the shop's FileSave render every page into the named image files (their sizes
# checked), open the book again, add a page, let FileUpload send it (the shop receives the saved file byte
# for byte, and our reader loads it back with the added page), see the shop's message page, and open the
# cart saved on the way with the main window's load button.
# The picture of the editor with the opened design stays in the build folder as quillon-editor.png.
#   tools/main-road.sh [build folder]        (Quillon and tests/demo_shop_content must be built there)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
exe="$build/shell/Quillon"
content_tool="$build/tests/demo_shop_content"
for f in "$exe" "$content_tool"; do
  [ -x "$f" ] || { echo "main-road: build $f first" >&2; exit 1; }
done
for tool in Xvfb openbox xdotool import convert identify python3; do
  command -v "$tool" >/dev/null || { echo "main-road: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  [ -n "${KEEP_WORK:-}" ] && { echo "work kept in $work" >&2; for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; return; }
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "main-road: $*" >&2
  cp "$log" "$build/main-road.log" 2>/dev/null || true; echo "--- Quillon log (also in $build/main-road.log)" >&2; cat "$log" >&2 2>/dev/null || true
  echo "--- shop" >&2; tail -40 "$work/shop.err" >&2 || true
  exit 1
}
wait_log() { # pattern, seconds
  for _ in $(seq 1 $(($2 * 10))); do grep -q -- "$1" "$log" 2>/dev/null && return 0; sleep 0.1; done
  fail "no \"$1\" in the log after $2 s"
}
count_log() { grep -c -- "$1" "$log" 2>/dev/null || true; }

# Every program started here (the content tool, the shop, Xvfb, whose GL keeps a shader cache, the window
# manager, Quillon) gets a home of the run's own: none writes into the user's.
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state" XDG_RUNTIME_DIR="$work/run"

"$content_tool" "$work/content" >/dev/null
mkdir -p "$work/store" "$work/out" "$work/run"
chmod 700 "$work/store" "$work/run"
DEMO_SHOP_AUTO=road python3 tools/demo-shop/shop.py --port 0 --verbose --store "$work/store" --content "$work/content" \
  >"$work/shop.out" 2>"$work/shop.err" &
pids+=($!)
for _ in $(seq 1 100); do port=$(awk '/^PORT /{print $2; exit}' "$work/shop.out" 2>/dev/null || true); [ -n "${port:-}" ] && break; sleep 0.1; done
[ -n "${port:-}" ] || { echo "main-road: the demo shop did not start" >&2; exit 1; }

Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "main-road: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display" | tr -d '[:space:]')
# A window manager makes Quillon's window the active one, as on a desktop (the log-in goes on to the home
# page only from the active window).
HOME="$work" XDG_CONFIG_HOME="$work/wmconfig" openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

log="$work/home/.local/share/Pelworth/Provider/Quillon/log.txt"
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(QTWEBENGINE_DISABLE_SANDBOX=1)
env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb QN_CONFIG_SERVER="http://127.0.0.1:$port" \
  QN_DIALOG_AUTOCLOSE_MS=300 QN_FILE_DIALOG_ANSWER="$work/out/cart.qvr|$work/out/pages.jpg|$work/out/cart.qvr" "${sandbox[@]}" \
  "$exe" >"$work/quillon.out" 2>&1 &
pids+=($!)

step() { echo "$1" >"$work/store/road.txt"; }
# A click as a hand makes it: the pointer at rest on the spot first, so the press meets the hover it follows.
point_and_click() { xdotool mousemove --sync "$1" "$2"; sleep 0.3; xdotool click 1; }
# The editor's page bar lies at the bottom of the window: "Btn_Page_Next" (the page group is centred in the
# bar; on this screen its next button stands 346 pixels from the right edge) moves off the cover, which takes
# no pages after it, and "Btn_Page_Add" stands right of the category bar (70), the property column (221) and
# the splitter (4).
add_page() {
  local wid geo
  wid=$(xdotool search --onlyvisible --name '^Quillon$' | head -n1)
  geo=$(xdotool getwindowgeometry --shell "$wid")
  eval "$geo"
  point_and_click $((X + WIDTH - 346)) $((Y + HEIGHT - 154 + 21))
  sleep 0.5
  point_and_click $((X + 295 + 50)) $((Y + HEIGHT - 154 + 21))
  sleep 0.5
}
orange_pixels() { # the cover of the photo book is orange (255, 128, 0)
  convert "$1" -fuzz 6% -fill black +opaque "rgb(255,128,0)" -fill white -opaque "rgb(255,128,0)" \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}

# The log-in goes on to the home page only from the active window, as a person's click makes it: the
# window is activated, and the log-in pressed again while the home page has not come.
for try in 1 2 3 4 5 6; do
  for _ in $(seq 1 50); do
    wid=$(xdotool search --onlyvisible --name '^Quillon$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && xdotool windowactivate "$wid" 2>/dev/null && break
    sleep 0.1
  done
  for _ in $(seq 1 50); do grep -q "Web:Navi.Timer:.*home.html" "$log" 2>/dev/null && break 2; sleep 0.1; done
  step "0.$try login"
done
wait_log "Web:Navi.Timer:.*home.html" 10
step "1 open"
wait_log "Web:Navi.Before:Load" 30
sleep 2
wid=$(xdotool search --onlyvisible --name "^Quillon$" | head -n1)
import -window "$wid" "$build/quillon-editor.png"
n=$(orange_pixels "$build/quillon-editor.png")
[ "$n" -gt 20000 ] || fail "the canvas does not show the photo book's cover ($n orange pixels)"
echo "main-road: the canvas shows the opened design ($n cover pixels); picture in $build/quillon-editor.png"

add_page
# The cart: "장바구니 저장", the third of the twelve buttons flush right in the editor's top menu.
click_at() { # x from the window's right edge, y from its top
  local wid geo
  wid=$(xdotool search --onlyvisible --name '^Quillon$' | head -n1)
  geo=$(xdotool getwindowgeometry --shell "$wid")
  eval "$geo"
  point_and_click $((X + WIDTH - $1)) $((Y + $2))
  sleep 0.5
}
click_at $((11 * 76 - 38 + 4)) $((41 + 34))
for _ in $(seq 1 100); do [ -s "$work/out/cart.qvr" ] && break; sleep 0.1; done
[ -s "$work/out/cart.qvr" ] || fail "the cart button saved no cart"
sleep 1
cart_pages=$("$content_tool" --check "$work/out/cart.qvr" 2>/dev/null || true)
[ "$cart_pages" = "pages 9" ] || fail "the cart reads back as \"$cart_pages\", not 9 pages"
step "2 save"
wait_log "Editor_RenderToFile:Success Shell:" 60
for i in 01 02 03 04 05 06 07 08 09; do
  f="$work/out/pages_$i.jpg"
  [ -s "$f" ] || fail "no rendered page $f"
  w=$(identify -format "%w" "$f")
  h=$(identify -format "%h" "$f")
  # The shop answers 1500 to the size query: 1500 wide, the 8 x 6 inch page's height in proportion (the
  # smooth shrink before the last step may round it by a pixel).
  [ "$w" = 1500 ] && [ "$h" -ge 1124 ] && [ "$h" -le 1126 ] || fail "$f is ${w}x$h, not 1500 x 1125"
done
[ ! -e "$work/out/pages_10.jpg" ] || fail "more pages rendered than the design holds"
for _ in $(seq 1 100); do grep -q "GET /shop/message.html?.*msg=edit::order::Y" "$work/shop.err" && break; sleep 0.1; done
grep -q "GET /shop/message.html?.*msg=edit::order::Y" "$work/shop.err" || fail "no save message page"
echo "main-road: FileSave rendered 9 pages 1500 wide into pages_01.jpg .. pages_09.jpg"

loads=$(count_log "Web:Navi.Before:Load")
step "3 open"
for _ in $(seq 1 300); do [ "$(count_log "Web:Navi.Before:Load")" -gt "$loads" ] && break; sleep 0.1; done
[ "$(count_log "Web:Navi.Before:Load")" -gt "$loads" ] || fail "the design did not open a second time"
sleep 2
add_page
step "4 upload"
wait_log "Editor_UploadFile:Success" 60
sent=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["files"][0])' "$work/store/last_fields.json")
order="$work/home/.local/share/Pelworth/Provider/Quillon/Editor/Order/$sent"
cmp "$work/store/$sent" "$order" || fail "the shop did not receive the saved design byte for byte"
pages=$("$content_tool" --check "$work/store/$sent" 2>/dev/null)
[ "$pages" = "pages 9" ] || fail "the uploaded design reads back as \"$pages\", not 9 pages"
for _ in $(seq 1 100); do grep -q "GET /shop/message.html?.*msg=edit::upload::Y" "$work/shop.err" && break; sleep 0.1; done
grep -q "GET /shop/message.html?.*msg=edit::upload::Y" "$work/shop.err" || fail "no upload message page"
echo "main-road: FileUpload sent $sent (9 pages), the shop's message page reports it"

# The cart saved before comes back with the main window's "불러오기" button: the book is on the canvas again.
wid=$(xdotool search --onlyvisible --name '^Quillon$' | head -n1)
eval "$(xdotool getwindowgeometry --shell "$wid")"
point_and_click $((X + 515)) $((Y + 22))
sleep 3
import -window "$wid" "$work/cart.png"
n=$(orange_pixels "$work/cart.png")
[ "$n" -gt 20000 ] || fail "the cart did not open the design again ($n orange pixels)"
echo "main-road: the cart saved before the order opens the design again"
