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
# The unmount may find the file system still busy for a moment after the test program has ended (its last
# files closing on a loaded machine): it is tried again for a while and then detached lazily, and the file
# system's daemon is waited for a bounded time and then ended, so that no clean-up holds the run.
unmount_now() {
  umount "$work/mnt" 2>/dev/null || fusermount -u "$work/mnt" 2>/dev/null
}
cleanup() {
  local i
  if mountpoint -q "$work/mnt"; then
    for i in $(seq 1 50); do
      unmount_now && break
      mountpoint -q "$work/mnt" || break
      sleep 0.2
    done
    if mountpoint -q "$work/mnt"; then
      echo "casefold_check: $work/mnt still busy, detached lazily" >&2
      umount -l "$work/mnt" 2>/dev/null || fusermount -uz "$work/mnt" 2>/dev/null || true
    fi
  fi
  if [ -n "$fs_pid" ]; then
    for i in $(seq 1 100); do
      kill -0 "$fs_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$fs_pid" 2>/dev/null; then
      echo "casefold_check: the file system's daemon did not end with its mount, ended" >&2
      kill -TERM "$fs_pid" 2>/dev/null || true
      for i in $(seq 1 30); do
        kill -0 "$fs_pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -KILL "$fs_pid" 2>/dev/null || true
    fi
    wait "$fs_pid" 2>/dev/null || true
  fi
  # Never through a mount that is still there: only this run's own folders go.
  rm -rf --one-file-system "$work" 2>/dev/null || true
}
trap cleanup EXIT
# A missing test program fails the run, whether FUSE can be had or not: a skip never stands for a build
# product that is not there.
if [ ! -f "$test_bin" ] || [ ! -x "$test_bin" ]; then
  echo "casefold_check: no test program at $test_bin" >&2
  exit 1
fi
# A user who may not open /dev/fuse (root's alone on many machines) can mount no FUSE file system: there the
# run is skipped with the reason, outside CI; CI runs as root and has FUSE, so there it is a fault.
if ! (exec 3<>/dev/fuse) 2>/dev/null; then
  why="FUSE cannot be had here: /dev/fuse does not open for reading and writing ($(ls -l /dev/fuse 2>&1))"
  if [ -n "${CI:-}" ]; then
    echo "casefold_check: $why" >&2
    exit 1
  fi
  echo "casefold_check: skipped, $why" >&2
  exit 77
fi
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
