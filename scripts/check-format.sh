#!/usr/bin/env bash
# Checks that the C++ files are formatted as the repository's .clang-format says: every tracked .cpp and .h,
# or the files named. Lists the ones that are not and exits 1; with --fix formats them in place instead.
#
#   scripts/check-format.sh                     every tracked .cpp and .h
#   scripts/check-format.sh --changed           the .cpp and .h touched since the last commit
#   scripts/check-format.sh [--fix] <files>     the files named
#
# The tree is formatted with Debian 12's clang-format (version 14); another version may break lines
# differently.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || {
  echo "check-format: clang-format is not installed (apt-get install clang-format)" >&2
  exit 2
}
fix=0
changed=0
while [ $# -gt 0 ]; do
  case "$1" in
  --fix) fix=1 ;;
  --changed) changed=1 ;;
  *) break ;;
  esac
  shift
done

files=()
if [ $# -gt 0 ]; then
  files=("$@")
elif [ $changed -eq 1 ]; then
  while IFS= read -r f; do
    [ -f "$f" ] && files+=("$f")
  done < <( (
    git diff --name-only HEAD -- '*.cpp' '*.h'
    git ls-files --others --exclude-standard -- '*.cpp' '*.h'
  ) | sort -u)
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ files to check"
  exit 0
fi

if [ $fix -eq 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 clang-format -i
  exit 0
fi
# clang-format names every line it would change; one name per file is enough.
bad=$(printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format --dry-run -Werror 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u || true)
if [ -n "$bad" ]; then
  echo "check-format: not formatted as .clang-format says (scripts/check-format.sh --fix <file> formats one):"
  while IFS= read -r f; do echo "  $f"; done <<<"$bad"
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
