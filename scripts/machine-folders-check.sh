#!/usr/bin/env bash
# Runs a command (the tests) and tells what it changed in the machine's own folders, which no test may write
# into: /opt, /usr/local, /etc, /var/tmp, every user's home (the checkout itself, which the build and the
# tests' reports go into, left out) and the entries of /tmp that the running user owns (the tests' homes are
# made there and removed; what stays is left behind). Ends with the command's status, or 3 when the command
# passed and something changed.
#
#   scripts/machine-folders-check.sh [--ignore <path>]... <command> [arguments]
#   scripts/machine-folders-check.sh ./test.sh
#   (cd build && ../scripts/machine-folders-check.sh ctest --parallel 8)
#
# Other programs of the machine (another build's compiler cache, a desktop's own files) change these folders
# too: a path given with --ignore, and everything under it, is not looked at.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
ignore=("$here")
while [ "${1:-}" = "--ignore" ]; do
  ignore+=("$(realpath -m "$2")")
  shift 2
done
if [ $# -eq 0 ]; then
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi

folders=(/opt /usr/local /etc /var/tmp)
while IFS=: read -r _ _ _ _ _ home _; do
  case "$home" in
  /home/* | /root) [ -d "$home" ] && folders+=("$home") ;;
  esac
done </etc/passwd

# One line per entry: path, type, mode, owner, size and modification time (a folder's time changes as its
# entries come and go, which the entries' own lines already tell, so a folder has none).
snapshot() {
  local prune=() p
  for p in "${ignore[@]}"; do
    prune+=(-path "$p" -prune -o)
  done
  for p in "${folders[@]}"; do
    find "$p" -xdev "${prune[@]}" -type d -printf '%p\td %m %u\n' -o -printf '%p\t%y %m %u %s %T@\n' 2>/dev/null
  done
  find /tmp -mindepth 1 -maxdepth 1 -user "$(id -u)" -printf '%p\t%y %m %u\n' 2>/dev/null
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
snapshot | LC_ALL=C sort -T "$work" >"$work/before"
"$@"
status=$?
snapshot | LC_ALL=C sort -T "$work" >"$work/after"

echo "machine-folders-check: ${folders[*]} and $(id -un)'s entries of /tmp, before and after: $(wc -l <"$work/before") and $(wc -l <"$work/after") entries"
LC_ALL=C comm -13 <(cut -f1 "$work/before") <(cut -f1 "$work/after") >"$work/added"
LC_ALL=C comm -23 <(cut -f1 "$work/before") <(cut -f1 "$work/after") >"$work/removed"
LC_ALL=C comm -13 "$work/before" "$work/after" | cut -f1 | LC_ALL=C comm -23 - "$work/added" >"$work/changed"
changes=0
for kind in added removed changed; do
  n=$(wc -l <"$work/$kind")
  changes=$((changes + n))
  echo "  $kind: $n"
  head -n 40 "$work/$kind" | sed 's/^/    /'
  [ "$n" -le 40 ] || echo "    and $((n - 40)) more"
done
if [ "$changes" -eq 0 ]; then
  echo "machine-folders-check: nothing changed"
elif [ "$status" -eq 0 ]; then
  status=3
fi
exit "$status"
