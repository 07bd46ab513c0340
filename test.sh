#!/usr/bin/env bash
# Installs what is missing, builds every target in build/ with all cores and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# The demo shop signs with the public demo key; these builds trust it on purpose.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQN_UPDATE_DEMO_KEY=ON >/dev/null
cmake --build build --parallel "$(nproc)"
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
