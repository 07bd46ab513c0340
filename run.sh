#!/usr/bin/env bash
# Installs what is missing, builds, starts the local demo shop on a free port and Quillon pointed at it.
# The shop lives exactly as long as Quillon: it is stopped when Quillon exits or this script is stopped.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# The demo shop signs with the public demo key; these builds trust it on purpose.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQN_UPDATE_DEMO_KEY=ON >/dev/null
cmake --build build --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target Quillon demo_shop_content
# The shop's designs and resources, made by our own writer into the build folder.
./build/tests/demo_shop_content build/demo-shop >/dev/null

shop_out=$(mktemp)
shop_pid=""
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$shop_pid" ]; then kill "$shop_pid" 2>/dev/null || true; wait "$shop_pid" 2>/dev/null || true; fi
  rm -f "$shop_out"
}
trap cleanup EXIT
# A signal ends the script through exit, so that the clean-up above runs.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Uploads go to the shop's default folder, the user's own (mode 700) under the runtime or cache folder.
python3 tools/demo-shop/shop.py --port 0 --content build/demo-shop >"$shop_out" &
shop_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(awk '/^PORT /{print $2; exit}' "$shop_out" 2>/dev/null || true)
  [ -n "$port" ] && break
  kill -0 "$shop_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "the demo shop did not start" >&2
  exit 1
fi
echo "demo shop on http://127.0.0.1:$port"
# In the background and waited for, so that a signal to this script reaches the clean-up at once.
# "debug" as first argument makes Quillon take the debug configuration server: both name the demo shop.
QN_CONFIG_SERVER="http://127.0.0.1:$port" QN_CONFIG_SERVER_DEBUG="http://127.0.0.1:$port" \
  QN_TEMPLATE_LAYOUT_SERVER="http://127.0.0.1:$port" ./build/shell/Quillon "$@" &
app_pid=$!
rc=0
wait "$app_pid" || rc=$?
app_pid=""
exit "$rc"
