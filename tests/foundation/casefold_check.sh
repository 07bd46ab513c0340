#!/usr/bin/env bash
# Runs the tests that need a file system folding letter case on one the test mounts itself (FUSE,
# tests/support/casefold_fs.py): casefold_check.sh <test program> [gtest filter]. A test that skips here, or a
# filter that matches none, has checked nothing and fails the run.
set -euo pipefail
test_bin=$1
filter=${2:-*CaseFolding*}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
fs_pid=""
cleanup() {
  if mountpoint -q "$work/mnt"; then umount "$work/mnt" 2>/dev/null || fusermount -u "$work/mnt" 2>/dev/null || true; fi
  if [ -n "$fs_pid" ]; then wait "$fs_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/back" "$work/mnt"
/usr/bin/python3 "$here/../support/casefold_fs.py" "$work/back" "$work/mnt" 2>"$work/fs.log" &
fs_pid=$!
for _ in $(seq 1 100); do
  mountpoint -q "$work/mnt" && break
  kill -0 "$fs_pid" 2>/dev/null || break
  sleep 0.05
done
if ! mountpoint -q "$work/mnt"; then
  echo "casefold_check: the case-folding file system did not mount (FUSE, python3-fusepy):" >&2
  cat "$work/fs.log" >&2
  exit 1
fi
# The file system folds case, or the test would prove nothing.
touch "$work/mnt/Probe.TXT"
[ -e "$work/mnt/probe.txt" ] || { echo "casefold_check: the mounted file system does not fold case" >&2; exit 1; }
rm "$work/mnt/Probe.TXT"
status=0
QN_CASEFOLD_DIR="$work/mnt" "$test_bin" --gtest_filter="$filter" --gtest_output="xml:$work/report.xml" || status=$?
[ "$status" -eq 0 ] || exit "$status"
if ! grep -q '<testcase ' "$work/report.xml" 2>/dev/null; then
  echo "casefold_check: no test matches $filter" >&2
  exit 1
fi
if grep -q 'result="skipped"' "$work/report.xml"; then
  echo "casefold_check: a test skipped, so it checked nothing" >&2
  exit 1
fi
