#!/usr/bin/env bash
# The main window stays alive through a design download and an order upload over a slow line, seen on a
# real screen: the real Quillon under Xvfb with openbox against the demo shop, its designs and its upload
# address behind a throttling proxy (tests/shell/throttle_proxy.py). During the download and during the
# upload two screen grabs 3 s apart differ and the progress bar grows; the window's close button asks within
# a second; No lets the transfer go on (the design opens, the order arrives byte for byte), and Yes during a
# second upload stops it at once: nothing more goes out and the program ends. During the download the
# question is left open for 4 s, and the loading dialog's bar grows behind it. During the first upload the
# question is left open for some seconds (LIVE_ASK_S): the order keeps going out meanwhile, at no less than
# 40 % of the line's rate as the proxy counts it, and the progress bar grows behind the question.
# Prints the time from the close button to the question, the bytes forwarded while the question was open
# and the longest run of identical grabs (one each half second) during the first upload.
#   tools/live-window.sh [build folder]      (Quillon and tests/demo_shop_content must be built there)
#   LIVE_RATE=bytes a second of the line (150000), LIVE_MB=size of the design in MB (2),
#   LIVE_ASK_S=seconds of the open question that are measured (5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
rate=${LIVE_RATE:-150000}
mb=${LIVE_MB:-2}
ask_s=${LIVE_ASK_S:-5}
exe="$build/shell/Quillon"
content_tool="$build/tests/demo_shop_content"
for f in "$exe" "$content_tool"; do
  [ -x "$f" ] || { echo "live-window: build $f first" >&2; exit 1; }
done
for tool in Xvfb openbox xdotool import convert compare python3; do
  command -v "$tool" >/dev/null || { echo "live-window: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
pids=()
quillon_pid=""
cleanup() {
  touch "$work/stop_grabs" 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] && echo "work kept in $work" >&2
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
log="$work/home/.local/share/Pelworth/Provider/Quillon/log.txt"
fail() {
  echo "live-window: $*" >&2
  cp "$log" "$build/live-window.log" 2>/dev/null || true
  echo "--- Quillon log (also in $build/live-window.log)" >&2; tail -60 "$log" >&2 2>/dev/null || true
  echo "--- shop" >&2; tail -20 "$work/shop.err" >&2 || true
  exit 1
}
wait_count() { # pattern, count, seconds
  for _ in $(seq 1 $(($3 * 10))); do
    [ "$(grep -c -- "$1" "$log" 2>/dev/null || true)" -ge "$2" ] && return 0
    sleep 0.1
  done
  fail "no \"$1\" (#$2) in the log after $3 s"
}
now_ms() { date +%s%3N; }
up_bytes() { awk '{print $2}' "$work/line.txt"; }
down_bytes() { awk '{print $4}' "$work/line.txt"; }

# Every program started here (the content tool, the shop, Xvfb, whose GL keeps a shader cache, the window
# manager, Quillon) gets a home of the run's own: none writes into the user's.
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state" XDG_RUNTIME_DIR="$work/run"

"$content_tool" "$work/content" >/dev/null
"$content_tool" --large "$work/content" "$mb" >/dev/null
mkdir -p "$work/store" "$work/run" "$work/grabs"
chmod 700 "$work/store" "$work/run"

python3 tests/shell/throttle_proxy.py --rate "$rate" --target-file "$work/target" --stats "$work/line.txt" \
  >"$work/proxy.out" 2>"$work/proxy.err" &
pids+=($!)
for _ in $(seq 1 100); do line_port=$(awk '/^PORT /{print $2; exit}' "$work/proxy.out" 2>/dev/null || true); [ -n "${line_port:-}" ] && break; sleep 0.1; done
[ -n "${line_port:-}" ] || fail "the throttling proxy did not start"
DEMO_SHOP_AUTO=road DEMO_SHOP_FILES="http://127.0.0.1:$line_port" python3 tools/demo-shop/shop.py --port 0 --verbose \
  --store "$work/store" --content "$work/content" >"$work/shop.out" 2>"$work/shop.err" &
pids+=($!)
for _ in $(seq 1 100); do port=$(awk '/^PORT /{print $2; exit}' "$work/shop.out" 2>/dev/null || true); [ -n "${port:-}" ] && break; sleep 0.1; done
[ -n "${port:-}" ] || fail "the demo shop did not start"
echo "$port" >"$work/target"

Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$work/display" | tr -d '[:space:]')
HOME="$work" XDG_CONFIG_HOME="$work/wmconfig" openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(QTWEBENGINE_DISABLE_SANDBOX=1)
env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb QN_CONFIG_SERVER="http://127.0.0.1:$port" \
  "${sandbox[@]}" "$exe" >"$work/quillon.out" 2>&1 &
quillon_pid=$!
pids+=($quillon_pid)

step() { echo "$1" >"$work/store/road.txt"; }
main_window() { xdotool search --onlyvisible --name '^Quillon$' 2>/dev/null | head -n1; }
# The question is found by its Korean name as the window manager reads it (_NET_WM_NAME, UTF-8). A name
# search would match the old WM_NAME, which Qt writes in the program's locale: under the C locale (a login
# shell with no LANG, as ctest under su - gives) "확인" is not in it though the question is on the screen.
question_window() {
  local w found=1
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "확인" ] && { echo "$w"; found=0; }
  done
  return $found
}
grab() { import -window root "$1"; }
differing() { { compare -metric AE "$1" "$2" null: 2>&1 || true; } | awk '{print int($1)}'; }
# Pixels of the filled bar's edge colour in a part of a grab (w x h + x + y): twice the filled width and
# its two ends, for the bars of the top bar and of the loading dialog alike.
bar_pixels() {
  convert "$1" -crop "$2" +repage -fuzz 3% -fill black +opaque "#2F7AC4" -fill white -opaque "#2F7AC4" \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}
# A click as a hand makes it: the pointer at rest on the spot first, so the press meets the hover it follows.
point_and_click() { xdotool mousemove --sync "$1" "$2"; sleep 0.3; xdotool click 1; }
# Presses the window's close button and prints the milliseconds until the question shows.
close_and_wait_question() {
  local wid t0
  wid=$(main_window)
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  # The close button: 22 pixels wide, 35 from the bar's right end, 9 down; the frame is 2 pixels. The
  # pointer comes to rest on it before the press, as a hand's does: the time runs from the press.
  xdotool mousemove --sync $((X + WIDTH - 2 - 35 + 11)) $((Y + 2 + 9 + 10))
  sleep 0.3
  t0=$(now_ms)
  xdotool click 1
  for _ in $(seq 1 100); do
    if question_window >/dev/null 2>&1; then
      echo $(($(now_ms) - t0))
      return 0
    fi
    sleep 0.02
  done
  # No question: whether the window still paints (the bar grows behind) tells a lost press from a window
  # that stopped answering. The grab stays beside the log.
  grab "$work/no_question_a.png"
  sleep 1
  grab "$work/no_question_b.png"
  cp "$work/no_question_b.png" "$build/live-window-no-question.png" 2>/dev/null || true
  echo "live-window: no question; in 1 s the loading bar $(bar_pixels "$work/no_question_a.png" "$below_bar")" \
    "-> $(bar_pixels "$work/no_question_b.png" "$below_bar") pixels, the top bar" \
    "$(bar_pixels "$work/no_question_a.png" "$top_bar") -> $(bar_pixels "$work/no_question_b.png" "$top_bar"); windows:" \
    "$(xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | tr '\n' '|')" >&2
  echo 99999
}
answer() { # yes | no
  local wid
  wid=$(question_window | head -n1)
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  if [ "$1" = yes ]; then point_and_click $((X + 136 + 25)) $((Y + 143 + 12))
  else point_and_click $((X + 194 + 25)) $((Y + 143 + 12)); fi
  for _ in $(seq 1 50); do
    question_window >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  fail "the question stayed after $1"
}
# The checks of one transfer on the screen: two grabs 3 s apart differ and the bar grows in the region.
watch_transfer() { # name, region of the bar
  local wid a b n1 n2 d
  sleep 1
  grab "$work/$1_a.png"
  sleep 3
  grab "$work/$1_b.png"
  d=$(differing "$work/$1_a.png" "$work/$1_b.png")
  [ "$d" -gt 0 ] || fail "$1: the screen did not change in 3 s"
  n1=$(bar_pixels "$work/$1_a.png" "$2")
  n2=$(bar_pixels "$work/$1_b.png" "$2")
  [ "$n2" -gt "$n1" ] || fail "$1: the progress bar did not grow ($n1 -> $n2 pixels)"
  echo "live-window: $1: the screen changed ($d pixels) and the bar grew ($n1 -> $n2 pixels) in 3 s"
}

# Log in as the main road does: the window activated, the log-in pressed again until the home page comes.
for try in 1 2 3 4 5 6; do
  for _ in $(seq 1 50); do
    wid=$(main_window || true)
    [ -n "$wid" ] && xdotool windowactivate "$wid" 2>/dev/null && break
    sleep 0.1
  done
  for _ in $(seq 1 50); do grep -q "Web:Navi.Timer:.*home.html" "$log" 2>/dev/null && break 2; sleep 0.1; done
  step "0.$try login"
done
wait_count "Web:Navi.Timer:.*home.html" 1 10
eval "$(xdotool getwindowgeometry --shell "$(main_window)")"
below_bar="${WIDTH}x$((HEIGHT - 45))+$X+$((Y + 45))"
top_bar="${WIDTH}x41+$X+$Y"

# The design download over the slow line, with the loading dialog's bar on the editor page.
step "1 open_large"
wait_count "Web:Navi.Before:Down " 1 20
watch_transfer download "$below_bar"
ms=$(close_and_wait_question)
[ "$ms" -le 1000 ] || fail "download: the close button asked after $ms ms"
echo "live-window: download: the close button asked after $ms ms"
# The loading dialog's bar keeps growing while the question waits; the question, which opens over the bar, is
# moved down below it first. (The proxy's count is only printed: what the line brings in fills the receiving
# socket whether the program reads it or not.)
qwid=$(question_window | head -n1)
eval "$(xdotool getwindowgeometry --shell "$qwid")"
xdotool windowmove "$qwid" "$X" $((Y + 240))
sleep 1
grab "$work/ask_down_a.png"
d1=$(down_bytes); t1=$(now_ms)
sleep 3
d2=$(down_bytes); t2=$(now_ms)
grab "$work/ask_down_b.png"
! grep -q "Navi.Before:Load" "$log" || fail "download: the design came in while the question was measured (raise LIVE_MB)"
n1=$(bar_pixels "$work/ask_down_a.png" "$below_bar")
n2=$(bar_pixels "$work/ask_down_b.png" "$below_bar")
echo "live-window: download: with the question open, the bar $n1 -> $n2 pixels in $((t2 - t1)) ms;" \
  "$((d2 - d1)) bytes came down the line"
[ "$n2" -gt "$n1" ] || fail "download: the progress bar stood still behind the question ($n1 -> $n2 pixels)"
answer no
wait_count "Web:Navi.Before:Load /" 1 120
! grep -q "Navi.Before:Load \(failed\|stopped\)" "$log" || fail "the design did not open after No"
echo "live-window: download: No went on and the design opened"

# The order upload, grabbed every half second (not while the question stands) for the figure.
(
  i=0
  while [ ! -e "$work/stop_grabs" ]; do
    if [ ! -e "$work/asking" ]; then i=$((i + 1)); grab "$work/grabs/$(printf %04d $i).png"; else
      i=$((i + 1)); : >"$work/grabs/$(printf %04d $i).gap"; fi
    sleep 0.5
  done
) &
grabber=$!
pids+=($grabber)
step "2 upload"
wait_count "Web:Navi.Before:Upload" 1 20
: >"$work/grabs/start"
watch_transfer upload "$top_bar"
: >"$work/asking"
ms=$(close_and_wait_question)
[ "$ms" -le 1000 ] || fail "upload: the close button asked after $ms ms"
echo "live-window: upload: the close button asked after $ms ms"
# The question stays open: the first second is left to settle, then the line is measured for ask_s seconds.
sleep 1
grab "$work/ask_a.png"
u1=$(up_bytes); t1=$(now_ms)
sleep "$ask_s"
u2=$(up_bytes); t2=$(now_ms)
grab "$work/ask_b.png"
question_window >/dev/null 2>&1 || fail "upload: the question went away by itself"
! grep -q "Editor_UploadFile:" "$log" || fail "upload: the order ended while the question was measured (raise LIVE_MB)"
forwarded=$((u2 - u1))
percent=$((forwarded * 100000 / (t2 - t1) / rate))
n1=$(bar_pixels "$work/ask_a.png" "$top_bar")
n2=$(bar_pixels "$work/ask_b.png" "$top_bar")
echo "live-window: upload: with the question open, $forwarded bytes went out in $((t2 - t1)) ms:" \
  "$((forwarded * 1000 / (t2 - t1))) bytes a second, $percent % of the line's $rate; the bar $n1 -> $n2 pixels"
[ "$percent" -ge 40 ] || fail "upload: only $percent % of the line's rate went out while the question was open"
[ "$n2" -gt "$n1" ] || fail "upload: the progress bar stood still behind the question ($n1 -> $n2 pixels)"
answer no
rm -f "$work/asking"
wait_count "Editor_UploadFile:Success" 1 300
touch "$work/stop_grabs"
wait "$grabber" 2>/dev/null || true
sent=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["files"][0])' "$work/store/last_fields.json")
order="$work/home/.local/share/Pelworth/Provider/Quillon/Editor/Order/$sent"
cmp "$work/store/$sent" "$order" || fail "the shop did not receive the order byte for byte after No"
echo "live-window: upload: No went on and the shop received $sent ($(stat -c %s "$order") bytes) whole"
# The longest run of identical grabs: consecutive grabs that show the same screen.
longest=1; run=1; prev=""; n=0; at=0
for g in "$work"/grabs/*; do
  case "$g" in *.png | *.gap) n=$((n + 1)) ;; esac
  case "$g" in *.png) ;; *) prev=""; run=1; continue ;; esac
  if [ -n "$prev" ] && [ "$(differing "$prev" "$g")" -eq 0 ]; then run=$((run + 1)); else run=1; fi
  if [ "$run" -gt "$longest" ]; then longest=$run; at=$n; fi
  prev=$g
done
echo "live-window: upload: longest run of identical grabs (one each 0.5 s): $longest, ending with grab $at of $n"

# A second order, stopped by Yes to the close question: nothing more goes out, the shop keeps no order and
# the program ends.
stored=$(ls "$work/store" | wc -l)
step "3 open_large"
wait_count "Web:Navi.Before:Load /" 2 300
step "4 upload"
wait_count "Web:Navi.Before:Upload" 2 20
sleep 1.5
ms=$(close_and_wait_question)
[ "$ms" -le 1000 ] || fail "second upload: the close button asked after $ms ms"
answer yes
sleep 1
u1=$(up_bytes)
sleep 2
u2=$(up_bytes)
[ "$u1" = "$u2" ] || fail "bytes still went out after Yes ($u1 -> $u2)"
for _ in $(seq 1 100); do kill -0 "$quillon_pid" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$quillon_pid" 2>/dev/null || fail "the program did not end after Yes"
grep -q "Editor_UploadFile:Stopped" "$log" || fail "the upload was not stopped by Yes"
[ "$(ls "$work/store" | wc -l)" = "$stored" ] || fail "the shop kept a stopped order"
echo "live-window: second upload: Yes stopped it at once ($u1 bytes on the line), the program ended"
