#!/usr/bin/env bash
# Runs the window-manager test of the main window under Xvfb with openbox, and keeps its pictures (after
# maximise and after restore) in the build folder: wm_check.sh <test_shell> <build folder>. A third argument
# runs other tests of a test program the same way (a gtest filter).
set -euo pipefail
test_bin=$1
pictures=$2
filter=${3:-WindowManager.*}
for tool in Xvfb openbox xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "wm_check: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# Xvfb picks a free display and writes its number. Its GL keeps a shader cache in a home of the run's own.
HOME="$work" XDG_CACHE_HOME="$work/cache" Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
export DISPLAY=":$(cat "$work/display")"
HOME="$work" XDG_CONFIG_HOME="$work/config" openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
sleep 1
mkdir -p "$pictures"
# A test that skips here (no window manager, wrong platform) has checked nothing, and neither has a filter
# that matches no test: both fail the run, which gtest alone would report as passed.
status=0
QT_QPA_PLATFORM=xcb QN_WM_TEST=1 QN_WM_PICTURES="$pictures" \
  "$test_bin" --gtest_filter="$filter" --gtest_output="xml:$work/report.xml" || status=$?
if [ "$status" -ne 0 ]; then
  exit "$status"
fi
if [ ! -s "$work/report.xml" ]; then
  echo "wm_check: the test program wrote no report" >&2
  exit 1
fi
if ! grep -q '<testcase ' "$work/report.xml"; then
  echo "wm_check: no test matches $filter" >&2
  exit 1
fi
if grep -q 'result="skipped"' "$work/report.xml"; then
  echo "wm_check: a test skipped, so it checked nothing:" >&2
  grep -o '<testcase name="[^"]*"[^>]*result="skipped"' "$work/report.xml" | sed 's/ status=.*//' >&2
  exit 1
fi
