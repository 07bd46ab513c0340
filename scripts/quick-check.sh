#!/usr/bin/env bash
# The check before a commit: builds, in build/, the test programs of the folders a change touches (over the
# plain libraries; none of the sanitizer copies) and runs their quick tests (ctest label "quick"). CI, and
# the check of everything, stay ./test.sh.
#
#   scripts/quick-check.sh                  the folders touched since the last commit (staged, unstaged and
#                                           new files); in a clean tree, the folders of the last commit
#   scripts/quick-check.sh shell browser    the folders named
#   scripts/quick-check.sh ... -- <ctest arguments>   e.g. -- -E foundation_case_folding
#
# A change to a lower folder's header is compiled here only for the folders named or touched; the layers
# above it are built by ./test.sh (or name them). QN_JOBS sets the build's and ctest's jobs (all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
all="platform foundation components document printengine browser editor shell updater gifmaker"
jobs=${QN_JOBS:-$(nproc)}

named=()
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
  --)
    shift
    ctest_args=("$@")
    break
    ;;
  -h | --help)
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  *)
    case " $all " in
    *" $1 "*) named+=("$1") ;;
    *)
      echo "quick-check: no folder '$1' (one of: $all)" >&2
      exit 2
      ;;
    esac
    shift
    ;;
  esac
done

# The folders whose tests a changed file can break.
folders_of() {
  case "$1" in
  CMakeLists.txt | tests/CMakeLists.txt | tests/support/* | resources/*) echo "$all" ;;
  tools/demo-shop/*) echo "components editor shell updater" ;;
  tests/*/*)
    local f=${1#tests/}
    echo "${f%%/*}"
    ;;
  unpacker/*) echo "components" ;;
  */*)
    local top=${1%%/*}
    case " $all " in *" $top "*) echo "$top" ;; esac
    ;;
  esac
}

if [ ${#named[@]} -gt 0 ]; then
  folders=" ${named[*]} "
else
  changed=$( (
    git diff --name-only HEAD
    git ls-files --others --exclude-standard
  ) | sort -u)
  what="touched since the last commit"
  if [ -z "$changed" ]; then
    changed=$(git diff-tree --no-commit-id --name-only -r HEAD)
    what="of the last commit"
  fi
  folders=" "
  for file in $changed; do
    for f in $(folders_of "$file"); do
      case "$folders" in *" $f "*) ;; *) folders+="$f " ;; esac
    done
  done
  if [ "$folders" = " " ]; then
    echo "quick-check: no files $what belong to a tested folder; nothing to build or run"
    exit 0
  fi
fi

# In the order of the layers, so that the report reads as the tree does.
ordered=()
for f in $all; do
  case "$folders" in *" $f "*) ordered+=("$f") ;; esac
done
targets=()
for f in "${ordered[@]}"; do
  targets+=("test_$f")
  # The quick entry of the GIF maker looks at the program itself.
  [ "$f" = gifmaker ] && targets+=(Quillon_Gif)
done
echo "quick-check: folders ${ordered[*]}"

if [ ! -f build/build.ninja ]; then
  # Configured as ./test.sh configures it, so both share the folder.
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQN_UPDATE_DEMO_KEY=ON >/dev/null
fi
cmake --build build --parallel "$jobs" --target "${targets[@]}"

regex=$(
  IFS='|'
  echo "${ordered[*]}"
)
status=0
ctest --test-dir build -L '^quick$' -L "^($regex)\$" --output-on-failure --parallel "$jobs" --timeout 300 \
  "${ctest_args[@]}" || status=$?
echo "quick-check: ${ordered[*]}: $([ $status -eq 0 ] && echo passed || echo FAILED) in $(($(date +%s) - start)) s"
exit $status
