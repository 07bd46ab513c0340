#!/usr/bin/env bash
# Installs what is missing, builds, starts the local demo shop on a free port and Quillon pointed at it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target Quillon

shop_out=$(mktemp)
python3 tools/demo-shop/shop.py --port 0 --store "${TMPDIR:-/tmp}/quillon-demo-uploads" >"$shop_out" &
shop_pid=$!
trap 'kill "$shop_pid" 2>/dev/null || true; rm -f "$shop_out"' EXIT
port=""
for _ in $(seq 1 100); do
  port=$(awk '/^PORT /{print $2; exit}' "$shop_out")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "the demo shop did not start" >&2
  exit 1
fi
echo "demo shop on http://127.0.0.1:$port"
QN_CONFIG_SERVER="http://127.0.0.1:$port" ./build/shell/Quillon "$@"
